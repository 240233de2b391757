/*
 * Tests the PE resource code on images built in memory: BuildResourceModule makes a module, Read
 * lists its resources, and AddToImage adds more or replaces those of the same type and name. The
 * tests compare resources as sets of strings, without regard to order. Images damaged at known
 * offsets must be refused with a reason.
 */
#include "tools/payloadBuilder/peResources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

using namespace PeResources;

namespace
{
Resource Make(Key type, Key name, const std::string &data, uint16_t language = LanguageNeutral)
{
  Resource r;
  r.type = type;
  r.name = name;
  r.language = language;
  r.data = data;
  return r;
}

std::string Describe(const Key &k)
{
  return k.isNumber ? "#" + std::to_string(k.number) : std::string(k.text.begin(), k.text.end());
}

// The data manifest under type 24, name 1 and language 1033 becomes "#24/#1/1033=manifest". The
// set merges exact duplicates, so a count needs the vector itself.
std::set<std::string> Listing(const std::vector<Resource> &resources)
{
  std::set<std::string> all;
  for (const Resource &r : resources)
    all.insert(Describe(r.type) + "/" + Describe(r.name) + "/" + std::to_string(r.language) + "=" + r.data);
  return all;
}

// Little-endian, as PE headers are; the unsigned casts keep a byte of 0x80 or more from being
// sign-extended.
uint16_t Get16(const std::string &s, size_t at)
{
  return (uint16_t)((unsigned char)s[at] | (unsigned char)s[at + 1] << 8);
}
} // namespace

TEST(PeResourcesTest, ModuleRoundTrip)
{
  std::vector<Resource> in = {
    Make(Key::Number(TypeRcData), Key::Text("SETUP.DAT"), "Q:welcome:true\r\n"),
    Make(Key::Number(TypeRcData), Key::Text("DATA\\X.BIN.GZ"), std::string("\x1f\x8b\0\1", 4)),
    Make(Key::Number(TypeRcData), Key::Text("EMPTY"), ""),
    Make(Key::Number(24), Key::Number(1), "<assembly/>", 1033),
    Make(Key::Text("CUSTOM"), Key::Number(7), std::string(5000, 'z')),
  };
  std::string module = BuildResourceModule(in);
  std::vector<Resource> out;
  std::string error;
  ASSERT_TRUE(Read(module, out, error)) << error;
  EXPECT_EQ(Listing(in), Listing(out));
  EXPECT_EQ(0u, module.size() % 0x200);
}

TEST(PeResourcesTest, AddingKeepsOldResourcesAndReplacesSameNames)
{
  std::string image = BuildResourceModule({Make(Key::Number(24), Key::Number(1), "manifest"),
                                           Make(Key::Number(TypeRcData), Key::Text("SETUP.CSV"), "old")});
  image += "symbols after the sections";
  size_t before = image.size();
  std::string error;
  ASSERT_TRUE(AddToImage(image, {Make(Key::Number(TypeRcData), Key::Text("SETUP.CSV"), "new"),
                                 Make(Key::Number(TypeRcData), Key::Text("SETUP_FILE_LIST"), std::string(4, '\0'))},
                         error))
    << error;
  EXPECT_NE(std::string::npos, image.find("symbols after the sections"));
  EXPECT_GT(image.size(), before);
  // The PE signature stands at 0x40, the file header follows at 0x44, and its section count is 2
  // bytes in. The built module has one section, so two are expected.
  EXPECT_EQ(2, Get16(image, 0x44 + 2)); // one more section
  std::vector<Resource> out;
  ASSERT_TRUE(Read(image, out, error)) << error;
  EXPECT_EQ(Listing({Make(Key::Number(24), Key::Number(1), "manifest"),
                     Make(Key::Number(TypeRcData), Key::Text("SETUP.CSV"), "new"),
                     Make(Key::Number(TypeRcData), Key::Text("SETUP_FILE_LIST"), std::string(4, '\0'))}),
            Listing(out));
  // And once more on top.
  ASSERT_TRUE(AddToImage(image, {Make(Key::Number(TypeRcData), Key::Text("MORE"), "x")}, error)) << error;
  ASSERT_TRUE(Read(image, out, error)) << error;
  // The manifest, SETUP.CSV, SETUP_FILE_LIST and MORE: the second addition carries the earlier
  // resources along.
  EXPECT_EQ(4u, out.size());
}

TEST(PeResourcesTest, BadImagesAreRefusedWithAReason)
{
  std::string good = BuildResourceModule({Make(Key::Number(TypeRcData), Key::Text("A"), "data")});
  // The resource tree starts at file offset 0x200; its root entry at 0x210.
  std::string selfLoop = good;
  // The top bit of an entry's second field marks a subdirectory, and the rest is its offset. The
  // little-endian bytes 00 00 00 80 give offset 0, the root itself, so a reader that merely
  // followed offsets would not end.
  selfLoop[0x214] = 0;
  selfLoop[0x215] = 0;
  selfLoop[0x216] = 0;
  selfLoop[0x217] = (char)0x80; // the type entry points back at the root
  std::string hugeCount = good;
  // The count of numbered entries in the root's header becomes 65535; at 8 bytes an entry that is
  // far more than the section holds.
  hugeCount[0x20E] = (char)0xFF;
  hugeCount[0x20F] = (char)0xFF;
  std::string noPe = good;
  noPe[0x40] = 'X';
  const std::pair<const char *, std::string> cases[] = {
    {"empty", ""},
    {"not MZ", "ZM" + good.substr(2)},
    {"cut in the headers", good.substr(0, 0x80)},
    {"no PE signature", noPe},
    {"cut in the resources", good.substr(0, 0x210)},
    {"a tree that loops", selfLoop},
    {"more entries than the section holds", hugeCount},
  };
  for (const auto &c : cases)
  {
    std::vector<Resource> out;
    std::string error;
    EXPECT_FALSE(Read(c.second, out, error)) << c.first;
    EXPECT_FALSE(error.empty()) << c.first;
    std::string image = c.second;
    EXPECT_FALSE(AddToImage(image, {Make(Key::Number(TypeRcData), Key::Text("B"), "x")}, error)) << c.first;
  }
}
