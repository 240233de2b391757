/*
 * Drives CFile through real files in a scratch folder and checks its results, its exceptions and
 * the bytes left on disk. Tests of failing system calls first create a FaultyOperations, which
 * puts itself in place of the file operations and forwards to the ones it replaced until the
 * chosen kind of call is due to fail. It has to exist before the CFile it affects and outlive it,
 * so it is declared first. What is on disk is read back through the scratch folder once the CFile
 * has let go of the file.
 */
#include "Setup/ClassLib/cFile.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "foundation/testing/scopedReplacement.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The kinds of call that can be made to fail. A failing case prints its kind as a number, from 0
// for Open to 6 for Close.
enum class Call
{
  Open,
  Read,
  Write,
  Seek,
  GetLength,
  Flush,
  Close,
};

// The system's operations, except that one kind of call fails (or, for
// writes, comes back short) from its n-th use on.
class FaultyOperations : public CFileOperations
{
public:
  // With firstFailing 1 the first call of the kind already fails; with 2 one call goes through
  // before that. shortWrite matters for Call::Write alone, and error is then not used.
  FaultyOperations(Call call, uint32_t error, int firstFailing = 1, bool shortWrite = false)
      : _call(call), _error(error), _firstFailing(firstFailing), _shortWrite(shortWrite)
  {
  }

  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    return Fails(Call::Open) ? _error : _previous->Open(path, flags, handle);
  }
  // An injected failure returns before the real read, so buffer and done stay as the caller set
  // them.
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    return Fails(Call::Read) ? _error : _previous->Read(handle, buffer, count, done);
  }
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    // Three outcomes: the full write, the plain error with nothing written, or the short write,
    // where done reports fewer bytes than were asked for.
    if (!Fails(Call::Write))
      return _previous->Write(handle, buffer, count, done);
    if (!_shortWrite)
      return _error;
    // Half of it reaches the file, without an error.
    return _previous->Write(handle, buffer, count / 2, done);
  }
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    return Fails(Call::Seek) ? _error : _previous->Seek(handle, offset, from, position);
  }
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override
  {
    return Fails(Call::GetLength) ? _error : _previous->GetLength(handle, length);
  }
  uint32_t Flush(CFileHandle handle) override { return Fails(Call::Flush) ? _error : _previous->Flush(handle); }
  // Rename and RemoveOnClose have no Call value, so they are passed on without being counted and
  // cannot be made to fail here.
  uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) override
  {
    return _previous->Rename(handle, from, to);
  }
  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override
  {
    return _previous->RemoveOnClose(handle, path, remove);
  }
  uint32_t Close(CFileHandle handle) override
  {
    // The handle is released either way, as the systems do.
    uint32_t result = _previous->Close(handle);
    return Fails(Call::Close) ? _error : result;
  }

private:
  // The kind is compared first, so calls of other kinds do not advance _seen. With _firstFailing 2
  // the first matching call makes _seen 1 and passes; the second makes it 2 and fails, as does
  // each later one.
  bool Fails(Call call) { return call == _call && ++_seen >= _firstFailing; }

  Call _call;
  uint32_t _error;
  int _firstFailing;
  bool _shortWrite;
  int _seen = 0;
  // Has to stay above _previous: members are initialised in the order they are declared, and
  // _previous takes its value from _inPlace.
  ScopedReplacement<CFileOperations> _inPlace{SetFileOperations, this};
  CFileOperations *const _previous = _inPlace.Previous();
};

const unsigned KCreate = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;
} // namespace

TEST(CFile, WritesReadsSeeksAndMeasuresAFile)
{
  // Paths as the programs write them: with backslashes.
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  std::string bytes(300000, '\0');
  // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts each repetition, so data read
  // or written 256 bytes off does not compare equal.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i * 7 + i / 251);
  {
    CFile file(W(scratch.Path("data.bin")), CFile::modeCreate | CFile::modeReadWrite);
    file.Write(bytes.data(), 100000);
    // The second write continues at offset 100000 with the remaining 200000 bytes, so the position
    // has to carry over between calls.
    file.Write(bytes.data() + 100000, uint32_t(bytes.size() - 100000));
    EXPECT_EQ(file.GetLength(), bytes.size());
    EXPECT_EQ(file.GetPosition(), bytes.size());
    // Seek returns the new position counted from the start: 300000 - 10 = 299990.
    EXPECT_EQ(file.Seek(-10, CFile::end), bytes.size() - 10);
    char tail[32];
    // 32 bytes are asked for and 10 are left. A read that meets the end returns what there was,
    // and the next one returns 0 without raising.
    EXPECT_EQ(file.Read(tail, sizeof tail), 10u);
    EXPECT_EQ(std::string(tail, 10), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(file.Read(tail, sizeof tail), 0u);
    file.SeekToBegin();
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(file.Read(&back[0], uint32_t(back.size())), bytes.size());
    EXPECT_EQ(back, bytes);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(scratch.Read("data.bin"), bytes);
}

TEST(CFile, CreateReplacesUnlessNoTruncate)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  scratch.Write("old.txt", "previous content");
  {
    CFile keep(W(scratch.Path("old.txt")), KCreate | CFile::modeNoTruncate);
    // With modeNoTruncate the old 16 bytes are kept, and the seek to their end makes the write
    // append instead of overwrite.
    keep.SeekToEnd();
    keep.Write("!", 1);
  }
  EXPECT_EQ(scratch.Read("old.txt"), "previous content!");
  {
    CFile replace(W(scratch.Path("old.txt")), KCreate);
    // The new text is shorter than the old one, so any remainder of the old content would show in
    // the comparison.
    replace.Write("new", 3);
  }
  EXPECT_EQ(scratch.Read("old.txt"), "new");
}

// An open file renamed: it replaces a file of the new name, goes on being
// written under it and keeps nothing under the old one; a rename the system
// refuses (no such folder) leaves the file open under its name.
TEST(CFile, RenameAnOpenFile)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  scratch.Write("target.txt", "installed before");
  {
    CFile file(W(scratch.Path("target.txt.part")), KCreate | CFile::modeRename);
    // One write comes before the rename and one after it; the final text "new content" shows that
    // both went to the same file.
    file.Write("new ", 4);
    EXPECT_TRUE(file.Rename(W(scratch.Path("target.txt"))));
    EXPECT_EQ(file.GetFilePath(), W(scratch.Path("target.txt")));
    file.Write("content", 7);
    file.Close();
  }
  EXPECT_EQ(scratch.Read("target.txt"), "new content");
  EXPECT_FALSE(std::filesystem::exists(scratch.Folder() / "target.txt.part"));
  {
    CFile file(W(scratch.Path("kept.txt")), KCreate | CFile::modeRename);
    // The refused rename is reported by the return value, not by an exception, and the stored path
    // must not have changed to the refused name.
    EXPECT_FALSE(file.Rename(W(scratch.Path("missing/kept.txt"))));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), W(scratch.Path("kept.txt")));
    file.Write("still here", 10);
    file.Close();
    EXPECT_FALSE(file.Rename(W(scratch.Path("closed.txt")))) << "a closed file";
  }
  EXPECT_EQ(scratch.Read("kept.txt"), "still here");
  EXPECT_FALSE(std::filesystem::exists(scratch.Folder() / "closed.txt"));
}

// Only a new file: a file of that name stays as it was and the open fails.
// A file marked for removal is gone once closed (or aborted) and stays
// when the mark was taken back.
TEST(CFile, CreateNewAndRemoveOnClose)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  const unsigned createNew = KCreate | CFile::modeCreateNew | CFile::modeRename;
  scratch.Write("there.txt", "installed before");
  {
    CFile file;
    CFileException error;
    // Given an exception object, Open fills it in and returns false instead of throwing.
    EXPECT_FALSE(file.Open(W(scratch.Path("there.txt")), createNew, &error));
    EXPECT_EQ(error.m_lOsError, CFileOsError::FileExists);
  }
  EXPECT_EQ(scratch.Read("there.txt"), "installed before");

  // takenBack withdraws the removal mark before the end, abort ends with Abort instead of Close,
  // and stays tells whether the file should exist afterwards.
  struct Case
  {
    const char *name;
    bool takenBack;
    bool abort;
    bool stays;
  } cases[] = {
    {"closed.txt", false, false, false},
    {"aborted.txt", false, true, false},
    {"kept.txt", true, false, true},
  };
  for (const Case &c : cases)
  {
    {
      CFile file(W(scratch.Path(c.name)), createNew);
      ASSERT_TRUE(file.RemoveOnClose(true)) << c.name;
      file.Write("written", 7);
      if (c.takenBack)
      {
        EXPECT_TRUE(file.RemoveOnClose(false)) << c.name;
      }
      if (c.abort)
        file.Abort();
      else
        file.Close();
      // Changing the mark needs an open file; after Close or Abort the call returns false.
      EXPECT_FALSE(file.RemoveOnClose(false)) << "a closed file";
    }
    EXPECT_EQ(std::filesystem::exists(scratch.Folder() / c.name), c.stays) << c.name;
    if (c.stays)
    {
      EXPECT_EQ(scratch.Read(c.name), "written");
    }
  }
}

TEST(CFile, OpenFailuresCarryCauseErrorAndPath)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  scratch.MakeFolder("folder");
  // The three cases separate a missing file in an existing folder, a missing folder on the way,
  // and a folder opened as if it were a file.
  struct Case
  {
    const char *name;
    unsigned flags;
    CFileException::Cause cause;
    uint32_t osError;
  } cases[] = {
    {"missing.txt", CFile::modeRead, CFileException::fileNotFound, CFileOsError::FileNotFound},
    {"no\\such\\folder\\file.txt", KCreate, CFileException::badPath, CFileOsError::PathNotFound},
    {"folder", CFile::modeRead, CFileException::accessDenied, CFileOsError::AccessDenied},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    CString path = W(scratch.Path(c.name));
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path, c.flags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_lOsError, c.osError);
    EXPECT_EQ(error.m_strFileName, path);
    // The constructor reports the same failure by throwing, and the exception must carry the same
    // cause, system error and path as the one Open filled in.
    try
    {
      CFile thrown(path, c.flags);
      ADD_FAILURE() << "no exception";
    }
    catch (const CFileException &e)
    {
      EXPECT_EQ(e.m_cause, c.cause);
      EXPECT_EQ(e.m_lOsError, c.osError);
      EXPECT_EQ(e.m_strFileName, path);
    }
  }
}

TEST(CFile, FailingSystemCallsRaiseTheirCause)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  scratch.Write("source.bin", std::string(1000, 'x'));
  // Each case pairs an injected system error with the cause CFile should derive from it. Several
  // errors may share a cause, as the three that give diskFull; the last row expects
  // genericException.
  struct Case
  {
    Call call;
    uint32_t osError;
    CFileException::Cause cause;
  } cases[] = {
    {Call::Open, CFileOsError::SharingViolation, CFileException::sharingViolation},
    {Call::Read, CFileOsError::ReadFault, CFileException::hardIO},
    {Call::Read, CFileOsError::LockViolation, CFileException::lockViolation},
    {Call::Write, CFileOsError::DiskFull, CFileException::diskFull},
    {Call::Write, CFileOsError::HandleDiskFull, CFileException::diskFull},
    {Call::Write, CFileOsError::FileTooLarge, CFileException::diskFull},
    {Call::Write, CFileOsError::AccessDenied, CFileException::accessDenied},
    {Call::Seek, CFileOsError::NegativeSeek, CFileException::badSeek},
    {Call::GetLength, CFileOsError::InvalidHandle, CFileException::invalidFile},
    {Call::Flush, CFileOsError::WriteFault, CFileException::hardIO},
    {Call::Close, CFileOsError::GenFailure, CFileException::hardIO},
    {Call::Write, 0x12345678u, CFileException::genericException},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "call " << int(c.call) << " error " << c.osError);
    // Lives for one pass of the loop, so each case starts with a fresh count. It stands outside
    // the try block so that the file is destroyed before it.
    FaultyOperations faults(c.call, c.osError);
    CString path = W(scratch.Path("source.bin"));
    try
    {
      // The body makes each kind of call in Call once or more, so whichever one the case picks is
      // reached and the steps after it are skipped. A case for a new kind needs its call added
      // here.
      CFile file(path, CFile::modeReadWrite);
      char buffer[100];
      file.Read(buffer, sizeof buffer);
      file.Write(buffer, sizeof buffer);
      file.Seek(0, CFile::begin);
      file.GetLength();
      file.Flush();
      file.Close();
      ADD_FAILURE() << "no exception";
    }
    catch (const CFileException &e)
    {
      EXPECT_EQ(e.m_cause, c.cause);
      EXPECT_EQ(e.m_lOsError, c.osError);
      EXPECT_EQ(e.m_strFileName, path);
    }
  }
}

TEST(CFile, ShortWriteIsDiskFullAndAbortKeepsWhatWasWritten)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  // The first write passes whole and the second comes back short. The operation itself reports no
  // error, so CFile has to notice that fewer bytes were written than asked for.
  FaultyOperations faults(Call::Write, CFileOsError::None, 2, true);
  CFile file(W(scratch.Path("target.bin")), KCreate);
  file.Write("first chunk;", 12);
  try
  {
    // Half of the 12 bytes is 6, so "second" reaches the file and the rest does not.
    file.Write("second chunk", 12);
    ADD_FAILURE() << "no exception";
  }
  catch (const CFileException &e)
  {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
    EXPECT_EQ(e.m_lOsError, CFileOsError::DiskFull);
  }
  // Abort closes the file without undoing anything: the 12 bytes of the first write and the 6 of
  // the second remain.
  file.Abort();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(scratch.Read("target.bin"), "first chunk;second");
}

TEST(CFile, AbortAndDestructorNeverRaise)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  // From the first use on, each Close reports an error, although the real handle has been released
  // by then and the content can be read below.
  FaultyOperations faults(Call::Close, CFileOsError::GenFailure);
  {
    CFile file(W(scratch.Path("a.txt")), KCreate);
    file.Write("kept", 4);
    EXPECT_NO_THROW(file.Abort());
    // The second Abort meets a file that is already closed and must be harmless too.
    EXPECT_NO_THROW(file.Abort());
  }
  {
    CFile file(W(scratch.Path("b.txt")), KCreate);
    file.Write("kept too", 8);
  } // the destructor closes and swallows the failure
  EXPECT_EQ(scratch.Read("a.txt"), "kept");
  EXPECT_EQ(scratch.Read("b.txt"), "kept too");
}

// Reading without an open file raises, while closing one that was not opened is accepted quietly.
TEST(CFile, ClosedFileRaisesInvalidFile)
{
  CFile file;
  char buffer[4];
  try
  {
    file.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no exception";
  }
  catch (const CFileException &e)
  {
    EXPECT_EQ(e.m_cause, CFileException::invalidFile);
    EXPECT_EQ(e.m_lOsError, CFileOsError::InvalidHandle);
  }
  EXPECT_NO_THROW(file.Close());
}

TEST(CFile, SeparateFilesOnSeparateThreads)
{
  ScratchFolder scratch("cfile", ScratchFolder::Options().EngineSeparators());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
  {
    // t is captured by value because the loop goes on changing it while the thread runs. scratch
    // is captured by reference and stays valid, as the threads are joined before the test ends.
    threads.emplace_back([&scratch, t] {
      std::string name = "thread" + std::to_string(t) + ".bin";
      std::string chunk(4096, char('a' + t));
      CFile out(W(scratch.Path(name)), KCreate);
      for (int i = 0; i < 64; ++i)
        out.Write(chunk.data(), uint32_t(chunk.size()));
      // Closed before the file is opened again for reading, so the length measured next covers all
      // 64 chunks, 262144 bytes.
      out.Close();
      CFile in(W(scratch.Path(name)), CFile::modeRead);
      EXPECT_EQ(in.GetLength(), 64u * 4096u);
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  // Each file must hold one letter throughout; a mix would mean that threads had shared a buffer
  // or a handle.
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(scratch.Read("thread" + std::to_string(t) + ".bin"), std::string(64 * 4096, char('a' + t)));
}
