// The pattern for testing program logic natively: the logic calls Sys(), the
// test puts a FakeSystem in place, seeds it and reads back what happened.
#include "Setup/Platform/registryPath.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"

#include <gtest/gtest.h>

using namespace SysConst;

namespace
{
// The UTF-8 form lets the lists be compared with plain literals and printed in a failure message.
std::vector<std::string> Utf8(const std::vector<CString> &list)
{
  std::vector<std::string> out;
  for (const CString &s : list) out.push_back(s.ToUtf8());
  return out;
}
} // namespace

TEST(CreateRegKeyPath, ReportsOnlyTheKeysItMade)
{
  struct Case
  {
    const char *name;
    const CStringChar *existing; // seeded before, or null
    const CStringChar *path;
    uint32_t error;
    // Full paths from the root down, in the order they are made, not single key names.
    std::vector<std::string> created;
  };
  // A malformed path is not checked up front: with a doubled separator "Software" is made first,
  // then the empty second part ends the walk with ErrorBadPathName, so that one key is still
  // reported.
  const Case cases[] = {
    {"all new", nullptr, CSTR("Software\\Quillfeather\\Tarn"), ErrorSuccess,
     {"Software", "Software\\Quillfeather", "Software\\Quillfeather\\Tarn"}},
    {"top exists", CSTR("Software"), CSTR("Software\\Quillfeather\\Tarn"), ErrorSuccess,
     {"Software\\Quillfeather", "Software\\Quillfeather\\Tarn"}},
    {"exists in another case", CSTR("SOFTWARE\\QUILLFEATHER"), CSTR("Software\\Quillfeather\\Tarn"), ErrorSuccess,
     {"Software\\Quillfeather\\Tarn"}},
    {"whole path exists", CSTR("Software\\Quillfeather\\Tarn"), CSTR("Software\\Quillfeather\\Tarn"), ErrorSuccess,
     {}},
    {"one level", nullptr, CSTR("Tarn"), ErrorSuccess, {"Tarn"}},
    {"empty", nullptr, CSTR(""), ErrorBadPathName, {}},
    {"leading separator", nullptr, CSTR("\\Software"), ErrorBadPathName, {}},
    {"doubled separator", nullptr, CSTR("Software\\\\Tarn"), ErrorBadPathName, {"Software"}},
    {"trailing separator", nullptr, CSTR("Software\\Tarn\\"), ErrorBadPathName, {"Software", "Software\\Tarn"}},
  };
  for (const Case &c : cases)
  {
    // Built anew for each row, so keys made by one row cannot count as existing in the next.
    FakeSystemScope scope;
    if (c.existing)
    {
      ASSERT_EQ(scope.fake.CreateRegKey(RegRoot::CurrentUser, c.existing), ErrorSuccess);
    }
    std::vector<CString> created;
    EXPECT_EQ(CreateRegKeyPath(RegRoot::CurrentUser, c.path, created), c.error) << c.name;
    EXPECT_EQ(Utf8(created), c.created) << c.name;
    // A reported key must really be there, not just be listed.
    for (const CString &key : created) EXPECT_EQ(scope.fake.OpenRegKey(RegRoot::CurrentUser, key), ErrorSuccess);
  }
}

TEST(CreateRegKeyPath, StopsAtADeniedKeyAndKeepsWhatItMade)
{
  FakeSystemScope scope;
  // One call makes both levels, so the walk below finds them and "Tarn" is the first key it has to
  // make.
  scope.fake.CreateRegKey(RegRoot::LocalMachine, CSTR("Software\\Locked"));
  scope.fake.DenyRegistryWrite(RegRoot::LocalMachine, CSTR("Software\\Locked"));
  std::vector<CString> created;
  EXPECT_EQ(CreateRegKeyPath(RegRoot::LocalMachine, CSTR("Software\\Locked\\Tarn\\Deep"), created), ErrorAccessDenied);
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(scope.fake.OpenRegKey(RegRoot::LocalMachine, CSTR("Software\\Locked\\Tarn")), ErrorFileNotFound);
  // Other roots are not affected.
  EXPECT_EQ(CreateRegKeyPath(RegRoot::CurrentUser, CSTR("Software\\Locked\\Tarn"), created), ErrorSuccess);
  // The seed went to LocalMachine only, so here "Software", "Locked" and "Tarn" are all new.
  EXPECT_EQ(created.size(), 3u);
}
