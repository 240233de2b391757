// The fake must behave as the system does where program logic depends on it,
// or tests through it would pass on logic that fails on Windows.
#include "Setup/Platform/testing/fakeSystem.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <thread>

using namespace SysConst;

namespace
{
// The result keeps the order of the entries, so comparing it with a literal list checks the
// sorting as well as the names.
std::vector<std::string> Names(const std::vector<FolderEntry> &entries)
{
  std::vector<std::string> out;
  for (const FolderEntry &e : entries) out.push_back(e.name.ToUtf8());
  return out;
}
std::vector<std::string> Utf8(const std::vector<CString> &list)
{
  std::vector<std::string> out;
  for (const CString &s : list) out.push_back(s.ToUtf8());
  return out;
}
const CString Product(CSTR("Software\\Quillfeather\\Tarn"));
} // namespace

// The steps build on one key and depend on each other: the value counts near the end hold only if
// each accepted write was stored and each refused one left nothing behind.
TEST(FakeRegistry, KeysValuesAndTimes)
{
  FakeSystem sys;
  bool createdNew = false;
  // The keys above Product were never made, so one create has to bring the whole path into being.
  EXPECT_EQ(sys.CreateRegKey(RegRoot::LocalMachine, Product, &createdNew), ErrorSuccess);
  EXPECT_TRUE(createdNew);
  // Key names compare without case. The flag still holds true from the first create, so the false
  // checked next must have been written by this call.
  EXPECT_EQ(sys.CreateRegKey(RegRoot::LocalMachine, CSTR("SOFTWARE\\quillfeather\\TARN"), &createdNew), ErrorSuccess);
  EXPECT_FALSE(createdNew);
  // Each root is a tree of its own: a key made under LocalMachine is not visible under
  // CurrentUser.
  EXPECT_EQ(sys.OpenRegKey(RegRoot::CurrentUser, Product), ErrorFileNotFound);

  EXPECT_EQ(sys.SetRegString(RegRoot::LocalMachine, Product, CSTR("MAIN"), CSTR("C:\\Games\\Tarn")), ErrorSuccess);
  EXPECT_EQ(sys.SetRegDword(RegRoot::LocalMachine, Product, CSTR("fileVersion"), 0x01020304), ErrorSuccess);
  // An empty value name addresses the key's default value. It is stored with its own type, and the
  // text is not expanded on the way in.
  EXPECT_EQ(sys.SetRegString(RegRoot::LocalMachine, Product, CSTR(""), CSTR("%ProgramFiles%\\x"), RegExpandSz),
            ErrorSuccess);
  // The length is passed because the data begins with a zero byte; built from the bare literal,
  // the string would be empty.
  EXPECT_EQ(sys.SetRegValue(RegRoot::LocalMachine, Product, CSTR("blob"), RegBinary, std::string("\0\1\2", 3)),
            ErrorSuccess);
  // A string write accepts only string types. The refused value is not kept either, or the count
  // of five below would be six.
  EXPECT_EQ(sys.SetRegString(RegRoot::LocalMachine, Product, CSTR("x"), CSTR("y"), RegDword), ErrorInvalidParameter);
  // Writing a value does not create the key it belongs to; callers have to create the key first.
  EXPECT_EQ(sys.SetRegString(RegRoot::LocalMachine, CSTR("Software\\Missing"), CSTR("x"), CSTR("y")),
            ErrorFileNotFound);

  CString text;
  uint32_t type = 0, number = 0;
  // Stored as MAIN and asked for as main: value names ignore case just as key names do.
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("main"), text, &type), ErrorSuccess);
  EXPECT_EQ(text, CSTR("C:\\Games\\Tarn"));
  EXPECT_EQ(type, RegSz);
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR(""), text, &type), ErrorSuccess);
  EXPECT_EQ(type, RegExpandSz);
  EXPECT_EQ(sys.QueryRegDword(RegRoot::LocalMachine, Product, CSTR("fileVersion"), number), ErrorSuccess);
  EXPECT_EQ(number, 0x01020304u);
  // Wrong types and sizes are errors, never garbage.
  EXPECT_EQ(sys.QueryRegDword(RegRoot::LocalMachine, Product, CSTR("MAIN"), number), ErrorInvalidData);
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("fileVersion"), text), ErrorInvalidData);
  // The blob is three bytes of binary data, so it is neither of the right type nor of the right
  // size for a number.
  EXPECT_EQ(sys.QueryRegDword(RegRoot::LocalMachine, Product, CSTR("blob"), number), ErrorInvalidData);
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("none"), text), ErrorFileNotFound);
  // A string without its zero, or with an odd byte, reads as far as it goes.
  sys.SetRegValue(RegRoot::LocalMachine, Product, CSTR("raw"), RegSz, std::string("a\0b\0c", 5));
  // The five bytes read as two-byte characters: a and zero give "a", b and zero give "b", and the
  // fifth byte has no partner and is dropped. No terminator is needed to end the text.
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("raw"), text), ErrorSuccess);
  EXPECT_EQ(text, CSTR("ab"));
  // A bounded read takes a value of up to that many bytes and no more.
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("raw"), text, nullptr, 5), ErrorSuccess);
  EXPECT_EQ(text, CSTR("ab"));
  // The value has five bytes and the limit is four, so the read fails as a whole. The text held
  // "ab" from the read before and must come back empty, so that no caller takes old or partial
  // text for the value.
  EXPECT_EQ(sys.QueryRegString(RegRoot::LocalMachine, Product, CSTR("raw"), text, nullptr, 4), ErrorMoreData);
  EXPECT_TRUE(text.IsEmpty());

  RegKeyInfo info;
  EXPECT_EQ(sys.QueryRegKeyInfo(RegRoot::LocalMachine, Product, info), ErrorSuccess);
  EXPECT_EQ(info.subKeys, 0u);
  // The five are MAIN, fileVersion, the default value, blob and raw.
  EXPECT_EQ(info.values, 5u);
  // Taken before the deletion, because the check below wants a strictly later time: removing a
  // value has to advance the key's write time even when hardly any real time has passed.
  uint64_t before = info.lastWriteTime;
  EXPECT_EQ(sys.DeleteRegValue(RegRoot::LocalMachine, Product, CSTR("BLOB")), ErrorSuccess);
  EXPECT_EQ(sys.DeleteRegValue(RegRoot::LocalMachine, Product, CSTR("blob")), ErrorFileNotFound);
  sys.QueryRegKeyInfo(RegRoot::LocalMachine, Product, info);
  EXPECT_GT(info.lastWriteTime, before);
  EXPECT_EQ(info.values, 4u);
}

TEST(FakeRegistry, EnumerationAndDeletion)
{
  FakeSystem sys;
  const CString apps(CSTR(".tarnsave\\AppsTable"));
  for (const CStringChar *name : {CSTR("Zephyr"), CSTR("alder"), CSTR("Birch")})
    sys.CreateRegKey(RegRoot::ClassesRoot, apps + CStringChar('\\') + name);
  // A fixed time makes this one key recognisable in the loop, which shows that the time returned
  // belongs to the name returned with it.
  sys.SetKeyLastWriteTime(RegRoot::ClassesRoot, apps + CSTR("\\Birch"), 77);
  std::vector<std::string> names;
  CString name;
  uint64_t time = 0;
  uint32_t index = 0, error;
  // The index moves on after each call and the loop ends at the first result that is not success.
  // The error is kept so that a normal end can be told from a failure halfway.
  while ((error = sys.EnumRegSubKey(RegRoot::ClassesRoot, apps, index++, name, &time)) == ErrorSuccess)
  {
    names.push_back(name.ToUtf8());
    if (name == CSTR("Birch"))
    {
      EXPECT_EQ(time, 77u);
    }
  }
  EXPECT_EQ(error, ErrorNoMoreItems);
  // Ordering by character codes would put alder last, since capitals come before small letters;
  // the expected order ignores case.
  EXPECT_EQ(names, (std::vector<std::string>{"alder", "Birch", "Zephyr"})); // sorted, case kept

  // A key with subkeys is not deleted; the roots never are.
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::ClassesRoot, apps), ErrorAccessDenied);
  // An empty path names the root itself.
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::ClassesRoot, CSTR("")), ErrorAccessDenied);
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::ClassesRoot, apps + CSTR("\\ALDER")), ErrorSuccess);
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::ClassesRoot, apps + CSTR("\\alder")), ErrorFileNotFound);
  // The key was made under ClassesRoot only. A missing key is reported as not found, which differs
  // from an existing key that has run out of subkeys.
  EXPECT_EQ(sys.EnumRegSubKey(RegRoot::CurrentUser, apps, 0, name), ErrorFileNotFound);
  // Two backslashes in a row leave an empty name between them, which makes the path malformed
  // rather than merely missing.
  EXPECT_EQ(sys.OpenRegKey(RegRoot::ClassesRoot, CSTR("a\\\\b")), ErrorBadPathName);

  // The denial is set on the parent, while the checks use the key below it, so it has to reach
  // down the tree. Reading stays allowed.
  sys.DenyRegistryWrite(RegRoot::ClassesRoot, CSTR(".tarnsave"));
  EXPECT_EQ(sys.OpenRegKey(RegRoot::ClassesRoot, apps, KeyRead), ErrorSuccess);
  EXPECT_EQ(sys.OpenRegKey(RegRoot::ClassesRoot, apps, KeyWrite), ErrorAccessDenied);
  // Birch exists and has no subkeys, so the denial is the only thing that can stop this deletion.
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::ClassesRoot, apps + CSTR("\\Birch")), ErrorAccessDenied);
  EXPECT_FALSE(sys.HasRegistryKeyAccess(RegRoot::ClassesRoot, apps, KeyWrite));
  EXPECT_TRUE(sys.HasRegistryKeyAccess(RegRoot::ClassesRoot, apps, KeyRead));
  // The new name begins with the denied one, so matching by bare text prefix would refuse it. The
  // denial has to end at a whole path component.
  EXPECT_EQ(sys.CreateRegKey(RegRoot::ClassesRoot, CSTR(".tarnsavex")), ErrorSuccess); // a sibling, not below
}

TEST(FakeFiles, FoldersFilesAndErrors)
{
  FakeSystem sys;
  const CString game(CSTR("C:\\Games\\Tarn"));
  // CreateFolder makes one level only. With C:\Games missing the call fails, and the folders then
  // have to be made from the top down.
  EXPECT_FALSE(sys.CreateFolder(game));
  EXPECT_EQ(sys.LastError(), ErrorPathNotFound);
  EXPECT_TRUE(sys.CreateFolder(CSTR("C:\\Games")));
  EXPECT_TRUE(sys.CreateFolder(game));
  // Forward slashes and other capitals still name the same folder, so this is a duplicate and not
  // a second folder.
  EXPECT_FALSE(sys.CreateFolder(CSTR("c:/games/TARN")));
  EXPECT_EQ(sys.LastError(), ErrorAlreadyExists);
  EXPECT_TRUE(sys.WriteWholeFile(game + CSTR("\\save.dat"), "abc"));
  EXPECT_TRUE(sys.WriteWholeFile(CSTR("c:\\games\\tarn\\Readme.txt"), ""));
  EXPECT_FALSE(sys.WriteWholeFile(CSTR("C:\\Games\\Nope\\x"), "x"));
  EXPECT_EQ(sys.LastError(), ErrorPathNotFound);

  std::vector<FolderEntry> entries;
  // The pattern *.* takes in every name, as it does on Windows.
  EXPECT_TRUE(sys.FindFiles(game + CSTR("\\*.*"), entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"Readme.txt", "save.dat"}));
  EXPECT_EQ(entries[1].size, 3u);
  // The same vector is used again and must be replaced, not added to: it held two names and now
  // holds one. Only direct children are listed, so the files inside Tarn do not appear.
  EXPECT_TRUE(sys.FindFiles(CSTR("C:\\Games\\*"), entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"Tarn"}));
  EXPECT_TRUE(entries[0].attributes & FileAttributeDirectory);
  // The question mark stands for exactly one character, and wildcard matching ignores case, so
  // S?VE.* finds save.dat.
  EXPECT_TRUE(sys.FindFiles(game + CSTR("\\S?VE.*"), entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"save.dat"}));
  // A folder that exists but holds no match gives "file not found", while a missing folder gives
  // "path not found". Callers can tell an empty result from a wrong path by this.
  EXPECT_FALSE(sys.FindFiles(game + CSTR("\\*.log"), entries));
  EXPECT_EQ(sys.LastError(), ErrorFileNotFound);
  EXPECT_FALSE(sys.FindFiles(CSTR("C:\\Nowhere\\*"), entries));
  EXPECT_EQ(sys.LastError(), ErrorPathNotFound);

  // Folders go only when empty; read-only and in-use files stay.
  EXPECT_FALSE(sys.RemoveFolder(game));
  EXPECT_EQ(sys.LastError(), ErrorDirNotEmpty);
  EXPECT_FALSE(sys.RemoveFolder(game + CSTR("\\save.dat")));
  EXPECT_EQ(sys.LastError(), ErrorDirectory);
  // The attribute stays set through the copy checks below, which rely on it, and is lifted only
  // before the folder moves.
  EXPECT_TRUE(sys.ChangeFileAttributes(game + CSTR("\\save.dat"), FileAttributeReadOnly));
  EXPECT_FALSE(sys.RemoveFile(game + CSTR("\\save.dat")));
  EXPECT_EQ(sys.LastError(), ErrorAccessDenied);
  // Read-only bars writing as well as deleting. The copy made later still finds "abc", so the
  // refused write changed nothing.
  EXPECT_FALSE(sys.WriteWholeFile(game + CSTR("\\save.dat"), "x"));
  sys.LockFile(game + CSTR("\\Readme.txt"));
  EXPECT_FALSE(sys.RemoveFile(game + CSTR("\\readme.txt")));
  EXPECT_EQ(sys.LastError(), ErrorSharingViolation);
  // Pauses do not sleep; the hook sees each one and may release the file.
  sys.SetPauseHook([&](FakeSystem &fake, int count) {
    // The hook receives the running number of the pause. Releasing at the second one lets a test
    // play a retry loop in which the first try after a pause fails and a later one succeeds.
    if (count == 2) fake.UnlockFile(game + CSTR("\\README.TXT"));
  });
  sys.Pause(100);
  EXPECT_TRUE(sys.Exists(game + CSTR("\\Readme.txt")));
  // One pause has passed, which is too early for the hook to release the file.
  EXPECT_FALSE(sys.RemoveFile(game + CSTR("\\readme.txt")));
  sys.Pause(100);
  EXPECT_EQ(sys.Pauses(), 2);
  sys.SetPauseHook(nullptr);
  // This write shows that the second pause did release the file, which is then locked again so
  // that the folder move further down meets a file in use.
  EXPECT_TRUE(sys.WriteWholeFile(game + CSTR("\\Readme.txt"), "read me"));
  sys.LockFile(game + CSTR("\\Readme.txt"));
  // RemoveFile does not take folders; it reports access denied and not a missing file.
  EXPECT_FALSE(sys.RemoveFile(game));
  EXPECT_EQ(sys.LastError(), ErrorAccessDenied);
  EXPECT_FALSE(sys.RemoveFile(game + CSTR("\\gone.txt")));
  EXPECT_EQ(sys.LastError(), ErrorFileNotFound);

  // Copy keeps contents and attributes; a copy onto itself fails.
  EXPECT_TRUE(sys.CopyFileTo(game + CSTR("\\save.dat"), CSTR("C:\\Games\\copy.dat"), true));
  EXPECT_EQ(sys.FileData(CSTR("C:\\Games\\copy.dat")), "abc");
  EXPECT_TRUE(sys.FileAttributes(CSTR("C:\\Games\\copy.dat")) & FileAttributeReadOnly);
  // The last argument true means fail if the target exists. With false the target may be replaced,
  // but the next call still fails because the copy inherited the read-only attribute.
  EXPECT_FALSE(sys.CopyFileTo(game + CSTR("\\save.dat"), CSTR("C:\\Games\\copy.dat"), true));
  EXPECT_EQ(sys.LastError(), ErrorFileExists);
  EXPECT_FALSE(sys.CopyFileTo(game + CSTR("\\save.dat"), CSTR("C:\\Games\\copy.dat"), false)); // read-only target
  // The two names differ only in case, so source and target are one file.
  EXPECT_FALSE(sys.CopyFileTo(game + CSTR("\\save.dat"), game + CSTR("\\SAVE.dat"), false));

  // A folder moves with everything in it; the current folder cannot go.
  sys.ChangeFileAttributes(game + CSTR("\\save.dat"), FileAttributeNormal);
  // The new name lies inside the folder being moved, so the folder would have to become its own
  // parent.
  EXPECT_FALSE(sys.RenameFile(game, game + CSTR("\\inner")));
  EXPECT_FALSE(sys.RenameFile(game, CSTR("C:\\Games\\Moved"))); // holds a file in use
  // The result is left unchecked here; that the file still exists afterwards is the proof.
  sys.RemoveFile(CSTR("C:\\Games\\copy.dat")); // read-only: stays
  EXPECT_TRUE(sys.Exists(CSTR("C:\\Games\\copy.dat")));
  FakeSystem other;
  // AddFile makes the missing parent folders itself, unlike CreateFolder and WriteWholeFile, so a
  // test can set its scene in one line.
  other.AddFile(CSTR("C:\\Games\\Tarn\\data\\a.pbo"), "pbo");
  EXPECT_TRUE(other.RenameFile(CSTR("C:\\Games\\Tarn"), CSTR("C:\\Games\\Fjord")));
  // The listing leaves out the folder it starts from, puts a parent before its contents, and shows
  // that the old tree is gone after the move.
  EXPECT_EQ(Utf8(other.TreeBelow(CSTR("C:\\Games"))),
            (std::vector<std::string>{"C:\\Games\\Fjord", "C:\\Games\\Fjord\\data", "C:\\Games\\Fjord\\data\\a.pbo"}));
  // A process keeps its current folder in use, so the removal below fails with a sharing violation
  // until the current folder is moved away to C:\.
  EXPECT_TRUE(other.SetCurrentFolder(CSTR("C:\\Games\\Fjord\\data")));
  // The deletion is confirmed indirectly: the folder can be removed further down only because it
  // has become empty.
  other.RemoveFile(CSTR("a.pbo")); // relative to the current folder
  EXPECT_FALSE(other.RemoveFolder(CSTR("C:\\Games\\Fjord\\data")));
  EXPECT_EQ(other.LastError(), ErrorSharingViolation);
  EXPECT_TRUE(other.SetCurrentFolder(CSTR("C:\\")));
  // The current folder is the drive's root, where going up stays at the root, and the single dot
  // is dropped. The path therefore comes out as C:\Games\Fjord\data.
  EXPECT_TRUE(other.RemoveFolder(CSTR("..\\Games\\Fjord\\.\\data")));
  EXPECT_FALSE(other.RemoveFolder(CSTR("C:\\")));
  CString full;
  EXPECT_TRUE(other.FullPath(CSTR("Games/Fjord/../x.txt"), full));
  EXPECT_EQ(full, CSTR("C:\\Games\\x.txt"));
  // Network paths are refused outright, and a name with a character that Windows forbids simply
  // does not exist.
  EXPECT_FALSE(other.FullPath(CSTR("\\\\server\\share"), full));
  EXPECT_FALSE(other.Exists(CSTR("C:\\bad|name")));
}

TEST(FakeFiles, LinksLeadToTheirTarget)
{
  FakeSystem sys;
  sys.AddFile(CSTR("C:\\Users\\Tester\\Documents\\Letters\\keep.txt"), "precious");
  sys.AddFolderLink(CSTR("C:\\Games\\Tarn\\Docs"), CSTR("C:\\Users\\Tester\\Documents\\Letters"));
  const CString link(CSTR("C:\\Games\\Tarn\\Docs"));
  // The attributes describe the link and not its target. Both flags are set, so code that looks
  // only at the directory flag would walk into the link; the reparse flag has to be tested first.
  uint32_t attributes = sys.FileAttributes(link);
  EXPECT_TRUE(attributes & FileAttributeReparsePoint);
  EXPECT_TRUE(attributes & FileAttributeDirectory);
  std::vector<FolderEntry> entries;
  EXPECT_TRUE(sys.FindFiles(link + CSTR("\\*"), entries)); // listing goes through
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"keep.txt"}));
  EXPECT_EQ(sys.FileData(link + CSTR("\\keep.txt")), "precious");
  // Deleting through the link reaches the target: what a careless tree walk
  // would do.
  FakeSystem careless;
  careless.AddFile(CSTR("C:\\Out\\keep.txt"), "x");
  careless.AddFolderLink(CSTR("C:\\In\\link"), CSTR("C:\\Out"));
  // A second fake is used because this deletion is real within it; the first one still needs its
  // target whole for the checks that follow.
  EXPECT_TRUE(careless.RemoveFile(CSTR("C:\\In\\link\\keep.txt")));
  EXPECT_FALSE(careless.Exists(CSTR("C:\\Out\\keep.txt")));
  // Removing the link itself leaves the target alone, even when not empty.
  EXPECT_TRUE(sys.RemoveFolder(link));
  // Folder removal acts on the name itself, whereas paths that continue below the link are
  // resolved through it.
  EXPECT_FALSE(sys.Exists(link));
  EXPECT_EQ(sys.FileData(CSTR("C:\\Users\\Tester\\Documents\\Letters\\keep.txt")), "precious");
  // A loop of links is a bad path, not a hang.
  sys.AddFolderLink(CSTR("C:\\A"), CSTR("C:\\B"));
  // Resolving C:\A leads to C:\B and back again, so following links has to stop at some point and
  // report failure.
  sys.AddFolderLink(CSTR("C:\\B"), CSTR("C:\\A"));
  EXPECT_FALSE(sys.Exists(CSTR("C:\\A\\x")));
  EXPECT_FALSE(sys.FindFiles(CSTR("C:\\A\\*"), entries));
}

// File links; new names only; moves over a name; secured, pinned folders;
// scripted random bytes.
TEST(FakeFiles, NewNamesMovesPinsAndRandomBytes)
{
  FakeSystem sys;
  sys.AddFile(CSTR("C:\\Windows\\system.ini"), "settings");
  sys.AddFileLink(CSTR("C:\\Setup\\list.lst"), CSTR("C:\\Windows\\system.ini"));
  // Attributes are those of the link, while FileData on the next line reads through to the target.
  EXPECT_TRUE(sys.FileAttributes(CSTR("C:\\Setup\\list.lst")) & FileAttributeReparsePoint);
  EXPECT_EQ(sys.FileData(CSTR("C:\\Setup\\list.lst")), "settings");
  // Written through, as a plain create would do.
  FakeSystem careless;
  careless.AddFile(CSTR("C:\\Windows\\system.ini"), "settings");
  careless.AddFileLink(CSTR("C:\\Setup\\list.lst"), CSTR("C:\\Windows\\system.ini"));
  // WriteWholeFile follows the link, so the content lands in system.ini. WriteNewFile and
  // MoveFileOver, checked next, act on the name and leave the target alone.
  EXPECT_TRUE(careless.WriteWholeFile(CSTR("C:\\Setup\\list.lst"), "list"));
  EXPECT_EQ(careless.FileData(CSTR("C:\\Windows\\system.ini")), "list");

  EXPECT_FALSE(sys.WriteNewFile(CSTR("C:\\Setup\\list.lst"), "list")) << "a link is a name that exists";
  EXPECT_EQ(sys.LastError(), ErrorFileExists);
  EXPECT_TRUE(sys.WriteNewFile(CSTR("C:\\Setup\\list.new"), "list"));
  // Writing under a fresh name and then moving it over the old one replaces the link itself.
  // Afterwards the name is a plain file holding "list" and the link's former target still holds
  // "settings".
  EXPECT_TRUE(sys.MoveFileOver(CSTR("C:\\Setup\\list.new"), CSTR("C:\\Setup\\list.lst")));
  EXPECT_EQ(sys.FileData(CSTR("C:\\Setup\\list.lst")), "list");
  EXPECT_EQ(sys.FileAttributes(CSTR("C:\\Setup\\list.lst")) & FileAttributeReparsePoint, 0u);
  EXPECT_EQ(sys.FileData(CSTR("C:\\Windows\\system.ini")), "settings");
  EXPECT_FALSE(sys.Exists(CSTR("C:\\Setup\\list.new")));
  sys.AddFolder(CSTR("C:\\Setup\\folder"));
  EXPECT_TRUE(sys.WriteNewFile(CSTR("C:\\Setup\\x.new"), "x"));
  EXPECT_FALSE(sys.MoveFileOver(CSTR("C:\\Setup\\x.new"), CSTR("C:\\Setup\\folder"))) << "a folder is not replaced";

  SysHandle pin = 0;
  // An existing folder is never adopted, since its rights may not be the ones asked for. The pin
  // stays zero on failure, so there is no handle to close.
  EXPECT_FALSE(sys.CreateSecuredFolder(CSTR("C:\\Setup\\folder"), CSTR("D:P"), &pin)) << "it exists";
  EXPECT_EQ(pin, 0u);
  // The rest of the test needs the pin, hence ASSERT. The descriptor is kept as given and can be
  // read back under any case of the path.
  ASSERT_TRUE(sys.CreateSecuredFolder(CSTR("C:\\Setup\\private"), CSTR("D:P(A;OICI;FA;;;SY)"), &pin));
  EXPECT_EQ(sys.FolderDescriptor(CSTR("c:\\setup\\PRIVATE")), CString(CSTR("D:P(A;OICI;FA;;;SY)")));
  // A folder made without a descriptor reports an empty one.
  EXPECT_EQ(sys.FolderDescriptor(CSTR("C:\\Setup\\folder")), CString());
  EXPECT_EQ(sys.PinnedFolders(), 1);
  EXPECT_FALSE(sys.RenameFile(CSTR("C:\\Setup\\private"), CSTR("C:\\Setup\\moved")));
  EXPECT_FALSE(sys.RemoveFolder(CSTR("C:\\Setup\\private")));
  // The open pin is what blocked renaming and removal. The folder is empty, so once the pin is
  // closed nothing else stands in the way; callers must close it before they clean up.
  sys.CloseSysHandle(pin);
  EXPECT_EQ(sys.PinnedFolders(), 0);
  EXPECT_TRUE(sys.RemoveFolder(CSTR("C:\\Setup\\private")));

  // Two bytes are queued and four are asked for: the queued ones come first and the fake supplies
  // the rest itself.
  sys.QueueRandomBytes(std::string("\x01\x02", 2));
  uint8_t bytes[4] = {};
  ASSERT_TRUE(sys.RandomBytes(bytes, 4));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  uint8_t again[4] = {};
  ASSERT_TRUE(sys.RandomBytes(again, 4));
  // Bytes three and four of the first call came from the fake's own supply, as did the start of
  // the second call. They must differ, so that names built from random bytes do not repeat.
  EXPECT_NE(0, memcmp(bytes + 2, again, 2));
}

// CFile over the fake: what it writes is the fake's file at once.
TEST(FakeFiles, TheClassLibraryFilesAreTheFakesOwn)
{
  // The scope must outlive each CFile opened under it, because their closing goes through the
  // fake. Declaring it first makes it the last to be destroyed.
  FakeSystemScope scope;
  FakeSystem &sys = scope.fake;
  sys.AddFolder(CSTR("C:\\Games\\Tarn"));
  const CString save(CSTR("C:\\Games\\Tarn\\save.dat"));
  {
    CFile out(save, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    out.Write("first", 5);
    EXPECT_EQ(sys.FileData(save), "first"); // before the close
    EXPECT_EQ(sys.OpenFiles(), 1);
    // The file has five bytes, so seeking to 8 goes past its end. The write then fills positions 5
    // to 7 with zeros and brings the length to 9.
    out.Seek(8, CFile::begin);
    out.Write("!", 1);
    EXPECT_EQ(out.GetLength(), 9u);
    out.Close();
  }
  EXPECT_EQ(sys.OpenFiles(), 0);
  // The explicit length keeps the comparison from stopping at the first zero byte.
  EXPECT_EQ(sys.FileData(save), std::string("first\0\0\0!", 9));

  // Kept and added to with modeNoTruncate, emptied without it.
  {
    // The file is found under other slashes and capitals. Its nine bytes are kept, so the end is
    // at 9 and one more byte makes ten.
    CFile more(CSTR("c:/games/tarn/SAVE.DAT"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(more.SeekToEnd(), 9u);
    more.Write("+", 1);
  }
  EXPECT_EQ(sys.FileData(save).size(), 10u);
  { CFile empty(save, CFile::modeCreate | CFile::modeWrite); }
  // Nothing was written here: opening with modeCreate alone empties the file.
  EXPECT_EQ(sys.FileData(save), "");

  // A reader sees the file as it was when it opened it.
  sys.AddFile(save, "0123456789");
  CFile in(save, CFile::modeRead | CFile::shareDenyWrite);
  // The content changes to seven bytes while the reader is open. The reader goes on seeing its ten
  // digits, as the length check below confirms.
  sys.WriteWholeFile(save, "changed");
  char buffer[16] = {};
  EXPECT_EQ(in.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Two back from the end of ten bytes is position 8. The read asks for sixteen bytes and gets the
  // two that are left; a short count at the end is not an error.
  EXPECT_EQ(in.Seek(-2, CFile::end), 8u);
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(in.GetLength(), 10u);
  try
  {
    // Eleven back from the end of ten bytes would be position -1. The line after it is reached
    // only if the seek failed to throw.
    in.Seek(-11, CFile::end);
    ADD_FAILURE() << "a seek before the start";
  }
  catch (const CFileException &e)
  {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
  }
  in.Close();

  // Through a file link the target is written.
  sys.AddFile(CSTR("C:\\Users\\Tester\\Documents\\real.txt"), "real");
  sys.AddFileLink(CSTR("C:\\Games\\Tarn\\link.txt"), CSTR("C:\\Users\\Tester\\Documents\\real.txt"));
  { CFile through(CSTR("C:\\Games\\Tarn\\link.txt"), CFile::modeCreate | CFile::modeWrite); through.Write("new", 3); }
  EXPECT_EQ(sys.FileData(CSTR("C:\\Users\\Tester\\Documents\\real.txt")), "new");
}

// An open file renamed through the fake: only one opened to be renamed,
// never over a read-only or locked file, and its later writes go under the
// new name.
TEST(FakeFiles, AnOpenFileIsRenamedAsAMoveWould)
{
  FakeSystemScope scope;
  FakeSystem &sys = scope.fake;
  sys.AddFolder(CSTR("C:\\Games\\Tarn"));
  const CString part(CSTR("C:\\Games\\Tarn\\map.bin.part"));
  const CString map(CSTR("C:\\Games\\Tarn\\map.bin"));
  const unsigned create = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;
  {
    CFile plain(part, create);
    // The right to rename is decided when the file is opened and cannot be gained later.
    EXPECT_FALSE(plain.Rename(map)) << "opened without modeRename";
  }
  sys.AddFile(map, "old", SysConst::FileAttributeReadOnly);
  {
    CFile out(part, create | CFile::modeRename);
    out.Write("new", 3);
    EXPECT_FALSE(out.Rename(map)) << "a read-only target";
    // The obstacles are removed one at a time on the same open file, which shows that a refused
    // rename leaves it open, intact and ready for another try.
    sys.ChangeFileAttributes(map, 0);
    sys.LockFile(map);
    EXPECT_FALSE(out.Rename(map)) << "a target in use";
    sys.UnlockFile(map);
    EXPECT_TRUE(out.Rename(map));
    // The handle stays with the file across the rename and keeps its position, so the text is
    // added after "new" under the new name.
    out.Write(" map", 4);
  }
  EXPECT_EQ(sys.FileData(map), "new map");
  EXPECT_FALSE(sys.Exists(part));
}

TEST(FakeFiles, ClassLibraryOpensFailAsTheSystemsDo)
{
  FakeSystemScope scope;
  FakeSystem &sys = scope.fake;
  sys.AddFile(CSTR("C:\\Games\\Tarn\\readonly.dat"), "r", FileAttributeReadOnly);
  sys.AddFile(CSTR("C:\\Games\\Tarn\\inuse.dat"), "u");
  sys.LockFile(CSTR("C:\\Games\\Tarn\\inuse.dat"));
  sys.AddFile(CSTR("C:\\Games\\Tarn\\held.dat"), "h");
  // The two faults are opposites: LockFile bars writing and leaves reading possible, while this
  // one bars reading and leaves writing possible. The opens at the end of the test check both.
  sys.DenyFileReading(CSTR("C:\\Games\\Tarn\\held.dat"));
  const unsigned create = CFile::modeCreate | CFile::modeWrite;
  // The rows tell a missing file from a missing folder, and show that modeWrite without modeCreate
  // does not make a file and that modeCreate does not make folders.
  const struct
  {
    const char *path;
    unsigned flags;
    uint32_t osError;
  } cases[] = {
    {"C:\\Games\\Tarn\\missing.dat", CFile::modeRead, CFileOsError::FileNotFound},
    {"C:\\Games\\Tarn\\missing.dat", CFile::modeWrite, CFileOsError::FileNotFound},
    {"C:\\Games\\Nowhere\\x.dat", CFile::modeRead, CFileOsError::PathNotFound},
    {"C:\\Games\\Nowhere\\x.dat", create, CFileOsError::PathNotFound},
    {"C:\\Games\\Tarn", CFile::modeRead, CFileOsError::AccessDenied},
    {"C:\\Games\\Tarn", create, CFileOsError::AccessDenied},
    {"C:\\Games\\Tarn\\readonly.dat", create, CFileOsError::AccessDenied},
    {"C:\\Games\\Tarn\\readonly.dat", CFile::modeReadWrite, CFileOsError::AccessDenied},
    {"C:\\Games\\Tarn\\inuse.dat", create, CFileOsError::SharingViolation},
    {"C:\\Games\\Tarn\\held.dat", CFile::modeRead, CFileOsError::SharingViolation},
  };
  for (const auto &c : cases)
  {
    // A fresh file and error for each row keep a code left by an earlier row from passing for this
    // one's result.
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(CString::FromUtf8(c.path), c.flags, &error)) << c.path;
    EXPECT_EQ(error.m_lOsError, c.osError) << c.path << " " << c.flags;
    EXPECT_EQ(error.m_cause, CFileException::CauseFromOsError(c.osError)) << c.path;
  }
  // An open with modeCreate would empty the file, so a refused one has to fail before it touches
  // the content. Likewise the failed opens must leave no new file and no open handle behind.
  EXPECT_EQ(sys.FileData(CSTR("C:\\Games\\Tarn\\readonly.dat")), "r");
  EXPECT_EQ(sys.FileData(CSTR("C:\\Games\\Tarn\\inuse.dat")), "u");
  EXPECT_FALSE(sys.Exists(CSTR("C:\\Games\\Tarn\\missing.dat")));
  EXPECT_EQ(sys.OpenFiles(), 0);
  // A locked file can still be read, a held one still be written.
  CFile reader(CSTR("C:\\Games\\Tarn\\inuse.dat"), CFile::modeRead);
  CFile writer(CSTR("C:\\Games\\Tarn\\held.dat"), create);
  // Calls on a handle the fake never gave out fail as on a closed one.
  uint64_t length = 0;
  EXPECT_EQ(sys.GetLength(CFileHandle(7), length), CFileOsError::InvalidHandle);
  EXPECT_EQ(sys.Close(CFileHandle(7)), CFileOsError::InvalidHandle);
}

TEST(FakeFiles, ClassLibraryFaultsAndTheWriteHook)
{
  FakeSystemScope scope;
  FakeSystem &sys = scope.fake;
  sys.AddFolder(CSTR("C:\\Games\\Tarn"));
  sys.AddFile(CSTR("C:\\Setup\\disc.bin"), std::string(100, 'd'));
  // Five bytes fit under the size of 6, but two more would make 7, so the second write fails. None
  // of it is kept: the file still holds the first five bytes.
  sys.FailWritesAt("big.bin", 6);
  sys.FailReadsAt("disc.bin", 50);
  std::vector<std::pair<std::string, uint64_t>> writes;
  // The size passed is the file's size before the write. The expected list also has an entry for
  // the write that failed, at size 5, so the hook is told of refused writes too.
  sys.SetWriteHook([&](const std::string &path, uint64_t size) {
    writes.emplace_back(path, size);
    // Outside the fake's lock: the fake may be asked from here.
    EXPECT_TRUE(sys.Exists(CString::FromUtf8(path)));
  });

  CFile big(CSTR("C:\\Games\\Tarn\\big.bin"), CFile::modeCreate | CFile::modeWrite);
  big.Write("12345", 5);
  try
  {
    big.Write("67", 2);
    ADD_FAILURE() << "a write past the size";
  }
  catch (const CFileException &e)
  {
    EXPECT_EQ(e.m_lOsError, CFileOsError::WriteFault);
    EXPECT_EQ(e.m_cause, CFileException::hardIO);
  }
  EXPECT_EQ(sys.FileData(CSTR("C:\\Games\\Tarn\\big.bin")), "12345");
  CFile small(CSTR("C:\\Games\\Tarn\\small.bin"), CFile::modeCreate | CFile::modeWrite);
  // The fault is tied to the name big.bin, so seven bytes go into another file without trouble.
  small.Write("1234567", 7);
  EXPECT_EQ(writes, (std::vector<std::pair<std::string, uint64_t>>{
                        {"C:\\Games\\Tarn\\big.bin", 0}, {"C:\\Games\\Tarn\\big.bin", 5}, {"C:\\Games\\Tarn\\small.bin", 0}}));

  CFile disc(CSTR("C:\\Setup\\disc.bin"), CFile::modeRead);
  char buffer[40];
  EXPECT_EQ(disc.Read(buffer, 40), 40u);
  try
  {
    // The first 40 bytes stay within the limit of 50; these would reach 80 and so fail.
    disc.Read(buffer, 40);
    ADD_FAILURE() << "a read past the size";
  }
  catch (const CFileException &e)
  {
    EXPECT_EQ(e.m_lOsError, CFileOsError::ReadFault);
  }
  // This call lifts the read fault.
  sys.FailReadsAt("", 0);
  // A full 40 bytes come back, so the failed read did not move the position on by 40: only 20 of
  // the 100 bytes would then have been left.
  EXPECT_EQ(disc.Read(buffer, 40), 40u);
}

// Putting a system in place makes it CFile's operations; the default one
// back, CFile has the class library's own again (natively: the disk).
TEST(FakeSystemServices, PuttingASystemInPlaceServesCFileToo)
{
  CFileOperations *const own = &PlatformFileOperations();
  // The test means something only if no replacement is in place when it starts, hence ASSERT.
  ASSERT_EQ(&FileOperations(), own);
  {
    FakeSystemScope outer;
    // The cast gives the address of the fake's CFileOperations part, which need not be the address
    // of the whole object.
    EXPECT_EQ(&FileOperations(), static_cast<CFileOperations *>(&outer.fake));
    {
      FakeSystemScope inner;
      EXPECT_EQ(&FileOperations(), static_cast<CFileOperations *>(&inner.fake));
      // The unnamed CFile lives only to the end of this statement, so the file is written and
      // closed before the next line looks at it.
      CFile(CSTR("C:\\inner.txt"), CFile::modeCreate | CFile::modeWrite).Write("i", 1);
      EXPECT_EQ(inner.fake.FileData(CSTR("C:\\inner.txt")), "i");
    }
    // Each scope puts back what it found, so the outer fake serves again, and it never saw the
    // file written to the inner one.
    EXPECT_EQ(&FileOperations(), static_cast<CFileOperations *>(&outer.fake));
    EXPECT_FALSE(outer.fake.Exists(CSTR("C:\\inner.txt")));

    // A system that fails every call fails CFile's too.
    FailingSystem failing;
    // The replacement is declared after the failing system and so ends before it, which means the
    // system in place is never one already destroyed.
    ScopedReplacement<ISystem> inPlace(SetSystem, &failing);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(CSTR("C:\\inner.txt"), CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, SysConst::ErrorCallNotImplemented);
  }
  EXPECT_EQ(&FileOperations(), own);

  // The default system handed back by SetSystem, put in place again, is
  // the same as none: CFile keeps the class library's own files.
  ISystem *none = SetSystem(nullptr);
  // SetSystem returns the system it replaced. The inner call puts back what was there at first and
  // returns the default; the outer call then puts that default in place by its own pointer, which
  // must count as no replacement.
  SetSystem(SetSystem(none));
  EXPECT_EQ(&FileOperations(), own);
  ScratchFolder folder{"cfilesys"};
  const std::string path = folder.Path("plain.txt");
  CFile(CString::FromUtf8(path.c_str()), CFile::modeCreate | CFile::modeWrite).Write("disk", 4);
  // Read through the scratch folder and not through CFile, which shows that the bytes reached the
  // real disk.
  EXPECT_EQ(folder.Read("plain.txt"), "disk");
}

TEST(FakeSystemServices, DrivesFoldersEnvironmentAndTemp)
{
  FakeSystem sys;
  sys.AddDrive(CSTR("E:\\"), DriveCdRom, CSTR("TARN_DISC_2"), 0, 700u << 20);
  // An empty label stands for a drive without a disc: the drive is still listed and has its type,
  // but asking for its label fails.
  sys.AddDrive(CSTR("D:\\"), DriveCdRom, CSTR(""));
  // The drives were added as E and then D, and C is there from the start; the list comes back
  // sorted.
  EXPECT_EQ(Utf8(sys.LogicalDrives()), (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
  CString label;
  EXPECT_TRUE(sys.VolumeLabel(CSTR("E:\\"), label));
  EXPECT_EQ(label, CSTR("TARN_DISC_2"));
  EXPECT_FALSE(sys.VolumeLabel(CSTR("D:\\"), label)); // no disc
  EXPECT_FALSE(sys.VolumeLabel(CSTR("Q:\\"), label));
  EXPECT_EQ(sys.DriveType(CSTR("e:\\")), DriveCdRom);
  EXPECT_EQ(sys.DriveType(CSTR("Q:\\")), DriveNoRootDir);
  uint64_t available = 0, total = 0;
  EXPECT_TRUE(sys.DiskFreeSpace(CSTR("C:\\Program Files"), available, total));
  // The unsigned 64-bit literal matters: 50 shifted by 30 is 53687091200, which does not fit in 32
  // bits.
  EXPECT_EQ(available, 50ull << 30);
  // The drive is known, but the path has to be an existing folder on it.
  EXPECT_FALSE(sys.DiskFreeSpace(CSTR("C:\\Nowhere"), available, total));

  CString path;
  EXPECT_TRUE(sys.ShellFolder(CsidlPersonal, path));
  EXPECT_EQ(path, CSTR("C:\\Users\\Tester\\Documents"));
  sys.SetShellFolder(CsidlCommonDocuments, CSTR("D:\\Shared\\Docs"));
  EXPECT_FALSE(sys.ShellFolder(CsidlCommonDocuments, path)); // missing without the create flag
  sys.SetShellFolder(CsidlCommonDocuments, CSTR("C:\\Shared\\Docs"));
  // The create flag is combined with the folder's number. With it the missing folder is made,
  // including its missing parent, as the next line confirms.
  EXPECT_TRUE(sys.ShellFolder(CsidlCommonDocuments | CsidlFlagCreate, path));
  EXPECT_TRUE(sys.IsFolder(path));

  struct Case
  {
    const CStringChar *in, *out;
  };
  sys.SetEnvironment(CSTR("GAMEROOT"), CSTR("D:\\Tarn"));
  // Unknown names stay as written. In the last row UNSET is unknown, so "%UNSET" is kept and its
  // closing percent sign opens the next name, GAMEROOT, giving "a%UNSET", then "D:\Tarn", then
  // "b". A percent sign without a partner is kept as well.
  const Case cases[] = {
    {CSTR("%TEMP%\\x"), CSTR("C:\\Users\\Tester\\AppData\\Local\\Temp\\x")},
    {CSTR("%gameroot%%GameRoot%"), CSTR("D:\\TarnD:\\Tarn")},
    {CSTR("%UNSET%\\y"), CSTR("%UNSET%\\y")},
    {CSTR("100%"), CSTR("100%")},
    {CSTR("%%GAMEROOT%"), CSTR("%D:\\Tarn")},
    {CSTR("a%UNSET%GAMEROOT%b"), CSTR("a%UNSETD:\\Tarnb")},
  };
  for (const Case &c : cases)
  {
    CString out;
    EXPECT_TRUE(sys.ExpandEnvironment(c.in, out));
    EXPECT_EQ(out, c.out) << CString(c.in).ToUtf8();
  }

  CString temp, file1, file2;
  EXPECT_TRUE(sys.TempFolder(temp));
  EXPECT_EQ(temp.Right(1), CSTR("\\"));
  EXPECT_TRUE(sys.CreateTempFile(temp, CSTR("unsx"), file1));
  EXPECT_TRUE(sys.CreateTempFile(temp, CSTR("uns"), file2));
  EXPECT_NE(file1, file2);
  // Only the first three letters of the prefix count, so "unsx" gives a name starting with "uns".
  // Both files thus share a prefix and still need different names.
  EXPECT_EQ(file1.Left(temp.GetLength() + 3), temp + CSTR("uns"));
  // The file is made together with its name, which reserves the name against the next request.
  EXPECT_TRUE(sys.Exists(file1));
  EXPECT_FALSE(sys.CreateTempFile(CSTR("C:\\Nowhere"), CSTR("x"), file1));
}

TEST(FakeSystemServices, ProcessesLibrariesAndBoxes)
{
  FakeSystem sys;
  sys.AddFile(CSTR("C:\\Games\\Tarn\\UnInstall.exe"), "MZ");
  FakeSystem::ProcessScript old;
  old.exitCode = 3;
  old.effect = [](FakeSystem &fake, const ProcessStart &) { fake.RemoveFile(CSTR("C:\\Games\\Tarn\\UnInstall.exe")); };
  // Each successful start takes the next script in the queue, so the order of the two calls
  // decides which process ends and which one hangs.
  sys.QueueProcess(old);
  FakeSystem::ProcessScript hung;
  hung.finishes = false;
  sys.QueueProcess(hung);

  ProcessStart start;
  start.application = CSTR("C:\\Games\\Tarn\\UnInstall.exe");
  start.commandLine = CSTR("\"C:\\Games\\Tarn\\UnInstall.exe\" -upgrade");
  start.currentFolder = CSTR("C:\\Games\\Tarn\\");
  SysHandle process = 0;
  ASSERT_TRUE(sys.StartProcess(start, process));
  // The effect runs during StartProcess, before anyone waits for the process.
  EXPECT_FALSE(sys.Exists(start.application)); // its effect ran
  EXPECT_EQ(sys.WaitForProcess(process, Infinite), WaitResult::Finished);
  uint32_t code = 0;
  EXPECT_TRUE(sys.GetExitCode(process, code));
  EXPECT_EQ(code, 3u);
  sys.CloseSysHandle(process);
  // The failed start does not use up a script: the next successful one still gets the process that
  // hangs. It is recorded all the same, which is why three starts are counted below.
  EXPECT_FALSE(sys.StartProcess(start, process)); // the program is gone
  EXPECT_EQ(sys.LastError(), ErrorFileNotFound);

  // Without an application the fake starts from the command line alone and does not look for the
  // program, which is already gone here.
  start.application.Empty();
  ASSERT_TRUE(sys.StartProcess(start, process));
  EXPECT_EQ(sys.WaitForProcess(process, 100), WaitResult::TimedOut);
  // Asking a running process for its exit code succeeds and gives StillActive, so callers must
  // wait first or they may take that for a real code.
  EXPECT_TRUE(sys.GetExitCode(process, code));
  EXPECT_EQ(code, StillActive);
  // An endless wait on a process that never ends would hang the test run. The fake returns failure
  // instead and counts it, so a test can show that the logic waited without limit.
  EXPECT_EQ(sys.WaitForProcess(process, Infinite), WaitResult::Failed);
  EXPECT_EQ(sys.EndlessWaits(), 1);
  // Only the hung process is open: the first handle was closed and the failed start gave none.
  EXPECT_EQ(sys.OpenHandles(), 1);
  sys.CloseSysHandle(process);
  EXPECT_EQ(sys.OpenHandles(), 0);
  EXPECT_EQ(sys.StartedProcesses().size(), 3u);
  EXPECT_EQ(sys.StartedProcesses()[0].commandLine, CSTR("\"C:\\Games\\Tarn\\UnInstall.exe\" -upgrade"));

  // Static, because a member function of a local class cannot use the ordinary variables of the
  // function around it.
  static int calls = 0;
  struct Probe
  {
    static int Version(unsigned *version, unsigned *revision)
    {
      ++calls;
      *version = 0x00040009;
      *revision = 904;
      return 1;
    }
  };
  sys.AddLibrary(CSTR("D:\\DirectX\\dsetup.dll"), {{"DirectXSetupGetVersion", reinterpret_cast<void *>(&Probe::Version)}});
  // A library is found by its full path, not by its file name, though case does not matter.
  EXPECT_EQ(sys.LoadLibraryByPath(CSTR("C:\\DirectX\\dsetup.dll")), 0u);
  SysHandle library = sys.LoadLibraryByPath(CSTR("d:\\directx\\DSETUP.DLL"));
  ASSERT_NE(library, 0u);
  EXPECT_EQ(sys.ProcAddress(library, "Missing"), nullptr);
  // The cast must name the exact signature of Probe::Version, since the address travels as a plain
  // pointer and the compiler cannot check the match.
  auto version = reinterpret_cast<int (*)(unsigned *, unsigned *)>(sys.ProcAddress(library, "DirectXSetupGetVersion"));
  ASSERT_NE(version, nullptr);
  unsigned v = 0, r = 0;
  EXPECT_EQ(version(&v, &r), 1);
  EXPECT_EQ(calls, 1);
  sys.UnloadLibrary(library);
  EXPECT_EQ(sys.LoadedLibraries(), 0);

  sys.QueueAnswer(IdYes);
  EXPECT_EQ(sys.ShowMessageBox(CSTR("Install over it?"), CSTR("Tarn Setup"), MbYesNo | MbIconQuestion), IdYes);
  // With no answer queued the box returns 0, which is no button, and is counted as unanswered. A
  // test can thus notice a box it did not expect instead of blocking on it.
  EXPECT_EQ(sys.ShowMessageBox(CSTR("Unexpected"), CSTR("Tarn Setup"), MbOk), 0);
  ASSERT_EQ(sys.Boxes().size(), 2u);
  EXPECT_EQ(sys.Boxes()[0].text, CSTR("Install over it?"));
  EXPECT_EQ(sys.Boxes()[0].flags, MbYesNo | MbIconQuestion);
  EXPECT_EQ(sys.UnansweredBoxes(), 1);
}

TEST(FakeSystemServices, ShellLinksNeedComAndAFolder)
{
  FakeSystem sys;
  ShellLink link;
  link.target = CSTR("C:\\Games\\Tarn\\tarn.exe");
  link.workingFolder = CSTR("C:\\Games\\Tarn");
  const CString path = CSTR("C:\\Users\\Tester\\Desktop\\Tarn.lnk");
  EXPECT_FALSE(sys.CreateShellLink(path, link)); // no COM on the thread
  ASSERT_TRUE(sys.ComInitialize());
  // COM is ready now, so the missing folder alone makes this fail; the link's parents are not
  // created.
  EXPECT_FALSE(sys.CreateShellLink(CSTR("C:\\Missing\\Tarn.lnk"), link));
  ASSERT_TRUE(sys.CreateShellLink(path, link));
  ShellLink read;
  ASSERT_TRUE(sys.ShellLinkAt(CSTR("c:\\users\\tester\\desktop\\TARN.LNK"), read));
  EXPECT_EQ(read.target, link.target);
  EXPECT_EQ(read.workingFolder, link.workingFolder);
  sys.FailShellLinks(true);
  // COM is running and the folder exists, so only the switched-on fault can cause this failure.
  EXPECT_FALSE(sys.CreateShellLink(CSTR("C:\\Users\\Tester\\Desktop\\Other.lnk"), link));
  // A shell link is also a file in the fake's file tree, and deleting that file makes the link
  // unreadable as well.
  EXPECT_TRUE(sys.RemoveFile(path));
  EXPECT_FALSE(sys.ShellLinkAt(path, read));
  sys.ComUninitialize();
  sys.SetComAvailable(false);
  EXPECT_FALSE(sys.ComInitialize());
  // The refused initialization is not counted, so the two counts match when each successful call
  // has been paired with its ending.
  EXPECT_EQ(sys.ComInitializations(), 1);
  EXPECT_EQ(sys.ComUninitializations(), 1);
}

TEST(FakeSystemServices, CursorProgramStringsAndBitmaps)
{
  FakeSystem fake;
  EXPECT_FALSE(fake.WaitCursorShown());
  // Nested waits end in reverse order, each putting back what it replaced.
  void *arrow = fake.ShowWaitCursor();
  // The value returned is the cursor that was showing before, here already the wait cursor.
  // Restoring it must therefore leave the wait cursor up; only restoring the first value ends it.
  void *wait = fake.ShowWaitCursor();
  EXPECT_TRUE(fake.WaitCursorShown());
  fake.RestoreCursor(wait);
  EXPECT_TRUE(fake.WaitCursorShown());
  fake.RestoreCursor(arrow);
  EXPECT_FALSE(fake.WaitCursorShown());
  // This counts the calls made in all, not the waits still open.
  EXPECT_EQ(fake.WaitCursorShows(), 2);

  fake.SetProgramString(7, CSTR("Seven"));
  EXPECT_EQ(fake.ProgramString(7).ToUtf8(), "Seven");
  EXPECT_TRUE(fake.ProgramString(8).IsEmpty());

  fake.AddFile(CSTR("C:\\Data\\slide.bmp"), "BM and the rest");
  fake.AddFile(CSTR("C:\\Data\\notes.txt"), "no bitmap");
  void *first = fake.LoadBitmapFile(CSTR("C:\\Data\\slide.bmp"));
  void *second = fake.LoadBitmapFile(CSTR("C:\\Data\\slide.bmp"));
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second) << "each load is a bitmap of its own";
  EXPECT_EQ(fake.LoadBitmapFile(CSTR("C:\\Data\\notes.txt")), nullptr);
  EXPECT_EQ(fake.LastError(), ErrorInvalidData);
  EXPECT_EQ(fake.LoadBitmapFile(CSTR("C:\\Data\\missing.bmp")), nullptr);
  // Only successful loads are listed; the file that is no bitmap and the missing one add nothing.
  EXPECT_EQ(fake.LoadedBitmaps().size(), 2u);
}

TEST(FakeSystemServices, SysIsReplaceableAndDefaultsFailSafely)
{
  // The address is kept so that the end of the scope can be checked to bring back this very
  // system, not merely one that behaves alike.
  ISystem &before = Sys();
  {
    FakeSystemScope scope;
    EXPECT_EQ(&Sys(), &scope.fake);
    scope.fake.SetUserLanguage(0x0405);
    EXPECT_EQ(Sys().UserDefaultLangId(), 0x0405);
    scope.fake.SetCommandLine(CSTR("\"C:\\Setup\\setup.exe\" -updater \"D:\\a b\\mod.dll\""));
    // The quotes are removed, and the space inside them does not split the last argument.
    EXPECT_EQ(Utf8(Sys().CommandLineArguments()),
              (std::vector<std::string>{"C:\\Setup\\setup.exe", "-updater", "D:\\a b\\mod.dll"}));
  }
  EXPECT_EQ(&Sys(), &before);
#if !defined(_WIN32)
  // Natively, with no fake in place, every call fails instead of touching
  // the machine.
  CString path;
  // These calls are compiled only where the default system must refuse everything; the values
  // expected are the failure results callers have to cope with.
  EXPECT_FALSE(Sys().ShellFolder(CsidlPersonal, path));
  EXPECT_EQ(Sys().CreateRegKey(RegRoot::LocalMachine, CSTR("Software")), ErrorCallNotImplemented);
  EXPECT_FALSE(Sys().Exists(CSTR("C:\\")));
  EXPECT_EQ(Sys().ShowMessageBox(CSTR("x"), CSTR("y"), MbOk), 0);
  EXPECT_EQ(Sys().ShowWaitCursor(), nullptr);
  EXPECT_TRUE(Sys().ProgramString(1).IsEmpty());
  EXPECT_EQ(Sys().LoadBitmapFile(CSTR("C:\\slide.bmp")), nullptr);
#endif
}

TEST(FakeSystemServices, SafeFromSeveralThreads)
{
  FakeSystem sys;
  sys.AddFolder(CSTR("C:\\Games\\Tarn"));
  auto worker = [&sys](int id) {
    for (int i = 0; i < 200; ++i)
    {
      // The worker's number is part of each name, so the two threads never write the same file and
      // the final count is exact.
      CString name = CSTR("C:\\Games\\Tarn\\f") + CString::FromInt(id) + CStringChar('_') + CString::FromInt(i);
      sys.WriteWholeFile(name, "x");
      sys.CreateRegKey(RegRoot::CurrentUser, CSTR("Software\\T") + CString::FromInt(id));
      std::vector<FolderEntry> entries;
      // Listing while the other thread adds files exercises reading against writing. The number of
      // entries seen here is not fixed, so it is not checked.
      sys.FindFiles(CSTR("C:\\Games\\Tarn\\*"), entries);
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  // Both threads have to end before the count is taken, and before the fake they refer to is
  // destroyed.
  a.join();
  b.join();
  std::vector<FolderEntry> entries;
  EXPECT_TRUE(sys.FindFiles(CSTR("C:\\Games\\Tarn\\*"), entries));
  // Two workers with 200 files each; a lost write would show here as a smaller number.
  EXPECT_EQ(entries.size(), 400u);
}
