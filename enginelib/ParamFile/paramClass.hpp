// Classes: the member index, the class with its lookups, access modes,
// editing, bases, locking, unloading and the update that merges one class
// into another; declarations, delete statements and the shared error entry.
#pragma once

#include "enginelib/ParamFile/paramEntry.hpp"
#include "enginelib/ParamFile/paramUnload.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/listBidir.hpp"

class IParamEntryIndex
{
public:
  virtual int32_t Find(const char *name) const = 0;
  virtual void Remove(const char *name) = 0;
  virtual void Add(const char *name, int32_t position) = 0;
  // The same for a member's own name (shared, not copied).
  virtual void AddName(const RString &name, int32_t position) = 0;
  // The same for a name known to be absent.
  virtual void AddNewName(const RString &name, int32_t position) = 0;
  // Positions above the given one go down by one.
  virtual void ShiftDown(int32_t position) = 0;
  virtual ~IParamEntryIndex() {}
};

class ParamClass : public ParamEntry,
                   public RemoveSoftLinks<ParamClassSoftLinkTraits>,
                   public ISoftLinkParamClassTraits,
                   public TLinkBidir<0>
{
public:
  explicit ParamClass(const RStringBanked &name = RStringBanked());
  ~ParamClass() override;

  // Locking (the reference protocol of ParamClassPtr).
  int32_t AddRef() { AddLock(); return _lockCount; }
  int32_t Release() { ReleaseLock(); return _lockCount; }
  void AddLock() override;
  void ReleaseLock() override;
  int32_t GetLockCount() const { return _lockCount; }

  // Soft-link identity: parent, name and source; the debug name is the
  // class's address in hexadecimal.
  ParamClassId GetId() const override;
  RString GetDebugName() const override;

  bool IsClass() const override { return true; }
  ParamClass *GetClassInterface() override { return this; }
  ParamClass *GetClass() override { return this; }
  int32_t GetObjectSize() const override { return ParamClassObjectSize; }
  int32_t GetContentsMemory() const override;
  void SetAccessMode(int32_t mode) override { _access = mode; }
  void SetAccessModeRecursive(int32_t mode) override;
  int32_t GetAccessMode() const override { return _access; }
  IParamClassSource *GetSource() const override { return _source.GetRef(); }
  RStringBanked GetSourceName() const override;
  RString GetSourceDescription() const override;
  bool IsVisible(const IParamVisibleTest &test) const override;
  void CopySource(const ParamEntry &from) override;
  void SetSource(IParamClassSource *source, bool recursive) override;
  void DisableStreaming(bool recursive) override;
  void SetFile(ParamFile *file) override;

  void AddInt(const RStringBanked &name, int32_t value) override;
  void AddFloat(const RStringBanked &name, float value) override;
  void AddString(const RStringBanked &name, const RStringBanked &value) override;
  ParamClassPtr AddClass(const RStringBanked &name, bool guaranteedNew = false, bool declarationOnly = false) override;
  ParamEntryHandle AddArray(const RStringBanked &name) override;
  void Delete(const RStringBanked &name) override;

  int32_t GetEntryCount() const override { return _entries.Size(); }
  ParamEntryHandle GetEntry(int32_t index) const override;
  void OptimizeFind() override;
  ParamEntryHandle FindEntryNoInheritance(const char *name,
                                          const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  ParamEntryHandle FindEntry(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  bool CheckVisible(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  ParamEntryHandle FindClassPath(const char *path) const override;
  ParamEntryHandle LookupEntry(const char *name) const override;
  bool RequestLoad(const char *name, bool withBases) override;
  ParamEntryHandle GetParent() const override;
  ParamEntryHandle GetBase() const override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
  void Compact() override { _entries.Realloc(_entries.Size()); }
  void Reserve(int32_t count) override;
  void AddToHash(IParamHash &hash) const override;
  bool NeedsHash() const override;

  // True when the class, taken to lie at the given level, holds classes or
  // arrays deeper than ParamMaxNesting (unloaded members are loaded).
  bool NestsTooDeep(int32_t level) const;
  // True when every base in the class's subtree is the class that its own
  // loader finds again by the base's name: the binary loader's lookup
  // (FindBaseByName), or with asParsed the text parser's (FindBaseAsParsed).
  // Otherwise the first miss is reported and false.
  bool BasesFoundByName(bool asParsed = false) const;

  // Classes whose mode is PAReadOnlyHashed, or that hold such a class.
  int32_t CountHashedClasses() const;
  // The n-th of them (member subtrees first, the class after them); null
  // when n is negative or beyond the count.
  ParamClass *GetHashedClass(int32_t n);

  // Non-virtual class operations.
  // Adds the entry (taking ownership). A member of the same name is
  // replaced, unless it is a class held from outside its own subtree: then
  // the new entry is destroyed. Returns the entry now in the slot.
  ParamEntry *AddEntry(ParamEntry *entry, bool guaranteedUnique = true);
  // Appends the entry (taking ownership) when the caller has made sure that
  // no member has its name (the loaders, which drop a second definition).
  void AppendNewEntry(ParamEntry *entry);
  int32_t IndexOf(const char *name) const;
  ParamEntryHandle Find(const char *name, bool withParents, bool withBases,
                        const IParamVisibleTest &test = GParamEntryAllVisible) const;
  Ref<ParamClass> GetSection(const char *name) const;
  bool IsDerivedFrom(const ParamClass *cls) const;
  void ResolveAccessMode();
  void CheckAccess(const char *accessed) const;
  // The class a base name names from this class: a member of the parent
  // placed before this class, else what the parent's base or, without one,
  // the parent's own parents hold of that name. Empty when none is found.
  ParamEntryHandle FindBaseByName(const char *name) const;
  // The class a base name names from this class as the text parser sees it
  // while it reads the class: the parent's members placed before this class,
  // the parent's base chain, then the same one level up (members placed
  // before the parent), and so on. Empty when none is found, or for an
  // empty name, which the text form cannot give.
  ParamEntryHandle FindBaseAsParsed(const char *name) const;
  void SetBaseByName(const char *name);
  // Sets the base (null clears it). A base whose own base chain leads back
  // to this class is refused (reported); false then.
  bool SetBase(ParamClass *base);
  void SetParent(ParamClass *parent) { _parent = parent; }
  ParamClass *GetParentClass() const { return _parent.GetRef(); }
  ParamClass *GetBaseClass() const { return _base.GetRef(); }
  // The member slot as it is (may be a placeholder), without loading.
  ParamEntry *GetMemberSlot(int32_t index) const { return _entries[index]; }
  // Puts an entry of the same name into the slot; the old one is the
  // caller's.
  void ReplaceMemberSlot(int32_t index, ParamEntry *entry) { _entries[index] = entry; }

  // Merges the source class into this one, member by member; true when this
  // class then holds exactly what was taken over and the base the source
  // asks for. changed is set when a member was or could not be deleted.
  bool Update(const ParamClass &source, bool protect = false, bool quiet = false);
  bool Update(const ParamClass &source, bool &changed, bool protect, bool quiet);

  // Unloading: member index becomes a placeholder, unless the class is held
  // from outside its own subtree or cannot be read again.
  void Unload(int32_t index);
  // Unloadable, and every lock on it and its subtree comes from inside.
  bool IsHeldOnlyByItsTree() const;
  ParamClass *FindUnloadable();
  void UnloadUnreferenced();
  // Moves the class to the tail of its release list.
  void Touch();
  void LockDeep() override;
  void UnlockDeep() override;
  // Loads the named member and the members its base chain names, once
  // their data are ready; false while they are not.
  bool RequestBaseChain(const char *name);
  bool IsLoadReady(bool deep) const;
  int32_t CountMemberClasses() const;

  // Links and references.
  void ClearLinks();
  int32_t CountReferences(const ParamClass *cls) const;
  // True when some class of this subtree is locked more often than links
  // inside the subtree explain (a handle or a link from outside holds it).
  bool IsHeldFromOutside() const;

  // The file at the root of this class's tree (null when the root is not a
  // file).
  ParamFile *GetRootFile() const;
  virtual ParamFile *GetFile() const { return nullptr; }

  // Loads member index when it is a placeholder (nothing otherwise).
  void EnsureLoaded(int32_t index) const;
  // Has a parent and a source that allows unloading.
  bool IsUnloadable() const;
  bool IsInReleaseList() const { return _releaseFile != nullptr; }

  int32_t _sourceOffset;
  int32_t _sourceSize;

protected:
  friend class ParamFile;
  // Release-list bookkeeping when the lock count leaves or reaches 0, and
  // when the class dies.
  void OnLocked();
  void OnUnlocked();
  void OnDestroy();
  void LeaveReleaseList();
  bool RequestLoadFromSource(const char *name, bool withBases);
  void LockDeepAt(int depth);
  void UnlockDeepAt(int depth);

  // Removes member index, destroying it (the index follows).
  void RemoveSlot(int32_t index);
  // The name index over the members as they stand (replacing an old one).
  void BuildIndex();
  void ClearMembers();

  IParamEntryIndex *_index;
  AutoArray<ParamEntry *> _entries;
  Ref<ParamClass> _base;
  Ref<ParamClass> _parent;
  int32_t _access;
  int32_t _lockCount;
  Ref<IParamClassSource> _source;
  // The file whose release list holds the class, or null.
  ParamFile *_releaseFile;
  // Set while LockDeep or UnlockDeep walks the class.
  bool _deepBusy = false;
  // Set once the class has been some class's base (never cleared).
  bool _usedAsBase = false;

private:
  // The steps of Update in their order: the refusal of a protected class,
  // the base, then each source member by its kind. A step that answers
  // false ends the update with false.
  struct UpdateRun;
  bool RefusesUpdate(const UpdateRun &run) const;
  bool UpdateBase(UpdateRun &run);
  bool TakeSourceBase(UpdateRun &run, const char *baseName, const char *oldBaseName);
  bool UpdateMember(UpdateRun &run, int32_t index);
  // existing: this class's member of the source member's name (a handle
  // that keeps it until the member is done), or empty.
  bool UpdateByDelete(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing);
  bool UpdateMemberClass(UpdateRun &run, const ParamClass &s, ParamEntryHandle &existing);
  // A declaration is met by a member of the name here or in the bases;
  // one that is not is noted and becomes an empty class.
  bool IsDeclarationMet(const UpdateRun &run, const ParamClass &declared) const;
  // The existing member class, given the source when it was undefined or
  // empty, or a new member; shared is its member count when both it and
  // s have members (0 otherwise). Null when no class could be added.
  ParamClass *MemberClassToUpdate(const ParamClass &s, ParamEntryHandle &existing, int32_t &shared, bool &isNew);
  // The member class updated from s, and the source it keeps after that.
  void MergeMemberClass(UpdateRun &run, ParamClass &cls, const ParamClass &s, int32_t shared, bool isNew);
  bool UpdateMemberArray(UpdateRun &run, const ParamArray &member, ParamEntryHandle &existing);
  void UpdateMemberValue(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing);
};

// A class that is only declared.
class ParamClassDecl : public ParamClass
{
public:
  explicit ParamClassDecl(const RStringBanked &name) : ParamClass(name) {}
  bool IsDefined() const override { return false; }
  int32_t GetEntryCount() const override;
  ParamEntryHandle GetEntry(int32_t index) const override;
  ParamEntryHandle LookupEntry(const char *name) const override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
};

// A delete statement: the request to remove the class of that name when
// updating.
class ParamClassDelete : public ParamClassDecl
{
public:
  explicit ParamClassDelete(const RStringBanked &name) : ParamClassDecl(name) {}
  bool IsDelete() const override { return true; }
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
};

// The one shared entry that failed lookups return: an empty class that
// refuses every edit.
class ParamEntryError : public ParamClass
{
public:
  ParamEntryError() {}
  bool IsError() const override { return true; }
  void SetAccessMode(int32_t mode) override;
  void SetAccessModeRecursive(int32_t mode) override;
  void SetSource(IParamClassSource *source, bool recursive) override;
  void CopySource(const ParamEntry &from) override;
  void SetFile(ParamFile *file) override {}
  void AddInt(const RStringBanked &name, int32_t value) override;
  void AddFloat(const RStringBanked &name, float value) override;
  void AddString(const RStringBanked &name, const RStringBanked &value) override;
  ParamClassPtr AddClass(const RStringBanked &name, bool guaranteedNew = false, bool declarationOnly = false) override;
  ParamEntryHandle AddArray(const RStringBanked &name) override;
  void Delete(const RStringBanked &name) override;
};

// The shared error entry.
ParamEntryError &GParamEntryError();
// A handle on the error entry (locked).
ParamEntryHandle ParamErrorHandle();
