#include "Setup/Setup/ui/setupWizardRules.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A page list as letters: W welcome, I info, L licence, F folder, X DirectX,
// P progress.
std::string PageLetters(const std::vector<WizardPageKind> &pages)
{
  std::string letters;
  for (WizardPageKind page : pages)
    letters += "WILFXP"[page];
  return letters;
}

// The buttons of every page of a list as "b" (Back), "n" (Next), "-" (none)
// joined by "|"; the licence page shown with its refusing choice.
std::string ButtonRow(const std::vector<WizardPageKind> &pages, bool licenceRefused)
{
  int licence = -1;
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == WizardPageLicence)
      licence = int(i);
  std::string row;
  const int count = int(pages.size());
  for (int i = 0; i < count; ++i)
  {
    const unsigned buttons = WizardButtons(i, count, licence, licenceRefused);
    if (i)
      row += "|";
    row += (buttons & WizardButtonBack) ? "b" : "";
    row += (buttons & WizardButtonNext) ? "n" : "";
    if (!buttons)
      row += "-";
    row += CancelAsksFirst(i, count) ? "?" : "";
  }
  return row;
}
} // namespace

// Option sets, the pages they give and the buttons of each page ("?" marks
// the page whose Cancel asks first), with the licence refused and accepted.
TEST(WizardRules, OptionSetsGiveThePageListAndButtons)
{
  struct Case
  {
    bool welcome, info, licence, hardDest;
    int directX;
    const char *pages;
    const char *refused;
    const char *accepted;
  } cases[] = {
    // The defaults: welcome, folder and DirectX pages.
    {true, false, false, false, 0, "WFXP", "n|bn|bn|-?", "n|bn|bn|-?"},
    {true, true, true, false, 0, "WILFXP", "n|bn|b|bn|bn|-?", "n|bn|bn|bn|bn|-?"},
    // The licence page first: Next off and no Back while refused.
    {false, false, true, false, 2, "LFP", "-|bn|-?", "n|bn|-?"},
    {false, false, true, true, 2, "LP", "-|-?", "n|-?"},
    // The click-free wizard: only the progress page.
    {false, false, false, true, 2, "P", "-?", "-?"},
    {false, false, false, true, 1, "P", "-?", "-?"},
    {false, true, false, true, 0, "IXP", "n|bn|-?", "n|bn|-?"},
  };
  for (const Case &c : cases)
  {
    WizardOptions options;
    options.welcome = c.welcome;
    options.info = c.info;
    options.licence = c.licence;
    options.hardDest = c.hardDest;
    options.directXMode = c.directX;
    const auto pages = WizardPageList(options);
    EXPECT_EQ(PageLetters(pages), c.pages);
    EXPECT_EQ(ButtonRow(pages, true), c.refused) << c.pages;
    EXPECT_EQ(ButtonRow(pages, false), c.accepted) << c.pages;
  }
}

TEST(WizardRules, OptionsComeFromTheSetupObject)
{
  CSetupObject setup;
  EXPECT_EQ(PageLetters(WizardPageList(WizardOptionsOf(setup))), "WFXP");
  setup._showWelcome = false;
  setup._showInfo = true;
  setup._showLicence = true;
  setup._hardDest = true;
  setup._directXMode = 2;
  EXPECT_EQ(PageLetters(WizardPageList(WizardOptionsOf(setup))), "ILP");
}

// The folder page's target marker: a file or folder of that name (with
// the system's wildcards) below the chosen folder.
TEST(WizardRules, TargetMarker)
{
  FakeSystemScope scope;
  scope.fake.AddFile(CSTR("C:\\Games\\Ember Vale\\EmberVale.exe"), "MZ");
  scope.fake.AddFile(CSTR("C:\\Games\\Ember Vale\\data\\world.pak"), "pak");
  const struct
  {
    const char *folder;
    const char *marker;
    bool holds;
  } cases[] = {
    {"C:\\Games\\Ember Vale", "", true},
    {"C:\\Games\\Ember Vale", "EmberVale.exe", true},
    {"C:\\Games\\Ember Vale\\", "EmberVale.exe", true},
    {"C:\\Games\\Ember Vale", "*.exe", true},
    {"C:\\Games\\Ember Vale", "data\\world.pak", true},
    {"C:\\Games\\Ember Vale", "data", true},
    {"C:\\Games\\Ember Vale", "Launcher.exe", false},
    {"C:\\Games\\Ember Vale", "data\\*.bin", false},
    {"C:\\Games\\Elsewhere", "EmberVale.exe", false},
    {"C:\\Games\\Elsewhere", "", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.holds, HoldsTargetMarker(CString::FromUtf8(c.folder), CString::FromUtf8(c.marker)))
      << c.folder << " / " << c.marker;
}

TEST(WizardRules, NeededFreeSpace)
{
  EXPECT_EQ(NeededFreeBytes(2147483648LL), 2372717772LL);
  EXPECT_EQ(NeededFreeBytes(0), 10485760LL);
  EXPECT_EQ(NeededFreeBytes(INT64_MAX), INT64_MAX);
  EXPECT_FLOAT_EQ(float(GigabytesOf(1073741824.0 * 3.5)), 3.5f);
}

// The folder page's reading of a folder's volume, its space line and its
// refusal, against drives of the fake system.
TEST(WizardRules, FolderSpaceGivesTheSpaceLineAndTheRefusal)
{
  FakeSystemScope scope;
  const uint64_t gb = 1073741824;
  scope.fake.AddDrive(W("C:\\"), SysConst::DriveFixed, W("System"), 3 * gb, 100 * gb);
  scope.fake.AddDrive(W("D:\\"), SysConst::DriveFixed, W("Games"), 2372717772ULL, 100 * gb);
  scope.fake.AddDrive(W("F:\\"), SysConst::DriveFixed, W("Small"), 2372717771ULL, 100 * gb);
  const int64_t twoGb = 2147483648LL;
  const struct
  {
    const char *folder;
    int64_t total;
    bool known;
    uint32_t error;
    bool refused;
    const char *text;
  } cases[] = {
    // Enough room, also to the byte.
    {"C:\\Games\\Lumen Quest", twoGb, true, 0, false, "Free: <3.00> GB, needed: <2.21> GB"},
    {"d:/Games/Lumen Quest", twoGb, true, 0, false, "Free: <2.21> GB, needed: <2.21> GB"},
    // One byte too few: the page refuses the folder.
    {"F:\\Lumen Quest", twoGb, true, 0, true, "Free: <2.21> GB, needed: <2.21> GB"},
    {"C:\\Games", 4 * twoGb, true, 0, true, "Free: <3.00> GB, needed: <8.81> GB"},
    // A volume whose free space cannot be read: the system's text, no
    // refusal.
    {"E:\\Games\\Lumen Quest", twoGb, false, SysConst::ErrorPathNotFound, false, "error 3"},
    // A folder that is not rooted names no volume.
    {"Games\\Lumen Quest", twoGb, false, Win32Error::InvalidName, false, "error 123"},
    {"", 0, false, Win32Error::InvalidName, false, "error 123"},
  };
  const auto errorText = [](uint32_t error) { return W("error ") + CString::FromUnsigned(error); };
  const auto localNumber = [](const CString &number) { return W("<") + number + W(">"); };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.folder);
    const FolderSpace space = FolderSpaceOf(W(c.folder), c.total);
    EXPECT_EQ(space.known, c.known);
    EXPECT_EQ(space.neededBytes, NeededFreeBytes(c.total));
    EXPECT_EQ(space.error, c.error);
    EXPECT_EQ(LacksFreeSpace(space), c.refused);
    EXPECT_EQ(U8(SpaceText(space, W("Free: %.2f GB, needed: %.2f GB"), errorText, localNumber)), c.text);
  }
}

// On an upgrade the earlier version goes before the copy: what it frees on
// its own volume counts as free there, and nowhere else.
TEST(WizardRules, TheEarlierVersionsBytesCountOnItsVolume)
{
  FakeSystemScope scope;
  const uint64_t gb = 1073741824;
  scope.fake.AddDrive(W("C:\\"), SysConst::DriveFixed, W("System"), 5 * gb, 100 * gb);
  scope.fake.AddDrive(W("D:\\"), SysConst::DriveFixed, W("Games"), 5 * gb, 100 * gb);
  const int64_t eightGb = int64_t(8 * gb);
  const struct
  {
    const char *folder, *earlier;
    uint64_t freed;
    bool refused;
  } cases[] = {
    {"C:\\Games\\Starfold", "", 0, true},
    {"C:\\Games\\Starfold", "C:\\Games\\Starfold\\", 8 * gb, false},
    {"C:\\Elsewhere\\Starfold", "c:\\Games\\Starfold\\", 8 * gb, false},
    {"D:\\Starfold", "C:\\Games\\Starfold\\", 8 * gb, true},
    {"C:\\Games\\Starfold", "C:\\Games\\Starfold\\", 3 * gb, true},
    {"C:\\Games\\Starfold", "C:\\Games\\Starfold\\", UINT64_MAX, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.folder) + " " + c.earlier);
    EXPECT_EQ(LacksFreeSpace(FolderSpaceOf(W(c.folder), eightGb, W(c.earlier), c.freed)), c.refused);
  }
}

TEST(WizardRules, SpaceTextIsFormattedOnlyWithFloatingConversions)
{
  struct Case
  {
    const char *pattern;
    const char *text;
  } cases[] = {
    {"Free: %.2f GB, needed: %.2f GB", "Free: 12.50 GB, needed: 0.75 GB"},
    {"%5.1lf of %g (100%%)", " 12.5 of 0.75 (100%)"},
    {"Only %.1f GB free", "Only 12.5 GB free"},
    {"No numbers", "No numbers"},
    {"Frei: %.2f GB, benötigt: %.2f GB", "Frei: 12.50 GB, benötigt: 0.75 GB"},
    // Anything else is shown as it stands, with the numbers after it.
    {"%s free", "%s free 12.50 / 0.75"},
    {"%d and %n", "%d and %n 12.50 / 0.75"},
    {"%f %f %f", "%f %f %f 12.50 / 0.75"},
    {"%*f", "%*f 12.50 / 0.75"},
    {"%999f", "%999f 12.50 / 0.75"},
    {"%.999f", "%.999f 12.50 / 0.75"},
    {"%Lf", "%Lf 12.50 / 0.75"},
    {"100%", "100% 12.50 / 0.75"},
    // A character beyond ASCII that shares its low byte with "f".
    {"%\xc5\xa6", "%\xc5\xa6 12.50 / 0.75"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(U8(FormatSpaceText(W(c.pattern), 12.5, 0.75)), c.text) << c.pattern;

  // The player's number format: each fixed number goes through it, a
  // width's blanks and the other conversions stay.
  auto german = [](const CString &number) {
    CString local = number;
    local.Replace('.', ',');
    return CString(W("<")) + local + W(">");
  };
  const Case local[] = {
    {"Frei: %.2f GB, benötigt: %.2f GB", "Frei: <12,50> GB, benötigt: <0,75> GB"},
    {"%6.1f|%e", "  <12,5>|7.500000e-01"},
    {"%.0f GB", "<12> GB"},
    {"%s free", "%s free 12.50 / 0.75"},
  };
  for (const Case &c : local)
    EXPECT_EQ(U8(FormatSpaceText(W(c.pattern), 12.5, 0.75, german)), c.text) << c.pattern;
}

TEST(WizardRules, FolderRootsAndRootedFolders)
{
  struct Case
  {
    const char *folder;
    const char *pathRoot;
    const char *volumeRoot; // empty: refused
  } cases[] = {
    {"C:\\Games\\Lumen Quest", "C:\\", "C:\\"},
    {"d:/Games", "d:/Games", "d:\\"},
    {"C:\\", "C:\\", "C:\\"},
    {"\\\\fileserver\\games\\Lumen", "\\", "\\\\fileserver\\games\\"},
    {"\\\\fileserver\\games", "\\", "\\\\fileserver\\games\\"},
    {"C:Games", "C:Games", ""},
    {"C:", "C:", ""},
    {"Games\\Lumen", "Games\\", ""},
    {"\\Games", "\\", ""},
    {"\\\\fileserver", "\\", ""},
    {"\\\\fileserver\\", "\\", ""},
    {"\\\\\\games", "\\", ""},
    {"\\\\?\\C:\\Games", "\\", ""},
    {"\\\\.\\PhysicalDrive0", "\\", ""},
    {"1:\\Games", "1:\\", ""},
    {"", "", ""},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(U8(GetPathRoot(W(c.folder))), c.pathRoot) << c.folder;
    EXPECT_EQ(U8(VolumeRootOf(W(c.folder))), c.volumeRoot) << c.folder;
    EXPECT_EQ(IsRootedFolder(W(c.folder)), *c.volumeRoot != 0) << c.folder;
  }
}

TEST(WizardRules, DirectXVersionText)
{
  struct Case
  {
    uint32_t version, revision;
    const char *text;
  } cases[] = {
    {0, 0, "none found"},
    {0x00040009, 0x00000000, "9.0"},
    {0x00040009, 0x00030002, "9.3"},
    {0x00030005, 0, "3"},
    {0, 7, "3"},
    {0x0005000A, 0x00020001, "5.10.2.1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(U8(DirectXVersionText(c.version, c.revision, W("none found"))), c.text);
}

TEST(WizardRules, ProgressIsClamped)
{
  struct Case
  {
    int64_t copied, total;
    int position;
  } cases[] = {
    {0, 1000, 0}, {999, 1000, 99}, {1000, 1000, 100}, {5000, 1000, 100}, {-5, 1000, 0},
    {10, 0, 0},   {10, -1, 0},     {INT64_MAX, INT64_MAX, 100}, {int64_t(1) << 40, int64_t(1) << 41, 50},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ProgressPosition(c.copied, c.total), c.position) << c.copied << " of " << c.total;
}

TEST(WizardRules, RollbackTakesTheBarBack)
{
  struct Case
  {
    int from, done, total, position;
  } cases[] = {
    {100, 0, 4, 100}, {100, 1, 4, 75}, {100, 3, 4, 25}, {100, 4, 4, 0}, {60, 1, 2, 30}, {60, 9, 4, 0},
    {100, 0, 0, 0},   {0, 1, 4, 0},    {250, 1, 4, 75}, {100, -3, 4, 100}, {100, 1, 1000000, 99},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RollbackPosition(c.from, c.done, c.total), c.position) << c.from << " " << c.done << "/" << c.total;
}

// Each step after the copy is named while it runs, a step with nothing to
// do in this run is not; every name has its English text built in.
TEST(WizardRules, StepsAfterTheCopyAreNamedWhenTheyHaveWork)
{
  auto names = [](const CSetupObject &setup) {
    std::string out;
    for (int state : {StateCopyFiles, StateCopyWait, StateDirectX, StateOpenAL, StateFirewall, StateShortcuts,
                      StateRegister, StateGameExplorer, StateRunApps, StateFinish, StateResult})
    {
      const CStringChar *key = AfterCopyStepKey(setup, state);
      out += key ? U8(CString(key)).substr(std::strlen("SETUP_WIZARD_STP_STEP_")) + " " : std::string("- ");
    }
    return out;
  };
  CSetupObject bare;
  bare._directXMode = 2;
  bare._directXNeeded = 1;
  bare._runOpenAL = false;
  EXPECT_EQ("- - - - - - REGISTER - - FINISH - ", names(bare));

  CSetupObject full;
  full._directXMode = 0;
  full._directXNeeded = 1;
  full._runOpenAL = true;
  full._firewallEntries.Add(W("game.exe"));
  full._startMenuShortcuts.Add(new CSetupFileItem());
  full._gameExplorer = W("game.gdf.dll");
  full._runApps.Add(new CSetupFileItem());
  EXPECT_EQ("- - DIRECTX OPENAL FIREWALL SHORTCUTS REGISTER GAMEEXPLORER RUNAPPS FINISH - ", names(full));
  full._directXNeeded = 0;
  EXPECT_EQ(nullptr, AfterCopyStepKey(full, StateDirectX));
  full._directXMode = 1;
  EXPECT_NE(nullptr, AfterCopyStepKey(full, StateDirectX));

  for (int state = StateDirectX; state <= StateFinish; ++state)
  {
    if (const CStringChar *key = AfterCopyStepKey(full, state))
    {
      EXPECT_FALSE(BuiltInSetupText(key).IsEmpty()) << U8(CString(key));
    }
  }
  EXPECT_FALSE(BuiltInSetupText(RollbackLineKey).IsEmpty());
}

TEST(WizardRules, LineEndsForEditControls)
{
  EXPECT_EQ(U8(WithCrLf(W("one\ntwo\r\nthree\n"))), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(U8(WithCrLf(W("\n\n"))), "\r\n\r\n");
  EXPECT_EQ(U8(WithCrLf(W("plain"))), "plain");
}

TEST(WizardRules, FinishActionLabelsAndChecks)
{
  struct Case
  {
    const char *line;
    bool hasLabel;
    const char *label;
    bool checked;
  } cases[] = {
    {"E:+:D:lumen.exe|Play Lumen Quest", true, "Play Lumen Quest", true},
    {"O:-:D:readme.txt|$SETUP_README", true, "$SETUP_README", false},
    {"W:+:D:tool.exe", false, "", true},
    // A "|" before position 6 is part of the fields, not the label's start.
    {"E:|:D|x.exe|Go", true, "Go", false},
    {"E:+:D:|", true, "", true},
    {"E:+:D|", false, "", true},
    {"E:+", false, "", true},
    {"", false, "", false},
  };
  for (const Case &c : cases)
  {
    CString label;
    EXPECT_EQ(ResultActionLabel(W(c.line), label), c.hasLabel) << c.line;
    EXPECT_EQ(U8(label), c.label) << c.line;
    EXPECT_EQ(ResultActionStartsChecked(W(c.line)), c.checked) << c.line;
  }
}

TEST(WizardRules, ResultDialogBoxesAndLayout)
{
  const int ids[] = {1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1032, 1031};
  for (int i = 0; i < ResultBoxCount; ++i)
    EXPECT_EQ(ResultBoxId(i), ids[i]);
  EXPECT_EQ(ResultBoxId(-1), 0);
  EXPECT_EQ(ResultBoxId(10), 0);
  EXPECT_EQ(ResultOkButtonTop(120, 30), 127);
  EXPECT_EQ(ResultOkButtonTop(-1, 30), 37);
  EXPECT_EQ(ResultOkButtonTop(-1, -1), 70);
}

TEST(WizardRules, GradientBands)
{
  // 100 pixels: bands of 2, from blue to dark blue.
  const auto bands = GradientBands(100, 0xFF0000, 0x240000);
  ASSERT_EQ(bands.size(), 50u);
  EXPECT_EQ(bands.front().top, 0);
  EXPECT_EQ(bands.front().colour, 0xFF0000u);
  EXPECT_EQ(bands.back().top + bands.back().height, 100);
  for (size_t i = 1; i < bands.size(); ++i)
    EXPECT_LE(bands[i].colour, bands[i - 1].colour);
  // Each channel on its own; an odd height ends with a cut band.
  const auto mixed = GradientBands(1025, 0x0000FF, 0x00FF00);
  EXPECT_EQ(mixed.front().height, 4);
  EXPECT_EQ(mixed.back().top + mixed.back().height, 1025);
  EXPECT_EQ(mixed.back().height, 1);
  EXPECT_EQ(mixed[128].colour, 0x007F80u);
  EXPECT_TRUE(GradientBands(0, 0, 0xFFFFFF).empty());
}

namespace
{
int GFilesEnded = 0;
void CountFileEnded() { ++GFilesEnded; }
} // namespace

TEST(WizardRules, CopyWorkerTellsTheHookOfEveryFileItEnds)
{
  GFilesEnded = 0;
  NotifyCopyFileEnded();
  SetCopyFileEndedHook(&CountFileEnded);
  NotifyCopyFileEnded();
  NotifyCopyFileEnded();
  SetCopyFileEndedHook(nullptr);
  NotifyCopyFileEnded();
  EXPECT_EQ(GFilesEnded, 2);
}

// While the cancel question is open only the copy goes on: a Yes must find
// nothing after the copy done.
TEST(WizardRules, OnlyTheCopyRunsWhileCancelIsAsked)
{
  for (int state : {StateCopyInit, StateUpgrade, StateCopyFiles})
    EXPECT_TRUE(StepRunsWhileCancelIsAsked(state)) << state;
  // Only the earlier version's removal makes a cancel wait for its end.
  for (int state : {StateCopyInit, StateCopyFiles, StateCopyWait, StateFinish, StateResult})
    EXPECT_FALSE(CancelWaitsForTheRemoval(state)) << state;
  EXPECT_TRUE(CancelWaitsForTheRemoval(StateUpgrade));
  for (int state : {StateCopyWait, StateDirectX, StateOpenAL, StateFirewall, StateShortcuts, StateRegister,
                    StateGameExplorer, StateRunApps, StateFinish, StateResult, StateExit})
    EXPECT_FALSE(StepRunsWhileCancelIsAsked(state)) << state;
  // After the copy every state lets a queued cancel be answered first.
  for (int state : {StateCopyWait, StateDirectX, StateOpenAL, StateFirewall, StateShortcuts, StateRegister,
                    StateGameExplorer, StateRunApps, StateFinish})
    EXPECT_TRUE(StepWaitsForQueuedInput(state)) << state;
  for (int state : {StateUpgrade, StateCopyInit, StateCopyFiles, StateResult, StateExit})
    EXPECT_FALSE(StepWaitsForQueuedInput(state)) << state;
}

// The progress page's paths: shortened in the middle to the width (here a
// number of characters), the drive and the file name kept as long as they
// fit.
TEST(WizardRules, PathsAreShortenedInTheMiddle)
{
  const CString path = W("C:\\Program Files\\Brackenridge Games\\Lantern Hollow\\data\\levels\\level15.lhl");
  const struct
  {
    int width;
    const char *shown;
  } cases[] = {
    {200, "C:\\Program Files\\Brackenridge Games\\Lantern Hollow\\data\\levels\\level15.lhl"},
    {60, "C:\\Program Files\\...\\Lantern Hollow\\data\\levels\\level15.lhl"},
    {40, "C:\\Program Files\\...\\levels\\level15.lhl"},
    {33, "C:\\Program Files\\...\\level15.lhl"},
    {20, "C:\\...\\level15.lhl"},
    {15, "...\\level15.lhl"},
    {10, "...\\lev..."},
    {2, "..."},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.width);
    const CString shown = ShortenPathInMiddle(path, [&](const CString &text) { return text.GetLength() <= c.width; });
    EXPECT_EQ(c.shown, U8(shown));
  }
  EXPECT_EQ("readme.txt", U8(ShortenPathInMiddle(W("readme.txt"), [](const CString &) { return true; })));
  EXPECT_EQ("read...", U8(ShortenPathInMiddle(W("readme.txt"), [](const CString &t) { return t.GetLength() <= 7; })));
}

// Only the shown result boxes take rows, in their order.
TEST(WizardRules, ShownResultBoxesCloseUp)
{
  EXPECT_EQ(ResultBoxRows({true, false, true}), (std::vector<int>{0, -1, 1}));
  EXPECT_EQ(ResultBoxRows({false, false, true, true}), (std::vector<int>{-1, -1, 0, 1}));
  EXPECT_EQ(ResultBoxRows({}), std::vector<int>{});
}
