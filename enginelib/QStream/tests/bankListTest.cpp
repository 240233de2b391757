/*
 * Checks which bank a path resolves to, how the stream statics choose between a bank entry and a
 * plain file, and how banks are loaded, logged, locked, unloaded and removed. Most tests write
 * small banks into a scratch folder that is the current folder, list them under a prefix in
 * GFileBanks, and then ask the list or the statics by path. The list and its switches are global,
 * so the fixture resets them after each test and a test may leave them changed. Steps inside a
 * test depend on each other: later expectations use the list indexes, lock states and observer
 * record that earlier steps left behind.
 */
#include "enginelib/QStream/bankList.hpp"

#include "enginelib/QStream/tests/bankTestFiles.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Runs a test in a folder of its own, made current, with an empty bank list
// and the switches as the programs have them; restores everything after.
class BankListTest : public testing::Test
{
protected:
  // Relative names such as f.txt and the log folder FilesUsed are found because the scratch folder
  // is the current one.
  BankListTest() : _folder("bankTest", ScratchFolder::Options().NativeSeparators().MakeCurrent()) {}
  ~BankListTest() override
  {
    // Members are destroyed after this body, so the list lets go of its banks while the folder
    // still exists.
    GFileBanks.Clear();
    GUseBanks = false;
    GLogBankUse = false;
    GUseLooseFiles = true;
  }

  // A bank file "<name>.pbo" listed under the prefix.
  QFBank *List(const std::string &name, const std::string &prefix, const std::string &bytes)
  {
    _folder.Write(name + ".pbo", bytes);
    // The name goes in without its extension. A new bank is appended, which is why the last index
    // is the one to return. The pointer holds no reference, so it must not be followed once the
    // bank has left the list.
    GFileBanks.LoadBankByName(name.c_str(), prefix.c_str());
    return GFileBanks.Get(GFileBanks.Size() - 1);
  }

  ScratchFolder _folder;
};

// A bank without entries that is never put in GFileBanks, for checks on a bank the list does not
// know.
Ref<QFBank> MemoryBank(const std::string &prefix)
{
  Ref<QFBank> bank(new QFBank);
  bank->OpenFromBuffer(MemoryBuffer(BankWriter().Bytes()));
  bank->SetPrefix(prefix.c_str());
  return bank;
}

// Raw pointers that are compared but never followed, since a removed bank may already be gone. The
// observer is a plain function, so its record lives outside the fixture.
std::vector<QFBank *> Removed;
void Observe(QFBank *bank)
{
  Removed.push_back(bank);
}
} // namespace

// The bank with the empty prefix is listed first to show that it never acts as a fallback, and
// twin shows that the earlier of two equal prefixes wins.
TEST_F(BankListTest, FindBankForPathTakesTheLongestPrefix)
{
  QFBank *none = List("none", "", BankWriter().Bytes());
  QFBank *data = List("data", "Data\\", BankWriter().Bytes());
  QFBank *sounds = List("sounds", "data\\sounds\\", BankWriter().Bytes());
  QFBank *twin = List("twin", "data\\", BankWriter().Bytes());
  EXPECT_STREQ("data\\", data->GetPrefix().Data()) << "LoadBankByName lower-cases";
  EXPECT_STREQ("", none->GetPrefix().Data());
  (void)twin;

  struct
  {
    const char *path;
    QFBank *bank;
  } cases[] = {
    {"data\\sounds\\a.wav", sounds}, {"DATA\\x.txt", data},   {"Data\\Sounds\\b\\c.ogg", sounds},
    {"data\\soundsx.wav", data},     {"c:\\data\\x.txt", nullptr}, {"", nullptr},
    {"dat", nullptr},                {"other\\data\\x", nullptr}, {"x:", nullptr},
  };
  // This loop has to run before the sorted one: sorting may swap data and twin, and then the first
  // of the equal prefixes could be the other bank.
  for (const auto &c : cases) EXPECT_EQ(c.bank, GFileBanks.FindBankForPath(c.path)) << c.path;
  // The sorted lookup sorts the list itself; it finds a bank of the same
  // prefix (either of two equal ones).
  for (const auto &c : cases)
  {
    QFBank *sorted = GFileBanks.FindSorted(c.path);
    if (c.bank == data)
    {
      EXPECT_TRUE(sorted == data || sorted == twin) << c.path;
    }
    else if (c.path[0] && c.path[1] != ':')
    {
      // Empty paths and paths with a drive are checked against FindBankForPath alone.
      EXPECT_EQ(c.bank, sorted) << c.path;
    }
  }
  EXPECT_EQ(nullptr, GFileBanks.FindBankForPath(nullptr));
}

// Unlike the path lookup, these calls need the prefix letter for letter: a different case or a
// lacking end separator finds no bank and leaves just a log line.
TEST_F(BankListTest, PrefixOperationsCompareExactly)
{
  QFBank *bank = List("data", "data\\", BankWriter().Stored("a", "1").Bytes());
  CaptureSink sink;
  GFileBanks.Lock("DATA\\");
  GFileBanks.Unlock("Data\\");
  GFileBanks.MakeLockable("data", true);
  EXPECT_EQ((std::vector<std::string>{"Lock: Bank DATA\\ not found", "Unlock: Bank Data\\ not found",
                                      "MakeLockable: Bank data not found"}),
            sink.Texts(CaptureSink::Log));
  // A listed bank starts out locked and not lockable; the three failed calls changed neither.
  EXPECT_TRUE(bank->IsLocked());
  EXPECT_FALSE(bank->IsLockable());

  GFileBanks.MakeLockable("data\\", true);
  EXPECT_TRUE(bank->IsLockable());
  GFileBanks.Unlock("data\\");
  EXPECT_FALSE(bank->IsLocked());
  GFileBanks.Lock("data\\");
  EXPECT_TRUE(bank->IsLocked());
  EXPECT_TRUE(bank->IsLoaded());
}

// With the list off, as the programs run, the statics are the plain-file
// functions whatever is listed; switched on, listed paths come from banks.
TEST_F(BankListTest, BankAwareStaticsWithTheListOffAndOn)
{
  // One repeated character makes an entry that packs well, so its packed and unpacked sizes differ
  // clearly.
  std::string packed = std::string(600, 'p');
  List("bank", "data\\",
       BankWriter().Stored("a.txt", "in bank", 111).Packed("p.txt", packed, 222).Stored("b.txt", "bb", 333).Bytes());
  // The name a.txt exists both on disk and in the bank with different text, so what is read tells
  // which source was used. The entry times 111, 222 and 333 do the same for time stamps.
  _folder.Write("data/a.txt", "plain file a");
  _folder.Write("data/plain.txt", "plain only");
  std::string plainPath = "data\\a.txt";
  uint32_t plainTime = QIFStream::TimeStamp(plainPath.c_str());
  ASSERT_NE(0u, plainTime);

  struct Refuse : QFBankFilter
  {
    bool AcceptBank(QFBank *) const override { return false; }
  } refuse;
  struct Accept : QFBankFilter
  {
    bool AcceptBank(QFBank *) const override { return true; }
  } accept;

  // Reads one character at a time until a negative value, and gives a marker on failure so that a
  // failed open differs from an empty file.
  auto autoOpen = [](const char *path) {
    QIFStreamB stream;
    stream.AutoOpen(path);
    if (stream.Fail()) return std::string("<failed>");
    std::string text;
    for (int c; (c = stream.GetChar()) >= 0;) text += (char)c;
    return text;
  };

  ASSERT_FALSE(GUseBanks);
  for (const char *path : {"data\\a.txt", "data\\b.txt", "data\\p.txt", "data\\plain.txt", "data\\none.txt"})
  {
    SCOPED_TRACE(path);
    CaptureSink sink;
    EXPECT_EQ(QIFStream::FileExist(path), QIFStreamB::FileExist(path));
    // With the list off the filter has no say: even one that refuses every bank gives the
    // plain-file answer.
    EXPECT_EQ(QIFStream::FileExist(path), QIFStreamB::FileExist(path, &refuse));
    EXPECT_EQ(QIFStream::TimeStamp(path), QIFStreamB::TimeStamp(path));
    EXPECT_EQ(QIFStream::GetFileSize(path), QIFStreamB::GetFileSize(path));
    EXPECT_FALSE(QIFStreamB::IsInBank(path));
    QIFStream plain;
    plain.Open(path);
    std::string expected = "<failed>";
    if (!plain.Fail())
    {
      expected.clear();
      for (int c; (c = plain.GetChar()) >= 0;) expected += (char)c;
    }
    EXPECT_EQ(expected, autoOpen(path));
    EXPECT_EQ(0, QIFStreamB::CompareBankOrder(path, "data\\b.txt"));
    // Files that do not exist must be quiet as well, since no bank is looked up.
    EXPECT_TRUE(sink.Texts().empty());
  }

  // data\a.txt lies on disk too, so the whole-file bank's entry is loose.
  GUseBanks = true;
  // Bank paths are found whatever their case.
  EXPECT_TRUE(QIFStreamB::FileExist("DATA\\A.TXT"));
  EXPECT_TRUE(QIFStreamB::FileExist("data\\b.txt", &accept));
  EXPECT_EQ("plain file a", autoOpen("data\\a.txt"));
  EXPECT_EQ("bb", autoOpen("data\\b.txt"));
  EXPECT_EQ(packed, autoOpen("data\\p.txt"));
  EXPECT_EQ(plainTime, QIFStreamB::TimeStamp("data\\a.txt"));
  EXPECT_EQ(333u, QIFStreamB::TimeStamp("data\\b.txt"));
  // These are the 12 characters of the plain text; the entry in the bank has 7.
  EXPECT_EQ(12u, QIFStreamB::GetFileSize("data\\a.txt"));
  EXPECT_EQ(2u, QIFStreamB::GetFileSize("data\\b.txt"));
  // The size of a packed entry is its unpacked size, the number of bytes a reader gets.
  EXPECT_EQ(600u, QIFStreamB::GetFileSize("data\\p.txt"));
  EXPECT_TRUE(QIFStreamB::IsInBank("data\\p.txt"));
  // While loose files are allowed, an entry with a plain file of the same name does not count as
  // being in the bank.
  EXPECT_FALSE(QIFStreamB::IsInBank("data\\a.txt"));
  EXPECT_FALSE(QIFStreamB::IsInBank("data\\plain.txt"));
  EXPECT_LT(QIFStreamB::CompareBankOrder("data\\a.txt", "data\\b.txt"), 0);
  // The order follows the position in the bank and not the name: the entries were written as a, p,
  // b, so b.txt comes after p.txt.
  EXPECT_GT(QIFStreamB::CompareBankOrder("data\\b.txt", "data\\p.txt"), 0);
  // A path outside the banks sorts before one inside.
  EXPECT_LT(QIFStreamB::CompareBankOrder("other.txt", "data\\a.txt"), 0);
  EXPECT_GT(QIFStreamB::CompareBankOrder("data\\a.txt", "other.txt"), 0);
  EXPECT_EQ(0, QIFStreamB::CompareBankOrder("data\\b.txt", "DATA\\b.txt"));
  {
    CaptureSink sink;
    // A refused bank ends the search. The plain a.txt on disk is not used instead, and the time
    // stamp is 0.
    EXPECT_FALSE(QIFStreamB::FileExist("data\\a.txt", &refuse));
    EXPECT_TRUE(sink.Contains("FileExist data\\a.txt: access denied"));
    EXPECT_EQ(0u, QIFStreamB::TimeStamp("data\\a.txt", &refuse));
  }

  // A path of a bank that lacks the entry: the plain file, or nothing
  // without loose files.
  {
    CaptureSink sink;
    EXPECT_TRUE(QIFStreamB::FileExist("data\\plain.txt"));
    EXPECT_EQ("plain only", autoOpen("data\\plain.txt"));
    EXPECT_TRUE(sink.Contains("File data\\plain.txt not in bank"));
    EXPECT_EQ(QIFStream::TimeStamp("data\\plain.txt"), QIFStreamB::TimeStamp("data\\plain.txt"));
    EXPECT_EQ(10u, QIFStreamB::GetFileSize("data\\plain.txt"));
  }
  // The switch is read at each query, not when the bank is loaded: the same listed bank now
  // answers differently, and a.txt counts as in the bank.
  GUseLooseFiles = false;
  EXPECT_FALSE(QIFStreamB::FileExist("data\\plain.txt"));
  EXPECT_EQ("<failed>", autoOpen("data\\plain.txt"));
  EXPECT_EQ(0u, QIFStreamB::TimeStamp("data\\plain.txt"));
  EXPECT_EQ(0u, QIFStreamB::GetFileSize("data\\plain.txt"));
  EXPECT_TRUE(QIFStreamB::FileExist("data\\b.txt"));
  EXPECT_TRUE(QIFStreamB::IsInBank("data\\a.txt"));
  // Paths outside every bank stay plain files.
  EXPECT_EQ("plain file a", autoOpen((_folder.Root() + "/data/a.txt").c_str()));
}

TEST_F(BankListTest, PointersResolveThroughTheStatics)
{
  _folder.Write("f.txt", "0123456789");
  // The range covers bytes 2 to 7 of the file, and sub-ranges are counted from its start.
  Ref<QFBankPointer> pointer = QIFStreamB::CreatePointer("f.txt", 2, 6);
  EXPECT_STREQ("f.txt", pointer->GetName().Data());
  EXPECT_EQ("234567", BufferBytes(pointer->Open().GetRef()));
  // Start and size are clamped to the parent: start 1 with size 2 becomes file offset 3 with size
  // 2, while start 6 or more ends at offset 8 with size 0. The largest values must not wrap round
  // when added to the parent's start.
  struct
  {
    uint32_t start, size;
    int32_t newStart, newSize;
  } cases[] = {{0, 100, 2, 6}, {1, 2, 3, 2}, {6, 5, 8, 0}, {7, 5, 8, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 8, 0}};
  for (const auto &c : cases)
  {
    Ref<QFBankPointer> sub = pointer->GetSubPointer(c.start, c.size);
    auto *any = static_cast<QFBankPointerToAny *>(sub.GetRef());
    EXPECT_EQ(c.newStart, any->GetStart()) << c.start;
    EXPECT_EQ(c.newSize, any->GetSize()) << c.start;
  }
  // Offset 2 in the range is offset 4 in the file.
  EXPECT_EQ("45", BufferBytes(pointer->GetSubPointer(2, 2)->Open().GetRef()));

  QIFStreamB stream;
  stream.AttachPointer(pointer.GetRef());
  EXPECT_FALSE(stream.Fail());
  EXPECT_EQ('2', stream.GetChar());
  // Attaching null replaces the working source, so the stream fails from here on.
  stream.AttachPointer(nullptr);
  EXPECT_TRUE(stream.Fail());
}

TEST_F(BankListTest, BankLogWritesEachNameOnceAcrossRestarts)
{
  // The switch has to be on before the bank is made, or the bank gets no log.
  GLogBankUse = true;
  {
    Ref<QFBank> bank = MemoryBank("data\\textures\\");
    ASSERT_TRUE(bank->GetBankLog());
    bank->OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a.paa", "1").Bytes()));
    bank->Read("a.paa");
    bank->Read("a.paa");
    // A name that the bank lacks is logged too.
    bank->Read("missing.paa");
  }
  // A text file: lines end in CR LF on Windows.
  std::string log = _folder.Path("FilesUsed/data/textures.log");
  auto lines = [&log] {
    std::string text = ReadFileText(log);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  EXPECT_EQ("a.paa\nmissing.paa\n", lines());

  // A restart over the existing log: names already listed are not written again.
  QFBankLog restarted;
  restarted.Open("data\\textures\\");
  ASSERT_TRUE(restarted.IsOpen());
  restarted.LogFile("missing.paa");
  restarted.LogFile("b.paa");
  restarted.LogFile("a.paa");
  restarted.LogFile("b.paa");
  // Log names are compared with their case, so B.paa is a new name beside b.paa.
  restarted.LogFile("B.paa");
  EXPECT_EQ("a.paa\nmissing.paa\nb.paa\nB.paa\n", lines());

  // Without the switch a bank gets no log.
  GLogBankUse = false;
  EXPECT_EQ(nullptr, MemoryBank("other\\")->GetBankLog());
}

TEST_F(BankListTest, LoadBankPrefixesAndAcceptance)
{
  _folder.Write("sub/plain.pbo", BankWriter().Stored("a", "1").Bytes());
  _folder.Write("sub/named.pbo", BankWriter().Version().Property("prefix", "Own\\Prefix").Stored("a", "1").Bytes());
  // The folder is passed with its closing separator.
  std::string folder = _folder.Path("sub") + "\\";

  Ref<QFBank> a = GFileBanks.LoadBank(folder.c_str(), "base\\", "plain", false, nullptr, nullptr, nullptr);
  ASSERT_TRUE(a);
  // Without a prefix of its own, a bank gets the base, its name and a separator.
  EXPECT_STREQ("base\\plain\\", a->GetPrefix().Data());
  Ref<QFBank> b = GFileBanks.LoadBank(folder.c_str(), "base\\", "plain", true, nullptr, nullptr, nullptr);
  ASSERT_TRUE(b);
  // The flag set to true leaves the base out.
  EXPECT_STREQ("plain\\", b->GetPrefix().Data());
  Ref<QFBank> c = GFileBanks.LoadBank(folder.c_str(), "base\\", "named", false, nullptr, nullptr, nullptr);
  ASSERT_TRUE(c);
  // The prefix property overrides base and name. It keeps its case and gains the closing
  // separator.
  EXPECT_STREQ("Own\\Prefix\\", c->GetPrefix().Data());
  // Loading the same file twice lists two banks.
  EXPECT_EQ(3, GFileBanks.Size());

  CaptureSink sink;
  EXPECT_FALSE(GFileBanks.LoadBank(folder.c_str(), "", "missing", false, nullptr, nullptr, nullptr));
  auto refuse = [](QFBank *, RefCount *) { return false; };
  // A bank that the callback refuses gives null and, like a missing file, adds nothing to the
  // list.
  EXPECT_FALSE(GFileBanks.LoadBank(folder.c_str(), "", "plain", false, nullptr, refuse, nullptr));
  EXPECT_EQ(3, GFileBanks.Size());

  // LoadBankByName replaces the property block's prefix, also by an empty one.
  EXPECT_STREQ("", GFileBanks.LoadBankByName((folder + "named").c_str(), "").Data());
  EXPECT_STREQ("", GFileBanks.Get(3)->GetPrefix().Data());
}

TEST_F(BankListTest, RemovalAndUnloading)
{
  QFBank *a = List("a", "x\\a\\", BankWriter().Stored("e", "1").Bytes());
  QFBank *b = List("b", "x\\b\\", BankWriter().Stored("e", "2").Bytes());
  QFBank *c = List("c", "y\\", BankWriter().Stored("e", "3").Bytes());
  for (QFBank *bank : {a, b, c}) ASSERT_TRUE(bank->Load());

  // Unlock unloads a bank that no one holds.
  b->Unlock();
  EXPECT_FALSE(b->IsLoaded());
  b->Lock();
  EXPECT_TRUE(b->IsLoaded());
  {
    // An open entry keeps its bank loaded through an unlock. When it goes at the end of the block,
    // c stays loaded but is unlocked and unheld.
    Ref<IFileBuffer> held = c->Read("e");
    c->Unlock();
    EXPECT_TRUE(c->IsLoaded());
  }

  // The first unlocked bank goes first, then locked ones.
  Ref<IFileBuffer> holdA = a->Read("e");
  CaptureSink sink;
  // Though c is last in the list it goes first, being the one unlocked bank. The next call skips
  // a, whose entry is held, and takes the locked b.
  EXPECT_TRUE(GFileBanks.UnloadOneBank());
  EXPECT_TRUE(sink.Contains("Unloading bank y\\"));
  EXPECT_TRUE(GFileBanks.UnloadOneBank());
  EXPECT_TRUE(sink.Contains("Unloading locked bank x\\b\\"));
  EXPECT_FALSE(GFileBanks.UnloadOneBank()) << "a is held by an open entry";
  EXPECT_TRUE(a->IsLoaded());

  // Flushing by file name.
  std::string aName = a->GetOpenName().Data();
  // True means that nothing keeps the file open, which also holds for a name no bank has. It is
  // false while holdA lives.
  EXPECT_TRUE(GFileBankFunctions->FlushBankHandle("nobank.pbo"));
  EXPECT_FALSE(GFileBankFunctions->FlushBankHandle(aName.c_str()));
  holdA.Free();
  EXPECT_TRUE(GFileBankFunctions->FlushBankHandle(aName.c_str()));
  EXPECT_FALSE(a->IsLoaded());

  Removed.clear();
  GFileBanks.AddObserver(Observe);
  // The case does not matter here, and each bank whose prefix begins with the text goes, in list
  // order.
  GFileBanks.RemoveByPrefix("X\\");
  EXPECT_EQ((std::vector<QFBank *>{a, b}), Removed);
  EXPECT_EQ(1, GFileBanks.Size());
  Ref<QFBank> outside = MemoryBank("z\\");
  // Removing a bank that is not listed must not call the observer.
  GFileBanks.RemoveBank(outside.GetRef());
  EXPECT_EQ(2u, Removed.size());
  GFileBanks.RemoveByPath("", "y", true);
  EXPECT_EQ(0, GFileBanks.Size());
  EXPECT_EQ(2u, Removed.size()) << "RemoveByPath calls no observer";

  QFBank *d = List("d", "d\\", BankWriter().Bytes());
  GFileBanks.RemoveBank(d);
  // The observer is still registered, so this removal is the third one recorded.
  EXPECT_EQ(3u, Removed.size());
  EXPECT_EQ(0, GFileBanks.Size());
}

TEST_F(BankListTest, BankNamesAtTheFileHandleOfAListedBank)
{
  QFBank *bank = List("h", "h\\", BankWriter().Stored("one", "1111").Stored("two", "22").Bytes());
  // The file handle is taken from the loaded data, so loading comes first.
  ASSERT_TRUE(bank->Load());
  QFileHandle handle = bank->GetData()->GetFileHandle();
  uint32_t one = bank->GetDataOffset("one");
  // The entries lie back to back: one takes 4 bytes and two begins at offset 4, so a range of 5
  // touches both. A range may run past the last entry.
  EXPECT_STREQ("one,two", QIFStreamB::BankNamesAt(handle, one, one + 5).Data());
  EXPECT_STREQ("two", QIFStreamB::BankNamesAt(handle, one + 4, one + 100).Data());
  // A handle that belongs to no listed bank gives an empty text.
  EXPECT_STREQ("", QIFStreamB::BankNamesAt(handle + 1, one, one + 5).Data());
}

TEST_F(BankListTest, DirIteratorFindsTheBankFilesOfAFolder)
{
  // Empty files will do, since the iterator goes by name; the extension matches in either case.
  _folder.Write("banks/a.pbo", "");
  _folder.Write("banks/B.PBO", "");
  _folder.Write("banks/c.txt", "");
  QFBankDirIterator it;
  EXPECT_STREQ("", it.GetName());
  EXPECT_FALSE(it.Next());
  std::vector<std::string> names;
  for (bool found = it.Start(_folder.Path("banks").c_str()); found; found = it.Next()) names.push_back(it.GetName());
  // Folder order is not fixed, so the names are sorted; capital B comes before small a in byte
  // order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"B.PBO", "a.pbo"}), names);
  it.Close();
  EXPECT_STREQ("", it.GetName());
  EXPECT_FALSE(it.Start(_folder.Path("nothing").c_str()));
}
