// The fake system's files: a file system of drives, folders, files with
// contents and attributes and folder links (reparse points whose contents
// are the target's, as on Windows), which CFile reads and writes too while
// the fake is in place, with the current folder, short names, locks, held
// folders and the faults a test sets.
//
// Paths: "C:\..." with '\' or '/', case-insensitive; relative ones are taken
// from the current folder; "." and ".." are resolved.
//
// All calls are safe from several threads (the part's own lock; it calls no
// other part). Another part that needs the files unchanged across several
// of its calls holds the lock for them (Hold).
#pragma once

#include "Setup/Platform/testing/fakeCommon.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeFiles
{
public:
  explicit FakeFiles(FakeCounters &counters) : _counters(counters) {}

  std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock<std::recursive_mutex>(_lock); }

  // What a path leads to, links followed all the way: its canonical key
  // (lower case, '\' between parts, no trailing '\') and, when something is
  // there, its attributes and its identity (each file or folder made gets a
  // new one; a rename keeps it).
  struct Target
  {
    CString key;
    bool exists = false;
    uint32_t attributes = 0;
    uint64_t identity = 0;
  };
  // False for a path that cannot be read.
  bool Find(const CString &path, Target &target) const;
  bool Exists(const CString &path);
  bool IsFolder(const CString &path);

  // --- setting up ---
  // A file with contents; missing folders above it are created.
  void AddFile(const CString &path, const std::string &data = std::string(), uint32_t attributes = 0);
  void AddFolder(const CString &path); // with the folders above it
  // A folder link at path pointing at target (which need not exist).
  void AddFolderLink(const CString &path, const CString &target);
  // A link to a file (a reparse point without the folder attribute): what
  // is read or written through its name is the target's.
  void AddFileLink(const CString &path, const CString &target);
  // The security descriptor (SDDL) that CreateSecuredFolder was asked to
  // give the folder at that path; empty for any other folder.
  CString FolderDescriptor(const CString &path) const;
  // Folders held by a pin of CreateSecuredFolder that is not closed yet.
  int PinnedFolders() const;
  // Closes a pin; false when the handle is none.
  bool ClosePin(SysHandle pin);
  // A file that is in use: it cannot be deleted, renamed or written.
  void LockFile(const CString &path);
  void UnlockFile(const CString &path);
  // A file that another program holds open without sharing it for reading:
  // it cannot be read (it can still be deleted).
  void DenyFileReading(const CString &path);
  // The short form of an existing path: each path at or below longPath (a
  // full path) reads with that part as shortPath; any other as it is. A
  // path given in the short form names the long one.
  void SetShortPath(const CString &longPath, const CString &shortPath);
  void AddDrive(const CString &root, uint32_t type, const CString &label, uint64_t freeBytes = 0,
                uint64_t totalBytes = 0);
  void DenyFolderAccess(const CString &path);
  // The files marked for deletion at the next restart, in order.
  std::vector<CString> RemovalsAtRestart() const;

  // The class library's files (CFile): a file opened for writing is the
  // fake's file from the start (created, or emptied unless modeNoTruncate),
  // and every write lands in it at once; a file opened for reading is read
  // as it was when it was opened. Share modes are not enforced.
  // A write to a path whose text (UTF-8) contains the fragment fails
  // (CFileOsError::WriteFault) once the file would grow past the size.
  void FailWritesAt(const std::string &fragment, uint64_t size);
  // A read of a path whose text contains the fragment fails
  // (CFileOsError::ReadFault) once the file would be read past the size.
  void FailReadsAt(const std::string &fragment, uint64_t size);
  // Called before every write with the path and the file's size, outside the
  // part's lock (a test may block in it while other threads use the fake).
  void SetWriteHook(const std::function<void(const std::string &path, uint64_t size)> &hook);
  // Files opened through Open and not closed yet.
  int OpenFiles() const;
  // Whether a file open under that path (as opened or renamed) is marked
  // to be removed when it is closed.
  bool RemovedOnClose(const CString &path) const;

  // Contents of a file (empty when it does not exist), for checks.
  std::string FileData(const CString &path) const;
  // Paths of the folders and files below a folder (all levels, links not
  // followed), sorted, as they were created.
  std::vector<CString> TreeBelow(const CString &folder) const;

  // --- the system's calls ---
  uint32_t FileAttributes(const CString &path);
  bool ChangeFileAttributes(const CString &path, uint32_t attributes);
  bool CreateFolder(const CString &path);
  bool RemoveFolder(const CString &path);
  bool RemoveFile(const CString &path);
  bool CopyFileTo(const CString &from, const CString &to, bool failIfExists);
  bool RenameFile(const CString &from, const CString &to);
  bool MoveFileOver(const CString &from, const CString &to);
  bool RemoveFileAtRestart(const CString &path);
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries);
  bool OpensForReading(const CString &path);
  bool ReadWholeFile(const CString &path, std::string &data);
  bool WriteWholeFile(const CString &path, const std::string &data);
  bool WriteNewFile(const CString &path, const std::string &data);
  bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin = nullptr);
  // The node's identity in the system's form; a pin holds the folder as
  // CreateSecuredFolder's does.
  bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin = nullptr);
  // Held folders and files: where the node they hold is now (a pin and an
  // open file follow their node when a folder above it is renamed, as the
  // system's handles do), and the removal through a pin, which touches only
  // what lies below the held node, never a link.
  bool HeldFolderPath(SysHandle folder, CString &path) const;
  bool HeldFilePath(CFileHandle file, CString &path) const;
  bool ClearHeldFolder(SysHandle folder);
  bool RemoveHeldFolder(SysHandle folder);
  bool FullPath(const CString &path, CString &full);
  bool ShortPath(const CString &path, CString &shortPath);
  CString GetCurrentFolder();
  bool SetCurrentFolder(const CString &path);
  bool HasFolderAccess(const CString &path, uint32_t access);

  bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total);
  std::vector<CString> LogicalDrives();
  bool VolumeLabel(const CString &root, CString &label);
  uint32_t DriveType(const CString &root);

  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle);
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done);
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done);
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position);
  uint32_t GetLength(CFileHandle handle, uint64_t &length);
  uint32_t Flush(CFileHandle handle);
  uint32_t Close(CFileHandle handle);
  // As MoveFileOver of the path it was opened by; refused unless it was
  // opened with CFile::modeRename.
  uint32_t Rename(CFileHandle handle, const CStringChar *to);
  // Refused unless it was opened with CFile::modeRename; a marked file is
  // removed when it is closed.
  uint32_t RemoveOnClose(CFileHandle handle, bool remove);

private:
  struct Node
  {
    CString path; // as created
    uint32_t attributes = 0;
    std::string data;
    CString linkTarget; // canonical key of a folder link's target
    uint64_t lastWriteTime = 0;
    uint64_t identity = 0;
  };
  // A file open through the class library's calls.
  struct OpenFile
  {
    CString path; // as opened, or as renamed since
    CString key;  // the node opened (links resolved), followed through renames
    std::string data;
    uint64_t position = 0;
    bool renamable = false;
    bool removeOnClose = false;
  };
  // A fault that a read or a write of a matching path meets past a size.
  struct FileFault
  {
    std::string fragment;
    uint64_t size = 0;
    bool Hits(const CString &path, uint64_t end) const;
  };
  struct Drive
  {
    CString root;
    uint32_t type;
    CString label;
    uint64_t freeBytes, totalBytes;
  };

  // The canonical key of a path: links are followed in every part but the
  // last, and in the last too when followLast is set. False for a path that
  // cannot be read.
  bool Resolve(const CString &path, bool followLast, CString &key) const;
  bool Absolute(const CString &path, std::vector<CString> &parts) const;
  Node *FindNode(const CString &key);
  const Node *FindNode(const CString &key) const;
  static CString ParentKey(const CString &key);
  bool HasChildren(const CString &key) const;
  // The display path of a canonical key (its node's, else the key).
  CString DisplayPath(const CString &key) const;
  void MakeFolders(const CString &path);
  // A link of that kind (attributes without the reparse point) to the target.
  void AddLink(const CString &path, const CString &target, uint32_t attributes);

  FakeCounters &_counters;
  mutable std::recursive_mutex _lock;
  uint64_t _lastIdentity = 0;
  std::map<CString, Node> _nodes;                // by canonical key
  std::set<CString> _locked;                     // canonical keys
  std::map<CString, CString> _folderDescriptors; // by canonical key
  std::map<SysHandle, CString> _pins;            // handle -> canonical key
  std::vector<CString> _removalsAtRestart;
  std::set<CString> _readDenied;                        // canonical keys
  std::vector<std::pair<CString, CString>> _shortPaths; // full long path -> short path
  std::set<CString> _deniedFolders;
  std::vector<Drive> _drives;
  CString _currentFolder;
  std::map<CFileHandle, OpenFile> _openFiles;
  CFileHandle _nextFile = 100;
  FileFault _writeFault, _readFault;
  std::function<void(const std::string &, uint64_t)> _writeHook;
};
