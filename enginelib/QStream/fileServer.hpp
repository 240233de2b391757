// The file server and the file write functions: the two replaceable service
// objects through which the engine opens, reads and creates files, reached
// through GFileServerFunctions and GFileWriteFunctions. The interfaces leave
// room for an asynchronous server (request references, completion targets,
// future values); the default objects are synchronous and complete every
// request at once.
//
// Also here: the page buffer of the file server, the future value used for
// time stamps, and the plain-file functions of the stream module.
#pragma once

#include "enginelib/QStream/qStreamBuffer.hpp"
#include "foundation/Containers/listBidir.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/platform.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class IFileBuffer;

// A file handle of the file server or of the write functions: pointer-sized.
// 0 and -1 are both invalid; functions that fail return QInvalidFileHandle.
typedef intptr_t QFileHandle;
const QFileHandle QInvalidFileHandle = -1;

// --- Future values -------------------------------------------------------

// Between futures and the event pool: a future whose value is not ready
// holds an event taken from the pool (foundation/Threads/eventPool.hpp). The
// default file server completes at once, so it never takes one.
namespace FutureEvents
{
// Waits until the event is signalled; false without an event.
bool Wait(void *event);
// Gives an event back to the pool, which closes what it cannot keep.
void GiveBack(void *event);
} // namespace FutureEvents

// Number of events held by futures of one value type, checked at exit:
// "Leaked %d in %s" is reported when it is not 0.
class FutureEventCount
{
public:
  explicit FutureEventCount(const char *name) : _name(name), _count(0) {}
  ~FutureEventCount();
  void Add() { Platform::AtomicIncrement(&_count); }
  void Sub() { Platform::AtomicDecrement(&_count); }
  int32_t Get() const { return Platform::AtomicLoad(&_count); }
  const char *GetName() const { return _name; }

private:
  const char *_name;
  int32_t _count;
};

template <class Type>
struct FutureValueName
{
  static const char *Name() { return "FutureValue::Count"; }
};
template <>
struct FutureValueName<uint32_t>
{
  static const char *Name() { return "FutureValue<DWORD>::Count"; }
};

// A handle to a shared record of a value and, while the value is not ready,
// an event. Copies share the record; the last release destroys it.
template <class Type>
class FutureValue
{
public:
  struct Count
  {
    int32_t _refs;
    Type _value;
    void *_event; // null when the value is ready
    int32_t _reserved;
  };

  static FutureEventCount &Events()
  {
    static FutureEventCount count(FutureValueName<Type>::Name());
    return count;
  }

  FutureValue() : _record(nullptr) {}
  // Ready at once.
  explicit FutureValue(const Type &value) : _record(new Count{1, value, nullptr, 0}) {}
  // Not ready until the event is signalled; the future owns the event.
  FutureValue(void *event, const Type &value) : _record(new Count{1, value, event, 0})
  {
    if (event) Events().Add();
  }
  FutureValue(const FutureValue &other) : _record(other._record)
  {
    if (_record) Platform::AtomicIncrement(&_record->_refs);
  }
  FutureValue &operator=(const FutureValue &other)
  {
    if (other._record) Platform::AtomicIncrement(&other._record->_refs);
    Release();
    _record = other._record;
    return *this;
  }
  ~FutureValue() { Release(); }

  bool IsNull() const { return _record == nullptr; }
  bool IsReady() const { return !_record || !__atomic_load_n(&_record->_event, __ATOMIC_ACQUIRE); }
  // Waits for a value that is not ready yet; a null future gives Type().
  Type GetValue() const
  {
    if (!_record) return Type();
    void *event = __atomic_load_n(&_record->_event, __ATOMIC_ACQUIRE);
    if (event) FutureEvents::Wait(event);
    return _record->_value;
  }

private:
  void Release()
  {
    Count *record = _record;
    _record = nullptr;
    if (!record || Platform::AtomicDecrement(&record->_refs) != 0) return;
    if (record->_event)
    {
      Events().Sub();
      FutureEvents::GiveBack(record->_event);
    }
    delete record;
  }

  Count *_record;
};

// --- Page buffers --------------------------------------------------------

// One page of the file server: GetPageSize() bytes from the C heap (size 0
// when the allocation fails). Every live page is linked in a process-wide
// list guarded by a lock; the list is emptied at exit.
class QIStreamBufferPage : public QIStreamBuffer, public CountInstancesEx<QIStreamBufferPage>, public TLinkBidir<>
{
public:
  QIStreamBufferPage();
  ~QIStreamBufferPage() override;

  // Number of pages alive.
  static int32_t LivePages();
};

// --- The file server -----------------------------------------------------

// The service objects live from load to exit and are never deleted through
// the interface, so the interfaces have no virtual destructor and the
// default objects need no destruction at exit.
class QIFileServerFunctions
{
protected:
  ~QIFileServerFunctions() = default;

public:

  // Drops any cached read handle of the file before it is written or deleted.
  virtual bool FlushReadHandle(const char *name) = 0;
  virtual bool Preload(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag,
                       QFileHandle handle, unsigned start, unsigned size) = 0;
  // One synchronous read of at most one page into a new QIStreamBufferPage;
  // the window holds the bytes actually read (possibly none).
  virtual PosQIStreamBuffer Read(QFileHandle handle, unsigned start, unsigned size) = 0;
  virtual PosQIStreamBuffer ReadPreloaded(Ref<RefCount> &request, QFileHandle handle, unsigned start) = 0;
  virtual void GetPreloadedRange(Ref<RefCount> &request, QFileHandle &handle, unsigned &start,
                                 unsigned &size) = 0;
  // QInvalidFileHandle when the file cannot be opened for reading.
  virtual QFileHandle OpenReadHandle(const char *name) = 0;
  virtual void MakeReadHandlePermanent(QFileHandle handle) = 0;
  virtual RString GetHandleName(QFileHandle handle) = 0;
  virtual void CloseReadHandle(QFileHandle handle) = 0;
  virtual bool CheckReadHandle(QFileHandle handle) = 0;
  // A power of two.
  virtual int GetPageSize() = 0;
  // Last-write time in seconds since 1970-01-01 UTC; 0 for an invalid
  // handle or a failed query.
  virtual uint32_t GetTimeStamp(QFileHandle handle) = 0;
  virtual FutureValue<uint32_t> RequestTimeStamp(const char *name) = 0;
  // 0xFFFFFFFF on failure and for files of 2 GiB or more.
  virtual uint32_t GetFileSize(QFileHandle handle) = 0;
  // The operating system's handle (a file descriptor on POSIX).
  virtual intptr_t GetWinHandle(QFileHandle handle) = 0;
  virtual bool IsAsync() = 0;
};

class QIFileServerFunctionsDefault : public QIFileServerFunctions
{
public:
  bool FlushReadHandle(const char *name) override;
  bool Preload(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag, QFileHandle handle,
               unsigned start, unsigned size) override;
  PosQIStreamBuffer Read(QFileHandle handle, unsigned start, unsigned size) override;
  PosQIStreamBuffer ReadPreloaded(Ref<RefCount> &request, QFileHandle handle, unsigned start) override;
  void GetPreloadedRange(Ref<RefCount> &request, QFileHandle &handle, unsigned &start, unsigned &size) override;
  QFileHandle OpenReadHandle(const char *name) override;
  void MakeReadHandlePermanent(QFileHandle handle) override;
  RString GetHandleName(QFileHandle handle) override;
  void CloseReadHandle(QFileHandle handle) override;
  bool CheckReadHandle(QFileHandle handle) override;
  int GetPageSize() override;
  uint32_t GetTimeStamp(QFileHandle handle) override;
  FutureValue<uint32_t> RequestTimeStamp(const char *name) override;
  uint32_t GetFileSize(QFileHandle handle) override;
  intptr_t GetWinHandle(QFileHandle handle) override;
  bool IsAsync() override;

  virtual bool IsPreloading(Ref<RefCount> &request, QFileHandle handle, unsigned start, unsigned size);
  // A new FileBufferLoading for the name, owned by the caller.
  virtual IFileBuffer *CreateFileBuffer(const char *name);
};

// --- The file write functions --------------------------------------------

class QIFileWriteFunctions
{
protected:
  ~QIFileWriteFunctions() = default;

public:
  // Creates or truncates the file, without sharing; QInvalidFileHandle on
  // failure (the reason in QFileLastError()).
  virtual QFileHandle OpenForWrite(const char *name) = 0;
  // Opens or creates the file, positioned at its end.
  virtual QFileHandle OpenForAppend(const char *name) = 0;
};

class QIFileWriteFunctionsDefault : public QIFileWriteFunctions
{
public:
  QFileHandle OpenForWrite(const char *name) override;
  QFileHandle OpenForAppend(const char *name) override;
};

extern QIFileServerFunctions *GFileServerFunctions;
extern QIFileWriteFunctions *GFileWriteFunctions;

// The Win32 error code of the calling thread's last failed file operation
// (GetLastError on Windows; errno translated to the matching Win32 code on
// POSIX). LSErrorFromWin32 turns it into a stream error.
uint32_t QFileLastError();

// --- Path and time helpers ----------------------------------------------

// 0 when the path begins with the prefix (A-Z folded), 1 otherwise; an
// empty prefix matches.
int PathStartsWith(const char *path, const char *prefix);
// Windows file time (100 ns units since 1601) and seconds since 1970.
uint64_t FileTimeToUnixTime(uint64_t fileTime);
uint64_t UnixTimeToFileTime(uint64_t seconds);
// Every '/' made '\'; a text without '/' is returned as it is.
RString ToBackslashes(const RString &text);
