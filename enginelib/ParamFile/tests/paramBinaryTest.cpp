// The binary form: every version the reader accepts (written here by a
// test-only writer), the version-8 writer against a golden sample, damaged
// files, and the loader that falls back to text.
#include "enginelib/ParamFile/paramSources.hpp"
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Writes configuration files of any version byte by byte.
class OldWriter
{
public:
  explicit OldWriter(int version) : _v(version) {}

  void Int(int32_t v) { _b.append(reinterpret_cast<const char *>(&v), 4); }
  void Byte(uint8_t v) { _b += (char)v; }
  void Float(float f) { _b.append(reinterpret_cast<const char *>(&f), 4); }
  void Plain(const char *t) { _b.append(t, strlen(t) + 1); }
  void Compact(uint32_t v)
  {
    do
    {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      if (v) byte |= 0x80;
      Byte(byte);
    } while (v);
  }
  void Count(int n) { _v >= 4 ? Compact((uint32_t)n) : Int(n); }
  void Name(const char *t)
  {
    if (_v >= 8) return Plain(t);
    int index = -1;
    for (size_t i = 0; i < _table.size(); i++)
      if (_table[i] == t) index = (int)i;
    bool add = index < 0;
    if (add)
    {
      index = (int)_table.size();
      _table.push_back(t);
    }
    _v >= 3 ? Compact((uint32_t)index) : Int(index);
    if (add && _v <= 4) Plain(t);
  }
  int Reserve()
  {
    int at = (int)_b.size();
    Int(-1);
    return at;
  }
  void Fill(int at)
  {
    int32_t here = (int32_t)_b.size();
    memcpy(&_b[(size_t)at], &here, 4);
  }

  void Base(const char *name) { _v >= 6 ? Name(name) : Plain(name); }
  const std::string &Bytes() const { return _b; }

  // root: x=1; class C { t="hi"; arr[]={1,2.5,"s",{3},@"e"}; access=1; };
  //       class D: C {}; class E; delete F;
  std::string Sample()
  {
    Int(0x50617200);
    if (_v == 8) Int(0);
    Int(_v);
    int table = _v == 7 ? Reserve() : -1;
    int evaluator = _v >= 7 ? Reserve() : -1;
    if (_v < 7) Name("");
    Base("");
    Count(5);
    Byte(1), Byte(2), Name("x"), Int(1);
    int c = ClassRecord("C");
    int d = ClassRecord("D");
    Byte(3), Name("E");
    Byte(4), Name("F");
    int end = _v >= 5 ? Reserve() : -1;
    if (_v >= 7)
    {
      Fill(c);
      BodyC();
      Fill(d);
      BodyD();
    }
    if (end >= 0) Fill(end);
    if (evaluator >= 0) Fill(evaluator);
    Int(0); // the evaluator's data
    if (table >= 0)
    {
      Fill(table);
      Int((int32_t)_table.size());
      for (const std::string &t : _table) Plain(t.c_str());
    }
    return _b;
  }

private:
  int ClassRecord(const char *name)
  {
    Byte(0);
    if (_v >= 7)
    {
      Name(name);
      return Reserve();
    }
    name[0] == 'C' ? BodyC() : BodyD();
    return -1;
  }
  void End()
  {
    if (_v >= 5) Fill(Reserve());
  }
  void BodyC()
  {
    if (_v < 7) Name("C");
    Base("");
    Count(3);
    Byte(1), Byte(0), Name("t"), Name("hi");
    Byte(2), Name("arr"), Count(5);
    Byte(2), Int(1), Byte(1), Float(2.5f), Byte(0), Name("s");
    Byte(3), Count(1), Byte(2), Int(3);
    Byte(4), Name("e");
    Byte(1), Byte(2), Name("access"), Int(1);
    End();
  }
  void BodyD()
  {
    if (_v < 7) Name("D");
    Base("C");
    Count(0);
    End();
  }

  int _v;
  std::string _b;
  std::vector<std::string> _table;
};

const char *const SampleText = "x=1;\n"
                               "class C\n{\n\tt=\"hi\";\n"
                               "\tarr[]=\n\t{\n\t\t1,\n\t\t2.5,\n\t\t\"s\",\n\t\t{3},\n\t\t@\"e\"\n\t};\n"
                               "\taccess=1;\n};\n"
                               "class D: C\n{\n};\n"
                               "class E;\n"
                               "delete F;\n";

int LoadBytes(ParamFile &file, const std::string &bytes)
{
  QIStrStream in(bytes.data(), (int)bytes.size());
  return file.LoadBinaryStream(in);
}

std::string SaveBytes(ParamFile &file)
{
  QOStrStream out;
  EXPECT_TRUE(file.SaveBinaryStream(out));
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

std::string Hex(const std::string &bytes)
{
  std::string hex;
  char b[4];
  for (unsigned char c : bytes)
  {
    snprintf(b, sizeof(b), "%02X ", c);
    hex += b;
  }
  return hex;
}

} // namespace

TEST(ParamBinaryTest, EveryAcceptedVersionReadsTheSameTree)
{
  for (int version : {2, 3, 4, 7, 8})
  {
    SCOPED_TRACE(version);
    ParamFile file;
    CaptureSink sink;
    ASSERT_EQ(LoadBytes(file, OldWriter(version).Sample()), LSNoError);
    EXPECT_EQ(TextOf(file), SampleText);
    EXPECT_EQ(file.FindClassPath("D")->GetAccessMode(), PAAddOnly);
    EXPECT_EQ(file.FindClassPath("D")->LookupEntry("t")->GetValueText(), RString("hi"));
    EXPECT_EQ(sink.Contains("rebinarize"), version < 8);
    // Saving writes version 8, whatever was read.
    EXPECT_EQ(Hex(SaveBytes(file)), Hex(OldWriter(8).Sample()));
  }
}

TEST(ParamBinaryTest, GoldenSample)
{
  ParamFile file;
  file.AddClass("C")->AddInt("x", 1);
  const unsigned char golden[] = {
    0x00, 0x72, 0x61, 0x50, 0, 0, 0, 0, 8, 0, 0, 0, 43, 0, 0, 0, // magic, 0, version, evaluator data
    0x00, 0x01, 0x00, 'C', 0, 29, 0, 0, 0, 43, 0, 0, 0,           // root: base, count, class C at 29, end
    0x00, 0x01, 0x01, 0x02, 'x', 0, 1, 0, 0, 0, 43, 0, 0, 0,      // C: base, count, int x=1, end
    0, 0, 0, 0};                                                  // the default evaluator's data
  EXPECT_EQ(Hex(SaveBytes(file)), Hex(std::string(reinterpret_cast<const char *>(golden), sizeof(golden))));

  ParamFile counted;
  for (int i = 0; i < 200; i++) counted.AddInt(RStringBanked(("v" + std::to_string(i)).c_str()), i);
  std::string bytes = SaveBytes(counted);
  EXPECT_EQ(Hex(bytes.substr(17, 2)), "C8 01 ");
  ParamFile back;
  ASSERT_EQ(LoadBytes(back, bytes), LSNoError);
  EXPECT_EQ(back.GetEntryCount(), 200);
  EXPECT_EQ(back.LookupEntry("v199")->GetInt(), 199);
}

TEST(ParamBinaryTest, WrittenTreesReadBackUnchanged)
{
  ParamFile file;
  QIPreprocessedStream in(new QIStrStream(nullptr, 0));
  std::string text = "a=1;b=2.5;c=\"t\";d=@\"x*2\";class K{class L{m[]={1,{2,{\"3\"}},@\"q\"};};};"
                     "class M: K{access=3;};class N;delete O;";
  QIPreprocessedStream source(new QIStrStream(text.data(), (int)text.size()));
  ASSERT_EQ(file.ParseStreamNamed(source, "t", nullptr, nullptr, nullptr), LSNoError);
  ParamFile back;
  ASSERT_EQ(LoadBytes(back, SaveBytes(file)), LSNoError);
  EXPECT_EQ(TextOf(back), TextOf(file));
  EXPECT_EQ(back.FindClassPath("M")->GetAccessMode(), PAReadOnlyHashed);
}

TEST(ParamBinaryTest, DamagedFilesGiveTheirErrors)
{
  const std::string good = OldWriter(8).Sample();
  auto patched = [&](size_t at, const std::string &bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  auto v = [](int version) {
    std::string b("\x00\x72\x61\x50", 4);
    b.append(reinterpret_cast<const char *>(&version), 4);
    return b + std::string(40, '\0');
  };
  struct Case
  {
    const char *what;
    std::string bytes;
    int result;
    const char *message;
  } cases[] = {
    {"wrong magic", "class A{};", LSNoSuchFile, nullptr},
    {"short", std::string("\x00\x72", 2), LSNoSuchFile, nullptr},
    {"empty", "", LSNoSuchFile, nullptr},
    {"version 5", v(5), LSBadFileStructure, "Bad version 5 in ParamFile No source"},
    {"version 6", v(6), LSBadFileStructure, "Bad version 6 in ParamFile No source"},
    {"version 9", v(9), LSBadFileStructure, "Bad version 9"},
    {"version -1", v(-1), LSBadFileStructure, "Bad version -1"},
    {"count past the data", patched(17, "\xff\xff\x03"), LSUnsupportedFormat, nullptr},
    {"compact count of six bytes", patched(17, "\xff\xff\xff\xff\xff\x01"), LSUnsupportedFormat, nullptr},
    {"body offset before the records", patched(21, std::string("\x10\0\0\0", 4)), LSBadFileStructure,
     "Bad class layout"},
    {"body offset past the end", patched(21, std::string("\xff\xff\0\0", 4)), LSBadFileStructure,
     "Bad class layout"},
    {"negative body offset", patched(21, "\xff\xff\xff\xff"), LSBadFileStructure, "Bad class layout"},
    {"end offset past the data", patched(good.size() - 8, std::string("\xff\0\0\0", 4)), LSBadFileStructure,
     "Bad class layout"},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.what);
    ParamFile file;
    CaptureSink sink;
    EXPECT_EQ(LoadBytes(file, tc.bytes), tc.result);
    if (tc.message)
    {
      EXPECT_TRUE(sink.Contains(tc.message));
    }
  }
  // Every cut before the evaluator's data fails, none reads out of bounds.
  for (size_t n = 0; n + 4 < good.size(); n++)
  {
    ParamFile file;
    CaptureSink sink;
    EXPECT_NE(LoadBytes(file, good.substr(0, n)), LSNoError) << n;
  }
}

TEST(ParamBinaryTest, OldStringIndicesAndOddRecords)
{
  // Version 2: an index is an int32 and compared unsigned; -1 is no index.
  OldWriter raw(2);
  raw.Int(0x50617200), raw.Int(2);
  raw.Int(0), raw.Plain("");             // the root's name: a new string
  raw.Plain("");                         // no base
  raw.Int(1);                            // one member
  raw.Byte(1), raw.Byte(2), raw.Int(-1); // a value whose name index is -1
  raw.Int(0);
  {
    CaptureSink sink;
    ParamFile file;
    EXPECT_EQ(LoadBytes(file, raw.Bytes()), LSUnsupportedFormat);
    EXPECT_TRUE(sink.Contains("FileStructure error"));
  }

  struct Case
  {
    const char *what;
    std::vector<uint8_t> records; // after "base, count" of a version-8 root
    int count;
    int result;
    const char *kinds;
    const char *message;
  } cases[] = {
    {"unknown entry type", {9, 1, 2, 'x', 0, 1, 0, 0, 0}, 2, LSOK, "i", "Unknown entry type 9 in /"},
    {"unknown value type", {1, 7, 'x', 0, 'v', 0}, 1, LSOK, "t", "Unknown value type 7"},
    {"unknown item type", {2, 'a', 0, 1, 9, 'v', 0}, 1, LSOK, "a", "Unknown array value type 9"},
    {"duplicate member", {1, 2, 'x', 0, 1, 0, 0, 0, 1, 2, 'X', 0, 2, 0, 0, 0}, 2, LSOK, "i",
     "X: Member already defined."},
    {"negative access", {1, 2, 'a', 'c', 'c', 'e', 's', 's', 0, 0xfe, 0xff, 0xff, 0xff}, 1, LSOK, "i",
     "Assertion failed '_access>PADefault'"},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.what);
    std::string b("\x00\x72\x61\x50\0\0\0\0\x08\0\0\0\0\0\0\0", 16);
    b += '\0';
    b += (char)tc.count;
    b.append(tc.records.begin(), tc.records.end());
    int32_t end = (int32_t)b.size() + 4;
    b.append(reinterpret_cast<const char *>(&end), 4);
    memcpy(&b[12], &end, 4);
    b.append(4, '\0');
    ParamFile loaded;
    CaptureSink messages;
    EXPECT_EQ(LoadBytes(loaded, b), tc.result);
    std::string kinds;
    for (int i = 0; i < loaded.GetEntryCount(); i++)
      kinds += loaded.GetMemberSlot(i)->IsArray() ? 'a' : loaded.GetMemberSlot(i)->IsTextValue() ? 't' : 'i';
    EXPECT_EQ(kinds, tc.kinds);
    EXPECT_TRUE(messages.Contains(tc.message));
    EXPECT_EQ(loaded.GetAccessMode(), PADefault);
  }
}

TEST(ParamBinaryTest, LoadBinaryOrTextOnFiles)
{
  // Relative names, as the programs give them to the preprocessor.
  ScratchFolder folder("param");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Root());
  ParamFile source;
  source.AddInt("n", 5);
  ASSERT_TRUE(source.SaveBinary("bin.cfg"));
  folder.Write("text.cpp", "n=6;\nclass A { m=\"x\"; };\n");
  folder.Write("broken.cfg", std::string("\x00\x72\x61\x50\x05\0\0\0", 8));
  folder.Write("bad.cpp", "n=;;");
  struct Case
  {
    const char *path;
    bool loaded;
    int n;
  } cases[] = {{"bin.cfg", true, 5}, {"text.cpp", true, 6}, {"missing.cfg", false, 0}, {"broken.cfg", false, 0},
               {"bad.cpp", false, 0}};
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.path);
    ParamFile file;
    CaptureSink sink;
    EXPECT_EQ(file.LoadBinaryOrText(tc.path), tc.loaded);
    if (tc.loaded)
    {
      EXPECT_EQ(file.LookupEntry("n")->GetInt(), tc.n);
    }
  }
  ParamFile file;
  EXPECT_EQ(file.LoadBinary("missing.cfg"), LSVersionTooNew);
  EXPECT_EQ(file.LoadBinary("text.cpp"), LSNoSuchFile);
  EXPECT_EQ(file.Parse("missing.cfg"), LSNoError);
  EXPECT_TRUE(file.LoadBinaryOrText("text.cpp"));
  EXPECT_STREQ(file.GetName().Data(), "text.cpp");
  EXPECT_EQ(Str(file.FindClassPath("A")->LookupEntry("m")->GetValueText()), "x");
  EXPECT_FALSE(file.SaveBinary("no/such/folder.cfg"));
  std::filesystem::current_path(previous);
}

namespace
{
// Two classes left on a file of the old form: X with the base Y, and Y with
// the base given; the file's classes stay placeholders until asked for.
struct TwoClassesOnFile
{
  ScratchFolder folder{"param"};
  ParamFile file;
  Ref<IParamClassSource> source;

  explicit TwoClassesOnFile(const char *baseOfY)
  {
    OldWriter w(8);
    w.Int(0x50617200), w.Int(0), w.Int(8);
    int evaluator = w.Reserve();
    w.Plain(""), w.Count(2);
    w.Byte(0), w.Plain("X");
    int x = w.Reserve();
    w.Byte(0), w.Plain("Y");
    int y = w.Reserve();
    int end = w.Reserve();
    w.Fill(x), w.Plain("Y"), w.Count(0), w.Fill(w.Reserve());
    w.Fill(y), w.Plain(baseOfY), w.Count(0), w.Fill(w.Reserve());
    w.Fill(end), w.Fill(evaluator), w.Int(0);
    folder.Write("two.bin", w.Bytes());
    std::string path = folder.Path("two.bin");
    source = new ParamClassOwnerFilename(RStringBanked("two"), &file, path.c_str());
    QIFStreamB in;
    in.AutoOpen(path.c_str());
    ParamFileContext context;
    context._loadAll = false;
    SerializeBinStream s(&in);
    file.SerializeBin(s, source.GetRef(), context);
    EXPECT_EQ(s.GetError(), LSNoError);
  }
};
} // namespace

TEST(ParamBinaryTest, BaseNamesThatNameEachOtherEndTheChain)
{
  // Two classes left on the file whose base names name each other.
  TwoClassesOnFile two("X");
  ParamFile &file = two.file;
  ASSERT_TRUE(file.GetMemberSlot(0)->GetPlaceholder());
  CaptureSink sink;
  EXPECT_TRUE(file.RequestLoad("X", true));
  EXPECT_FALSE(file.GetMemberSlot(0)->GetPlaceholder());
  EXPECT_FALSE(file.GetMemberSlot(1)->GetPlaceholder());
  EXPECT_EQ(file.FindClassPath("X")->GetBase().GetEntry(), nullptr); // Y stands after X
  EXPECT_EQ(file.FindClassPath("Y")->GetBase()->GetName(), RStringBanked("X"));
  EXPECT_TRUE(sink.Contains("Cannot find base Y for"));
}

namespace
{
void NestedBody(OldWriter &w, int levels)
{
  w.Plain("");
  if (levels == 0)
  {
    w.Count(0);
    w.Fill(w.Reserve());
    return;
  }
  w.Count(1), w.Byte(0), w.Plain("c");
  int offset = w.Reserve();
  int end = w.Reserve();
  w.Fill(offset);
  NestedBody(w, levels - 1);
  w.Fill(end);
}

// A version-8 file of classes nested levels deep below the root.
std::string NestedClasses(int levels)
{
  OldWriter w(8);
  w.Int(0x50617200), w.Int(0), w.Int(8);
  int evaluator = w.Reserve();
  NestedBody(w, levels);
  w.Fill(evaluator), w.Int(0);
  return w.Bytes();
}

std::string NestedText(int classes, int arrays)
{
  std::string text;
  for (int i = 0; i < classes; i++) text += "class c{";
  if (arrays > 0) text += "a[]=" + std::string((size_t)arrays, '{') + std::string((size_t)arrays, '}') + ";";
  for (int i = 0; i < classes; i++) text += "};";
  return text;
}
} // namespace

// The text parser, the binary reader and both writers take classes and
// arrays nested up to the same depth: what parses saves and loads again,
// and one level more is refused by each of them.
TEST(ParamBinaryTest, NestingAtTheLimitRoundTripsAndOneMoreIsRefusedEverywhere)
{
  struct Case
  {
    int classes, arrays;
  } atLimit[] = {{ParamMaxNesting, 0}, {0, ParamMaxNesting}, {ParamMaxNesting - 1, 1}, {500, 500}};
  for (const Case &c : atLimit)
  {
    ParamFile file;
    ASSERT_EQ(ParseText(file, NestedText(c.classes, c.arrays)), LSNoError) << c.classes << " " << c.arrays;
    ParamFile back;
    ASSERT_EQ(LoadBytes(back, SaveBytes(file)), LSNoError) << c.classes << " " << c.arrays;
    EXPECT_EQ(TextOf(back), TextOf(file));

    CaptureSink sink;
    ParamFile deeper;
    EXPECT_EQ(ParseText(deeper, NestedText(c.classes + 1, c.arrays)), LSBadFileStructure);
    if (c.arrays > 0)
    {
      EXPECT_EQ(ParseText(deeper, NestedText(c.classes, c.arrays + 1)), LSBadFileStructure);
    }
  }

  ParamFile file;
  ASSERT_EQ(LoadBytes(file, NestedClasses(ParamMaxNesting)), LSNoError);
  CaptureSink sink;
  ParamFile deeper;
  EXPECT_EQ(LoadBytes(deeper, NestedClasses(ParamMaxNesting + 1)), LSBadFileStructure);

  // Built through the editing operations, one level too deep: neither writer
  // writes it.
  Ref<ParamClass> inner = file.GetSection("c");
  for (int i = 1; i < ParamMaxNesting; i++) inner = inner->GetSection("c");
  EXPECT_FALSE(SaveBytes(file).empty());
  inner->AddArray("a");
  QOStrStream out;
  EXPECT_FALSE(file.SaveBinaryStream(out));
  EXPECT_EQ(out.GetTotalSize(), 0);
  ScratchFolder folder("param");
  EXPECT_EQ(file.Save(folder.Path("deep.cfg").c_str()), LSBadFileStructure);
  EXPECT_FALSE(std::filesystem::exists(folder.Path("deep.cfg")));
  EXPECT_FALSE(file.SaveBinary(folder.Path("deep.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("deep.bin")));
  EXPECT_TRUE(sink.Contains("nest deeper than 1000 levels"));
}

// A load limit bounds what a hostile file can make the loaders read and
// build: the file's size, the preprocessor's work and the preprocessed text.
TEST(ParamBinaryTest, TheLoadLimitRefusesFilesAndTextPastIt)
{
  ScratchFolder folder("param", ScratchFolder::Options().MakeCurrent());
  ParamFile source;
  for (int i = 0; i < 100; i++) source.AddInt(("n" + std::to_string(i)).c_str(), i);
  ASSERT_TRUE(source.SaveBinary("bin.cfg"));
  const int binarySize = (int)std::filesystem::file_size("bin.cfg");
  std::string expanding = ExpandingText(22); // 4,194,304 items
  ASSERT_LT(expanding.size(), 450u);
  folder.Write("expanding.cpp", expanding);
  folder.Write("small.cpp", ExpandingText(10));
  // Each expansion reads and writes one long word: the text grows past the
  // limit before the work does.
  std::string wide = "#define X " + std::string(100, 'w') + "\nx[]={X";
  for (int i = 0; i < 23; i++) wide += ",X";
  folder.Write("wide.cpp", wide + "};\n");
  struct Case
  {
    const char *path;
    int32_t limit;
    bool loaded;
    const char *message;
  } cases[] = {
    {"bin.cfg", binarySize, true, nullptr},
    {"bin.cfg", binarySize - 1, false, "more than the"},
    {"expanding.cpp", 1 << 18, false, "Preprocessor failed on file expanding.cpp - error 8"},
    {"small.cpp", 1 << 18, true, nullptr},
    {"wide.cpp", 2000, false, "bytes, more than the 2000 bytes a load may read"},
    {"wide.cpp", 3000, true, nullptr},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(std::string(tc.path) + " " + std::to_string(tc.limit));
    ParamFile file;
    file.SetLoadLimit(tc.limit);
    file.Clear(); // the bound stays
    CaptureSink sink;
    EXPECT_EQ(file.LoadBinaryOrText(tc.path), tc.loaded);
    if (tc.message)
    {
      EXPECT_TRUE(sink.Contains(tc.message));
    }
  }
  ParamFile file;
  file.SetLoadLimit(binarySize - 1);
  CaptureSink sink;
  EXPECT_EQ(file.LoadBinary("bin.cfg"), LSBadFile);
  std::string bytes = SaveBytes(source);
  EXPECT_EQ(LoadBytes(file, bytes), LSBadFile);
  file.SetLoadLimit(0);
  EXPECT_EQ(LoadBytes(file, bytes), LSNoError);
  file.SetLoadLimit(2000);
  EXPECT_EQ(file.Parse("wide.cpp"), LSBadFileStructure);
}

// A base chain asked for up to a base that the class does not hold: what was
// found is loaded, and the miss is reported wherever it is.
TEST(ParamBinaryTest, ABaseChainReportsAMissAnywhereUpIt)
{
  TwoClassesOnFile two("Nowhere");
  ParamFile &file = two.file;
  CaptureSink sink;
  EXPECT_TRUE(file.RequestBaseChain("X"));
  EXPECT_TRUE(sink.Contains("Base class requested not found"));
  EXPECT_FALSE(file.GetMemberSlot(0)->GetPlaceholder());
  EXPECT_FALSE(file.GetMemberSlot(1)->GetPlaceholder());
}

// Each form stores a base by its name, and its loader looks the name up its
// own way: the text parser from the class's parent among what it has read
// so far, the binary loader with FindBaseByName. Each writer refuses a tree
// with a base its own loader would not find again (nothing written), and
// what it writes loads back to the same tree.
TEST(ParamBinaryTest, EachWriterRefusesABaseItsOwnLoaderWouldNotFindAgain)
{
  struct Case
  {
    const char *what, *text, *update; // update: merged into the parsed text
    const char *path, *base;          // then path's base set to base ("": left as it is)
    bool text_ok, binary_ok;
  };
  const Case cases[] = {
    {"a base placed after its class by an update", "class C { y=2; }; class B { x=1; };",
     "class B { x=1; }; class C: B { y=2; };", "", "", false, false},
    {"a base in the enclosing class, found only as parsed",
     "class A{}; class C{ class W{}; class B : A { class D : W{}; }; };", "", "", "", true, false},
    {"a base the binary loader finds, which a nearer class hides from the parser",
     "class X{a=1;}; class S{ class Q{}; }; class R : S{ class X{a=2;}; class P : Q{ class B{}; }; };", "", "R/P/B",
     "X", false, true},
    {"a base before the class", "class B { x=1; }; class C: B { y=2; };", "", "", "", true, true},
    {"a base above the class", "class B {}; class O { class C: B {}; };", "", "", "", true, true},
    {"a base of the class's own name above it", "class V { w=4; }; class O { class V: V { x=1; }; };", "", "", "",
     true, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ParamFile file;
    ASSERT_EQ(ParseText(file, c.text), LSNoError);
    if (*c.update)
    {
      ParamFile update;
      ASSERT_EQ(ParseText(update, c.update, "src"), LSNoError);
      ASSERT_TRUE(file.Update(update));
    }
    if (*c.path)
    {
      ParamClass *cls = file.FindClassPath(c.path)->GetClass();
      ParamEntryHandle base = cls->FindBaseByName(c.base);
      ASSERT_TRUE(base);
      ASSERT_TRUE(cls->SetBase(base->GetClass()));
    }
    const std::string tree = TextOf(file);
    // The base set by hand is the same class read back (told by its text).
    auto ExpectSameBase = [&](const ParamFile &back) {
      if (!*c.path) return;
      EXPECT_EQ(TextOf(*back.FindClassPath(c.path)->GetClass()->GetBaseClass()),
                TextOf(*file.FindClassPath(c.path)->GetClass()->GetBaseClass()));
    };

    ScratchFolder folder("param");
    CaptureSink sink;
    EXPECT_EQ(file.Save(folder.Path("t.cfg").c_str()), c.text_ok ? LSNoError : LSBadFileStructure);
    EXPECT_EQ(std::filesystem::exists(folder.Path("t.cfg")), c.text_ok);
    EXPECT_EQ(sink.Contains("would not be found again on parsing"), !c.text_ok);
    if (c.text_ok)
    {
      // Parsed again, every base is the same class (by its path).
      ParamFile back;
      ASSERT_EQ(ParseText(back, folder.Read("t.cfg")), LSNoError) << testing::PrintToString(sink.Texts());
      EXPECT_EQ(TextOf(back), tree);
      ExpectSameBase(back);
    }

    sink.Clear();
    QOStrStream out;
    EXPECT_EQ(file.SaveBinaryStream(out), c.binary_ok);
    EXPECT_EQ(file.SaveBinary(folder.Path("t.bin").c_str()), c.binary_ok);
    EXPECT_EQ(std::filesystem::exists(folder.Path("t.bin")), c.binary_ok);
    EXPECT_EQ(sink.Contains("would not be found again on loading"), !c.binary_ok);
    if (c.binary_ok)
    {
      ParamFile back;
      ASSERT_EQ(LoadBytes(back, std::string(out.Data(), (size_t)out.GetTotalSize())), LSNoError);
      EXPECT_EQ(TextOf(back), tree);
      ExpectSameBase(back);
    }
    else
      EXPECT_EQ(out.GetTotalSize(), 0);
  }
}

// A loaded class records where its body lies: from its offset up to the
// next member's body, or to its parent's end when no body follows. Records
// without a body of their own (values, arrays, declarations) between two
// classes do not end the span.
TEST(ParamBinaryTest, AClassSpansUpToTheNextBody)
{
  struct Case
  {
    const char *text, *path, *next; // next: the class whose body follows, or "" for the parent's end
  };
  const Case cases[] = {
    {"class A { x=1; }; v=2; class B { y=3; };", "A", "B"},
    {"class A { x=1; }; class D; a[]={1}; class B {};", "A", "B"},
    {"class A { x=1; }; class B {}; v=2;", "B", ""},
    {"class O { class I { x=1; }; w=1; class J {}; }; class P {};", "O/I", "O/J"},
    {"class O { class I { x=1; }; w=1; }; class P {};", "O/I", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    ParamFile text, file;
    ASSERT_EQ(ParseText(text, c.text), LSNoError);
    const std::string bytes = SaveBytes(text);
    ASSERT_EQ(LoadBytes(file, bytes), LSNoError);
    const ParamClass *cls = file.FindClassPath(c.path)->GetClass();
    ASSERT_TRUE(cls);
    int32_t end;
    if (*c.next)
      end = file.FindClassPath(c.next)->GetClass()->_sourceOffset;
    else
    {
      // The parent's data end where the next body after the parent begins;
      // the root's where the evaluator's int32 begins.
      const ParamClass *parent = cls->GetParentClass();
      end = parent == &file ? (int32_t)(bytes.size() - 4) : parent->_sourceOffset + parent->_sourceSize;
    }
    EXPECT_GT(cls->_sourceOffset, 0);
    EXPECT_EQ(cls->_sourceOffset + cls->_sourceSize, end);
  }
}
