// The fake's registry on its own: keys, values, times, refusals.
#include "Setup/Platform/testing/fakeRegistry.hpp"

#include <gtest/gtest.h>

using namespace SysConst;

namespace
{
// Three levels deep, so creating it in an empty registry also has to create the two keys above it.
const CString Product(CSTR("Software\\Ashgrove\\Lantern"));

struct FakeRegistryPart : testing::Test
{
  FakeCounters counters;
  FakeRegistry registry{counters};
};
} // namespace

TEST_F(FakeRegistryPart, ValuesLiveInTheirKeysAndEachChangeTicksTheClock)
{
  bool createdNew = false;
  // The flag tells a key made by this call from one that was already there. It may be left out, as
  // the other test does.
  ASSERT_EQ(registry.CreateRegKey(RegRoot::LocalMachine, Product, &createdNew), ErrorSuccess);
  EXPECT_TRUE(createdNew);
  RegKeyInfo before;
  ASSERT_EQ(registry.QueryRegKeyInfo(RegRoot::LocalMachine, Product, before), ErrorSuccess);

  // The length is given because the second byte is zero; without it the data would be one byte
  // long.
  ASSERT_EQ(registry.SetRegValue(RegRoot::LocalMachine, Product, CSTR("Build"), RegBinary, std::string("\x07\x00", 2)),
            ErrorSuccess);
  uint32_t type = 0;
  std::string data;
  // Key and value names are found in any letter case.
  ASSERT_EQ(registry.QueryRegValue(RegRoot::LocalMachine, CSTR("SOFTWARE\\ashgrove\\LANTERN"), CSTR("build"), type, data),
            ErrorSuccess);
  EXPECT_EQ(type, RegBinary);
  EXPECT_EQ(data, std::string("\x07\x00", 2));
  RegKeyInfo after;
  ASSERT_EQ(registry.QueryRegKeyInfo(RegRoot::LocalMachine, Product, after), ErrorSuccess);
  EXPECT_EQ(after.values, 1u);
  // Setting a value stamps the key that holds it. Strictly greater means that two changes in a row
  // never share a time here.
  EXPECT_GT(after.lastWriteTime, before.lastWriteTime);
  EXPECT_GT(counters.Tick(), after.lastWriteTime) << "the clock is the one the part was given";

  // The same key under another root is another key.
  EXPECT_EQ(registry.OpenRegKey(RegRoot::CurrentUser, Product), ErrorFileNotFound);
  // The listing keeps the spelling used at creation, despite the lookup in other case above. A
  // value line holds the name, the type as a number (3 for binary) and the bytes in hex, so 07 and
  // 00 read as 0700.
  EXPECT_EQ(registry.RegistryText(), "HKLM\\Software\n"
                                     "HKLM\\Software\\Ashgrove\n"
                                     "HKLM\\Software\\Ashgrove\\Lantern\n"
                                     "  Build=3:0700\n");
}

TEST_F(FakeRegistryPart, RefusalsCarryTheSystemsErrors)
{
  // This makes the product key as a parent with exactly one subkey. The table relies on that: the
  // product key cannot be deleted, and index 1 is already past its last subkey.
  ASSERT_EQ(registry.CreateRegKey(RegRoot::CurrentUser, Product + CSTR("\\Saves")), ErrorSuccess);
  // Denied only once the key is there, since creating is a write too. The denial also covers keys
  // below it, as the case for One shows.
  registry.DenyRegistryWrite(RegRoot::CurrentUser, Product + CSTR("\\Saves"));
  // This makes only the info query fail. Other calls on the product key, such as listing its
  // subkeys, must go on working.
  registry.FailKeyInfo(RegRoot::CurrentUser, Product);
  RegKeyInfo info;
  std::string data;
  uint32_t type = 0;
  CString name;
  // The calls run while the table is filled, in the order written. They return their error codes
  // directly, so there is no last error to reset between them.
  const struct
  {
    const char *what;
    uint32_t result;
    uint32_t expected;
  } cases[] = {
    {"an empty part", registry.CreateRegKey(RegRoot::CurrentUser, CSTR("Software\\\\Lantern")), ErrorBadPathName},
    {"a root", registry.DeleteRegKey(RegRoot::CurrentUser, CSTR("")), ErrorAccessDenied},
    {"a key with subkeys", registry.DeleteRegKey(RegRoot::CurrentUser, Product), ErrorAccessDenied},
    {"a write below a denied key", registry.CreateRegKey(RegRoot::CurrentUser, Product + CSTR("\\Saves\\One")),
     ErrorAccessDenied},
    {"a value in a denied key",
     registry.SetRegValue(RegRoot::CurrentUser, Product + CSTR("\\Saves"), CSTR("x"), RegSz, std::string()),
     ErrorAccessDenied},
    {"opening a denied key to write", registry.OpenRegKey(RegRoot::CurrentUser, Product + CSTR("\\Saves"), KeyWrite),
     ErrorAccessDenied},
    {"the key info that fails", registry.QueryRegKeyInfo(RegRoot::CurrentUser, Product, info), ErrorAccessDenied},
    {"a missing value", registry.QueryRegValue(RegRoot::CurrentUser, Product, CSTR("none"), type, data),
     ErrorFileNotFound},
    {"a missing key's value", registry.DeleteRegValue(RegRoot::CurrentUser, CSTR("Software\\Other"), CSTR("x")),
     ErrorFileNotFound},
    {"past the last subkey", registry.EnumRegSubKey(RegRoot::CurrentUser, Product, 1, name), ErrorNoMoreItems},
  };
  for (const auto &c : cases)
  {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  EXPECT_EQ(registry.OpenRegKey(RegRoot::CurrentUser, Product + CSTR("\\Saves")), ErrorSuccess) << "reading stays";
  // The denial does not spread upwards: the parent of the denied key stays writable.
  EXPECT_TRUE(registry.HasRegistryKeyAccess(RegRoot::CurrentUser, Product, KeyWrite));
  EXPECT_FALSE(registry.HasRegistryKeyAccess(RegRoot::CurrentUser, Product + CSTR("\\Saves"), KeyWrite));
  // This call answers with a bool, so the reason for a refusal is left in the last error.
  EXPECT_EQ(FakeCommon::LastError(), ErrorAccessDenied);
}
