/*
 * Checks that formatting and parsing a GameExplorerGuid undo each other, and which texts the
 * parser takes. Either letter case is read, while a missing brace, group or last byte, a wrong
 * separator or a null pointer gives false. A text of all F digits shows that no byte behind the
 * structure is written.
 */
#include "Setup/Common/gameExplorerGuid.hpp"

#include <gtest/gtest.h>

#include <cstring>

TEST(GameExplorerGuid, FormatsUpperCaseZeroPaddedAndReadsItBack)
{
  // The first two bytes of _data4 make the fourth group of the text and the other six the fifth.
  GameExplorerGuid guid = {0x00ABCDEF, 0x0012, 0xBEEF, {0x0A, 0x00, 0xFF, 0x01, 0x10, 0x9C, 0x00, 0x05}};
  std::string text = FormatGameExplorerGuid(guid);
  EXPECT_EQ(text, "{00ABCDEF-0012-BEEF-0A00-FF01109C0005}");
  GameExplorerGuid back;
  // The fill occurs nowhere in guid, so a field that the parser left unwritten makes the memcmp
  // fail.
  memset(&back, 0x77, sizeof back);
  ASSERT_TRUE(ParseGameExplorerGuid(text.c_str(), back));
  EXPECT_EQ(memcmp(&guid, &back, sizeof guid), 0);
}

TEST(GameExplorerGuid, ReadsLowerCaseAndRefusesBrokenTexts)
{
  GameExplorerGuid guid;
  ASSERT_TRUE(ParseGameExplorerGuid("{00abcdef-0012-beef-0a00-ff01109c0005}", guid));
  EXPECT_EQ(guid._data1, 0x00ABCDEFu);
  EXPECT_EQ(guid._data4[7], 0x05);

  const char *broken[] = {"", "{", "00ABCDEF-0012-BEEF-0A00-FF01109C0005", "{00ABCDEF-0012-BEEF-0A00-FF01109C00}",
                          "{00ABCDEF-0012-BEEF-0A00}", "{XYZ}", "{00ABCDEF_0012_BEEF_0A00_FF01109C0005}"};
  for (const char *text : broken)
    EXPECT_FALSE(ParseGameExplorerGuid(text, guid)) << text;
  EXPECT_FALSE(ParseGameExplorerGuid(nullptr, guid));
}

TEST(GameExplorerGuid, AFieldWiderThanItsPartStaysInItsPart)
{
  // Each field is read into an unsigned temporary and narrowed: the bytes
  // after a part are never written by a wide value.
  struct
  {
    GameExplorerGuid guid;
    unsigned char guard[4];
  } probe;
  memset(&probe, 0x5A, sizeof probe);
  ASSERT_TRUE(ParseGameExplorerGuid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", probe.guid));
  for (unsigned char b : probe.guard)
    EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(probe.guid._data2, 0xFFFF);
}
