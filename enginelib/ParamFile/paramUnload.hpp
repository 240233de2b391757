// What lets a class be unloaded and read again: the source it comes from,
// the placeholder that stands for it meanwhile, and soft links, which name
// a class by its identity and so outlive its being unloaded.
//
// The classes themselves are paramClass.hpp's, which includes this part;
// include that one.
#pragma once

#include "enginelib/ParamFile/paramEntry.hpp"

// Where a class comes from and can be read again from.
class IParamClassSource : public RefCount
{
public:
  virtual bool RequestData(int32_t offset, int32_t size) = 0;
  virtual void LoadClass(ParamClass &cls, const char *name) = 0;
  virtual bool ReadBaseName(RString &baseName, ParamClass &cls) = 0;
  virtual ParamFile *GetFile() const = 0;
  virtual RStringBanked GetName() const = 0;
  virtual RString GetDescription() const = 0;
  virtual RString GetKindText() const = 0;
  virtual void SetOwnerName(const RStringBanked &name) = 0;
  virtual bool CanUnload() const = 0;
  virtual bool GetStreamContext(ParamFileContext &context) const = 0;
  virtual void SetStreamContext(const ParamFileContext &context) = 0;
};

// Stands in its parent's member list for a class that is unloaded; a lookup
// that reaches it reads the class again from the source.
class ParamClassPlaceholder : public ParamEntry
{
public:
  ParamClassPlaceholder(const RStringBanked &name, IParamClassSource *source, int32_t offset, int32_t size);

  bool IsClass() const override { return true; }
  ParamClass *GetClassInterface() override;
  ParamClassPlaceholder *GetPlaceholder() override { return this; }
  const ParamClassPlaceholder *GetPlaceholder() const override { return this; }
  int32_t GetObjectSize() const override { return ParamPlaceholderObjectSize; }
  void SetSource(IParamClassSource *source, bool) override { _source = source; }
  void SetFile(ParamFile *) override {}
  int32_t GetEntryCount() const override;
  void AddToHash(IParamHash &) const override { ErrorF("Not implemented"); }

  Ref<IParamClassSource> _source;
  int32_t _sourceOffset;
  int32_t _sourceSize;
};

// Soft links name what they point at by an identity instead of holding it,
// so that a link outlives its target being unloaded and read again, and
// reads as gone once the target is destroyed. The traits name the identity.
template <class Id>
struct SoftLinkIdTraits
{
  typedef Id IdType;
};

template <class Traits>
class RemoveSoftLinks;

// What the links to one target share: the target's identity and the target
// while it is in memory (null when it is not).
template <class Traits>
class SoftLinkRecord : public RefCount
{
public:
  typedef typename Traits::IdType IdType;
  explicit SoftLinkRecord(const IdType &id) : _id(id) {}
  ~SoftLinkRecord() override { SetTarget(nullptr); }
  SoftLinkRecord(const SoftLinkRecord &) = delete;
  SoftLinkRecord &operator=(const SoftLinkRecord &) = delete;

  const IdType &GetId() const { return _id; }
  RemoveSoftLinks<Traits> *GetTarget() const { return _target; }
  // Points the record at the target (null: at nothing); a target knows the
  // one record that points at it.
  void SetTarget(RemoveSoftLinks<Traits> *target);

private:
  IdType _id;
  RemoveSoftLinks<Traits> *_target = nullptr;
};

// The base of everything soft links may point at: it knows the record that
// points at it and clears that record's pointer when it is destroyed.
template <class Traits>
class RemoveSoftLinks
{
public:
  typedef typename Traits::IdType IdType;
  virtual IdType GetId() const = 0;
  // The target's name in messages.
  virtual RString GetDebugName() const = 0;
  SoftLinkRecord<Traits> *GetSoftLinkRecord() const { return _record; }

protected:
  RemoveSoftLinks() = default;
  RemoveSoftLinks(const RemoveSoftLinks &) = delete;
  RemoveSoftLinks &operator=(const RemoveSoftLinks &) = delete;
  virtual ~RemoveSoftLinks()
  {
    if (_record) _record->SetTarget(nullptr);
  }

private:
  friend class SoftLinkRecord<Traits>;
  SoftLinkRecord<Traits> *_record = nullptr;
};

template <class Traits>
void SoftLinkRecord<Traits>::SetTarget(RemoveSoftLinks<Traits> *target)
{
  if (_target == target) return;
  if (_target && _target->_record == this) _target->_record = nullptr;
  _target = target;
  if (!target) return;
  if (target->_record) target->_record->_target = nullptr;
  target->_record = this;
}

// The identity of a class for soft links, taken when it is asked for: the
// class's parent, name and source.
struct ParamClassId
{
  Ref<ParamClass> _parent;
  RStringBanked _name;
  Ref<IParamClassSource> _source;
  // The parent's context immediately followed by the class name.
  RString GetDebugText() const;
};

typedef SoftLinkIdTraits<ParamClassId> ParamClassSoftLinkTraits;

// The lock and identity interface that every class carries.
class ISoftLinkParamClassTraits
{
public:
  virtual ParamClassId GetId() const = 0;
  virtual void AddLock() = 0;
  virtual void ReleaseLock() = 0;
  virtual void LockDeep() = 0;
  virtual void UnlockDeep() = 0;

protected:
  ~ISoftLinkParamClassTraits() = default;
};

// A soft link to a class: it holds the class's identity, not the class, so
// the class may be unloaded meanwhile; a class gone for good (deleted)
// reads as null.
class ParamClassSoftLink
{
public:
  ParamClassSoftLink() {}
  explicit ParamClassSoftLink(ParamClass *cls);

  // The class, found again by its name among its parent's own members (read
  // again when it is unloaded), locked once: with AddLock, or with LockDeep
  // when deep is set; the caller releases that lock (ReleaseLock or
  // UnlockDeep). Null when the class is gone.
  ParamClass *Lock(bool deep = false);
  // True when the class can be read without waiting: the parent's base
  // chain for its name is ready (RequestBaseChain).
  bool IsReady() const;
  bool IsNull() const { return !_record; }
  // The identity's debug text, or "" for an empty link.
  RString GetDebugText() const;

private:
  Ref<SoftLinkRecord<ParamClassSoftLinkTraits>> _record;
};
