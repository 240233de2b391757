// The copy loop of the install steps with the real copy worker on Windows
// (run under wine): a plain source file that another program holds open
// without sharing cannot be read, which gives the retry box; the file is
// let go while the box is open, Retry copies the same item again, and the
// loop goes on with the next. Abort ends the run, Ignore goes on.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace
{
// The platform's system, with each message box answered by a function.
class BoxAnswers : public ForwardingSystem
{
public:
  using ForwardingSystem::ForwardingSystem;
  int ShowMessageBox(const CString &text, const CString &, uint32_t flags) override
  {
    boxes.push_back(text.ToUtf8());
    flagsSeen.push_back(flags);
    return answer ? answer() : SysConst::IdOk;
  }
  std::function<int()> answer;
  std::vector<std::string> boxes;
  std::vector<uint32_t> flagsSeen;
};

void WriteFile(const CString &path, const std::string &bytes)
{
  std::ofstream out(path.GetString(), std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadFile(const CString &path)
{
  std::ifstream in(path.GetString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char *Table = "LANGUAGE,English\r\n"
                    "SETUP_STR_ERR_FILE_READ,Cannot read %1\r\n";

// Holds a file open as another program would, sharing nothing.
class HeldFile
{
public:
  explicit HeldFile(const CString &path)
    : _handle(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
  {
  }
  ~HeldFile() { Release(); }
  bool Held() const { return _handle != INVALID_HANDLE_VALUE; }
  void Release()
  {
    if (Held()) CloseHandle(_handle);
    _handle = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE _handle;
};

class CopyLoopWine : public ::testing::Test
{
protected:
  CopyLoopWine() : _answers(Sys()), _language(GLanguage)
  {
    CString temp;
    Sys().TempFolder(temp);
    _root = temp + W("copy loop " + std::to_string(GetCurrentProcessId()));
    DeleteDirectoryTreeW(_root, true);
    CreateFolderPathW(_root + W("\\source\\"));
    _setup._sourceDir = _root + W("\\source\\");
    _setup._installDir = _root + W("\\Velmora Interactive\\Tide Runner");
    GLanguage = RString("English");
    EXPECT_TRUE(LoadSetupTableFromMemory(Table, (uint32_t)strlen(Table)));
  }
  ~CopyLoopWine() override
  {
    _setup.JoinWorkers();
    DeleteDirectoryTreeW(_root, true);
    GLanguage = _language;
  }
  // A plain file of the source folder (no file list: part -1).
  void Queue(const char *name)
  {
    CSetupFileItem *item = new CSetupFileItem;
    item->_source = W(name);
    item->_target = W(name);
    item->_part = -1;
    _setup._copyQueue.Add(item);
  }
  // Runs the copy states as the program's loop does, up to the wait for the
  // last worker; the state reached.
  int RunCopy()
  {
    int state = StateCopyInit;
    for (int turns = 0; turns < 20000 && state != StateCopyWait && state != StateResult; ++turns)
      state = _setup.ExecuteState(state);
    if (state == StateCopyWait) state = _setup.ExecuteState(state);
    return state;
  }

  BoxAnswers _answers;
  ScopedReplacement<ISystem> _system{SetSystem, &_answers};
  RString _language;
  CString _root;
  CSetupObject _setup;
};
} // namespace

TEST_F(CopyLoopWine, RetryAfterTheFileIsLetGoCopiesItAndGoesOn)
{
  CString manual = _setup._sourceDir + W("manual.txt");
  WriteFile(manual, "the tide tables");
  WriteFile(_setup._sourceDir + W("readme.txt"), "read me first");
  Queue("manual.txt");
  Queue("readme.txt");
  HeldFile held(manual);
  ASSERT_TRUE(held.Held());
  _answers.answer = [&] {
    held.Release();
    return SysConst::IdRetry;
  };

  EXPECT_EQ(StateDirectX, RunCopy());
  ASSERT_EQ(1u, _answers.boxes.size());
  EXPECT_EQ("Cannot read " + manual.ToUtf8(), _answers.boxes[0]);
  EXPECT_EQ(SysConst::MbAbortRetryIgnore | SysConst::MbIconError, _answers.flagsSeen[0] & 0xFF);
  EXPECT_EQ(ResultOk, _setup._result);
  EXPECT_EQ("the tide tables", ReadFile(_setup._installDir + W("\\manual.txt")));
  EXPECT_EQ("read me first", ReadFile(_setup._installDir + W("\\readme.txt")));
}

TEST_F(CopyLoopWine, AbortEndsTheRunAndIgnoreGoesOnWithoutRollback)
{
  CString locked = _setup._sourceDir + W("locked.txt");
  WriteFile(locked, "never read");
  WriteFile(_setup._sourceDir + W("readme.txt"), "read me first");
  HeldFile held(locked);
  ASSERT_TRUE(held.Held());
  for (int answer : {SysConst::IdAbort, SysConst::IdIgnore})
  {
    SCOPED_TRACE(answer);
    _setup._result = ResultOk;
    Queue("locked.txt");
    Queue("readme.txt");
    _answers.answer = [answer] { return answer; };
    int end = RunCopy();
    if (answer == SysConst::IdAbort)
    {
      EXPECT_EQ(StateResult, end);
      EXPECT_EQ(ResultError, _setup._result);
      // The rest of the queue is not copied.
      EXPECT_FALSE(Sys().Exists(_setup._installDir + W("\\readme.txt")));
      while (_setup._copyQueue.GetSize() > 0)
      {
        delete _setup._copyQueue[0];
        _setup._copyQueue.RemoveAt(0);
      }
    }
    else
    {
      EXPECT_EQ(StateDirectX, end);
      EXPECT_EQ(ResultErrorNoRollback, _setup._result);
      EXPECT_EQ("read me first", ReadFile(_setup._installDir + W("\\readme.txt")));
    }
    EXPECT_EQ(answer == SysConst::IdAbort ? 1u : 2u, _answers.boxes.size());
  }
}
#endif
