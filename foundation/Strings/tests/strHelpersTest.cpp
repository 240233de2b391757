/*
 * Checks the text and path helpers, mostly through tables that pair an input with its expected
 * result. Wildcard matching is tested twice, on chosen rows and against a reference matcher on
 * random texts. The directory test works on the real file system, in a randomly named folder that
 * it removes at the end, and builds its paths with backslashes.
 */
#include "foundation/Strings/strHelpers.hpp"

#include "foundation/testing/wildcardReference.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Where a returned pointer lies in its input, as the suffix it starts.
std::string Suffix(const char *path, const char *p)
{
  // Both ends count as inside: a path without an extension gives a pointer to its own terminator,
  // hence the empty suffix.
  EXPECT_GE(p, path);
  EXPECT_LE(p, path + strlen(path));
  return p;
}
} // namespace

TEST(StrHelpersTest, FileNameExtensionAndDrive)
{
  struct Case
  {
    const char *path, *name, *ext;
    bool drive;
  };
  // The name starts after the last backslash, or after the drive colon when there is no backslash;
  // a forward slash does not separate, so "a/b.c" is all name. A colon marks a drive only ahead of
  // the first backslash: "ab:c\d.e" has one, "\x:y" does not.
  const Case cases[] = {
    {"C:file", "file", "", true},
    {"a\\b\\c", "c", "", false},
    {"name", "name", "", false},
    {"C:\\dir\\f.txt", "f.txt", ".txt", true},
    {"dir.d\\name", "name", "", false},
    {"dir\\name.tar.gz", "name.tar.gz", ".gz", false},
    {"C:name.txt", "name.txt", ".txt", true},
    {"dir\\", "", "", false},
    {"", "", "", false},
    {"a/b.c", "a/b.c", ".c", false},
    {"\\x:y", "x:y", "", false},
    {"ab:c\\d.e", "d.e", ".e", true},
    {"name.", "name.", ".", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Suffix(c.path, GetFileName(c.path)), c.name);
    EXPECT_EQ(Suffix(c.path, GetFileExt(c.path)), c.ext);
    EXPECT_EQ(HasDrive(c.path), c.drive);
  }
  char writable[] = "d\\f.x";
  *GetFileExt(writable) = 0;
  EXPECT_STREQ(writable, "d\\f");
}

TEST(StrHelpersTest, MatchWildcardCases)
{
  struct Case
  {
    const char *text, *pattern;
    bool match;
  };
  // A star may stand for nothing, as "abc*" against "abc" shows, but the characters around it must
  // all be there: "setup.xz.*.qzsign" needs two dots after "xz", and "setup.xz.qzsign" has one.
  const Case cases[] = {
    {"Data.PBO", "*.pbo", true},
    {"abc", "a?c", true},
    {"abc", "*", true},
    {"abc", "abc*", true},
    {"abc", "*c", true},
    {"abc", "ab", false},
    {"abc", "abcd", false},
    {"", "*", true},
    {"", "", true},
    {"", "?", false},
    {"", "**", true},
    {"abc", "", false},
    {"ABC", "a*C", true},
    {"abc", "a**c", true},
    {"abxbc", "a*bc", true},
    {"abxbd", "a*bc", false},
    {"a*c", "a*c", true},
    // A pattern '*' facing a '*' in the text is taken as that character.
    {"*b", "*", false},
    {"*", "*", true},
    {"x*", "*", true},
    {"a*b", "a*", false},
    {"setup.xz.qzsign", "setup.xz.*.qzsign", false},
    {"setup.xz.key1.qzsign", "setup.xz.*.qzsign", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << '"' << c.text << "\" vs \"" << c.pattern << '"';

  // Many stars against a long text that fails at the very end: exponential
  // for a plain recursive walk.
  std::string text(200, 'a');
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "*a";
  EXPECT_TRUE(MatchWildcard(text.c_str(), pattern.c_str()));
  EXPECT_FALSE(MatchWildcard(text.c_str(), (pattern + "b").c_str()));
}

TEST(StrHelpersTest, MatchWildcardAgreesWithTheRecursiveRules)
{
  std::mt19937 random(12345);
  // The texts hold '*' and '?' too, which exercises the rule for a star facing a star. Each set
  // has six characters, the range of the % 6 below.
  const char textChars[] = "aAb*?.";
  const char patternChars[] = "aBb*?.";
  for (int i = 0; i < 200000; ++i)
  {
    char text[10], pattern[10];
    int n = random() % 9, m = random() % 9;
    for (int k = 0; k < n; ++k) text[k] = textChars[random() % 6];
    for (int k = 0; k < m; ++k) pattern[k] = patternChars[random() % 6];
    text[n] = pattern[m] = 0;
    ASSERT_EQ(MatchWildcard(text, pattern), ReferenceMatchWildcard(text, pattern))
      << '"' << text << "\" vs \"" << pattern << '"';
  }
}

TEST(StrHelpersTest, NormalizePathCases)
{
  // Slashes of both kinds become one backslash per run, and a run at the end goes away: "/A//B/"
  // gives "\a\b", while "//\/" is nothing but such a run and gives the empty text.
  const std::pair<const char *, const char *> cases[] = {
    {"/A//B/", "\\a\\b"},
    {"", ""},
    {"\\", ""},
    {"//\\/", ""},
    {"a", "a"},
    {"C:/Dir\\\\Sub/", "c:\\dir\\sub"},
    {"\\\\server\\Share", "\\server\\share"},
    {"\xC4X\xE9", "\xC4x\xE9"}, // only A-Z fold
    {"a b/[Z]", "a b\\[z]"},
  };
  for (const auto &c : cases)
  {
    std::vector<char> buffer(c.first, c.first + strlen(c.first) + 1);
    NormalizePath(buffer.data());
    EXPECT_STREQ(buffer.data(), c.second) << c.first;
  }
  NormalizePath(nullptr);
}

TEST(StrHelpersTest, CreatePathMakesEveryParentDirectory)
{
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("strHelpersTest_" + std::to_string(std::random_device()()));
  fs::create_directory(base);
  const std::string root = base.string();

  struct Case
  {
    std::string path;
    std::vector<std::string> exist, absent;
  };
  // What follows the last backslash counts as a file name and is not created, while a path that
  // ends in a backslash gets its last part as a directory too. The third row relies on the folders
  // of the first.
  const Case cases[] = {
    {root + "\\a\\b\\file.txt", {"a", "a/b"}, {"a/b/file.txt"}},
    {root + "\\c\\d\\", {"c", "c/d"}, {}},
    {root + "\\a\\b\\e\\", {"a/b/e"}, {}}, // existing parents are no trouble
    {root + "\\only.txt", {}, {"only.txt"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    std::vector<char> text(c.path.begin(), c.path.end());
    text.push_back(0);
    CreatePath(text.data());
    EXPECT_EQ(std::string(text.data()), c.path); // the separators are put back
    for (const std::string &dir : c.exist) EXPECT_TRUE(fs::is_directory(base / dir)) << dir;
    for (const std::string &name : c.absent) EXPECT_FALSE(fs::exists(base / name)) << name;
  }
  CreatePath(nullptr);
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

TEST(StrHelpersTest, HashStringCases)
{
  // Each step is hash * 33 + byte, starting at 0: "ab" is 97 * 33 + 98 = 3299. Bytes count as
  // unsigned, so "\xFF" is 255, and the CI form folds 'Z' (90) to 'z' (122) but leaves '[' alone.
  const struct
  {
    const char *text;
    uint32_t hash, hashCI;
  } cases[] = {
    {"", 0, 0},
    {"a", 97, 97},
    {"ab", 3299, 3299},
    {"AB", 65 * 33 + 66, 3299},
    {"\xFF", 255, 255},
    {"[Z", 91u * 33 + 90, 91u * 33 + 122},
  };
  for (const auto &c : cases)
  {
    EXPECT_EQ(HashString(c.text), c.hash) << c.text;
    EXPECT_EQ(HashStringCI(c.text), c.hashCI) << c.text;
  }
  // 32-bit wrap-around.
  uint32_t h = 0;
  for (char c : std::string("a long text that overflows 32 bits")) h = h * 33u + (unsigned char)c;
  EXPECT_EQ(HashString("a long text that overflows 32 bits"), h);
}

TEST(StrHelpersTest, BoundedCopyAndAppendKeepTheTextTerminated)
{
  FixedString<1024> full;
  full.Copy(std::string(2000, 'x').c_str());
  EXPECT_EQ(strlen(full.Data()), 1023u);
  full.Append("more");
  EXPECT_EQ(strlen(full.Data()), 1023u);

  FixedString<1024> nearly(std::string(1020, 'y').c_str());
  nearly.Append("0123456789");
  EXPECT_EQ(std::string(nearly.Data()), std::string(1020, 'y') + "012");

  // Plain buffers with garbage behind the text.
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  StrCopyBounded(buffer, "0123456789", sizeof buffer);
  EXPECT_STREQ(buffer, "0123456");
  memset(buffer, '#', sizeof buffer);
  buffer[2] = 0;
  // Two characters are there already and one byte goes to the terminator, so five of the eight
  // letters fit.
  StrAppendBounded(buffer, "abcdefgh", sizeof buffer);
  EXPECT_STREQ(buffer, "##abcde");

  memset(buffer, '#', sizeof buffer); // no terminator: unchanged
  StrAppendBounded(buffer, "a", sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '#'));
  // A size of 0 leaves no room even for the terminator, so nothing is written; a size of 1 holds
  // just the terminator.
  StrCopyBounded(buffer, "a", 0);
  EXPECT_EQ(buffer[0], '#');
  StrCopyBounded(buffer, "a", 1);
  EXPECT_EQ(buffer[0], 0);

  FixedString<8> printed;
  EXPECT_STREQ(printed.Data(), "");
  printed.Print("%d-%s", 42, "abcdefgh");
  EXPECT_STREQ(printed.Data(), "42-abcd");
}

TEST(StrHelpersTest, PackedTextsAndCaseHelpers)
{
  const char packed[] = "ab\0cde\0\0";
  char out[8];
  // The result is the start of the next text, one past the terminator: 'a', 'b' and the zero take
  // three bytes.
  const char *next = CopyPackedText(out, packed);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(next, packed + 3);
  next = CopyPackedText(out, next);
  EXPECT_STREQ(out, "cde");
  EXPECT_EQ(*next, 0);

  const char16_t wide[] = u"x\0yz";
  char16_t wideOut[4];
  const char16_t *wideNext = CopyPackedText(wideOut, wide);
  EXPECT_EQ(wideOut[0], u'x');
  EXPECT_EQ(wideOut[1], 0);
  EXPECT_EQ(wideNext, wide + 2);

  char text[] = "MiXeD \xC4Z";
  EXPECT_EQ(StrLower(text), text);
  EXPECT_STREQ(text, "mixed \xC4z");

  EXPECT_TRUE(CompareChar('A', 'a', false));
  EXPECT_FALSE(CompareChar('A', 'a', true));
  // '[' and '{' differ by 32, just as 'A' and 'a' do, yet they are not letters and must not fold.
  EXPECT_FALSE(CompareChar('[', '{', false));

  // '_' (95) lies between 'A' (65) and 'a' (97), so it sorts after "A" as it stands and before it
  // once folded to lower case. "\xE9" sorts after "a" because bytes compare as unsigned.
  const struct
  {
    const char *a, *b;
    int cmp, cmpCI;
  } cases[] = {
    {"a", "b", -1, -1},   {"b", "a", 1, 1},     {"abc", "abc", 0, 0}, {"A", "a", -1, 0},
    {"ab", "a", 1, 1},    {"_", "A", 1, -1},    {"\xE9", "a", 1, 1},  {"", "", 0, 0},
    {"Data", "dATA", -1, 0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(StrCompare(c.a, c.b), c.cmp);
    EXPECT_EQ(StrCompareCI(c.a, c.b), c.cmpCI);
    EXPECT_EQ(StrEqualCI(c.a, c.b), c.cmpCI == 0);
  }
}

TEST(StrHelpersTest, BomLengthNeverReadsPastTheCount)
{
  // A two-byte mark counts only with at least three bytes before the first zero: FF FE 61 00 gives
  // 2, FF FE alone gives 0. The three-byte mark needs nothing after it.
  const struct
  {
    std::vector<unsigned char> bytes;
    int length;
  } cases[] = {
    {{0xEF, 0xBB, 0xBF, 'a'}, 3},
    {{0xEF, 0xBB, 0xBF}, 3},
    {{0xFF, 0xFE, 'a', 0}, 2},
    {{0xFE, 0xFF, 'a'}, 2},
    {{0xFE, 0xFF, 0, 'a'}, 0}, // only 2 bytes before the first zero
    {{0xFF, 0xFE}, 0},
    {{0xEF, 0xBB}, 0},
    {{0xEF}, 0},
    {{}, 0},
    {{'a', 'b', 'c'}, 0},
    {{0xEF, 0xBB, 0xBE}, 0},
  };
  for (const auto &c : cases)
  {
    // An exactly sized heap block, so a read past it is caught.
    std::unique_ptr<unsigned char[]> block(new unsigned char[c.bytes.size() ? c.bytes.size() : 1]);
    // The data() of an empty vector may be null, which memcpy must not get even for zero bytes.
    if (!c.bytes.empty()) memcpy(block.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(GetBomLength(block.get(), c.bytes.size()), c.length) << c.bytes.size();
  }
  EXPECT_EQ(GetBomLength("\xEF\xBB\xBF", 2), 0);
  EXPECT_EQ(GetBomLength(nullptr, 3), 0);
}
