// The copy of one payload file, as the copy worker runs it for each file:
// from a payload resource, an entry of a bank part or a plain file (gzip
// and xz decoded on the way), written in 256 KB chunks, checked against its
// CRC and only then left under the target's name (see setupFileCopy.cpp).
//
// The copy knows nothing of the setup object: it gets what it copies in a
// FileCopyRequest, reports each chunk and asks about the payload through a
// FileCopyHost, and hands back a FileCopyOutcome. The copy worker
// (CSetupObject::CopyWorker) keeps the rest: the lock, the first run's look
// at the part index, the installed-files list and the word to the window.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Setup/copyProgress.hpp"
#include "Setup/Setup/setupFileList.hpp"
#include "foundation/Framework/refCount.hpp"

#include <cstdint>
#include <memory>

class CFile;

// A payload file that replaces a file there is written under its target's
// name followed by this until it is whole and checked; then it is renamed
// into place.
constexpr const CStringChar PartialSuffix[] = CSTR(".setup-part");

// What one file's copy takes.
struct FileCopyRequest
{
  // The full path of the file to write.
  CString target;
  // The plain source file's full path; also the path a read error names.
  CString source;
  // The file's name as the script and the file list give it (relative
  // path, possibly ending ".gz" or ".xz").
  CString entry;
  // The root of the disc the file comes from (empty: none): its part file
  // is looked for there first.
  CString discRoot;
  uint32_t expectedCrc = 0;
  bool hasCrc = false;
  // 0 resource, n > 0 bank in part n, -1 plain file.
  int part = -1;
  // The file that holds the payload (its path, and the handle under which
  // it is held: its appended parts are read through it), and its part
  // index.
  CString container;
  std::shared_ptr<CFile> containerFile;
  SetupPartIndex index;
};

// What it gave.
struct FileCopyOutcome
{
  // The file is whole, checked and under its target name.
  bool done = false;
  // The file took the target's name (a new file kept, or the file there
  // replaced): what lies under the target is this copy's, whatever else
  // failed.
  bool placed = false;
  // The copy ended early because the host asked it to stop.
  bool stopped = false;
  // Empty, or the localized error text; retry says whether the user may
  // try the file again.
  CString error;
  bool retry = false;
  // The bytes of the file that stay counted in the progress (0 unless done).
  int64_t bytes = 0;
};

// The copy's link to the run it belongs to (called on the copying thread).
class FileCopyHost
{
public:
  virtual ~FileCopyHost() = default;
  // Adds a chunk's bytes to the progress (negative: takes bytes counted
  // before off again); false once the copy is to stop.
  virtual bool Progress(int64_t bytes) = 0;
  // The bytes of the payload resource of that name (upper case, UTF-8), or
  // null.
  virtual const void *PayloadResource(const char *name, uint32_t &size) = 0;
  // Whether a plain file beside the program may be used.
  virtual bool IsShippedFileTrusted(const CString &path) = 0;
  // The handle under which a part file was checked and is held (path any
  // case), null when none is: a part file is read through that handle.
  virtual std::shared_ptr<CFile> HeldShippedFile(const CString &path) = 0;
};

// What the copies of one run keep from one file to the next: the chunk
// buffer (made by the first file: a fresh 256 KB block per file costs its
// pages again for every small file) and the open bank of the last part.
struct FileCopyCache
{
  std::unique_ptr<char[]> chunk;
  // A QFBank, and its part number.
  Ref<RefCount> bank;
  int bankPart = 0;
};

// Copies the file of the request; cache is the run's.
FileCopyOutcome CopyPayloadFile(const FileCopyRequest &request, FileCopyCache &cache, FileCopyHost &host);

// The engine opens the container and the part files by their wide paths,
// so that a folder of any name works.
inline const char16_t *EngineWidePath(const CString &path)
{
  static_assert(sizeof(CStringChar) == sizeof(char16_t), "CString holds UTF-16");
  return reinterpret_cast<const char16_t *>(path.GetString());
}
