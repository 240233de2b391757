// Class sources, locking and the release list of classes that may be
// unloaded.
#include "enginelib/ParamFile/paramFile.hpp"

// Classes that their source can read again wait on a file's release list while nothing locks them.
// Unlocking a class, or giving an unlocked class a source, appends it to the list of the file its
// source names; locking it, destroying it or switching off its streaming takes it off.
// _releaseFile tells which list holds the class, and both list methods test it first, so a
// repeated add or remove does nothing.
bool ParamClass::IsUnloadable() const { return _parent && _source && _source->CanUnload(); }

void ParamClass::LeaveReleaseList()
{
  if (_releaseFile) _releaseFile->RemoveReleasable(this);
}

void ParamClass::OnLocked() { LeaveReleaseList(); }

void ParamClass::OnUnlocked()
{
  if (_releaseFile || !IsUnloadable()) return;
  ParamFile *file = _source->GetFile();
  if (!file)
  {
    ErrorF("We need a file for unloading");
    return;
  }
  file->AppendReleasable(this);
}

void ParamClass::OnDestroy()
{
  LeaveReleaseList();
  FOUNDATION_ASSERT_TEXT(!IsLinked(), "!IsInList()");
}

void ParamClass::SetSource(IParamClassSource *source, bool recursive)
{
  _source = source;
  if (_lockCount == 0 && !_releaseFile && IsUnloadable())
  {
    ParamFile *file = _source->GetFile();
    if (file)
      file->AppendReleasable(this);
    else
      ErrorF("We need a file for unloading");
  }
  if (!recursive) return;
  for (int i = 0; i < _entries.Size(); i++)
  {
    ParamEntry *e = _entries[i];
    if (e && (e->GetClass() || e->GetPlaceholder())) e->SetSource(source, true);
  }
}

void ParamClass::DisableStreaming(bool recursive)
{
  if (_lockCount == 0) LeaveReleaseList();
  _source.Free();
  if (!recursive) return;
  for (int i = 0; i < _entries.Size(); i++)
  {
    // A placeholder is filled through its source, so the member is loaded before its own source is
    // dropped.
    EnsureLoaded(i);
    ParamClass *member = _entries[i]->GetClass();
    if (member) member->DisableStreaming(true);
  }
}

void ParamFile::AppendReleasable(ParamClass *cls)
{
  if (cls->_releaseFile) return;
  _releaseList.InsertLast(cls);
  cls->_releaseFile = this;
}

void ParamFile::RemoveReleasable(ParamClass *cls)
{
  if (cls->_releaseFile != this) return;
  _releaseList.Remove(cls);
  cls->_releaseFile = nullptr;
}
