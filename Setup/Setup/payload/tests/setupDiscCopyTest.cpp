// The copy loop over the discs of a set: a disc is looked for when the
// first of its items comes, asked for when it is not there, and the copy
// goes on from where it was found.
#include "Setup/Setup/payload/setupDisc.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char *Table = "LANGUAGE,English\r\n"
                    "SETUP_STR_ERR_FILE_READ,READ %1\r\n"
                    "SETUP_STR_ERR_FILE_NOT_FOUND,MISSING %1\r\n";

// The test's stand-in for the disc dialog.
std::function<DiscAnswer(CSetupObject &, CCdRom &)> GAsk;
DiscAnswer AskThroughTest(CSetupObject &setup, CCdRom &disc) { return GAsk(setup, disc); }

// One run of the copy: disc 1 in drive D:, drive E: empty, and a queue of
// two files of each disc and one of the source folder.
struct DiscRun
{
  DiscRun()
  {
    GLanguage = RString("English");
    LoadSetupTableFromMemory(Table, (uint32_t)strlen(Table));
    setup._sourceDir = W("C:\\Setup\\");
    setup._installDir = W("C:\\Games\\Lumen Reach");
    scope.fake.AddFile(W("C:\\Setup\\readme.txt"), "from the source folder");
    setup._discs.Add(new CCdRom(W("LUMEN1"), W("lumen1.id"), W("")));
    setup._discs.Add(new CCdRom(W("LUMEN2"), W("lumen2.id"), W("data\\")));
    // Disc 1 is in drive D:; drive E: is empty.
    scope.fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("LUMEN1"));
    scope.fake.AddFile(W("D:\\lumen1.id"));
    scope.fake.AddFile(W("D:\\a.pak"), "a from disc 1");
    scope.fake.AddFile(W("D:\\b.pak"), "b from disc 1");
    scope.fake.AddDrive(W("E:\\"), SysConst::DriveCdRom, W(""));
    Queue("a.pak", 0);
    Queue("b.pak", 0);
    Queue("LUMEN2:c.pak", 1);
    Queue("d.pak", 1);
    Queue("readme.txt", -1);
    SetSetupStepWindows(SetupStepWindows());
  }
  ~DiscRun()
  {
    setup.JoinWorkers();
    SetSetupStepWindows(SetupStepWindows());
    GAsk = nullptr;
  }

  void Queue(const std::string &source, int disc)
  {
    CSetupFileItem *item = new CSetupFileItem;
    item->_source = W(source);
    item->_target = W(source.substr(source.find(':') + 1));
    item->_disc = disc >= 0 ? setup._discs[disc] : nullptr;
    setup._copyQueue.Add(item);
  }
  void ClearQueue()
  {
    while (setup._copyQueue.GetSize() > 0)
    {
      delete setup._copyQueue[0];
      setup._copyQueue.RemoveAt(0);
    }
  }
  // Disc 2 arrives in drive E:, or its content in a folder.
  void PutDisc2(const std::string &root)
  {
    if (root == "E:\\") scope.fake.AddDrive(W("E:\\"), SysConst::DriveCdRom, W("Lumen2"));
    scope.fake.AddFile(W(root + "lumen2.id"));
    scope.fake.AddFile(W(root + "data\\c.pak"), "c from disc 2");
    scope.fake.AddFile(W(root + "data\\d.pak"), "d from disc 2");
  }
  // The copy states until the copy ends or gives up.
  int RunCopy()
  {
    int state = StateCopyInit;
    for (int i = 0; i < 100000 && state != StateCopyWait && state != StateResult; i++) state = setup.ExecuteState(state);
    setup.JoinWorkers();
    return state;
  }
  std::string Installed(const char *name) { return scope.fake.FileData(W(std::string("C:\\Games\\Lumen Reach\\") + name)); }

  FakeSystemScope scope;
  CSetupObject setup;
};

TEST(DiscCopy, SecondDiscSuppliedOrNot)
{
  const struct Case
  {
    const char *what;
    const char *before; // where disc 2 is before the copy ("" nowhere)
    bool dialog;        // a disc dialog is in place
    const char *during; // where it arrives while the dialog asks ("" never)
    bool shown;         // the dialog could be made (DoModal gave no -1)
    bool asked;
    int state, result;
    const char *root, *foundRoot;
  } cases[] = {
    {"put in a drive while asked for", "", true, "E:\\", true, true, StateCopyWait, ResultOk, "E:\\", ""},
    {"copied beside the setup", "C:\\Setup\\LUMEN2\\", true, "", true, false, StateCopyWait, ResultOk,
     "C:\\Setup\\LUMEN2\\", "C:\\Setup\\LUMEN2\\"},
    {"copied beside the setup's folder", "C:\\LUMEN2\\", true, "", true, false, StateCopyWait, ResultOk,
     "C:\\Setup\\..\\LUMEN2\\", "C:\\Setup\\..\\LUMEN2\\"},
    {"copied beside the setup while asked for", "", true, "C:\\Setup\\LUMEN2\\", true, true, StateCopyWait, ResultOk,
     "C:\\Setup\\LUMEN2\\", "C:\\Setup\\LUMEN2\\"},
    {"the user gives up", "", true, "", true, true, StateResult, ResultCancelled, "D:\\", ""},
    // A dialog that could not be made is no cancel of the player's.
    {"the dialog cannot be made", "", true, "", false, true, StateResult, ResultError, "D:\\", ""},
    {"no dialog to ask with", "", false, "", true, false, StateResult, ResultError, "D:\\", ""},
  };
  for (const Case &c : cases)
  {
    auto run = std::make_unique<DiscRun>();
    DiscRun &r = *run;
    if (*c.before) r.PutDisc2(c.before);
    std::vector<std::string> asked;
    if (c.dialog)
    {
      GAsk = [&](CSetupObject &s, CCdRom &disc) {
        asked.push_back(disc._label.ToUtf8());
        // The dialog looks again until the disc is there or the user gives up.
        if (!c.shown) return DiscAnswerOf(-1);
        if (*c.during) r.PutDisc2(c.during);
        return DiscAnswerOf(FindDisc(disc, s._discRoot, s._sourceDir) ? 1 : 2);
      };
      SetupStepWindows windows;
      windows.askForDisc = AskThroughTest;
      SetSetupStepWindows(windows);
    }
    // Disc 1 goes once its first file is being written: the second file of
    // the same disc needs no new search.
    r.scope.fake.SetWriteHook([&](const std::string &path, uint64_t) {
      if (path.find("a.pak") != std::string::npos) r.scope.fake.RemoveFile(W("D:\\lumen1.id"));
    });

    EXPECT_EQ(c.state, r.RunCopy()) << c.what;
    EXPECT_EQ(c.result, r.setup._result) << c.what;
    EXPECT_EQ(c.asked ? std::vector<std::string>{"LUMEN2"} : std::vector<std::string>{}, asked) << c.what;
    EXPECT_EQ(c.root, r.setup._discRoot.ToUtf8()) << c.what;
    EXPECT_EQ(c.foundRoot, r.setup._discs[1]->_foundRoot.ToUtf8()) << c.what;
    EXPECT_EQ("a from disc 1", r.Installed("a.pak")) << c.what;
    EXPECT_EQ("b from disc 1", r.Installed("b.pak")) << c.what;
    const bool copied = c.result == ResultOk;
    EXPECT_EQ(copied ? "c from disc 2" : "", r.Installed("c.pak")) << c.what;
    EXPECT_EQ(copied ? "d from disc 2" : "", r.Installed("d.pak")) << c.what;
    EXPECT_EQ(copied ? "from the source folder" : "", r.Installed("readme.txt")) << c.what;
    EXPECT_TRUE(r.scope.fake.Boxes().empty()) << c.what;
  }
}

// A D line read from the script: on a later disc it copies the disc's folder
// once the disc is there, whatever the payload's file list names (the
// builder's list names only the payload, with a menu\ folder of its own);
// a line that takes no file, on a disc or in the payload, fails the install
// with the box that names its folder.
TEST(DiscCopy, DirectoryLinesOfTheScript)
{
  const struct Case
  {
    const char *line;
    int state, result;
    std::vector<std::string> installed; // name=content
    const char *box;
  } cases[] = {
    {"D:music:music", StateCopyWait, ResultOk, {"music\\a.ogg=a", "music\\deep\\b.ogg=b"}, ""},
    {"D:music\\:tunes\\", StateCopyWait, ResultOk, {"tunes\\a.ogg=a", "tunes\\deep\\b.ogg=b"}, ""},
    {"D:menu:menu", StateCopyWait, ResultOk, {"menu\\title.ogg=title from disc 2"}, ""},
    {"D:musik:music", StateResult, ResultError, {}, "MISSING E:\\data\\musik"},
  };
  for (const Case &c : cases)
  {
    DiscRun r;
    r.ClearQueue();
    AddPayloadFileList(r.scope.fake, {{RString("menu\\title.ogg"), 4, 0}});
    r.scope.fake.AddFile(W("E:\\lumen2.id"));
    r.scope.fake.AddDrive(W("E:\\"), SysConst::DriveCdRom, W("LUMEN2"));
    r.scope.fake.AddFile(W("E:\\data\\music\\a.ogg"), "a");
    r.scope.fake.AddFile(W("E:\\data\\music\\deep\\b.ogg"), "b");
    r.scope.fake.AddFile(W("E:\\data\\menu\\title.ogg"), "title from disc 2");
    for (const char *line : {"L:1", "C:LUMEN2:lumen2.id:data\\", c.line})
    {
      r.setup._scriptLines.Add(W(line));
      r.setup.TokenizeLine(r.setup._scriptLines.GetSize() - 1);
    }
    ASSERT_TRUE(r.setup.ParseScript()) << c.line;
    EXPECT_EQ(c.state, r.RunCopy()) << c.line;
    EXPECT_EQ(c.result, r.setup._result) << c.line;
    for (const std::string &file : c.installed)
    {
      const size_t equals = file.find('=');
      EXPECT_EQ(file.substr(equals + 1), r.Installed(file.substr(0, equals).c_str())) << c.line;
    }
    std::vector<std::string> boxes;
    for (const auto &box : r.scope.fake.Boxes()) boxes.push_back(box.text.ToUtf8());
    EXPECT_EQ(*c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{}, boxes) << c.line;
  }

  // A payload line that takes no file is not an install either.
  DiscRun r;
  r.ClearQueue();
  AddPayloadFileList(r.scope.fake, {{RString("menu\\title.ogg"), 4, 0}});
  for (const char *line : {"L:1", "D:manual:manual"})
  {
    r.setup._scriptLines.Add(W(line));
    r.setup.TokenizeLine(r.setup._scriptLines.GetSize() - 1);
  }
  ASSERT_TRUE(r.setup.ParseScript());
  EXPECT_EQ(StateResult, r.RunCopy());
  EXPECT_EQ(ResultError, r.setup._result);
  ASSERT_EQ(1u, r.scope.fake.Boxes().size());
  EXPECT_EQ("MISSING C:\\Setup\\manual", r.scope.fake.Boxes()[0].text.ToUtf8());
}

// A directory copy on a disc without a file list is expanded only once its
// disc is found: over the folder where the disc came.
TEST(DiscCopy, DirectoryOfADiscThatComesLater)
{
  DiscRun r;
  r.ClearQueue();
  r.Queue("a.pak", 0);
  CSetupFileItem *maps = new CSetupFileItem;
  maps->_source = W("maps");
  maps->_target = W("charts");
  maps->_disc = r.setup._discs[1];
  maps->_isDirectory = true;
  r.setup._copyQueue.Add(maps);
  int asked = 0;
  GAsk = [&](CSetupObject &s, CCdRom &disc) {
    asked++;
    r.scope.fake.AddDrive(W("E:\\"), SysConst::DriveCdRom, W("LUMEN2"));
    r.scope.fake.AddFile(W("E:\\lumen2.id"));
    r.scope.fake.AddFile(W("E:\\data\\maps\\north.map"), "north");
    r.scope.fake.AddFile(W("E:\\data\\maps\\deep\\trench.map"), "trench");
    return FindDisc(disc, s._discRoot, s._sourceDir) ? DiscAnswer::Found : DiscAnswer::GivenUp;
  };
  SetupStepWindows windows;
  windows.askForDisc = AskThroughTest;
  SetSetupStepWindows(windows);

  EXPECT_EQ(StateCopyWait, r.RunCopy());
  EXPECT_EQ(1, asked);
  EXPECT_EQ(ResultOk, r.setup._result);
  EXPECT_EQ("north", r.Installed("charts\\north.map"));
  EXPECT_EQ("trench", r.Installed("charts\\deep\\trench.map"));
}
} // namespace
