// The fake system's processes and the program itself: scripted process
// starts, waits and exit codes, pauses, threads, libraries with their
// exports, modules with raw-data resources, elevation, the program's path
// and command line, and the random bytes.
//
// A process start and a library's load read the fake's files: the part
// holds its own lock and then the files' one (never the other way round).
// The effect of a scripted process and the pause hook run under the part's
// lock and may call the fake again. All calls are safe from several
// threads.
#pragma once

#include "Setup/Platform/testing/fakeFiles.hpp"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeProcesses
{
public:
  FakeProcesses(FakeFiles &files, FakeCounters &counters) : _files(files), _counters(counters) {}

  // Process starts take their outcome from this queue; with none left a
  // start succeeds and the process ends at once with exit code 0. A start
  // whose program (application name) is not a file fails.
  struct Script
  {
    bool starts = true;
    bool finishes = true; // false: waits time out, the exit code reads 259
    uint32_t exitCode = 0;
    uint32_t startError = SysConst::ErrorFileNotFound; // when it does not start
    std::function<void(const ProcessStart &)> effect;  // runs at the start
  };
  void QueueProcess(const Script &script);
  bool StartProcess(const ProcessStart &start, SysHandle &process);
  WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds);
  bool GetExitCode(SysHandle process, uint32_t &code);
  // Closes a process handle; false when the handle is none of them.
  bool CloseProcess(SysHandle process);
  std::vector<ProcessStart> StartedProcesses() const;
  // Waits without a time limit on a process that never finishes (a real
  // program would hang there); the part answers them as failed.
  int EndlessWaits() const;
  int OpenHandles() const;
  // Pause does not sleep: it counts, and calls the hook (when set) with the
  // number of pauses so far.
  void Pause(uint32_t milliseconds);
  void SetPauseHook(const std::function<void(int)> &hook);
  int Pauses() const;

  // Threads start as usual; after RefuseThreads(true) every start fails, as
  // when the system has no room for another thread.
  void RefuseThreads(bool refuse);
  int RefusedThreads() const;
  bool StartThread(std::thread &thread, std::function<void()> body);

  // A library that LoadLibraryByPath finds at this path (a file "MZ" is
  // put there), with its exports.
  void AddLibrary(const CString &path, const std::map<std::string, void *> &exports);
  SysHandle LoadLibraryByPath(const CString &fullPath);
  void *ProcAddress(SysHandle library, const char *name);
  void UnloadLibrary(SysHandle library);
  int LoadedLibraries() const;
  // A raw-data resource of the module at that path (empty: the running
  // program); LoadResourceModule loads a module that has any. A resource
  // added again replaces the earlier one.
  void AddResource(const CString &modulePath, const CString &name, const std::string &data);
  SysHandle LoadResourceModule(const CString &fullPath);
  const void *FindRawResource(SysHandle module, const CString &name, uint32_t &size);

  // The process runs elevated (not at first).
  void SetElevated(bool elevated);
  bool IsElevated();
  void SetModulePath(const CString &path);
  CString ModulePath();
  void SetCommandLine(const CString &commandLine);
  CString CommandLine();

  // RandomBytes hands out these bytes first, in order; then bytes of a
  // fixed sequence that does not repeat within a test.
  void QueueRandomBytes(const std::string &bytes);
  bool RandomBytes(void *buffer, uint32_t count);

private:
  FakeFiles &_files;
  FakeCounters &_counters;
  mutable std::recursive_mutex _lock;
  std::deque<Script> _processScripts;
  std::vector<ProcessStart> _started;
  std::map<SysHandle, Script> _processes;
  int _endlessWaits = 0;
  int _pauses = 0;
  std::function<void(int)> _pauseHook;
  bool _refuseThreads = false;
  int _refusedThreads = 0;
  std::map<CString, std::map<std::string, void *>> _libraries; // by canonical key
  std::map<SysHandle, CString> _loaded;
  // Resources by lower-case module path ("" the program) and upper-case name.
  std::map<CString, std::map<CString, std::string>> _resources;
  std::map<SysHandle, CString> _resourceModules;
  bool _elevated = false;
  CString _modulePath, _commandLine;
  std::deque<uint8_t> _randomQueue;
  uint64_t _randomState = 0x9E3779B97F4A7C15ull;
};
