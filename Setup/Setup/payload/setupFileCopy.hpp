// The copy of one payload file, as the copy worker runs it for each file:
// from a payload resource, an entry of a bank part or a plain file (gzip
// and xz decoded on the way), written in 256 KB chunks, checked against its
// CRC and only then left under the target's name (see setupFileCopy.cpp).
//
// The copy knows nothing of the setup object: it gets what it copies in a
// FileCopyRequest (with what the UI thread looked up about the payload for
// it: the resource, the part index, the part files and their trust),
// reports each chunk through a FileCopyHost, and hands back a
// FileCopyOutcome. The copy worker (CSetupObject::CopyWorker) keeps the
// rest: the lock, the installed-files list and the word to the window.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Setup/copyProgress.hpp"
#include "Setup/Setup/setupFileList.hpp"
#include "foundation/Framework/refCount.hpp"

#include <cstdint>
#include <memory>
#include <vector>

class CFile;
class XzDecodeAhead;

// A payload file that replaces a file there is written under its target's
// name followed by this until it is whole and checked; then it is renamed
// into place.
constexpr const CStringChar PartialSuffix[] = CSTR(".setup-part");

// A part file that a part's bank may be read from, as the UI thread found
// it: its path, the handle under which it was checked and is held (null:
// none), and whether it may be opened without one (no signed list names
// the files beside the program).
struct PartFileSource
{
  CString path;
  std::shared_ptr<CFile> held;
  bool trusted = false;
};

// Where a resource's or a bank entry's stored bytes may be taken from, as
// the UI thread looked it up before the copy: the copy asks the run for
// nothing.
struct StoredFileSources
{
  // Part 0: the payload resource of the entry (its bytes stay valid to the
  // end of the program), null when there is none that may be used.
  const void *resource = nullptr;
  uint32_t resourceSize = 0;
  // Part n: the container, held (its appended parts are read through this
  // handle), and its part index; else the part file at the root of the
  // disc the file comes from (path empty: none), looked at first, and the
  // part file beside the container.
  std::shared_ptr<CFile> container;
  SetupPartIndex index;
  PartFileSource discPartFile;
  PartFileSource partFile;
  // The file list has entries in bank parts, the container has none and
  // the first part file is not there: nothing is copied (the run's first
  // file says so).
  bool partFilesMissing = false;
  // The xz entries of the same part that the copy is expected to take
  // next, in their order (their names as the script gives them): decoded
  // ahead while this file is copied.
  std::vector<CString> upcomingXz;
};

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
  uint32_t expectedCrc = 0;
  bool hasCrc = false;
  // 0 resource, n > 0 bank in part n, -1 plain file.
  int part = -1;
  StoredFileSources stored;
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
};

// What the copies of one run keep from one file to the next: the chunk
// buffer (made by the first file: a fresh 256 KB block per file costs its
// pages again for every small file) and the open bank of the last part.
struct FileCopyCache
{
  FileCopyCache();
  ~FileCopyCache();
  FileCopyCache(const FileCopyCache &) = delete;
  FileCopyCache &operator=(const FileCopyCache &) = delete;

  std::unique_ptr<char[]> chunk;
  // A QFBank, and its part number.
  Ref<RefCount> bank;
  int bankPart = 0;
  // The xz files of the bank decoded ahead (made by the first xz file).
  std::unique_ptr<XzDecodeAhead> xzAhead;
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
