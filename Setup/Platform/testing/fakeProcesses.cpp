/*
 * Stands in for the system's process, library, resource and random-byte calls, answering them from
 * queues and maps that a test fills beforehand. A start turns the next queued script into an entry
 * under a new handle, and waits and exit codes are then read from that entry until it is closed.
 * Libraries and resource modules work alike: what was registered under a path is kept apart from
 * the handles that loads hand out. Program paths and libraries are looked up in the fake's files,
 * while resources are matched by path text alone.
 */
#include "Setup/Platform/testing/fakeProcesses.hpp"

using namespace SysConst;
using namespace FakeCommon;

namespace
{
// The mutex is recursive because a script's effect and the pause hook run with it held and may
// call back in on the same thread.
typedef std::lock_guard<std::recursive_mutex> Guard;
} // namespace

// --- processes ------------------------------------------------------------------

void FakeProcesses::QueueProcess(const Script &script)
{
  Guard guard(_lock);
  _processScripts.push_back(script);
}

bool FakeProcesses::StartProcess(const ProcessStart &start, SysHandle &process)
{
  Guard guard(_lock);
  process = 0;
  // Recorded before any check, so StartedProcesses also lists attempts that fail.
  _started.push_back(start);
  {
    // The files are not held while the effect runs: it may use any part.
    auto files = _files.Hold();
    // An empty application name skips this check. A start refused here or for its current folder
    // returns before the queue is touched, so its script stays for the next start.
    if (!start.application.IsEmpty())
    {
      FakeFiles::Target program;
      if (!_files.Find(start.application, program) || !program.exists ||
          (program.attributes & FileAttributeDirectory))
        return FailBool(ErrorFileNotFound);
    }
    if (!start.currentFolder.IsEmpty() && !_files.IsFolder(start.currentFolder)) return FailBool(ErrorDirectory);
  }
  Script script;
  if (!_processScripts.empty())
  {
    // Copied and popped before the effect runs, so a start made from inside the effect takes the
    // following script and not this one again.
    script = _processScripts.front();
    _processScripts.pop_front();
  }
  // A scripted failure still uses up its script, but runs no effect and leaves process at 0.
  if (!script.starts) return FailBool(script.startError);
  if (script.effect) script.effect(start);
  // The handle is made after the effect, so while the effect runs OpenHandles does not count this
  // process yet.
  process = _counters.NextHandle();
  _processes[process] = script;
  return true;
}

WaitResult FakeProcesses::WaitForProcess(SysHandle process, uint32_t milliseconds)
{
  Guard guard(_lock);
  auto it = _processes.find(process);
  if (it == _processes.end())
  {
    Fail(ErrorInvalidHandle);
    return WaitResult::Failed;
  }
  // The outcome is fixed by the script and no time passes. For an unfinished process a wait of 500
  // returns TimedOut at once, while Infinite is counted and fails, so a test cannot hang here.
  if (it->second.finishes) return WaitResult::Finished;
  if (milliseconds == Infinite)
  {
    ++_endlessWaits;
    Fail(ErrorInvalidHandle);
    return WaitResult::Failed;
  }
  return WaitResult::TimedOut;
}

bool FakeProcesses::GetExitCode(SysHandle process, uint32_t &code)
{
  Guard guard(_lock);
  // Cleared first, so an unknown handle leaves 0 in code along with the failure.
  code = 0;
  auto it = _processes.find(process);
  if (it == _processes.end()) return FailBool(ErrorInvalidHandle);
  code = it->second.finishes ? it->second.exitCode : StillActive;
  return true;
}

bool FakeProcesses::CloseProcess(SysHandle process)
{
  Guard guard(_lock);
  return _processes.erase(process) != 0;
}

void FakeProcesses::Pause(uint32_t)
{
  Guard guard(_lock);
  ++_pauses;
  if (_pauseHook) _pauseHook(_pauses);
}

void FakeProcesses::SetPauseHook(const std::function<void(int)> &hook)
{
  Guard guard(_lock);
  _pauseHook = hook;
}

int FakeProcesses::Pauses() const
{
  Guard guard(_lock);
  return _pauses;
}

std::vector<ProcessStart> FakeProcesses::StartedProcesses() const
{
  Guard guard(_lock);
  return _started;
}

int FakeProcesses::EndlessWaits() const
{
  Guard guard(_lock);
  return _endlessWaits;
}

int FakeProcesses::OpenHandles() const
{
  Guard guard(_lock);
  return int(_processes.size());
}

// --- threads and libraries -----------------------------------------------------

void FakeProcesses::RefuseThreads(bool refuse)
{
  Guard guard(_lock);
  _refuseThreads = refuse;
}

int FakeProcesses::RefusedThreads() const
{
  Guard guard(_lock);
  return _refusedThreads;
}

// The lock covers only the refusal check and is released before the thread starts, so a body that
// calls this part does not have to wait for its starter.
bool FakeProcesses::StartThread(std::thread &thread, std::function<void()> body)
{
  {
    Guard guard(_lock);
    if (_refuseThreads)
    {
      _refusedThreads++;
      Fail(ErrorNotEnoughMemory);
      return false;
    }
  }
  return StartStdThread(thread, std::move(body));
}

void FakeProcesses::AddLibrary(const CString &path, const std::map<std::string, void *> &exports)
{
  Guard guard(_lock);
  // Held across both calls, so no other thread can remove or rename the file between adding it and
  // reading its canonical key.
  auto files = _files.Hold();
  _files.AddFile(path, "MZ");
  FakeFiles::Target library;
  if (_files.Find(path, library)) _libraries[library.key] = exports;
}

SysHandle FakeProcesses::LoadLibraryByPath(const CString &fullPath)
{
  Guard guard(_lock);
  FakeFiles::Target library;
  // Both the registration and the file must be there: deleting the file makes later loads fail
  // although the exports stay registered.
  if (!_files.Find(fullPath, library) || !_libraries.count(library.key) || !library.exists)
    return Fail(ErrorModNotFound), 0;
  // Each load gets its own handle, so loading one path twice counts as two in LoadedLibraries and
  // needs two unloads.
  SysHandle handle = _counters.NextHandle();
  _loaded[handle] = library.key;
  return handle;
}

void *FakeProcesses::ProcAddress(SysHandle library, const char *name)
{
  Guard guard(_lock);
  auto it = _loaded.find(library);
  if (it == _loaded.end() || !name) return Fail(ErrorInvalidHandle), nullptr;
  // Looked up by key on each call, so adding the library again changes what handles loaded earlier
  // find. Export names are case-sensitive.
  const std::map<std::string, void *> &exports = _libraries[it->second];
  auto e = exports.find(name);
  if (e == exports.end()) return Fail(ErrorProcNotFound), nullptr;
  return e->second;
}

void FakeProcesses::UnloadLibrary(SysHandle library)
{
  Guard guard(_lock);
  if (_loaded.erase(library) == 0) Fail(ErrorInvalidHandle);
}

int FakeProcesses::LoadedLibraries() const
{
  Guard guard(_lock);
  return int(_loaded.size());
}

void FakeProcesses::AddResource(const CString &modulePath, const CString &name, const std::string &data)
{
  Guard guard(_lock);
  CString upper(name);
  upper.MakeUpper();
  _resources[Lower(modulePath)][upper] = data;
}

SysHandle FakeProcesses::LoadResourceModule(const CString &fullPath)
{
  Guard guard(_lock);
  CString key = Lower(fullPath);
  // The empty key belongs to the running program, which is reached with module 0 and cannot be
  // loaded. Only letter case is evened out, so the path must otherwise be spelled as it was in
  // AddResource.
  if (key.IsEmpty() || !_resources.count(key)) return Fail(ErrorModNotFound), 0;
  SysHandle handle = _counters.NextHandle();
  _resourceModules[handle] = key;
  return handle;
}

const void *FakeProcesses::FindRawResource(SysHandle module, const CString &name, uint32_t &size)
{
  Guard guard(_lock);
  size = 0;
  // Stays empty for module 0, which selects the running program's own resources.
  CString key;
  if (module)
  {
    auto it = _resourceModules.find(module);
    if (it == _resourceModules.end()) return Fail(ErrorInvalidHandle), nullptr;
    key = it->second;
  }
  auto found = _resources.find(key);
  CString upper(name);
  upper.MakeUpper();
  if (found == _resources.end() || !found->second.count(upper)) return Fail(ErrorFileNotFound), nullptr;
  const std::string &data = found->second[upper];
  size = (uint32_t)data.size();
  // Points into the stored string, so it outlives the lock but holds only until the same resource
  // is added again. An empty resource gives a non-null pointer with size 0, unlike a missing one.
  return data.data();
}

// --- the program itself --------------------------------------------------------

void FakeProcesses::SetElevated(bool elevated)
{
  Guard guard(_lock);
  _elevated = elevated;
}

bool FakeProcesses::IsElevated()
{
  Guard guard(_lock);
  return _elevated;
}

void FakeProcesses::SetModulePath(const CString &path)
{
  Guard guard(_lock);
  _modulePath = path;
}

CString FakeProcesses::ModulePath()
{
  Guard guard(_lock);
  return _modulePath;
}

void FakeProcesses::SetCommandLine(const CString &commandLine)
{
  Guard guard(_lock);
  _commandLine = commandLine;
}

CString FakeProcesses::CommandLine()
{
  Guard guard(_lock);
  return _commandLine;
}

void FakeProcesses::QueueRandomBytes(const std::string &bytes)
{
  Guard guard(_lock);
  for (char c : bytes) _randomQueue.push_back(uint8_t(c));
}

bool FakeProcesses::RandomBytes(void *buffer, uint32_t count)
{
  Guard guard(_lock);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < count; i++)
  {
    // Queued bytes go first and do not advance the generator. With two queued and a count of 4,
    // out[0] and out[1] come from the queue and the other two are the generator's next values.
    if (!_randomQueue.empty())
    {
      out[i] = _randomQueue.front();
      _randomQueue.pop_front();
      continue;
    }
    // splitmix64: a fixed sequence without short repeats.
    uint64_t z = (_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // One full generator step is spent per byte and only its low 8 bits are kept, so the bytes do
    // not depend on how requests are split: two calls for 4 give the same as one for 8.
    out[i] = uint8_t(z ^ (z >> 31));
  }
  return true;
}
