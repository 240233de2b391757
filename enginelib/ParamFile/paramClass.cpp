// Classes: members and their index, lookups through bases and parents,
// access modes, editing, base resolution, links and the text form.
#include "enginelib/ParamFile/paramFile.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
// One row of the member index: a name and the slot it stands in. The default position of -1 is the
// same value Find gives for a name that is not there.
struct IndexItem
{
  RString _name;
  int32_t _position = -1;
  const char *GetKey() const { return _name.Data(); }
};

// A class gets its member index once it holds this many members; fewer are
// searched faster in order.
const int IndexThreshold = 16;
} // namespace

DECLARE_BITWISE_RELOCATABLE(IndexItem);

namespace
{
// Name -> member position, case-insensitive. A name held by several members
// keeps the first position, as the search in member order finds it.
class ParamEntryIndex : public IParamEntryIndex
{
public:
  int32_t Find(const char *name) const override
  {
    // A missing key comes back as the table's null item, not as a pointer, so it has to be told
    // apart with IsNull before its position is used.
    const IndexItem &item = _table.Get(name);
    return Table::IsNull(item) ? -1 : item._position;
  }
  void Remove(const char *name) override { _table.Remove(name); }
  void Add(const char *name, int32_t position) override { AddName(RString(name), position); }
  void AddName(const RString &name, int32_t position) override
  {
    // The first holder wins: with "a" at 2 and "A" at 5, the second call finds the key taken and
    // position 2 stays.
    if (!Table::IsNull(_table.Get(name.Data()))) return;
    AddNewName(name, position);
  }
  // Does no lookup of its own, so the caller must already know that the name is new. AddEntry
  // makes sure of that with IndexOf before it appends.
  void AddNewName(const RString &name, int32_t position) override
  {
    IndexItem item;
    item._name = name;
    item._position = position;
    _table.Add(item);
  }
  void ShiftDown(int32_t position) override
  {
    _table.ForEach([position](IndexItem &item) {
      // Closes the gap a deleted slot leaves: after slot 3 goes, 4 becomes 3 and 5 becomes 4,
      // while 0 to 2 stay. An item at the deleted position itself is not touched, so its name has
      // to be removed separately.
      if (item._position > position) item._position--;
    });
  }
  void Compact() { _table.Compact(); }

private:
  typedef MapStringToClass<IndexItem, AutoArray<IndexItem>, MapClassTraitsNoCase<IndexItem>> Table;
  Table _table;
};
} // namespace

// A new class has no source, no index and the default access mode, which ResolveAccessMode can
// later replace with one taken from a base or a parent.
ParamClass::ParamClass(const RStringBanked &name)
  : ParamEntry(name), _sourceOffset(-1), _sourceSize(0), _index(nullptr), _access(PADefault), _lockCount(0),
    _releaseFile(nullptr)
{
}

ParamClass::~ParamClass()
{
  // Links inside the subtree go first, so that only locks from outside are
  // left to report.
  for (int i = 0; i < _entries.Size(); i++)
  {
    ParamEntry *e = _entries[i];
    if (e && e->GetClass()) e->GetClass()->ClearLinks();
  }
  if (_lockCount != 0)
  {
    LogF("Class %s destroyed with lock count %d", GetContext(*this).Data(), (int)_lockCount);
    ErrorF("Class destroyed, but still locked");
  }
  // The class's own links are given back before the members are deleted. The members' links to
  // this class went in the loop above, so deleting them releases no lock on a class that is half
  // destroyed.
  OnDestroy();
  _base.Free();
  _parent.Free();
  _source.Free();
  ClearMembers();
}

// Deletes the members, which the class owns, and the index with them, since its positions would
// point into an empty list. IndexOf then searches in order until an index is built again.
void ParamClass::ClearMembers()
{
  for (int i = 0; i < _entries.Size(); i++) delete _entries[i];
  _entries.Clear();
  delete _index;
  _index = nullptr;
}

// ---------------------------------------------------------------------------
// Locks

void ParamClass::AddLock()
{
  // The hook runs on the step from 0 to 1 only, and the count is already 1 when it does. Further
  // locks just count.
  if (_lockCount++ == 0) OnLocked();
}

void ParamClass::ReleaseLock()
{
  // A release without a matching lock is asserted and otherwise ignored, so the count cannot go
  // below zero here and OnUnlocked is not called a second time.
  if (_lockCount <= 0)
  {
    FOUNDATION_ASSERT(_lockCount > 0);
    return;
  }
  if (--_lockCount == 0) OnUnlocked();
}

// Works from the innermost classes outwards and leaves each one without base or parent. Lookups
// that would go on to those links end early afterwards, so this is for a subtree about to be
// deleted.
void ParamClass::ClearLinks()
{
  for (int i = 0; i < _entries.Size(); i++)
  {
    ParamEntry *e = _entries[i];
    if (e && e->GetClass()) e->GetClass()->ClearLinks();
  }
  _base.Free();
  _parent.Free();
}

// Counts links, not classes: a member whose base and parent are both cls adds 2. Pass a real
// class, because a null cls would match the empty links.
int32_t ParamClass::CountReferences(const ParamClass *cls) const
{
  int32_t count = 0;
  if (_base.GetRef() == cls) count++;
  if (_parent.GetRef() == cls) count++;
  for (int i = 0; i < _entries.Size(); i++)
  {
    const ParamEntry *e = _entries[i];
    const ParamClass *member = e ? e->GetClass() : nullptr;
    if (member) count += member->CountReferences(cls);
  }
  return count;
}

// Base and parent links are locks too, so a plain test of the lock count would call nearly any
// class with members held. This collects the subtree, counts the links that start inside it for
// each class, and compares. If A has members B and C, and C derives from B, then A expects 2 locks
// and B expects 1; a third lock on A must come from outside.
bool ParamClass::IsHeldFromOutside() const
{
  std::vector<const ParamClass *> classes;
  std::unordered_map<const ParamClass *, int32_t> inside;
  classes.push_back(this);
  // The list grows while it is walked, so the loop goes by index; an iterator could be left
  // dangling when push_back moves the storage.
  for (size_t next = 0; next < classes.size(); next++)
  {
    const ParamClass *c = classes[next];
    inside.emplace(c, 0);
    for (int i = 0; i < c->_entries.Size(); i++)
    {
      const ParamEntry *e = c->_entries[i];
      const ParamClass *member = e ? e->GetClass() : nullptr;
      if (member) classes.push_back(member);
    }
  }
  for (const ParamClass *c : classes)
  {
    // An empty link or one that leaves the subtree, such as the top class's own parent, is not in
    // the map and is passed over.
    auto base = inside.find(c->_base.GetRef());
    if (base != inside.end()) base->second++;
    auto parent = inside.find(c->_parent.GetRef());
    if (parent != inside.end()) parent->second++;
  }
  for (const ParamClass *c : classes)
    if (c->_lockCount > inside[c]) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Entry answers

int32_t ParamClass::GetContentsMemory() const
{
  // Slots are counted by capacity, so room reserved but not yet filled is part of the total.
  int32_t total = ParamSlotSize * _entries.Capacity();
  for (int i = 0; i < _entries.Size(); i++)
  {
    const ParamEntry *e = _entries[i];
    if (e) total += e->GetObjectSize() + e->GetContentsMemory();
  }
  return total;
}

void ParamClass::SetAccessModeRecursive(int32_t mode)
{
  _access = mode;
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i]) _entries[i]->SetAccessModeRecursive(mode);
}

RStringBanked ParamClass::GetSourceName() const
{
  if (!_source)
  {
    ErrorF("No owner");
    return RStringBanked();
  }
  return _source->GetName();
}

RString ParamClass::GetSourceDescription() const
{
  if (!_source)
  {
    ErrorF("No owner");
    return RString();
  }
  return _source->GetDescription();
}

// Climbs to the outermost class and asks the test about each step. For C in B in A it asks about B
// with C, then A with B, and last about A alone; one refusal hides the class.
bool ParamClass::IsVisible(const IParamVisibleTest &test) const
{
  const ParamClass *c = this;
  for (;;)
  {
    const ParamClass *parent = c->_parent.GetRef();
    if (!parent) return test.IsVisible(*c);
    if (!test.IsVisible(*parent, *c)) return false;
    c = parent;
  }
}

void ParamClass::CopySource(const ParamEntry &from)
{
  if (!from.IsClass())
  {
    ErrorF("Cannot get a source from non-class");
    return;
  }
  ParamClass *cls = const_cast<ParamEntry &>(from).GetClassInterface();
  if (!cls)
  {
    ErrorF("Not a class?");
    return;
  }
  // Source, offset and size are taken together, because the offset and size only mean something
  // within that source. The early returns above leave all three as they were.
  SetSource(cls->_source.GetRef(), false);
  _sourceOffset = cls->_sourceOffset;
  _sourceSize = cls->_sourceSize;
}

void ParamClass::SetFile(ParamFile *file)
{
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i]) _entries[i]->SetFile(file);
}

void ParamClass::Reserve(int32_t count)
{
  // Only grows the list; a count at or below the present capacity changes nothing.
  if (count > _entries.Capacity()) _entries.Realloc(count);
}

// ---------------------------------------------------------------------------
// Members and lookups

int32_t ParamClass::IndexOf(const char *name) const
{
  if (!name) name = "";
  // Once there is an index its answer is final, with no search behind it. Whatever adds, removes
  // or moves members must therefore keep the index in step.
  if (_index) return _index->Find(name);
  for (int i = 0; i < _entries.Size(); i++)
  {
    const ParamEntry *e = _entries[i];
    if (e && StrEqualCI(e->GetName().Data(), name)) return i;
  }
  return -1;
}

// The new index is finished before the old one is deleted. Empty slots get no name but still use
// up a position, so the stored numbers match the member list.
void ParamClass::BuildIndex()
{
  ParamEntryIndex *index = new ParamEntryIndex();
  for (int i = 0; i < _entries.Size(); i++)
    if (_entries[i]) index->AddName(_entries[i]->GetName(), i);
  index->Compact();
  delete _index;
  _index = index;
}

// Adds at the end without looking for the name, and the class owns the entry from here on. The
// member that brings the count to 16 sets off BuildIndex, which takes it in with the others; later
// ones are added to the index singly.
void ParamClass::AppendNewEntry(ParamEntry *entry)
{
  int32_t position = _entries.Add(entry);
  if (_index)
    _index->AddNewName(entry->GetName(), position);
  else if (_entries.Size() >= IndexThreshold)
    BuildIndex();
}

// Takes over the entry and returns the one that now stands under the name, which need not be the
// one passed in. If the old member is a class held from outside, it stays and the new entry is
// deleted, so callers must go on with the result only. The unique flag adds a report but does not
// change the outcome.
ParamEntry *ParamClass::AddEntry(ParamEntry *entry, bool guaranteedUnique)
{
  int32_t p = IndexOf(entry->GetName().Data());
  if (p < 0)
  {
    AppendNewEntry(entry);
    return entry;
  }
  ParamEntry *old = _entries[p];
  if (guaranteedUnique)
  {
    ErrorF("Guaranteed unique Entry already exists");
    ReportF("Config: '%s' already defined in '%s'.", old->GetName().Data(), _name.Data());
  }
  ErrorF("Entry already exists");
  WarningMessage("Config: '%s' already defined in '%s'.", old->GetName().Data(), _name.Data());
  ParamClass *oldClass = old->GetClass();
  if (oldClass && oldClass->IsHeldFromOutside())
  {
    ReportF("Cannot delete class %s, it is referenced somewhere (used as a base class probably).",
            old->GetName().Data());
    delete entry;
    return old;
  }
  if (oldClass) oldClass->ClearLinks();
  // The new entry takes the old one's slot, so order is kept and the index needs no change: it
  // stores positions, and the name is equal apart from case.
  _entries[p] = entry;
  delete old;
  return entry;
}

void ParamClass::RemoveSlot(int32_t index)
{
  ParamEntry *e = _entries[index];
  RStringBanked name = e ? e->GetName() : RStringBanked();
  _entries.Delete(index);
  if (_index)
  {
    // The name must leave the index before the search below, or AddName would find it taken and
    // keep the old position. Take A, B, a in slots 0 to 2: removing slot 0 leaves B at 0, and the
    // search then enters "a" at 1.
    _index->Remove(name.Data());
    _index->ShiftDown(index);
    // Another member of the same name, if any, is found from now on.
    for (int i = 0; i < _entries.Size(); i++)
      if (_entries[i] && StrEqualCI(_entries[i]->GetName().Data(), name.Data()))
      {
        _index->AddName(_entries[i]->GetName(), i);
        break;
      }
  }
  // The entry is deleted last, when neither the list nor the index leads to it any more.
  delete e;
}

ParamEntryHandle ParamClass::GetEntry(int32_t index) const
{
  // The caller gives an index below the count; one outside it would read
  // past the member list, so it is reported and gives the error entry.
  if (index < 0 || index >= _entries.Size())
  {
    ErrorMessageCode(3, "Config: '%s' has no member %d.", GetContext(*this).Data(), (int)index);
    return ParamErrorHandle();
  }
  EnsureLoaded(index);
  ParamClass *self = const_cast<ParamClass *>(this);
  // The slot is read only after EnsureLoaded, so the pointer is the one that stands there when
  // loading is done.
  ParamEntry *e = _entries[index];
  ParamClass *cls = e->GetClass();
  // A class is held by a lock on itself. A value or array is held through the class that owns it,
  // so its handle needs both.
  if (cls) return ParamEntryHandle(cls, cls);
  return ParamEntryHandle(self, e);
}

void ParamClass::OptimizeFind()
{
  if (IsUnloadable())
  {
    ReportF("%s: Cannot optimize entry find for restorable classes", GetContext(*this).Data());
    return;
  }
  // Builds the index whatever the member count, so a class below the threshold can have one too.
  BuildIndex();
}

// Searches the class's own members, then its chain of bases, and only then moves to the parent and
// repeats both steps there. For X derived from Y inside P the order is X, Y, Y's bases, P, P's
// bases.
ParamEntryHandle ParamClass::Find(const char *name, bool withParents, bool withBases,
                                  const IParamVisibleTest &test) const
{
  const ParamClass *c = this;
  for (;;)
  {
    int32_t p = c->IndexOf(name);
    if (p >= 0)
    {
      if (test.IsVisible(*c, *c->_entries[p]))
      {
        c->EnsureLoaded(p);
        ParamEntry *e = c->_entries[p];
        ParamClass *cls = e->GetClass();
        if (cls) return ParamEntryHandle(cls, cls);
        return ParamEntryHandle(const_cast<ParamClass *>(c), e);
      }
      // A hidden member does not end the search; one of the same name in a base or parent can
      // still be found.
      LogF("Entry %s in %s is not visible", c->_entries[p]->GetName().Data(), c->_name.Data());
    }
    if (withBases && c->_base)
    {
      // Parents are switched off for the base, so the classes that enclose the base are not
      // searched, only its own bases.
      ParamEntryHandle found = c->_base->Find(name, false, true, test);
      if (found) return found;
    }
    if (!withParents || !c->_parent) return ParamEntryHandle();
    c = c->_parent.GetRef();
  }
}

ParamEntryHandle ParamClass::FindEntryNoInheritance(const char *name, const IParamVisibleTest &test) const
{
  return Find(name, false, false, test);
}

ParamEntryHandle ParamClass::FindEntry(const char *name, const IParamVisibleTest &test) const
{
  return Find(name, false, true, test);
}

ParamEntryHandle ParamClass::LookupEntry(const char *name) const
{
  ParamEntryHandle found = FindEntry(name, GParamEntryAllVisible);
  if (!found)
  {
    // A missing name is reported and gives the error entry, where FindEntry would give an empty
    // handle.
    ErrorMessageCode(3, "No entry '%s'.", GetContext(*this, name ? name : "").Data());
    return ParamErrorHandle();
  }
  if (found->GetClass()) return found;
  // A value or array, found here or through a base, is held by a lock on
  // this class; a base it came from stays loaded through this class's link.
  return ParamEntryHandle(const_cast<ParamClass *>(this), found.GetEntry());
}

bool ParamClass::CheckVisible(const char *name, const IParamVisibleTest &test) const
{
  const ParamClass *c = this;
  while (c)
  {
    int32_t p = c->IndexOf(name);
    if (p >= 0)
    {
      if (test.IsVisible(*c, *c->_entries[p])) return true;
      LogF("Entry %s in %s is not visible", c->_entries[p]->GetName().Data(), c->_name.Data());
    }
    // Follows one link per step: the base if there is one, otherwise the parent. Find, by
    // contrast, can try both for the same class.
    c = c->_base ? c->_base.GetRef() : c->_parent.GetRef();
  }
  return false;
}

// Returns the deepest class it could reach, not an empty handle, when a part of the path is
// missing or is no class. If B has no class C, "A/B/C" gives B; "A//C" and "A/" both give A, and a
// null path gives this class. A caller that needs the full path must check where it ended.
ParamEntryHandle ParamClass::FindClassPath(const char *path) const
{
  ParamClass *self = const_cast<ParamClass *>(this);
  ParamEntryHandle current(self, self);
  if (!path) return current;
  const char *rest = path;
  for (;;)
  {
    const char *slash = strchr(rest, '/');
    RString component = slash ? RString(rest, (int)(slash - rest)) : RString(rest);
    if (slash && component.IsEmpty()) return current;
    if (!slash && component.IsEmpty()) return current;
    ParamEntryHandle found = current->FindEntry(component.Data(), GParamEntryAllVisible);
    if (!found || !found->GetClass()) return current;
    current = found;
    if (!slash) return current;
    rest = slash + 1;
  }
}

ParamEntryHandle ParamClass::GetParent() const
{
  ParamClass *p = _parent.GetRef();
  return p ? ParamEntryHandle(p, p) : ParamEntryHandle();
}

ParamEntryHandle ParamClass::GetBase() const
{
  ParamClass *b = _base.GetRef();
  return b ? ParamEntryHandle(b, b) : ParamEntryHandle();
}

Ref<ParamClass> ParamClass::GetSection(const char *name) const
{
  ParamEntryHandle found = FindEntry(name, GParamEntryAllVisible);
  if (found && found->GetClass()) return Ref<ParamClass>(found->GetClass());
  ErrorMessageCode(3, "No section '%s' in '%s'", name ? name : "", _name.Data());
  // The caller gets the error class in place of an empty Ref.
  return Ref<ParamClass>(&GParamEntryError());
}

// A class counts as derived from itself. The walk needs a chain without loops, which SetBase
// checks for.
bool ParamClass::IsDerivedFrom(const ParamClass *cls) const
{
  for (const ParamClass *c = this; c; c = c->_base.GetRef())
    if (c == cls) return true;
  return false;
}

bool ParamClass::RequestLoad(const char *name, bool withBases)
{
  // Without a source there is nothing to fetch, so the request counts as met.
  if (!_source) return true;
  return RequestLoadFromSource(name, withBases);
}

// ---------------------------------------------------------------------------
// Access

void ParamClass::ResolveAccessMode()
{
  // A mode already set is kept. Otherwise the direct base comes first, then each parent from the
  // nearest outwards, with that parent's own mode before its base's. If none has a mode of 0 or
  // more, the default stays.
  if (_access != PADefault) return;
  if (_base && _base->_access >= 0)
  {
    _access = _base->_access;
    return;
  }
  for (const ParamClass *c = _parent.GetRef(); c; c = c->_parent.GetRef())
  {
    if (c->_access >= 0)
    {
      _access = c->_access;
      return;
    }
    if (c->_base && c->_base->_access >= 0)
    {
      _access = c->_base->_access;
      return;
    }
  }
}

// Only logs. The caller has to turn the edit down itself, as AddString does by returning.
void ParamClass::CheckAccess(const char *accessed) const
{
  if (_access >= PAReadOnly)
    LogF("Trying to modify read-only entry %s", GetContext(*this, accessed ? accessed : "").Data());
  else if (_access == PAAddOnly)
    LogF("Trying to modify add-only entry %s", GetContext(*this, accessed ? accessed : "").Data());
}

// ---------------------------------------------------------------------------
// Editing

void ParamClass::AddInt(const RStringBanked &name, int32_t value)
{
  ParamEntryHandle found = FindEntryNoInheritance(name.Data());
  if (found)
  {
    // An existing member is changed in place and keeps its slot, unlike in AddFloat, which deletes
    // it and adds a new one at the end.
    found->SetValue(value);
    return;
  }
  ParamValueInt *entry = new ParamValueInt(name);
  entry->_value = value;
  AddEntry(entry);
}

void ParamClass::AddFloat(const RStringBanked &name, float value)
{
  // Delete leaves a class that is held from outside where it is. AddEntry then finds the name
  // still taken, keeps that class and deletes the new value, so the entry must not be used after
  // that call.
  Delete(name);
  ParamValueFloat *entry = new ParamValueFloat(name);
  entry->_value = value;
  AddEntry(entry);
}

void ParamClass::AddString(const RStringBanked &name, const RStringBanked &value)
{
  if (_access >= PAReadOnly)
  {
    CheckAccess(name.Data());
    return;
  }
  ParamEntryHandle found = FindEntryNoInheritance(name.Data());
  if (found)
  {
    // Add-only mode stops here for a name that exists, while a new name goes on to be added below.
    if (_access <= PAReadWrite)
      found->SetValue(value);
    else
      CheckAccess(name.Data());
    return;
  }
  ParamValueText *entry = new ParamValueText(name);
  entry->_value = value;
  AddEntry(entry);
}

ParamClassPtr ParamClass::AddClass(const RStringBanked &name, bool guaranteedNew, bool declarationOnly)
{
  if (_access >= PAReadOnly)
  {
    CheckAccess(name.Data());
    return ParamClassPtr();
  }
  // Skipping this lookup is only a shortcut: AddEntry looks for the name again and handles one
  // that is already there.
  if (!guaranteedNew)
  {
    ParamEntryHandle found = FindEntryNoInheritance(name.Data());
    if (found)
    {
      if (!found->IsClass())
      {
        FOUNDATION_ASSERT_TEXT(found->IsClass(), "entry->IsClass()");
        return ParamClassPtr();
      }
      return ParamClassPtr(found->GetClassInterface());
    }
  }
  ParamClass *cls = declarationOnly ? new ParamClassDecl(name) : new ParamClass(name);
  cls->SetParent(this);
  ParamEntry *added = AddEntry(cls);
  // The result comes from the entry AddEntry returned, because cls may have been deleted in favour
  // of an older class.
  return ParamClassPtr(added->GetClass());
}

ParamEntryHandle ParamClass::AddArray(const RStringBanked &name)
{
  if (_access >= PAReadOnly)
  {
    CheckAccess(name.Data());
    return ParamEntryHandle();
  }
  ParamEntryHandle found = FindEntryNoInheritance(name.Data());
  if (found)
  {
    if (!found->IsArray())
    {
      FOUNDATION_ASSERT_TEXT(found->IsArray(), "entry->IsArray()");
      return ParamEntryHandle();
    }
    // An array already there is emptied and reused, so it keeps its slot and the caller always
    // starts with no items.
    found->Clear();
    return found;
  }
  ParamEntry *added = AddEntry(new ParamArray(name));
  if (!added->IsArray()) return ParamEntryHandle();
  return ParamEntryHandle(this, added);
}

void ParamClass::Delete(const RStringBanked &name)
{
  int32_t p = IndexOf(name.Data());
  if (p < 0) return;
  ParamEntry *e = _entries[p];
  if (e->IsClass())
  {
    ParamClass *cls = e->GetClassInterface();
    if (cls)
    {
      // If Truck derives from its sibling Car, Truck's base link is a lock from outside Car's
      // subtree, so Car stays. An open handle to the class has the same effect.
      if (cls->IsHeldFromOutside())
      {
        ReportF("Cannot delete class %s, it is referenced somewhere (used as a base class probably).",
                cls->GetName().Data());
        return;
      }
      cls->ClearLinks();
    }
  }
  RemoveSlot(p);
}

// ---------------------------------------------------------------------------
// Bases

bool ParamClass::SetBase(ParamClass *base)
{
  // Only a class that is some class's base can lie in a base chain, so a
  // new class (what the loaders set bases on) is checked at once.
  if (base && (base == this || (_usedAsBase && base->IsDerivedFrom(this))))
  {
    // A refusal leaves the present base in place; the caller decides whether to drop it.
    ReportF("%s: base class '%s' would derive the class from itself", GetContext(*this).Data(),
            base->GetName().Data());
    return false;
  }
  // SetBase does not take the flag back when the link later moves to another class. A flag left on
  // only costs a needless walk in the check above.
  if (base) base->_usedAsBase = true;
  _base = base;
  return true;
}

ParamEntryHandle ParamClass::FindBaseByName(const char *name) const
{
  ParamEntryHandle handle;
  const ParamClass *p = _parent.GetRef();
  if (!p || !name) return handle;
  int32_t b = p->IndexOf(name);
  int32_t c = p->IndexOf(_name.Data());
  // The base must stand before the class in the parent. With Foo at 0 and Bar at 1, Bar finds Foo,
  // but Foo does not find Bar. A class that names itself gets equal positions and so looks further
  // out. If the class is not in the parent yet, any member will do.
  if (b >= 0 && (c < 0 || b < c))
    handle = p->GetEntry(b);
  else if (p->_base)
    handle = p->_base->Find(name, true, true, GParamEntryAllVisible);
  else if (p->_parent)
    handle = p->_parent->Find(name, true, true, GParamEntryAllVisible);
  return handle;
}

ParamEntryHandle ParamClass::FindBaseAsParsed(const char *name) const
{
  if (!name || !*name) return ParamEntryHandle();
  const ParamClass *child = this;
  for (const ParamClass *p = _parent.GetRef(); p; child = p, p = p->_parent.GetRef())
  {
    // The child is sought by pointer, so another member of the same name cannot mislead it. A
    // child not yet added gives the full count, which lets every present member serve as base.
    int32_t placed = 0;
    while (placed < p->_entries.Size() && p->_entries[placed] != child) placed++;
    int32_t b = p->IndexOf(name);
    // With A, the child and B in slots 0 to 2, "A" is found here but "B" is not, and the search
    // goes on to the parent's bases and then one level out.
    if (b >= 0 && b < placed) return p->GetEntry(b);
    if (p->_base)
    {
      ParamEntryHandle handle = p->_base->Find(name, false, true, GParamEntryAllVisible);
      if (handle) return handle;
    }
  }
  return ParamEntryHandle();
}

void ParamClass::SetBaseByName(const char *name)
{
  if (!name || !*name)
  {
    _base.Free();
    return;
  }
  ParamEntryHandle handle = FindBaseByName(name);
  ParamClass *found = handle ? handle->GetClassInterface() : nullptr;
  if (!found)
  {
    ReportF("Cannot find base %s for %s", name, GetContext(*this).Data());
    // A name that cannot be found leaves the class with no base, not with its former one.
    _base.Free();
    return;
  }
  if (!SetBase(found)) _base.Free();
}

// ---------------------------------------------------------------------------
// Nesting

namespace
{
bool ItemsNestTooDeep(const ParamRawArray &array, int32_t level)
{
  // The level is tested before going deeper, so the recursion itself stops one step past the
  // limit. An array at the limit passes if it holds plain values, but an array inside it is too
  // deep.
  if (level > ParamMaxNesting) return true;
  for (int32_t i = 0; i < array.GetItemCount(); i++)
  {
    const IParamArrayValue *item = array.GetItemRef(i);
    if (item && item->IsArrayValue() &&
        ItemsNestTooDeep(static_cast<const ParamArrayValueArray &>(*item), level + 1))
      return true;
  }
  return false;
}
} // namespace

bool ParamClass::NestsTooDeep(int32_t level) const
{
  if (level > ParamMaxNesting) return true;
  for (int i = 0; i < _entries.Size(); i++)
  {
    // The check visits the whole subtree, so it also loads members that were not loaded yet.
    EnsureLoaded(i);
    const ParamEntry *e = _entries[i];
    const ParamClass *member = e->GetClass();
    if (member && member->NestsTooDeep(level + 1)) return true;
    if (e->IsArray() && ItemsNestTooDeep(static_cast<const ParamArray &>(*e), level + 1)) return true;
  }
  return false;
}

bool ParamClass::BasesFoundByName(bool asParsed) const
{
  // Both forms store a base by its name only, and their loaders look the
  // name up each its own way. An update or an edit can give a class a base
  // that its name does not find from the class (one placed after it in the
  // parent, or one that a nearer class of that name hides): saved, such a
  // tree would load again without that base, or with another one.
  if (_base)
  {
    const char *name = _base->GetName().Data();
    ParamEntryHandle again = asParsed ? FindBaseAsParsed(name) : FindBaseByName(name);
    // Compares the entry itself and not its name, since another class of the same name would be
    // the wrong base.
    if (!again || again.GetEntry() != _base.GetRef())
    {
      ErrorF("%s: base class '%s' would not be found again on %s", GetContext(*this).Data(), name,
             asParsed ? "parsing" : "loading");
      return false;
    }
  }
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    const ParamClass *member = _entries[i]->GetClass();
    if (member && !member->BasesFoundByName(asParsed)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Text form and hash

void ParamClass::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  ParamWriteIndent(out, indent);
  out.WriteString("class ");
  out.WriteString(_name.Data());
  if (_base)
  {
    out.WriteString(": ");
    out.WriteString(_base->GetName().Data());
  }
  out.WriteString(eol);
  ParamWriteIndent(out, indent);
  // The braces are written even when there are no members; without them the text would read as a
  // bare declaration, as ParamClassDecl writes it.
  out.Put('{');
  out.WriteString(eol);
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    _entries[i]->WriteText(out, indent + 1, eol);
  }
  ParamWriteIndent(out, indent);
  out.WriteString("};");
  out.WriteString(eol);
}

void ParamClass::AddToHash(IParamHash &hash) const
{
  // A class whose mode is not above read-only adds nothing of its own, yet still passes the call
  // to its member classes, as each decides by its own mode. Of the base only the name goes in, not
  // its members.
  bool own = _access > PAReadOnly;
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    const ParamEntry *e = _entries[i];
    if (own || e->IsClass()) e->AddToHash(hash);
  }
  if (!own) return;
  hash.Add(_name.Data(), _name.GetLength());
  if (_base) hash.Add(_base->GetName().Data(), _base->GetName().GetLength());
}

bool ParamClass::NeedsHash() const
{
  if (_access > PAReadOnly) return true;
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    const ParamEntry *e = _entries[i];
    if (e->IsClass() && e->NeedsHash()) return true;
  }
  return false;
}

int32_t ParamClass::CountHashedClasses() const
{
  int32_t count = 0;
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    const ParamClass *member = _entries[i]->GetClass();
    if (member) count += member->CountHashedClasses();
  }
  // A class counts if its own mode calls for it or if a class within it counts. If only B is above
  // read-only in Root/A/B, B gives 1, A gives 2 and Root gives 3.
  if (_access > PAReadOnly || count > 0) count++;
  return count;
}

// Numbers the classes in the order CountHashedClasses adds them, inner before outer, so the two
// must be changed together. In Root/A/B with only B above read-only, 0 is B, 1 is A, 2 is Root,
// and 3 gives null.
ParamClass *ParamClass::GetHashedClass(int32_t n)
{
  if (n < 0) return nullptr;
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    ParamClass *member = _entries[i]->GetClass();
    if (!member) continue;
    int32_t count = member->CountHashedClasses();
    if (n < count) return member->GetHashedClass(n);
    // Steps over all the numbers this member's subtree uses, so that n counts from 0 again for the
    // next member.
    n -= count;
  }
  if (n == 0 && (_access > PAReadOnly || CountHashedClasses() > 0)) return this;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Declarations and deletes

int32_t ParamClassDecl::GetEntryCount() const
{
  // The count of 0 lets a loop over the members end at once after the report.
  ErrorMessageCode(3, "class '%s' is not defined", GetContext(*this).Data());
  return 0;
}

ParamEntryHandle ParamClassDecl::GetEntry(int32_t) const
{
  ErrorMessageCode(3, "class '%s' is not defined", GetContext(*this).Data());
  return ParamErrorHandle();
}

ParamEntryHandle ParamClassDecl::LookupEntry(const char *name) const
{
  ErrorMessageCode(3, "class '%s' is not defined ('%s' accessed)", GetContext(*this).Data(), name ? name : "");
  return ParamErrorHandle();
}

namespace
{
// The keyword brings its own trailing space, since nothing is put between it and the name.
void WriteStatement(QOStream &out, int32_t indent, const char *eol, const char *keyword, const char *name)
{
  ParamWriteIndent(out, indent);
  out.WriteString(keyword);
  out.WriteString(name);
  out.Put(';');
  out.WriteString(eol);
}
} // namespace

void ParamClassDecl::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  WriteStatement(out, indent, eol, "class ", _name.Data());
}

void ParamClassDelete::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  WriteStatement(out, indent, eol, "delete ", _name.Data());
}
