// Loading classes on demand, unloading them, deep locks, streaming
// readiness, the update that merges one class into another, and the file's
// memory-release face.
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/ParamFile/paramSources.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Deep locks and base chains longer than this stop.
const int MaxDeepLevels = 256;
} // namespace

// ---------------------------------------------------------------------------
// Placeholders

ParamClassPlaceholder::ParamClassPlaceholder(const RStringBanked &name, IParamClassSource *source, int32_t offset,
                                             int32_t size)
  : ParamEntry(name), _source(source), _sourceOffset(offset), _sourceSize(size)
{
}

// A placeholder holds just a name, a source, an offset and a size, so it has no class to hand out.
// Code that needs the class calls EnsureLoaded on the slot first.
ParamClass *ParamClassPlaceholder::GetClassInterface()
{
  LogF("Getting class from %s", _name.Data());
  ErrorF("Cannot get interface of unloaded class");
  return nullptr;
}

int32_t ParamClassPlaceholder::GetEntryCount() const
{
  ErrorF("Not implemented");
  return ParamEntry::GetEntryCount();
}

// Swaps the placeholder at index for a real class and fills it from the source. It is const
// because read-only walks such as IsLoadReady's callers need members too; the slot changes, but
// not what the class means. A slot without a placeholder is left alone, so repeated calls do no
// harm. The index must lie within _entries.
void ParamClass::EnsureLoaded(int32_t index) const
{
  ParamClassPlaceholder *placeholder = _entries[index]->GetPlaceholder();
  if (!placeholder) return;
  ParamClass *self = const_cast<ParamClass *>(this);
  ParamClass *cls = new ParamClass(placeholder->GetName());
  cls->_source = placeholder->_source;
  cls->_sourceOffset = placeholder->_sourceOffset;
  cls->_sourceSize = placeholder->_sourceSize;
  FOUNDATION_ASSERT_TEXT(cls->_sourceOffset >= 0, "cls->_sourceOffset>=0");
  cls->SetParent(self);
  // The new class is in its slot before LoadClass runs, so a lookup during the load meets the
  // class and not the placeholder, and does not start a second load.
  self->_entries[index] = cls;
  // A reference of its own keeps the source alive through LoadClass, even if the load replaces the
  // one held in cls.
  Ref<IParamClassSource> source = placeholder->_source;
  delete placeholder;
  if (source) source->LoadClass(*cls, cls->GetName().Data());
}

// ---------------------------------------------------------------------------
// Unloading

void ParamClass::Unload(int32_t index)
{
  ParamEntry *e = _entries[index];
  if (e->GetPlaceholder()) return; // already unloaded
  ParamClass *cls = e->GetClass();
  if (!cls)
  {
    ErrorF("Cannot unload non-class");
    return;
  }
  // Decided before any link is cleared: a class that something outside its
  // own subtree holds keeps its links and stays.
  if (cls->IsHeldFromOutside() || !cls->_source)
  {
    LogF("Error: Cannot unload %s", GetContext(*cls).Data());
    ErrorF("Bug - need to link parents and bases again");
    return;
  }
  // A placeholder without an offset could never be read again: the class
  // stays.
  FOUNDATION_ASSERT_TEXT(cls->_sourceOffset >= 0, "cls->_sourceOffset>=0");
  if (cls->_sourceOffset < 0) return;
  // From here on nothing may refuse: a return after this line would leave a live class without its
  // links.
  cls->ClearLinks();
  // The list must not keep a pointer to a class that is about to be deleted.
  cls->LeaveReleaseList();
  // Built before the delete, since name, source, offset and size all come from cls. EnsureLoaded
  // hands the same four to the class it makes later.
  ParamClassPlaceholder *placeholder =
    new ParamClassPlaceholder(cls->GetName(), cls->_source.GetRef(), cls->_sourceOffset, cls->_sourceSize);
  _entries[index] = placeholder;
  delete cls;
}

// The test for unloading a class now: it has a parent, its source can read it again, and no
// reference comes from outside its own subtree.
bool ParamClass::IsHeldOnlyByItsTree() const
{
  if (!IsUnloadable()) return false;
  FOUNDATION_ASSERT_TEXT(_sourceOffset >= 0, "_sourceOffset>=0");
  return !IsHeldFromOutside();
}

// Searches depth first and tests a class before its members, so the outermost candidate is found
// and its subtree can go with it. Placeholders are skipped without being loaded. Null means that
// nothing below can go.
ParamClass *ParamClass::FindUnloadable()
{
  if (IsHeldOnlyByItsTree()) return this;
  for (int i = 0; i < _entries.Size(); i++)
  {
    ParamEntry *e = _entries[i];
    if (e->GetPlaceholder() || !e->IsClass()) continue;
    ParamClass *member = e->GetClass();
    if (!member)
    {
      ErrorF("Cannot get class interface");
      continue;
    }
    ParamClass *found = member->FindUnloadable();
    if (found) return found;
  }
  return nullptr;
}

// Makes passes until one unloads nothing, because one member may be what holds another. If B holds
// its sibling A and A comes first, pass one skips A and unloads B, pass two unloads A, and pass
// three finds nothing and returns.
void ParamClass::UnloadUnreferenced()
{
  for (;;)
  {
    bool unloaded = false;
    for (int i = 0; i < _entries.Size(); i++)
    {
      ParamClass *member = _entries[i]->GetClass();
      if (!member || !member->IsHeldOnlyByItsTree()) continue;
      Unload(i);
      // Unload can refuse, for instance on a negative offset. Counting just the slots that became
      // placeholders keeps such a member from making the loop run for ever.
      if (_entries[i]->GetPlaceholder()) unloaded = true;
    }
    if (!unloaded) return;
  }
}

void ParamClass::Touch()
{
  if (!_releaseFile) return;
  // Moves the class from its place to the end of the list; ReleaseOne takes from the front, so it
  // now goes last. The file is copied first because RemoveReleasable clears _releaseFile.
  ParamFile *file = _releaseFile;
  file->RemoveReleasable(this);
  file->AppendReleasable(this);
}

int32_t ParamClass::CountMemberClasses() const
{
  int32_t count = 0;
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i]->GetClass()) count++;
  return count;
}

// ---------------------------------------------------------------------------
// Deep locks. A class reached again while it is being walked (a base that
// encloses the class) only gets its lock; locking and unlocking walk the
// same paths, so they stay balanced.

void ParamClass::LockDeep() { LockDeepAt(0); }
void ParamClass::UnlockDeep() { UnlockDeepAt(0); }

// The lock is taken before the busy and depth tests, so each visit adds exactly one, even where
// the walk stops. A class at depth 255 still walks its members; those, at depth 256, get their own
// lock and nothing more.
void ParamClass::LockDeepAt(int depth)
{
  AddLock();
  if (_deepBusy || depth >= MaxDeepLevels) return;
  _deepBusy = true;
  for (int i = 0; i < _entries.Size(); i++)
  {
    // Loaded here so that the lock covers the whole subtree; UnlockDeepAt can then walk the
    // members without loading any.
    EnsureLoaded(i);
    ParamClass *member = _entries[i]->GetClass();
    if (member) member->LockDeepAt(depth + 1);
  }
  if (_base) _base->LockDeepAt(depth + 1);
  _deepBusy = false;
}

// Undoes LockDeepAt in the opposite order: base, members, then the class's own lock. That lock
// goes last because it protects the class while its members are still being walked.
void ParamClass::UnlockDeepAt(int depth)
{
  if (!_deepBusy && depth < MaxDeepLevels)
  {
    _deepBusy = true;
    if (_base) _base->UnlockDeepAt(depth + 1);
    for (int i = 0; i < _entries.Size(); i++)
    {
      ParamClass *member = _entries[i]->GetClass();
      if (member) member->UnlockDeepAt(depth + 1);
    }
    _deepBusy = false;
  }
  ReleaseLock();
}

// ---------------------------------------------------------------------------
// Streaming readiness

bool ParamClass::RequestBaseChain(const char *name)
{
  // The members to load, each the base of the one before; stops at a name
  // seen before or at the depth limit.
  std::vector<int32_t> chain;
  // False means that data has not arrived or a base name could not be read, and the caller should
  // ask again. True means there is nothing to wait for, even when the name was not found. With C
  // based on B and B on A, all unloaded, the chain holds the indexes of C, B and A.
  std::vector<std::string> seen;
  std::string current = name ? name : "";
  for (;;)
  {
    for (const std::string &s : seen)
      if (StrEqualCI(s.c_str(), current.c_str())) goto load;
    if ((int)seen.size() >= MaxDeepLevels) goto load;
    seen.push_back(current);
    int32_t p = IndexOf(current.c_str());
    if (p < 0)
    {
      // The name asked for, or a base up its chain, is not here: what was
      // found is loaded all the same.
      ErrorF("Base class requested not found");
      if (chain.empty()) return true;
      goto load;
    }
    ParamClassPlaceholder *placeholder = _entries[p]->GetPlaceholder();
    if (!placeholder) goto load;
    if (!placeholder->_source) goto load;
    // Nothing is loaded until the whole chain has been walked, so a false here leaves every
    // placeholder in place for the next try.
    if (!placeholder->_source->RequestData(placeholder->_sourceOffset, placeholder->_sourceSize)) return false;
    // A throwaway class with just the offset and size is enough for the source to read the base
    // name; the real member is not built yet.
    ParamClass probe(placeholder->GetName());
    probe._sourceOffset = placeholder->_sourceOffset;
    probe._sourceSize = placeholder->_sourceSize;
    RString baseName;
    if (!placeholder->_source->ReadBaseName(baseName, probe)) return false;
    chain.push_back(p);
    if (baseName.IsEmpty()) goto load;
    current = baseName.Data();
  }
load:
  // Each base stands after the class that needs it, so going backwards loads A, then B, then C.
  // The decrement inside the test suits the unsigned index and makes an empty chain do nothing.
  for (size_t i = chain.size(); i-- > 0;) EnsureLoaded(chain[i]);
  return true;
}

// Asks the source for the data of each unloaded member and stops at the first that is not there.
// It loads nothing itself, and deep goes down through members that are already loaded.
bool ParamClass::IsLoadReady(bool deep) const
{
  for (int i = 0; i < _entries.Size(); i++)
  {
    const ParamEntry *e = _entries[i];
    const ParamClassPlaceholder *placeholder = e->GetPlaceholder();
    if (placeholder)
    {
      if (placeholder->_source && !placeholder->_source->RequestData(placeholder->_sourceOffset, placeholder->_sourceSize))
        return false;
      continue;
    }
    const ParamClass *member = e->GetClass();
    if (deep && member && !member->IsLoadReady(true)) return false;
  }
  return true;
}

// Can be called repeatedly until it returns true. It readies the base chain, then everything below
// the class found, then on request the same for each of its bases. A name that is not found, or is
// not a class, counts as ready because there is nothing to wait for.
bool ParamClass::RequestLoadFromSource(const char *name, bool withBases)
{
  if (!RequestBaseChain(name)) return false;
  ParamEntryHandle found = FindEntry(name);
  if (!found) return true;
  ParamClass *cls = found->GetClass();
  if (!cls) return true;
  if (!cls->IsLoadReady(true)) return false;
  if (withBases)
    for (ParamClass *b = cls->_base.GetRef(); b; b = b->_base.GetRef())
      if (!b->IsLoadReady(true)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Soft-link identity

ParamClassId ParamClass::GetId() const
{
  // Parent, name and source outlive the object itself, so a soft link can find the class again
  // after it was unloaded and rebuilt at another address.
  ParamClassId id;
  id._parent = _parent;
  id._name = _name;
  id._source = _source;
  return id;
}

RString ParamClass::GetDebugName() const
{
  char text[32];
  snprintf(text, sizeof(text), "%" PRIxPTR, (uintptr_t)this);
  return RString(text);
}

RString ParamClassId::GetDebugText() const
{
  RString parent = _parent ? GetContext(*_parent.GetRef()) : RString();
  return RString(parent.Data(), _name.Data());
}

ParamClassSoftLink::ParamClassSoftLink(ParamClass *cls)
{
  // All links to one class share the record that the class already has; a new one is made just for
  // the first link. A null class leaves the link empty, and Lock then returns null.
  if (!cls) return;
  _record = cls->GetSoftLinkRecord();
  if (_record) return;
  _record = new SoftLinkRecord<ParamClassSoftLinkTraits>(cls->GetId());
  _record->SetTarget(cls);
}

// Returns the class with a lock added, or null without one. The caller must release it the same
// way, with UnlockDeep after a deep lock. When the target is gone, the class is looked up again by
// parent and name.
ParamClass *ParamClassSoftLink::Lock(bool deep)
{
  if (!_record) return nullptr;
  ParamClass *cls = static_cast<ParamClass *>(_record->GetTarget());
  if (!cls)
  {
    const ParamClassId &id = _record->GetId();
    if (!id._parent) return nullptr;
    // Inherited members are left out: a class of the same name in the parent's base would be a
    // different class.
    ParamEntryHandle found = id._parent->FindEntryNoInheritance(id._name.Data(), GParamEntryAllVisible);
    cls = found ? found->GetClass() : nullptr;
    if (!cls) return nullptr;
    // A class that another record points at already: share that one.
    if (cls->GetSoftLinkRecord())
      _record = cls->GetSoftLinkRecord();
    else
      _record->SetTarget(cls);
  }
  if (deep)
    cls->LockDeep();
  else
    cls->AddLock();
  return cls;
}

// An empty link, or one whose record has no parent, counts as ready, since waiting would not
// change what Lock returns.
bool ParamClassSoftLink::IsReady() const
{
  if (!_record || !_record->GetId()._parent) return true;
  return _record->GetId()._parent->RequestBaseChain(_record->GetId()._name.Data());
}

RString ParamClassSoftLink::GetDebugText() const { return _record ? _record->GetId().GetDebugText() : RString(); }

// ---------------------------------------------------------------------------
// Update

namespace
{
RString AccessText(const char *format, const char *a, const char *b = "", const char *c = "")
{
  // Longer text is cut to 255 characters. The empty defaults let one helper serve formats with
  // one, two or three names, as snprintf ignores arguments left over.
  char text[256];
  snprintf(text, sizeof(text), format, a, b, c);
  return RString(text);
}

// What a member that may not be changed is reported as.
RString EntryAccessText(const ParamEntry &member) { return RString("**Update** entry", member.GetName().Data()); }

// The class that a base name means to an update of cls: searched from cls's
// parent with parents and bases; when that finds cls itself, in the
// parent's base and then from the parent's parent. The handle keeps what it
// found locked until the base is set.
ParamEntryHandle FindUpdateBase(const ParamClass &cls, const char *baseName)
{
  ParamEntryHandle found;
  ParamClass *parent = cls.GetParentClass();
  if (!parent) return found;
  found = parent->Find(baseName, true, true);
  if (!found || found->GetClass() != &cls) return found;
  // Say Vehicles/Car is updated from a class whose base is also called Car. The first search meets
  // the class itself, so Car is looked for in the base of Vehicles, and failing that from the
  // parent of Vehicles.
  found.Free();
  if (parent->GetBaseClass()) found = parent->GetBaseClass()->Find(baseName, true, true);
  if ((!found || found->GetClass() == &cls) && parent->GetParentClass())
    found = parent->GetParentClass()->Find(baseName, true, true);
  return found;
}
} // namespace

// What the steps of one update share.
struct ParamClass::UpdateRun
{
  const ParamClass &source;
  RString sourceContext;
  // The stored access mode when protected, else 0.
  int32_t mode;
  bool protect;
  bool quiet;
  // Set when a member was deleted or could not be deleted.
  bool &changed;
  // The members taken over from the source.
  int32_t taken = 0;
  // The base is the one the source asks for.
  bool baseInOrder = false;
};

bool ParamClass::Update(const ParamClass &source, bool protect, bool quiet)
{
  bool changed = false;
  return Update(source, changed, protect, quiet);
}

bool ParamClass::Update(const ParamClass &source, bool &changed, bool protect, bool quiet)
{
  // With protect off the mode is 0, which passes the mode tests of the member steps. UpdateBase
  // asks GetAccessMode instead, so a base stays guarded either way.
  UpdateRun run{source, GetContext(source), protect ? _access : 0, protect, quiet, changed};
  if (RefusesUpdate(run)) return false;
  // The base is settled before any member is touched, so a base that cannot be found ends the
  // update with the members as they were.
  if (!UpdateBase(run)) return false;
  for (int32_t i = 0; i < source._entries.Size(); i++)
    if (!UpdateMember(run, i)) return false;
  Compact();
  // True means a full match, not just a finished merge. If five members were taken over and one
  // older member remains, the size is 6 against 5 and the result is false, although all five were
  // merged.
  return _entries.Size() == run.taken && run.baseInOrder;
}

bool ParamClass::RefusesUpdate(const UpdateRun &run) const
{
  // Add-only mode passes here because new members may still come in; the member steps guard the
  // existing ones. Stricter modes refuse the whole update, and an empty source is refused without
  // a report.
  if (!run.protect || run.mode <= PAAddOnly) return false;
  if (run.source._entries.Size() > 0) CheckAccess(AccessText("** Update **, by %s", run.sourceContext.Data()).Data());
  return true;
}

bool ParamClass::UpdateBase(UpdateRun &run)
{
  const char *oldBaseName = _base ? _base->GetName().Data() : "";
  ParamClass *sourceBase = run.source._base.GetRef();
  if (sourceBase) return TakeSourceBase(run, sourceBase->GetName().Data(), oldBaseName);
  if (!_base)
  {
    run.baseInOrder = true;
    return true;
  }
  if (!run.quiet) ReportF("Updating base class %s->%s, by %s", oldBaseName, "", run.sourceContext.Data());
  // A refused base change still returns true, so the members are merged all the same. baseInOrder
  // stays false, which makes Update return false at the end.
  if (GetAccessMode() > 0)
    CheckAccess(AccessText("** Update base %s-><null> **, by %s", oldBaseName, run.sourceContext.Data()).Data());
  else
  {
    _base.Free();
    run.baseInOrder = true;
  }
  return true;
}

bool ParamClass::TakeSourceBase(UpdateRun &run, const char *baseName, const char *oldBaseName)
{
  // The base is looked up by name in this tree. The source's own base object belongs to the other
  // tree and must not be linked from here.
  ParamEntryHandle found = FindUpdateBase(*this, baseName);
  ParamClass *newBase = found ? found->GetClassInterface() : nullptr;
  // A class cannot be its own base, so finding itself counts as finding nothing.
  if (newBase == this) newBase = nullptr;
  if (!newBase)
  {
    ReportF("Error updating '%s' by '%s', base '%s'", GetContext(*this).Data(), run.sourceContext.Data(), baseName);
    WarningMessage("%s: Cannot find base class '%s'", GetContext(*this).Data(), baseName);
    return false;
  }
  if (newBase == _base.GetRef())
  {
    run.baseInOrder = true;
    return true;
  }
  if (!run.quiet) ReportF("Updating base class %s->%s, by %s", oldBaseName, baseName, run.sourceContext.Data());
  if (GetAccessMode() > 0)
  {
    CheckAccess(AccessText("** Update base %s->%s **, by %s", oldBaseName, baseName, run.sourceContext.Data()).Data());
    return true;
  }
  if (!SetBase(newBase)) return false;
  run.baseInOrder = true;
  return true;
}

bool ParamClass::UpdateMember(UpdateRun &run, int32_t index)
{
  // The tests below need the member's real kind, which a placeholder cannot give.
  run.source.EnsureLoaded(index);
  const ParamEntry &member = *run.source._entries[index];
  // Held until the member is done.
  ParamEntryHandle existing = FindEntryNoInheritance(member.GetName().Data());
  if (member.IsDelete()) return UpdateByDelete(run, member, existing);
  if (member.IsClass()) return UpdateMemberClass(run, *const_cast<ParamEntry &>(member).GetClass(), existing);
  if (member.IsArray()) return UpdateMemberArray(run, static_cast<const ParamArray &>(member), existing);
  // A refused value does not stop the update, unlike a refused delete or array; it is just not
  // counted in taken.
  UpdateMemberValue(run, member, existing);
  return true;
}

bool ParamClass::UpdateByDelete(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing)
{
  ParamEntry *e = existing.GetEntry();
  if (!e) return true;
  if (run.mode > 0)
  {
    CheckAccess(EntryAccessText(member).Data());
    return false;
  }
  ParamClass *cls = e->GetClass();
  // Each loaded member class accounts for one lock on its parent, and the existing handle for one
  // more. Four locks with three members leave 1, so the class can go; five leave 2, so someone
  // else holds it and it stays.
  if (cls && cls->_lockCount - cls->CountMemberClasses() > 1)
  {
    ReportF("Cannot delete class %s, it is referenced somewhere (used as a base class probably).",
            cls->GetName().Data());
  }
  else
  {
    existing.Free(); // the step's own handle must not keep the class
    Delete(member.GetName());
  }
  // This class no longer matches what its source holds, and reading it again would undo the
  // delete. Its source is dropped so that it stays in memory.
  DisableStreaming(false);
  run.changed = true;
  return true;
}

bool ParamClass::UpdateMemberClass(UpdateRun &run, const ParamClass &s, ParamEntryHandle &existing)
{
  // A declaration without a body asks for nothing when the name can already be found from here.
  // Otherwise the steps below make an empty class for it.
  if (!s.IsDefined() && IsDeclarationMet(run, s)) return true;
  ParamEntry *e = existing.GetEntry();
  if (e && !e->IsClass())
  {
    ErrorF("Cannot update non class from class %s", GetContext(s).Data());
    return false;
  }
  int32_t shared = 0;
  bool isNew = false;
  ParamClass *cls = MemberClassToUpdate(s, existing, shared, isNew);
  if (!cls) return false;
  cls->SetParent(this);
  if (s.IsDefined()) MergeMemberClass(run, *cls, s, shared, isNew);
  return true;
}

bool ParamClass::IsDeclarationMet(const UpdateRun &run, const ParamClass &declared) const
{
  if (FindEntry(declared.GetName().Data())) return true;
  ParamFile *root = run.source.GetRootFile();
  LogF("Note: '%s' is declared, but definition was not found. Creating empty class (source: %s)",
       declared.GetName().Data(), root ? root->GetName().Data() : "");
  return false;
}

// Finds or creates the class to merge into. shared receives the old member count when both sides
// have members: 3 here and 2 in s give 3, while an empty side leaves it 0. A class that is empty
// or undefined takes over the source of s, since its members will all come from there.
ParamClass *ParamClass::MemberClassToUpdate(const ParamClass &s, ParamEntryHandle &existing, int32_t &shared,
                                            bool &isNew)
{
  ParamEntry *e = existing.GetEntry();
  ParamClass *cls = e ? e->GetClassInterface() : nullptr;
  if (cls)
  {
    if (!cls->IsDefined())
    {
      ReportF("Cannot update undefined class %s", s.GetName().Data());
      cls->CopySource(s);
    }
    else if (cls->_entries.Size() == 0)
      cls->CopySource(s);
    else if (s._entries.Size() > 0)
      shared = cls->_entries.Size();
    return cls;
  }
  cls = new ParamClass(s.GetName());
  cls->CopySource(s);
  cls->SetParent(this);
  ParamEntry *added = AddEntry(cls);
  // Read back from the entry that AddEntry returned, which need not be the one passed in.
  cls = added->GetClass();
  if (!cls) return nullptr;
  isNew = true;
  existing = ParamEntryHandle(cls, cls);
  return cls;
}

void ParamClass::MergeMemberClass(UpdateRun &run, ParamClass &cls, const ParamClass &s, int32_t shared, bool isNew)
{
  bool nestedChanged = false;
  // A new class is merged quietly, as its first base is no change worth reporting. If cls has a
  // and b while s has b and c, the result holds three members but took two, so ok is false and the
  // class gets the source that never unloads.
  bool ok = cls.Update(s, nestedChanged, run.protect, isNew);
  run.changed = run.changed || nestedChanged;
  // Only a class that matched the source may be read again from it; one
  // that holds members of both files is never unloaded.
  if (ok)
  {
    run.taken++;
    if (s._entries.Size() > 0 && shared >= 1 && !nestedChanged) cls.CopySource(s);
  }
  else if (s._entries.Size() > 0 && shared >= 1 && cls.IsUnloadable())
    cls.SetSource(new ParamClassOwnerIndirectNoUnload(cls._source.GetRef()), false);
}

bool ParamClass::UpdateMemberArray(UpdateRun &run, const ParamArray &member, ParamEntryHandle &existing)
{
  ParamEntry *e = existing.GetEntry();
  if (e && !e->IsArray())
  {
    ReportF("%s: Cannot update non array from array", GetContext(run.source, member.GetName().Data()).Data());
    return false;
  }
  // Just an existing array is guarded; with no array of that name, a new one may be added in
  // add-only mode.
  if (e && run.mode > 0)
  {
    CheckAccess(EntryAccessText(member).Data());
    return false;
  }
  ParamArray *array = static_cast<ParamArray *>(e);
  if (!array)
  {
    ParamEntry *added = AddEntry(new ParamArray(member.GetName()));
    if (!added->IsArray()) return false;
    array = static_cast<ParamArray *>(added);
  }
  array->ShareItems(member);
  run.taken++;
  return true;
}

void ParamClass::UpdateMemberValue(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing)
{
  ParamEntry *e = existing.GetEntry();
  if (run.mode >= 1)
  {
    CheckAccess(e ? EntryAccessText(member).Data() : "**Update**");
    return;
  }
  if (e)
  {
    // The handle must let go before the delete. The old entry is replaced rather than overwritten,
    // so the new value may be of another type.
    existing.Free();
    Delete(member.GetName());
  }
  ParamEntry *copy = member.CloneValue();
  if (copy) AddEntry(copy);
  run.taken++;
}

int ParamFile::Reload(void *argument1, void *argument2)
{
  // Parses into a temporary file and merges that into this one, so classes that remain keep their
  // addresses. A parse error returns before anything here has changed.
  ParamFile fresh;
  RString name = _name;
  int result = fresh.Parse(name.Data(), _source.GetRef(), argument1, argument2);
  if (result != LSNoError) return result;
  // The evaluator moves to this file. Clearing the pointer in the fresh file, which is destroyed
  // on return, leaves this file as its one holder.
  SetEvaluator(fresh._evaluator);
  fresh._evaluator = nullptr;
  bool ok = Update(fresh, true, false);
  // Shared array items still point at the fresh file, which goes now.
  SetFile(this);
  // Anything short of a full match gives LSUnknownError, yet the members merged so far stay.
  return ok ? 0 : LSUnknownError;
}

// ---------------------------------------------------------------------------
// Memory release

void ParamFile::SetWholeFileSource(IParamClassSource *source)
{
  // Unregistering first means a second call cannot register the file twice, and a source that
  // cannot unload leaves it off the list.
  GMemoryFreeOnDemandList().Unregister(this);
  if (source && source->CanUnload()) GMemoryFreeOnDemandList().Register(this);
  SetSource(source, true);
}

// An estimate at a flat 200 for each listed class, so five classes give 1000. ReleaseOne reports
// with the same figure, and the two must change together.
size_t ParamFile::GetHeldSize() const { return (size_t)_releaseList.Size() * 200; }

RString ParamFile::GetDebugName() const
{
  // Keeps what follows the last backslash, or else drops a drive prefix: both c:\cfg\a.bin and
  // c:a.bin give a.bin.
  const char *name = _name.Data();
  const char *slash = strrchr(name, '\\');
  if (slash) return RString(slash + 1);
  if (name[0] && name[1] == ':') return RString(name + 2);
  return RString(name);
}

// Unloads the class that has waited longest and returns the size released. Zero means that the
// list is empty, so the other paths return at least 1.
size_t ParamFile::ReleaseOne()
{
  ParamClass *cls = _releaseList.First();
  if (!cls) return 0;
  int32_t before = _releaseList.Size();
  ParamClass *parent = cls->GetParentClass();
  int32_t index = parent ? parent->IndexOf(cls->GetName().Data()) : -1;
  // IndexOf goes by name, and the slot may hold another entry of that name. Unloading by this
  // index would then remove the wrong one.
  if (index >= 0 && parent->_entries[index] != cls) index = -1;
  if (index < 0)
  {
    ErrorF("%s(%d) : %s", __FILE__, __LINE__, "Class not found");
    cls->UnloadUnreferenced();
    // The class must leave the list even though it was not unloaded, or First would return it on
    // each later call.
    if (cls->_releaseFile == this) RemoveReleasable(cls);
    return 1;
  }
  // cls may be deleted by this call. Afterwards its pointer is just compared, and is used again
  // only if the slot still holds it.
  parent->Unload(index);
  // A class that could not go does not come first again.
  if (index < parent->_entries.Size() && parent->_entries[index] == cls) RemoveReleasable(cls);
  // Listed members can go along with their class: 10 before and 7 after give 600. The count may
  // also stay level when another class joins the list meanwhile, and then 1 is returned.
  int32_t released = before - _releaseList.Size();
  return released > 0 ? (size_t)released * 200 : 1;
}
