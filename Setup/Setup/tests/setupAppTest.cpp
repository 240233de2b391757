#include "Setup/Setup/setupApp.hpp"
#include "Setup/Setup/script/setupTexts.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "Setup/Setup/tests/stepStub.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
std::vector<CString> Args(std::initializer_list<const char *> list)
{
  std::vector<CString> out;
  for (const char *a : list) out.push_back(W(a));
  return out;
}

TEST(SetupApp, RunAndMainProgram)
{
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
    TheStepStub() = StepStub();
    TheStepStub().stepsToEnd = 3;
    TheStepStub().onStep = [&](CSetupObject &setup, int step) {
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
    EXPECT_EQ(app._setup._app, &app);
    app.Run(c.args);
    EXPECT_EQ(TheStepStub().steps, 3) << "the steps run until the end state";
    EXPECT_EQ(TheStepStub().mainProgramStarts, c.starts);
    EXPECT_EQ(U8(app.GetTitle()), "Frostvale Setup");
    EXPECT_EQ(U8(app._setup.GetTitle()), "Frostvale Setup");
    GAppName = W("Application");
  }
  ClearStringtables();
  TheStepStub() = StepStub();
}

// A box shown before the script names the application (a script whose
// signature fails, the rights check) carries the title with the name "%0"
// stands for until then.
TEST(SetupApp, BoxBeforeTheScriptNamesTheApplication)
{
  FakeSystemScope system;
  AddPayloadResource(system.fake, "SETUP.CSV",
                     "LANGUAGE,English\nSETUP_STR_APP_NAME,%0 Setup\nSETUP_STR_ERR_FILE_READ,The file %1 cannot be read.\n");
  TheStepStub() = StepStub();
  TheStepStub().stepsToEnd = 2;
  TheStepStub().onStep = [&](CSetupObject &setup, int step) {
    if (step == 1) setup.ReportFileReadError(CSTR("C:\\Setup\\setup.dat"), true);
    if (step == 2)
    {
      GAppName = W("Frostvale");
      setup.OnAppNameChanged();
      setup.ShowMessageText(CSTR("Done"), SysConst::MbOk, nullptr);
    }
  };
  CMarSetupApp app;
  app.Run(Args({"setup.exe"}));
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  EXPECT_EQ(boxes.size(), 2u);
  if (boxes.size() == 2)
  {
    EXPECT_EQ(U8(boxes[0].text), "The file C:\\Setup\\setup.dat cannot be read.");
    EXPECT_EQ(U8(boxes[0].caption), "Application Setup");
    EXPECT_EQ(U8(boxes[1].caption), "Frostvale Setup");
  }
  GAppName = W("Application");
  ClearStringtables();
  TheStepStub() = StepStub();
}

TEST(SetupApp, MissingTitleKey)
{
  FakeSystemScope system;
  TheStepStub() = StepStub();
  CaptureSink sink;
  CMarSetupApp app;
  app.Run(Args({"setup.exe", "-debug"}));
  EXPECT_TRUE(app._setup._debug);
  EXPECT_EQ(U8(app.GetTitle()), "!!! MISSING STRING");
  EXPECT_EQ(TheStepStub().steps, 1);
  ClearStringtables();
}
} // namespace
