/*
 * Checks what a fresh setup object and its items hold, how a token line answers for positions
 * outside it, and what the setup object's destructor must do. The defaults are compared through
 * tables that name each field, so a failure tells which one differs. The last tests give the
 * object a running worker and items made with new, then let it go out of scope: the proof is that
 * the test returns and that the sanitizers stay quiet.
 */
#include "Setup/Setup/setupObject.hpp"

#include <gtest/gtest.h>

namespace
{
CString Text(const CStringChar *s) { return CString(s); }

TEST(SetupObject, Defaults)
{
  CSetupObject setup;
  // Values are widened to long long, so enum states, flags and byte counts fit one table.
  struct IntCase
  {
    const char *field;
    long long value;
    long long expected;
  } ints[] = {
    {"_state", setup._state, StateCheck},
    {"_result", setup._result, ResultOk},
    {"_totalBytes", setup._totalBytes, 0},
    {"_directXMode", setup._directXMode, 0},
    {"_forceInstall", setup._forceInstall, 0},
    {"_licencePageIndex", setup._licencePageIndex, -1},
    {"_copyRunning", setup._copyRunning, 0},
    {"_copyStop", setup._copyStop, 0},
    {"_copiedBytes", setup._copiedBytes, 0},
    {"_copyCrc", setup._copyCrc, 0},
    {"_copyPart", setup._copyPart, 0},
    {"_installForAllUsers", setup._installForAllUsers, 0},
    {"_directXVersion", setup._directXVersion, 0},
    {"_directXRevision", setup._directXRevision, 0},
    {"_directXNeeded", setup._directXNeeded, 0},
  };
  for (const IntCase &c : ints) EXPECT_EQ(c.value, c.expected) << c.field;

  struct BoolCase
  {
    const char *field;
    bool value;
    bool expected;
  } bools[] = {
    {"_targetCheckRequired", setup._targetCheckRequired, false},
    {"_payloadBankExtracted", setup._payloadBankExtracted, false},
    {"_runOpenAL", setup._runOpenAL, true},
    {"_showLicence", setup._showLicence, false},
    {"_showInfo", setup._showInfo, false},
    {"_allUsersChoice", setup._allUsersChoice, true},
    {"_showWelcome", setup._showWelcome, true},
    {"_showResultOk", setup._showResultOk, true},
    {"_debug", setup._debug, false},
    {"_updater", setup._updater, false},
    {"_runMain", setup._runMain, false},
    {"_showSetupMode", setup._showSetupMode, false},
    {"_hardDest", setup._hardDest, false},
    {"_licenceRefused", setup._licenceRefused, false},
    {"_runAppBusy", setup._runAppBusy, false},
    {"_copyHasCrc", setup._copyHasCrc, false},
    {"_fileListLoaded", setup._fileListLoaded, false},
    {"_copyRetryAllowed", setup._copyRetryAllowed, false},
  };
  for (const BoolCase &c : bools) EXPECT_EQ(c.value, c.expected) << c.field;

  struct TextCase
  {
    const char *field;
    // Refers to the member itself, so the setup object must outlive the table; the expected text
    // is held by value because Text returns a temporary.
    const CString &value;
    CString expected;
  } texts[] = {
    {"_sourceDir", setup._sourceDir, Text(CSTR(""))},
    {"_installDir", setup._installDir, Text(CSTR("C:\\Program Files\\Velmora Interactive"))},
    {"_scriptPath", setup._scriptPath, Text(CSTR(""))},
    {"_folderName", setup._folderName, Text(CSTR("Velmora Interactive"))},
    {"_startMenuGroup", setup._startMenuGroup, Text(CSTR("Velmora Interactive"))},
    {"_installedListName", setup._installedListName, Text(CSTR("checkFileList.lst"))},
    {"_mainProgram", setup._mainProgram, Text(CSTR(""))},
    {"_defaultProductKey", setup._defaultProductKey, Text(CSTR("Software\\Velmora Interactive"))},
    {"_targetCheckPath", setup._targetCheckPath, Text(CSTR(""))},
    {"_discRoot", setup._discRoot, Text(CSTR(""))},
    {"_gameExplorer", setup._gameExplorer, Text(CSTR(""))},
    {"_modulePath", setup._modulePath, Text(CSTR(""))},
    {"_upgradeMarker", setup._upgradeMarker, Text(CSTR(""))},
    {"_copyTarget", setup._copyTarget, Text(CSTR(""))},
    {"_copySource", setup._copySource, Text(CSTR(""))},
    {"_copyEntry", setup._copyEntry, Text(CSTR(""))},
    {"_copyError", setup._copyError, Text(CSTR(""))},
  };
  for (const TextCase &c : texts) EXPECT_TRUE(c.value == c.expected) << c.field;

  EXPECT_EQ(setup._app, nullptr);
  EXPECT_EQ(setup._appTitle, nullptr);
  EXPECT_EQ(setup._currentDisc, nullptr);
  for (int i = 0; i < CSetupObject::MaxFinishActions; i++) EXPECT_EQ(setup._finishActionChecked[i], 0);
  EXPECT_FALSE(setup._copyThread.IsStarted());
  EXPECT_FALSE(setup._runAppThread.IsStarted());
  EXPECT_FALSE(setup._partIndex._examined);
  EXPECT_EQ(setup._partIndex._parts.Size(), 0);
  // Sizes are not negative, so the sum is 0 only when every list in it is empty. A failure shows
  // the number of entries in all, not which list holds them.
  EXPECT_EQ(setup._copyQueue.GetSize() + setup._startMenuShortcuts.GetSize() + setup._desktopShortcuts.GetSize() +
              setup._sendToShortcuts.GetSize() + setup._pictures.GetSize() + setup._runApps.GetSize() +
              setup._finishActions.GetSize() + setup._uninstallLogs.GetSize() + setup._discs.GetSize() +
              setup._crcFiles.GetSize() + setup._scriptTokens.Size() + setup._registryItems.Size() +
              setup._fileList.Size(),
            0);
}

TEST(SetupObject, ItemDefaults)
{
  CSetupFileItem item;
  EXPECT_EQ(item._iconIndex, -1);
  EXPECT_EQ(item._part, -1);
  EXPECT_EQ(item._size, 0u);
  EXPECT_EQ(item._disc, nullptr);
  EXPECT_FALSE(item._isDirectory);
  EXPECT_EQ(item._logs.GetSize(), 0) << "an item made without a log list records into no log";

  CStringArray logs;
  logs.Add(Text(CSTR("a.log")));
  logs.Add(Text(CSTR("b.log")));
  CSetupFileItem logged(&logs);
  // Emptying the source list first gives the next checks their meaning: an item that only pointed
  // at it would now show 0 logs instead of 2.
  logs.RemoveAll();
  ASSERT_EQ(logged._logs.GetSize(), 2) << "the item keeps its own copy";
  EXPECT_TRUE(logged._logs[1] == CSTR("b.log"));

  CPictureItem picture;
  EXPECT_EQ(picture._bitmap, nullptr);
  EXPECT_EQ(picture._weight, 0.0);
  EXPECT_EQ(picture._threshold, 0);

  CRegistryItem reg;
  EXPECT_EQ(reg._root, SetupRootNone);
  EXPECT_EQ(reg._isString, 0);
  EXPECT_TRUE(reg._key.IsEmpty() && reg._valueName.IsEmpty() && reg._data.IsEmpty());
}

// A log item records into the logs already being written and then into itself: first.log as the
// current list and Game\UnInstall.log as its own name give two entries in that order.
TEST(SetupObject, LogItemAppendsItsOwnName)
{
  CStringArray current;
  current.Add(Text(CSTR("first.log")));
  CSetupLogFileItem log(current, Text(CSTR("Game\\UnInstall.log")), Text(CSTR("Game\\UnInstall.exe")),
                        Text(CSTR("Frostvale")), Text(CSTR("Frostvale: the Game")), true);
  ASSERT_EQ(log._recordingLogs.GetSize(), 2);
  EXPECT_TRUE(log._recordingLogs[0] == CSTR("first.log"));
  EXPECT_TRUE(log._recordingLogs[1] == CSTR("Game\\UnInstall.log"));
  EXPECT_TRUE(log._installDirRelative);
  EXPECT_EQ(log._lines.GetSize(), 0);
}

// Field and JoinFrom differ on a negative position: Field(-1) is empty, while JoinFrom(-1) begins
// at the first token and gives A:x:y. Past the end both are empty, so with three tokens 3 and 5
// act alike. JoinFrom puts a colon between tokens and keeps an empty one: from position 1 of F,
// empty, t it gives :t.
TEST(TokenLine, FieldAndJoinFrom)
{
  TokenLine line;
  line.Add(Text(CSTR("A")));
  line.Add(Text(CSTR("x")));
  line.Add(Text(CSTR("y")));
  TokenLine withEmpty;
  withEmpty.Add(Text(CSTR("F")));
  withEmpty.Add(Text(CSTR("")));
  withEmpty.Add(Text(CSTR("t")));
  TokenLine none;

  struct Case
  {
    const TokenLine &line;
    int i;
    const CStringChar *field;
    const CStringChar *rest;
  } cases[] = {
    {line, 0, CSTR("A"), CSTR("A:x:y")},
    {line, 1, CSTR("x"), CSTR("x:y")},
    {line, 2, CSTR("y"), CSTR("y")},
    {line, 3, CSTR(""), CSTR("")},
    {line, 5, CSTR(""), CSTR("")},
    {line, -1, CSTR(""), CSTR("A:x:y")},
    {withEmpty, 1, CSTR(""), CSTR(":t")},
    {none, 0, CSTR(""), CSTR("")},
  };
  for (const Case &c : cases)
  {
    EXPECT_TRUE(c.line.Field(c.i) == c.field) << c.i;
    EXPECT_TRUE(c.line.JoinFrom(c.i) == c.rest) << c.i;
  }
}

// Ends only once the setup object is asked to stop the copy. It polls the object through a raw
// pointer, so the object must stay alive until the thread has been joined.
unsigned CountAndWait(void *param)
{
  CSetupObject *setup = static_cast<CSetupObject *>(param);
  for (;;)
  {
    if (setup->IsCopyStopAsked()) return 0;
  }
}

// The destructor at the inner closing brace has to ask for the stop before it joins; joining first
// would wait for ever, as CountAndWait has no other way out.
TEST(SetupObject, DestructionStopsAndJoinsTheCopyWorker)
{
  bool started = false;
  {
    CSetupObject setup;
    started = setup._copyThread.Start(CountAndWait, &setup);
    // The first worker cannot have ended by itself, so this start meets a thread still in use.
    EXPECT_FALSE(setup._copyThread.Start(CountAndWait, &setup)) << "one worker at a time";
  }
  EXPECT_TRUE(started);
}

TEST(SetupObject, DestructionDeletesOwnedItems)
{
  // Run under the sanitizers: a leak or a double free fails the run.
  CSetupObject setup;
  // The lists take over the objects made with new here and below; the setup object's destructor
  // has to delete them.
  setup._copyQueue.Add(new CSetupFileItem);
  setup._desktopShortcuts.Add(new CSetupFileItem);
  setup._pictures.Add(new CPictureItem);
  setup._finishActions.Add(new CString(CSTR("E:+:A:createdesktop")));
  CStringArray none;
  setup._uninstallLogs.Add(new CSetupLogFileItem(none, Text(CSTR("u.log")), Text(CSTR("u.exe")), Text(CSTR("n")),
                                                 Text(CSTR("d")), true));
  setup._discs.Add(new CCdRom(Text(CSTR("DISC1")), Text(CSTR("marker.txt")), Text(CSTR("data"))));
  // A second pointer to a disc that _discs owns; deleting through both would be a double free.
  setup._currentDisc = setup._discs[0];
  setup._crcFiles.Add(new CCrcFile(Text(CSTR("a.bin")), 0x1234u));
  CRegistryItem item;
  setup._registryItems.Add(item);
  TokenLine line;
  line.Add(Text(CSTR("F")));
  setup._scriptTokens.Add(line);
}
} // namespace
