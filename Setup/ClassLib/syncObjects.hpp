// CCriticalSection: a recursive lock for data that several threads share (the
// copy and run-after workers and the wizard). CSingleLock holds one for a
// scope.
#pragma once

#include "foundation/Framework/platformSync.hpp"

class CCriticalSection
{
public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection &) = delete;
  CCriticalSection &operator=(const CCriticalSection &) = delete;

  // Waits for the lock; the owning thread may lock again (each Lock needs
  // its Unlock). Always succeeds.
  bool Lock()
  {
    _section.Enter();
    return true;
  }
  bool Unlock()
  {
    _section.Leave();
    return true;
  }

private:
  Platform::CriticalSection _section;
};

class CSingleLock
{
public:
  explicit CSingleLock(CCriticalSection *section, bool initialLock = false) : _section(section)
  {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock &) = delete;
  CSingleLock &operator=(const CSingleLock &) = delete;

  bool Lock()
  {
    if (_section && !_locked) _locked = _section->Lock();
    return _locked;
  }
  bool Unlock()
  {
    if (_section && _locked)
    {
      _section->Unlock();
      _locked = false;
    }
    return true;
  }
  bool IsLocked() const { return _locked; }

private:
  CCriticalSection *_section;
  bool _locked = false;
};
