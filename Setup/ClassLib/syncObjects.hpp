// CCriticalSection: a recursive lock for data that several threads share (the
// copy and run-after workers and the wizard). CSingleLock holds one for a
// scope; CConditionVariable lets a thread that holds one wait for a change.
// The three carry the thread-safety annotations, so that data marked
// GUARDED_BY a section is checked where the analysis runs.
#pragma once

#include "Setup/ClassLib/threadSafety.hpp"
#include "foundation/Framework/platformSync.hpp"

class CAPABILITY("mutex") CCriticalSection
{
public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection &) = delete;
  CCriticalSection &operator=(const CCriticalSection &) = delete;

  // Waits for the lock; the owning thread may lock again (each Lock needs
  // its Unlock). Always succeeds.
  bool Lock() ACQUIRE()
  {
    _section.Enter();
    return true;
  }
  bool Unlock() RELEASE()
  {
    _section.Leave();
    return true;
  }

private:
  friend class CConditionVariable;
  Platform::CriticalSection _section;
};

// Waits for a change of data that a CCriticalSection guards: Wait is called
// with the section locked once, leaves it while it waits and locks it again
// before it returns (false when the time ran out; a wait may also end
// without a wake, so the caller checks the data again). No system object:
// a wait and a wake stay inside the process.
class CConditionVariable
{
public:
  CConditionVariable() = default;
  CConditionVariable(const CConditionVariable &) = delete;
  CConditionVariable &operator=(const CConditionVariable &) = delete;

  bool Wait(CCriticalSection &section, uint32_t milliseconds) REQUIRES(section)
  {
    return _condition.Wait(section._section, milliseconds);
  }
  void WakeAll() { _condition.WakeAll(); }

private:
  Platform::ConditionVariable _condition;
};

// Holds a section for a scope (or until Unlock; Lock takes it again). The
// analysis counts the section as held from the constructor on, so every use
// takes it there (initialLock true); one made without it would be counted
// as holding a section it does not hold.
class SCOPED_CAPABILITY CSingleLock
{
public:
  explicit CSingleLock(CCriticalSection *section, bool initialLock = false) ACQUIRE(section) : _section(section)
  {
    if (initialLock) Lock();
  }
  ~CSingleLock() RELEASE() { Unlock(); }
  CSingleLock(const CSingleLock &) = delete;
  CSingleLock &operator=(const CSingleLock &) = delete;

  bool Lock() ACQUIRE()
  {
    if (_section && !_locked) _locked = _section->Lock();
    return _locked;
  }
  bool Unlock() RELEASE()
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
