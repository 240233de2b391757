/*
 * Loads the setup's language and string table through InitLanguageAndTexts from different mixes of
 * sources and looks up WHO to see which one was taken. A table in the payload's resources is
 * expected to win over setup.csv, and a lookup with neither gives the missing-string text. Each
 * run must also show the wait cursor once and take it away again.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/script/setupLanguage.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
TEST(SetupTexts, WhichTableWins)
{
  const std::string payload = "LANGUAGE,English\nWHO,payload\n";
  const std::string looseCsv = "LANGUAGE,English\nWHO,loose csv\n";
  struct Case
  {
    bool resource;
    bool csv;
    bool bin;
    const char *expected;
  } cases[] = {
    {true, true, false, "payload"},
    {true, false, false, "payload"},
    {true, true, true, "payload"},
    {false, true, false, "loose csv"},
    {false, false, false, "!!! MISSING STRING"},
    {false, false, true, "!!! MISSING STRING"},
    // A setup.bin beside the CSV that is no table does not hide the CSV.
    {false, true, true, "loose csv"},
  };
  for (const Case &c : cases)
  {
    FakeSystemScope system;
    system.fake.SetUserLanguage(0x0409);
    SCOPED_TRACE(testing::Message() << c.resource << c.csv << c.bin);
    // Loaded tables outlive a row; without this an earlier WHO could answer in the rows that
    // expect a missing string.
    ClearTestTables();
    // The loose files are looked for in the current folder.
    ScratchFolder folder("setupcore", ScratchFolder::Options().MakeCurrent());
    if (c.resource) AddPayloadResource(system.fake, "SETUP.CSV", payload);
    if (c.csv) folder.Write("setup.csv", looseCsv);
    if (c.bin) folder.Write("setup.bin", "not a table");
    CSetupObject setup;
    CaptureSink sink;
    InitLanguageAndTexts(setup);
    EXPECT_EQ(std::string(GLanguage.Data()), "English");
    EXPECT_EQ(U8(GetSetupText(CSTR("WHO"))), c.expected);
    EXPECT_EQ(1, system.fake.WaitCursorShows());
    EXPECT_FALSE(system.fake.WaitCursorShown()) << "the wait cursor ends with the loading";
  }
  ClearTestTables();
}
} // namespace
