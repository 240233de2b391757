/*
 * Provides the synchronous file service behind the two global pointers, along with small path and
 * time conversions. A read creates a fresh page buffer, positions the file, fills the page and
 * returns it in a window that carries the start position and the byte count. Reading, closing and
 * the size and time queries check the handle first, so the result of a failed open can be passed
 * straight to them. Pages from every thread are linked in one list, which is touched only under
 * its lock.
 */
#include "enginelib/QStream/fileServer.hpp"

#include "enginelib/QStream/fileServerOs.hpp"
#include "foundation/Framework/platformSync.hpp"
#include "foundation/Strings/strHelpers.hpp"
#include "foundation/Threads/eventPool.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// --- Globals -------------------------------------------------------------

// Constant-initialised and trivially destructible: usable from load to exit.
static QIFileServerFunctionsDefault GFileServerDefault;
static QIFileWriteFunctionsDefault GFileWriteDefault;
// Page buffers also ask this pointer for their size, so a replacement server determines the size
// of pages created after it is installed.
QIFileServerFunctions *GFileServerFunctions = &GFileServerDefault;
QIFileWriteFunctions *GFileWriteFunctions = &GFileWriteDefault;

uint32_t QFileLastError()
{
  return FileOs::LastError();
}

// --- Future values -------------------------------------------------------

namespace FutureEvents
{
// The default server makes every future ready at once, so no event is ever
// taken through it; an asynchronous server takes its events from the pool.
bool Wait(void *event)
{
  return event && Platform::WaitSyncEvent(event, Platform::WaitInfinite);
}

void GiveBack(void *event)
{
  if (event) GEventPool.Give(event);
}
} // namespace FutureEvents

FutureEventCount::~FutureEventCount()
{
  int32_t count = Get();
  if (count != 0) ErrorF("Leaked %d in %s", (int)count, _name);
}

// --- Page buffers --------------------------------------------------------

namespace
{
struct PageList
{
  std::mutex _lock;
  TListBidir<QIStreamBufferPage> _pages;
};

// Never destroyed: pages may still be released by other code running at exit.
PageList &Pages()
{
  static PageList *list = new PageList;
  return *list;
}

// At exit whatever pages are still listed are unlinked and the list emptied.
struct PageListCleanup
{
  ~PageListCleanup()
  {
    PageList &list = Pages();
    std::lock_guard<std::mutex> guard(list._lock);
    list._pages.Clear();
  }
} GPageListCleanup;
} // namespace

// The page is linked even when its allocation fails; its size is then 0, which Read turns into an
// empty window. Allocation happens before the lock is taken, so other threads do not wait for the
// heap.
QIStreamBufferPage::QIStreamBufferPage()
{
  int size = GFileServerFunctions->GetPageSize();
  if (size > 0)
  {
    _data = static_cast<char *>(malloc((size_t)size));
    _size = _data ? size : 0;
  }
  PageList &list = Pages();
  std::lock_guard<std::mutex> guard(list._lock);
  list._pages.Insert(this);
}

QIStreamBufferPage::~QIStreamBufferPage()
{
  free(_data);
  _data = nullptr;
  _size = 0;
  // The links are part of the page object itself, so it must leave the list before its memory goes
  // away.
  PageList &list = Pages();
  std::lock_guard<std::mutex> guard(list._lock);
  list._pages.Remove(this);
}

int32_t QIStreamBufferPage::LivePages()
{
  PageList &list = Pages();
  std::lock_guard<std::mutex> guard(list._lock);
  return list._pages.Size();
}

// --- Default file server -------------------------------------------------

bool QIFileServerFunctionsDefault::FlushReadHandle(const char *name)
{
  return true;
}

bool QIFileServerFunctionsDefault::Preload(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value,
                                           int flag, QFileHandle handle, unsigned start, unsigned size)
{
  // The target is told before this call returns, so its RequestDone must cope with running inside
  // the caller's own Preload. No data is read and request is left untouched; the bytes are fetched
  // later by Read.
  if (target) target->RequestDone(value, 0);
  return true;
}

PosQIStreamBuffer QIFileServerFunctionsDefault::Read(QFileHandle handle, unsigned start, unsigned size)
{
  Ref<QIStreamBuffer> page = new QIStreamBufferPage();
  int pageSize = page->GetSize();
  // The page already exists here, so even a bad handle yields a window at start, with length 0.
  if (pageSize <= 0 || !CheckReadHandle(handle)) return PosQIStreamBuffer(page, start, 0);
  if (size > (unsigned)pageSize) size = (unsigned)pageSize;
  uint32_t read = 0;
  // A failed seek leaves read at 0. Near the end the count is short: for a file of 5000 bytes,
  // start 4096 and size 4096 give at most 904 bytes.
  if (FileOs::Seek(handle, start)) read = FileOs::ReadSome(handle, page->Data(), size);
  return PosQIStreamBuffer(page, start, (int32_t)read);
}

PosQIStreamBuffer QIFileServerFunctionsDefault::ReadPreloaded(Ref<RefCount> &request, QFileHandle handle,
                                                              unsigned start)
{
  // Preload keeps nothing, so there is never a stored window to hand out.
  return PosQIStreamBuffer();
}

void QIFileServerFunctionsDefault::GetPreloadedRange(Ref<RefCount> &request, QFileHandle &handle, unsigned &start,
                                                     unsigned &size)
{
  handle = 0;
  start = 0;
  size = 0;
}

QFileHandle QIFileServerFunctionsDefault::OpenReadHandle(const char *name)
{
  return FileOs::OpenRead(name);
}

void QIFileServerFunctionsDefault::MakeReadHandlePermanent(QFileHandle handle) {}

RString QIFileServerFunctionsDefault::GetHandleName(QFileHandle handle)
{
  char text[32];
  // The longest text is 7 characters, 16 hexadecimal digits and the terminator, 24 bytes in all. A
  // handle of 500 gives "Handle 1f4".
  snprintf(text, sizeof(text), "Handle %" PRIxPTR, (uintptr_t)handle);
  return RString(text);
}

void QIFileServerFunctionsDefault::CloseReadHandle(QFileHandle handle)
{
  if (CheckReadHandle(handle)) FileOs::Close(handle);
}

bool QIFileServerFunctionsDefault::CheckReadHandle(QFileHandle handle)
{
  return handle != 0 && handle != QInvalidFileHandle;
}

int QIFileServerFunctionsDefault::GetPageSize()
{
  return 4096;
}

uint32_t QIFileServerFunctionsDefault::GetTimeStamp(QFileHandle handle)
{
  uint64_t fileTime = 0;
  if (!CheckReadHandle(handle) || !FileOs::LastWriteTime(handle, fileTime)) return 0;
  return (uint32_t)FileTimeToUnixTime(fileTime);
}

FutureValue<uint32_t> QIFileServerFunctionsDefault::RequestTimeStamp(const char *name)
{
  // A failed open needs no branch: the invalid handle gives time 0 and closing it does nothing.
  // The file is closed before the future is returned, which is ready at once.
  QFileHandle handle = OpenReadHandle(name);
  uint32_t time = GetTimeStamp(handle);
  CloseReadHandle(handle);
  return FutureValue<uint32_t>(time);
}

uint32_t QIFileServerFunctionsDefault::GetFileSize(QFileHandle handle)
{
  uint64_t size = 0;
  // The limit keeps each valid size within a signed 32-bit integer, so 0xFFFFFFFF cannot be
  // mistaken for a real size.
  if (!CheckReadHandle(handle) || !FileOs::Size(handle, size) || size > 0x7FFFFFFFu) return 0xFFFFFFFFu;
  return (uint32_t)size;
}

intptr_t QIFileServerFunctionsDefault::GetWinHandle(QFileHandle handle)
{
  return FileOs::NativeHandle(handle);
}

bool QIFileServerFunctionsDefault::IsAsync()
{
  return false;
}

bool QIFileServerFunctionsDefault::IsPreloading(Ref<RefCount> &request, QFileHandle handle, unsigned start,
                                                unsigned size)
{
  return false;
}

// --- Default write functions ---------------------------------------------

QFileHandle QIFileWriteFunctionsDefault::OpenForWrite(const char *name)
{
  return FileOs::OpenWrite(name, true);
}

QFileHandle QIFileWriteFunctionsDefault::OpenForAppend(const char *name)
{
  return FileOs::OpenWrite(name, false);
}

// --- Path and time helpers ----------------------------------------------

int PathStartsWith(const char *path, const char *prefix)
{
  for (; *prefix; ++prefix, ++path)
  {
    // A path shorter than the prefix stops here, because its terminator differs from the prefix
    // character; nothing beyond the terminator is read.
    if (ToLowerAscii(*path) != ToLowerAscii(*prefix)) return 1;
  }
  return 0;
}

// 100 ns units between 1601-01-01 and 1970-01-01, and per second.
static const uint64_t FileTimeEpoch = 116444736000000000ull;
static const uint64_t FileTimeUnits = 10000000ull;

uint64_t FileTimeToUnixTime(uint64_t fileTime)
{
  // Division drops the fraction of a second: 116444736019999999 gives 1.
  return (fileTime - FileTimeEpoch) / FileTimeUnits;
}

uint64_t UnixTimeToFileTime(uint64_t seconds)
{
  // The constant is the same epoch distance in seconds, so 1 becomes 116444736010000000.
  return (seconds + 11644473600ull) * FileTimeUnits;
}

RString ToBackslashes(const RString &text)
{
  if (text.Find('/') < 0) return text;
  // The replacement works on a separate copy, since text must stay unchanged; "a/b/c" comes back
  // with both separators turned.
  RString copy(text.Data(), text.GetLength());
  char *data = copy.MutableData();
  if (!data) return copy;
  for (; *data; ++data)
    if (*data == '/') *data = '\\';
  return copy;
}
