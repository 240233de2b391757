/*
 * Runs ReadCommandLine over a table of argument vectors and compares what it leaves in a
 * CSetupObject with the expected debug flag, module path, updater flag and main-program flag.
 * Every row gets a new object, so no switch carries over to the next. The fake system supplies the
 * current folder, so patch.dll is expected as C:\Start\patch.dll while D:\patch.dll stays as
 * given.
 */
#include "Setup/Setup/script/setupCommandLine.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// The setup started in C:\\Start: a relative module path is taken from there.
TEST(SetupCommandLine, ArgumentVectors)
{
  FakeSystemScope system;
  system.fake.AddFolder(W("C:\\Start\\sub"));
  ASSERT_TRUE(system.fake.SetCurrentFolder(W("C:\\Start")));
  // In this table -debug and a module path take effect only in a vector of two entries: setup.exe
  // module.dll -debug yields neither. -updater and -doNotRunM are found at other positions too.
  struct Case
  {
    std::vector<const char *> args;
    bool debug;
    const char *modulePath;
    bool updater;
    bool runMain;
  } cases[] = {
    {{"setup.exe"}, false, "", false, false},
    {{"setup.exe", "-debug"}, true, "", false, false},
    {{"setup.exe", "-DEBUG"}, true, "", false, false},
    {{"setup.exe", "C:\\Payload\\frostvale.dll"}, false, "C:\\Payload\\frostvale.dll", false, false},
    {{"setup.exe", "-updater"}, false, "", true, true},
    {{"setup.exe", "-UPDATER"}, false, "", true, true},
    {{"setup.exe", "-doNotRunM"}, false, "", false, false},
    {{"setup.exe", "-donotrunm"}, false, "", false, false},
    {{"setup.exe", "-updater", "-doNotRunM"}, false, "", true, false},
    {{"setup.exe", "-debug", "-updater"}, false, "", true, true},
    {{"setup.exe", "module.dll", "-debug"}, false, "", false, false},
    {{"-updater"}, false, "", true, true},
    {{"-Updater", "module.dll"}, false, "C:\\Start\\module.dll", true, true},
    {{"setup.exe", "patch.dll"}, false, "C:\\Start\\patch.dll", false, false},
    {{"setup.exe", "sub\\..\\patch.dll"}, false, "C:\\Start\\patch.dll", false, false},
    {{"setup.exe", "D:\\patch.dll"}, false, "D:\\patch.dll", false, false},
    {{"setup.exe", "-updater", "-updater"}, false, "", true, true},
    {{"setup.exe", ""}, false, "", false, false},
    {{"setup.exe", "-debugx"}, false, "C:\\Start\\-debugx", false, false},
    {{}, false, "", false, false},
  };
  for (const Case &c : cases)
  {
    std::vector<CString> texts;
    for (const char *a : c.args) texts.push_back(W(a));
    // argv holds pointers into texts, so it is filled only once texts has stopped growing.
    std::vector<const CStringChar *> argv;
    for (const CString &t : texts) argv.push_back(t);
    CSetupObject setup;
    // A leftover path shows that a row without a module clears the field.
    setup._modulePath = W("stale");
    ReadCommandLine(setup, (int)argv.size(), argv.data());
    std::string trace;
    for (const char *a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(setup._debug, c.debug);
    EXPECT_EQ(U8(setup._modulePath), c.modulePath);
    EXPECT_EQ(setup._updater, c.updater);
    EXPECT_EQ(setup._runMain, c.runMain);
  }
}
} // namespace
