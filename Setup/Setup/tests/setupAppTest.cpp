/*
 * Runs the application object on a fake system with stubbed install steps and checks the step
 * loop, the titles, the message-box captions and whether the main program is started. Each test
 * hooks a StepStub into the app's setup object and calls Run; where a callback is set, it plays
 * the install script by changing the name, result or main program between steps. The string tables
 * outlast the application object, so each test clears them at its end.
 */
#include "Setup/Setup/setupApp.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
// Steps in place of the install steps: each counts, runs onStep, and the
// one numbered stepsToEnd leads to the end state; the main program's
// starts are counted.
struct StepStub
{
  int stepsToEnd = 1;
  int steps = 0;
  int mainProgramStarts = 0;
  std::function<void(CSetupObject &, int)> onStep;

  // Both hooks keep a pointer to this stub, so it has to outlive the run; the tests declare it
  // before the application. With stepsToEnd 3, steps 1 and 2 return StateCheck and step 3 returns
  // StateExit.
  void PutInPlace(CSetupObject &setup)
  {
    setup._steps.stepHook = [this](CSetupObject &s, int) {
      steps++;
      if (onStep) onStep(s, steps);
      return steps >= stepsToEnd ? int(StateExit) : int(StateCheck);
    };
    setup._steps.mainProgramHook = [this](CSetupObject &) { mainProgramStarts++; };
  }
};

std::vector<CString> Args(std::initializer_list<const char *> list)
{
  std::vector<CString> out;
  for (const char *a : list) out.push_back(W(a));
  return out;
}

TEST(SetupApp, RunAndMainProgram)
{
  // The main program starts only when four things hold together: -updater given, -doNotRunM
  // absent, an ok result and a program named. Each case after the first breaks one of them.
  struct Case
  {
    std::vector<CString> args;
    int result;
    const char *mainProgram;
    int starts;
  } cases[] = {
    {Args({"setup.exe", "-updater"}), ResultOk, "game.exe", 1},
    {Args({"setup.exe", "-updater", "-doNotRunM"}), ResultOk, "game.exe", 0},
    {Args({"setup.exe"}), ResultOk, "game.exe", 0},
    {Args({"setup.exe", "-updater"}), ResultError, "game.exe", 0},
    {Args({"setup.exe", "-updater"}), ResultCancelled, "game.exe", 0},
    {Args({"setup.exe", "-updater"}), ResultOk, "", 0},
  };
  FakeSystemScope system;
  AddPayloadResource(system.fake, "SETUP.CSV", "LANGUAGE,English\nSETUP_STR_APP_NAME,%0 Setup\n");
  for (const Case &c : cases)
  {
    // Puts GAppName back for each case, so none starts with the name the one before it set.
    SetupGlobalsScope globals;
    StepStub stub;
    stub.stepsToEnd = 3;
    stub.onStep = [&](CSetupObject &setup, int step) {
      if (step == 1)
      {
        // The script's A line names the application.
        GAppName = W("Frostvale");
        setup.OnAppNameChanged();
      }
      setup._result = c.result;
      setup._mainProgram = W(c.mainProgram);
    };
    CMarSetupApp app;
    stub.PutInPlace(app._setup);
    EXPECT_EQ(app._setup._app, &app);
    app.Run(c.args);
    EXPECT_EQ(stub.steps, 3) << "the steps run until the end state";
    EXPECT_EQ(stub.mainProgramStarts, c.starts);
    EXPECT_EQ(U8(app.GetTitle()), "Frostvale Setup");
    EXPECT_EQ(U8(app._setup.GetTitle()), "Frostvale Setup");
  }
  ClearStringtables();
}

// A box shown before the script names the application (a script whose
// signature fails, the rights check) carries the title with the name "%0"
// stands for until then.
TEST(SetupApp, BoxBeforeTheScriptNamesTheApplication)
{
  SetupGlobalsScope globals;
  FakeSystemScope system;
  AddPayloadResource(system.fake, "SETUP.CSV",
                     "LANGUAGE,English\nSETUP_STR_APP_NAME,%0 Setup\nSETUP_STR_ERR_FILE_READ,The file %1 cannot be read.\n");
  StepStub stub;
  stub.stepsToEnd = 2;
  stub.onStep = [&](CSetupObject &setup, int step) {
    if (step == 1) setup.ReportFileReadError(CSTR("C:\\Setup\\setup.dat"), true);
    if (step == 2)
    {
      GAppName = W("Frostvale");
      setup.OnAppNameChanged();
      setup.ShowMessageText(CSTR("Done"), SysConst::MbOk, nullptr);
    }
  };
  CMarSetupApp app;
  stub.PutInPlace(app._setup);
  app.Run(Args({"setup.exe"}));
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  EXPECT_EQ(boxes.size(), 2u);
  // EXPECT_EQ does not stop the test, so this keeps a missing box from being indexed.
  if (boxes.size() == 2)
  {
    EXPECT_EQ(U8(boxes[0].text), "The file C:\\Setup\\setup.dat cannot be read.");
    EXPECT_EQ(U8(boxes[0].caption), "Application Setup");
    EXPECT_EQ(U8(boxes[1].caption), "Frostvale Setup");
  }
  ClearStringtables();
}

// No SETUP.CSV is put in the fake system, so the title falls back to the missing-string text, and
// the run still takes its single step.
TEST(SetupApp, MissingTitleKey)
{
  FakeSystemScope system;
  StepStub stub;
  CaptureSink sink;
  CMarSetupApp app;
  stub.PutInPlace(app._setup);
  app.Run(Args({"setup.exe", "-debug"}));
  EXPECT_TRUE(app._setup._debug);
  EXPECT_EQ(U8(app.GetTitle()), "!!! MISSING STRING");
  EXPECT_EQ(stub.steps, 1);
  ClearStringtables();
}
} // namespace
