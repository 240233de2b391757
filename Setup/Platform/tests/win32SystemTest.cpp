// The Win32 side against the real registry and file system (under wine: the
// throwaway prefix of the test session).
#if defined(_WIN32)
#include "Setup/Platform/registryPath.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

using namespace SysConst;

namespace
{
// Sorted, because the order in which a folder's entries are found depends on the file system.
std::vector<std::string> Names(const std::vector<FolderEntry> &entries)
{
  std::vector<std::string> out;
  for (const FolderEntry &e : entries) out.push_back(e.name.ToUtf8());
  std::sort(out.begin(), out.end());
  return out;
}

// Two levels below Software, so a cleanup that is to leave nothing behind has to start at the
// parent, "Software\\Quillfeather Test".
const CString TestKey(CSTR("Software\\Quillfeather Test\\Platform"));

// Removes a key with everything below it, children first, because DeleteRegKey refuses a key that
// still has subkeys. On a missing key the enumeration fails at once and the result of the delete
// is ignored, so it can be called before anything exists.
void DeleteTree(ISystem &sys, RegRoot root, const CString &key)
{
  CString name;
  // The index stays 0: once a child is deleted the next one moves to the front, and counting up
  // would skip keys.
  while (sys.EnumRegSubKey(root, key, 0, name) == ErrorSuccess)
  {
    DeleteTree(sys, root, key + CStringChar('\\') + name);
  }
  sys.DeleteRegKey(root, key);
}
} // namespace

// Runs one key through its whole life: make, write, read back, count, enumerate, delete. The
// counts further down depend on exactly which keys and values were made before them, so a new one
// added here changes those numbers too.
TEST(Win32System, Registry)
{
  ISystem &sys = Sys();
  // Keys left by a run that broke off would make the count of created keys too small.
  DeleteTree(sys, RegRoot::CurrentUser, CSTR("Software\\Quillfeather Test"));
  std::vector<CString> created;
  ASSERT_EQ(CreateRegKeyPath(RegRoot::CurrentUser, TestKey + CSTR("\\Sub\\Deep"), created), ErrorSuccess);
  // The four are "Quillfeather Test", "Platform", "Sub" and "Deep".
  EXPECT_EQ(created.size(), 4u); // Software existed already
  // The vector still holds four keys from the first call, so an empty one afterwards also shows
  // that CreateRegKeyPath clears its output.
  ASSERT_EQ(CreateRegKeyPath(RegRoot::CurrentUser, TestKey + CSTR("\\Sub\\Deep"), created), ErrorSuccess);
  EXPECT_TRUE(created.empty());
  sys.CreateRegKey(RegRoot::CurrentUser, TestKey + CSTR("\\Another"));

  // Three widths of character: one from Latin-1, one further up that fits a single UTF-16 unit,
  // and one that needs a surrogate pair.
  const CString wide(CSTR("C:\\Spiele\\\u00D6dland \u2603 \U0001F3AE"));
  // No type is given here; the query below expects RegSz, the default.
  EXPECT_EQ(sys.SetRegString(RegRoot::CurrentUser, TestKey, CSTR("MAIN"), wide), ErrorSuccess);
  EXPECT_EQ(sys.SetRegString(RegRoot::CurrentUser, TestKey, CSTR("path"), CSTR("%TEMP%\\x"), RegExpandSz), ErrorSuccess);
  EXPECT_EQ(sys.SetRegDword(RegRoot::CurrentUser, TestKey, CSTR("fileVersion"), 0xFEEDBEEF), ErrorSuccess);
  // The length is passed because the data starts with a zero byte, at which a plain literal would
  // end as an empty string.
  EXPECT_EQ(sys.SetRegValue(RegRoot::CurrentUser, TestKey, CSTR("blob"), RegBinary, std::string("\0\xFF\x01", 3)),
            ErrorSuccess);
  CString text;
  uint32_t type = 0, number = 0;
  // Written as "MAIN" and asked for as "main": value names ignore case.
  EXPECT_EQ(sys.QueryRegString(RegRoot::CurrentUser, TestKey, CSTR("main"), text, &type), ErrorSuccess);
  EXPECT_EQ(text, wide);
  EXPECT_EQ(type, RegSz);
  EXPECT_EQ(sys.QueryRegString(RegRoot::CurrentUser, TestKey, CSTR("path"), text, &type), ErrorSuccess);
  EXPECT_EQ(text, CSTR("%TEMP%\\x")); // stored unexpanded
  EXPECT_EQ(type, RegExpandSz);
  EXPECT_EQ(sys.QueryRegDword(RegRoot::CurrentUser, TestKey, CSTR("fileVersion"), number), ErrorSuccess);
  EXPECT_EQ(number, 0xFEEDBEEFu);
  std::string data;
  EXPECT_EQ(sys.QueryRegValue(RegRoot::CurrentUser, TestKey, CSTR("blob"), type, data), ErrorSuccess);
  EXPECT_EQ(data, std::string("\0\xFF\x01", 3));
  // The value exists but holds a string, so the error is about its data and not ErrorFileNotFound.
  EXPECT_EQ(sys.QueryRegDword(RegRoot::CurrentUser, TestKey, CSTR("MAIN"), number), ErrorInvalidData);
  EXPECT_EQ(sys.QueryRegValue(RegRoot::CurrentUser, TestKey, CSTR("none"), type, data), ErrorFileNotFound);
  EXPECT_EQ(sys.OpenRegKey(RegRoot::CurrentUser, TestKey + CSTR("\\Missing")), ErrorFileNotFound);

  RegKeyInfo info;
  EXPECT_EQ(sys.QueryRegKeyInfo(RegRoot::CurrentUser, TestKey, info), ErrorSuccess);
  // "Another" and "Sub"; "Deep" lies one level lower and is not counted.
  EXPECT_EQ(info.subKeys, 2u);
  // "MAIN", "path", "fileVersion" and "blob".
  EXPECT_EQ(info.values, 4u);
  EXPECT_NE(info.lastWriteTime, 0u);
  std::vector<std::string> names;
  CString name;
  uint64_t time = 0;
  uint32_t index = 0, error;
  // The last result is kept, so that the check after the loop can tell the normal end of the list
  // from a failure halfway.
  while ((error = sys.EnumRegSubKey(RegRoot::CurrentUser, TestKey, index++, name, &time)) == ErrorSuccess)
  {
    names.push_back(name.ToUtf8());
    EXPECT_NE(time, 0u);
  }
  EXPECT_EQ(error, ErrorNoMoreItems);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Another", "Sub"}));

  EXPECT_EQ(sys.DeleteRegKey(RegRoot::CurrentUser, TestKey + CSTR("\\Sub")), ErrorAccessDenied); // has a subkey
  // An empty path stands for the root itself, which must never be deleted.
  EXPECT_EQ(sys.DeleteRegKey(RegRoot::CurrentUser, CSTR("")), ErrorAccessDenied);
  EXPECT_EQ(sys.DeleteRegValue(RegRoot::CurrentUser, TestKey, CSTR("blob")), ErrorSuccess);
  EXPECT_EQ(sys.DeleteRegValue(RegRoot::CurrentUser, TestKey, CSTR("blob")), ErrorFileNotFound);
  DeleteTree(sys, RegRoot::CurrentUser, CSTR("Software\\Quillfeather Test"));
  EXPECT_EQ(sys.OpenRegKey(RegRoot::CurrentUser, CSTR("Software\\Quillfeather Test")), ErrorFileNotFound);
}

// Works inside one folder under the temp folder. The steps build on each other: the file written
// first is later listed, locked, copied and finally removed, and the removals at the end succeed
// only if nothing else was left in the folders.
TEST(Win32System, FilesAndFolders)
{
  ISystem &sys = Sys();
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  // The paths below are joined to it without a separator of their own.
  ASSERT_EQ(temp.Right(1), CSTR("\\"));
  const CString root = temp + CSTR("Quillfeather \u00D6dland \u2603");
  const CString file = root + CSTR("\\save \U0001F3AE.dat");
  const CString sub = root + CSTR("\\Sub");
  // Clears what a broken-off run may have left, so the results are ignored. The order matters: a
  // read-only file cannot be deleted until its attributes are reset, and a folder can go only
  // after its content.
  sys.ChangeFileAttributes(file, FileAttributeNormal);
  sys.RemoveFile(file);
  sys.RemoveFile(sub + CSTR("\\moved.dat"));
  sys.RemoveFolder(sub);
  sys.RemoveFolder(root);

  ASSERT_TRUE(sys.CreateFolder(root));
  EXPECT_FALSE(sys.CreateFolder(root));
  // Read straight after the failure, before another call can change the last error.
  EXPECT_EQ(sys.LastError(), ErrorAlreadyExists);
  EXPECT_TRUE(sys.IsFolder(root));
  EXPECT_TRUE(sys.CreateFolder(sub));
  // Ten bytes with a zero in the middle: five, the zero, then four. The explicit length keeps the
  // part after the zero.
  EXPECT_TRUE(sys.WriteWholeFile(file, std::string("bytes\0here", 10)));
  std::string data;
  EXPECT_TRUE(sys.ReadWholeFile(file, data));
  EXPECT_EQ(data, std::string("bytes\0here", 10));
  EXPECT_FALSE(sys.ReadWholeFile(root + CSTR("\\missing"), data));

  std::vector<FolderEntry> entries;
  EXPECT_TRUE(sys.FindFiles(root + CSTR("\\*.*"), entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"Sub", "save \xF0\x9F\x8E\xAE.dat"})); // no "." or ".."
  for (const FolderEntry &e : entries)
  {
    if (e.name == CSTR("Sub"))
    {
      EXPECT_TRUE(e.attributes & FileAttributeDirectory);
    }
    else
    {
      EXPECT_EQ(e.size, 10u);
    }
  }
  // An existing but empty folder gives false, just like the missing folder in the next check, so
  // the result alone does not tell the two apart.
  EXPECT_FALSE(sys.FindFiles(sub + CSTR("\\*"), entries));
  EXPECT_FALSE(sys.FindFiles(root + CSTR("\\Nowhere\\*"), entries));

  // The folder still holds the file and "Sub".
  EXPECT_FALSE(sys.RemoveFolder(root));
  EXPECT_EQ(sys.LastError(), ErrorDirNotEmpty);
  EXPECT_TRUE(sys.ChangeFileAttributes(file, FileAttributeReadOnly));
  EXPECT_TRUE(sys.FileAttributes(file) & FileAttributeReadOnly);
  EXPECT_FALSE(sys.RemoveFile(file));
  EXPECT_EQ(sys.LastError(), ErrorAccessDenied);
  // Needed for the rest of the test: while the file is read-only, its removal at the end would
  // fail.
  EXPECT_TRUE(sys.ChangeFileAttributes(file, FileAttributeNormal));
  // The last argument makes the copy fail if the target exists, which is why the same call
  // succeeds once and then fails.
  EXPECT_TRUE(sys.CopyFileTo(file, sub + CSTR("\\copy.dat"), true));
  EXPECT_FALSE(sys.CopyFileTo(file, sub + CSTR("\\copy.dat"), true));
  EXPECT_TRUE(sys.RenameFile(sub + CSTR("\\copy.dat"), sub + CSTR("\\moved.dat")));
  EXPECT_FALSE(sys.Exists(sub + CSTR("\\copy.dat")));
  EXPECT_TRUE(sys.ReadWholeFile(sub + CSTR("\\moved.dat"), data));
  EXPECT_EQ(data.size(), 10u);

  // The current folder belongs to the whole process, so it is saved here and put back below.
  // Windows also refuses to remove a folder that is a process's current one, and "Sub" is removed
  // later.
  CString before = sys.GetCurrentFolder(), full;
  EXPECT_FALSE(before.IsEmpty());
  EXPECT_TRUE(sys.SetCurrentFolder(sub));
  // Resolved against "Sub", the step up leads to the root folder. The file does not exist and need
  // not: only the text of the path is worked out.
  EXPECT_TRUE(sys.FullPath(CSTR("..\\x.txt"), full));
  EXPECT_EQ(full, root + CSTR("\\x.txt"));
  EXPECT_TRUE(sys.SetCurrentFolder(before));

  CString tempFile;
  // The call creates the file as well as choosing its name, so it has to be removed before the
  // root folder can go.
  EXPECT_TRUE(sys.CreateTempFile(root, CSTR("uns"), tempFile));
  EXPECT_TRUE(sys.Exists(tempFile));
  EXPECT_TRUE(sys.RemoveFile(tempFile));

  EXPECT_TRUE(sys.RemoveFile(sub + CSTR("\\moved.dat")));
  EXPECT_TRUE(sys.RemoveFolder(sub));
  EXPECT_TRUE(sys.RemoveFile(file));
  EXPECT_TRUE(sys.RemoveFolder(root));
  // For a name that no longer exists the attributes come back as this special value.
  EXPECT_EQ(sys.FileAttributes(root), InvalidFileAttributes);
}

// New names only: a secured folder, a new file and random bytes; a move
// that replaces the file under a name.
TEST(Win32System, NewFilesFoldersAndRandomBytes)
{
  ISystem &sys = Sys();
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  const CString folder = temp + CSTR("Quillfeather private");
  const CString file = folder + CSTR("\\list.txt"), fresh = folder + CSTR("\\list.new");
  sys.RemoveFile(file);
  sys.RemoveFile(fresh);
  sys.RemoveFolder(folder);

  SysHandle pin = 0;
  // The descriptor gives full access to the system account and the administrators, passes it on to
  // files and folders made inside, and the P keeps out entries inherited from the temp folder.
  ASSERT_TRUE(sys.CreateSecuredFolder(folder, CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"), &pin));
  EXPECT_NE(pin, 0u);
  SysHandle second = 0;
  // An existing folder is not taken over, even with the same descriptor, and no handle is handed
  // out for it.
  EXPECT_FALSE(sys.CreateSecuredFolder(folder, CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"), &second));
  EXPECT_EQ(second, 0u);
  // Text that cannot be parsed as a descriptor makes the call fail. The handle argument may be
  // left out.
  EXPECT_FALSE(sys.CreateSecuredFolder(temp + CSTR("Quillfeather bad"), CSTR("not a descriptor")));
  EXPECT_FALSE(sys.RenameFile(folder, temp + CSTR("Quillfeather moved"))) << "held by its pin";

  EXPECT_TRUE(sys.WriteNewFile(file, "first"));
  EXPECT_FALSE(sys.WriteNewFile(file, "second")) << "an existing name is never written";
  std::string data;
  ASSERT_TRUE(sys.ReadWholeFile(file, data));
  EXPECT_EQ(data, "first");
  ASSERT_TRUE(sys.WriteNewFile(fresh, "replacement"));
  // The source comes first, the target second. The target's old content is replaced and the source
  // name is gone, so repeating the call below has nothing to move.
  EXPECT_TRUE(sys.MoveFileOver(fresh, file));
  ASSERT_TRUE(sys.ReadWholeFile(file, data));
  EXPECT_EQ(data, "replacement");
  EXPECT_FALSE(sys.Exists(fresh));
  EXPECT_FALSE(sys.MoveFileOver(fresh, file)) << "nothing to move";

  // The pin has to be closed before the folder is removed, since it blocks that as it blocks the
  // rename.
  sys.CloseSysHandle(pin);
  EXPECT_TRUE(sys.RemoveFile(file));
  EXPECT_TRUE(sys.RemoveFolder(folder));

  // Both start as zeros, so a call that reports success without filling its buffer leaves them
  // equal and fails the check. Two real draws of 16 bytes match by chance once in 2 to the power
  // of 128.
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(sys.RandomBytes(a, sizeof a));
  ASSERT_TRUE(sys.RandomBytes(b, sizeof b));
  EXPECT_NE(0, memcmp(a, b, sizeof a));
}

// A held folder: its handle tells where it is, and its content goes through
// handles relative to it (read-only files and nested folders too), then the
// folder itself through the handle. A file that another program holds
// open without delete sharing stays, and so does its folder.
TEST(Win32System, HeldFolderPathAndRemovalThroughTheHandle)
{
  ISystem &sys = Sys();
  CString windows;
  ASSERT_TRUE(sys.ShellFolder(CsidlWindows, windows));
  const CString folder = windows + CSTR("\\Temp\\Quillfeather held");
  SysHandle pin = 0;
  ASSERT_TRUE(sys.CreateSecuredFolder(folder, CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"), &pin));
  CString held;
  ASSERT_TRUE(sys.HeldFolderPath(pin, held));
  // Case is ignored because the path read from a handle may be spelled as it is on disk, not as it
  // was asked for.
  EXPECT_EQ(0, held.CompareNoCase(folder)) << held.ToUtf8();
  ASSERT_TRUE(sys.WriteNewFile(folder + CSTR("\\licence.txt"), "text"));
  ASSERT_TRUE(sys.CreateFolder(folder + CSTR("\\data")));
  ASSERT_TRUE(sys.CreateFolder(folder + CSTR("\\data\\deeper")));
  ASSERT_TRUE(sys.WriteNewFile(folder + CSTR("\\data\\deeper\\slide.bmp"), "BM"));
  ASSERT_TRUE(sys.WriteNewFile(folder + CSTR("\\data\\readonly.txt"), "kept?"));
  // A plain RemoveFile refuses such a file, so the clearing has to deal with the attribute itself.
  ASSERT_TRUE(sys.ChangeFileAttributes(folder + CSTR("\\data\\readonly.txt"), FileAttributeReadOnly));
  {
    // The block sets how long the file stays open: it closes at the closing brace, before the
    // second attempt to clear the folder.
    CFile file;
    // Denying writers still leaves reading shared, but not deletion.
    ASSERT_TRUE(file.Open(folder + CSTR("\\licence.txt"), CFile::modeRead | CFile::shareDenyWrite));
    CString path;
    ASSERT_TRUE(sys.HeldFilePath(file.Handle(), path));
    EXPECT_EQ(0, path.CompareNoCase(folder + CSTR("\\licence.txt"))) << path.ToUtf8();
    // One stuck file makes the result false without stopping the work: "data", with its nested
    // folder and read-only file, is gone, and only "licence.txt" is left.
    EXPECT_FALSE(sys.ClearHeldFolder(pin)) << "a file held without delete sharing stays";
    EXPECT_TRUE(sys.Exists(folder + CSTR("\\licence.txt")));
    EXPECT_FALSE(sys.Exists(folder + CSTR("\\data")));
  }
  // With the file closed the same call now finishes, and the emptied folder can be removed through
  // its handle.
  EXPECT_TRUE(sys.ClearHeldFolder(pin));
  EXPECT_TRUE(sys.RemoveHeldFolder(pin));
  EXPECT_FALSE(sys.Exists(folder));
}

// A folder's identity: the same through every open, across a rename and
// while its content changes, another for a folder put in its place; none
// for a file or a missing name. Held by its pin, it can be
// neither renamed nor removed.
TEST(Win32System, FolderIdentity)
{
  ISystem &sys = Sys();
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  const CString folder = temp + CSTR("Quillfeather identity"), moved = temp + CSTR("Quillfeather identity moved");
  const CString file = temp + CSTR("Quillfeather identity.txt");
  // Removes what an earlier run may have left under either name, or the first rename would find
  // its target taken.
  sys.RemoveFolder(folder);
  sys.RemoveFolder(moved);
  sys.RemoveFile(file);
  ASSERT_TRUE(sys.CreateFolder(folder));
  CString first, again;
  ASSERT_TRUE(sys.FolderIdentity(folder, first));
  EXPECT_EQ(first.GetLength(), 25) << first.ToUtf8();
  ASSERT_TRUE(sys.FolderIdentity(folder, again));
  // Two separate opens of one folder must give the same text, as callers compare identities as
  // strings.
  EXPECT_EQ(first, again);

  // Renamed: the same folder; a new one under the old name is another.
  ASSERT_TRUE(sys.RenameFile(folder, moved));
  ASSERT_TRUE(sys.FolderIdentity(moved, again));
  EXPECT_EQ(first, again);
  // The first folder still exists under its new name at this point, so two folders that are both
  // alive are compared.
  ASSERT_TRUE(sys.CreateFolder(folder));
  ASSERT_TRUE(sys.FolderIdentity(folder, again));
  EXPECT_NE(first, again);
  // Content made and removed in it: the same folder.
  ASSERT_TRUE(sys.WriteNewFile(moved + CSTR("\\inside.txt"), "x"));
  ASSERT_TRUE(sys.CreateFolder(moved + CSTR("\\inner")));
  ASSERT_TRUE(sys.FolderIdentity(moved, again));
  EXPECT_EQ(first, again);
  ASSERT_TRUE(sys.RemoveFile(moved + CSTR("\\inside.txt")));
  ASSERT_TRUE(sys.RemoveFolder(moved + CSTR("\\inner")));
  ASSERT_TRUE(sys.RemoveFolder(moved));
  ASSERT_TRUE(sys.RemoveFolder(folder));
  // Made once more for the pin checks at the end, since both earlier folders are gone.
  ASSERT_TRUE(sys.CreateFolder(folder));

  ASSERT_TRUE(sys.WriteNewFile(file, "not a folder"));
  EXPECT_FALSE(sys.FolderIdentity(file, again));
  // The string held an identity from the check before, so a failed call must empty it and not
  // leave the old one to be mistaken for an answer.
  EXPECT_TRUE(again.IsEmpty());
  EXPECT_FALSE(sys.FolderIdentity(temp + CSTR("Quillfeather missing"), again));

  SysHandle pin = 0;
  // Asked again, because this folder was newly made and the identity in "first" belongs to one
  // that was removed.
  ASSERT_TRUE(sys.FolderIdentity(folder, first, &pin));
  EXPECT_NE(pin, 0u);
  EXPECT_FALSE(sys.RenameFile(folder, moved)) << "held by its pin";
  EXPECT_FALSE(sys.RemoveFolder(folder)) << "held by its pin";
  ASSERT_TRUE(sys.FolderIdentity(folder, again)) << "others may still read it";
  EXPECT_EQ(first, again);
  // After this the same rename succeeds, which shows that the pin alone was holding the folder.
  sys.CloseSysHandle(pin);
  EXPECT_TRUE(sys.RenameFile(folder, moved));
  EXPECT_TRUE(sys.RemoveFolder(moved));
  EXPECT_TRUE(sys.RemoveFile(file));
}

// A registry key's values by index, in the system's order.
TEST(Win32System, RegistryValuesByIndex)
{
  ISystem &sys = Sys();
  const CString key = TestKey + CSTR("\\Values");
  DeleteTree(sys, RegRoot::CurrentUser, key);
  // One call makes the missing parents too, so the test does not depend on keys left by another.
  ASSERT_EQ(sys.CreateRegKey(RegRoot::CurrentUser, key), ErrorSuccess);
  CString name;
  // A key without values ends at index 0 with the normal end-of-list result; a missing key,
  // checked below, gives ErrorFileNotFound.
  EXPECT_EQ(sys.EnumRegValue(RegRoot::CurrentUser, key, 0, name), ErrorNoMoreItems);
  // Value names, unlike key names, may contain backslashes. At 77 characters this one also checks
  // that a long name comes back whole.
  const CString longName = CString(CSTR("C:\\Users\\Tester\\AppData\\Local\\Temp\\Harbor Lights - Installer ")) +
                            CSTR("0123456789abcdef");
  ASSERT_EQ(sys.SetRegString(RegRoot::CurrentUser, key, longName, CSTR("id")), ErrorSuccess);
  ASSERT_EQ(sys.SetRegString(RegRoot::CurrentUser, key, CSTR("second"), CSTR("id")), ErrorSuccess);
  std::vector<std::string> names;
  for (uint32_t i = 0; sys.EnumRegValue(RegRoot::CurrentUser, key, i, name) == ErrorSuccess; i++)
    names.push_back(name.ToUtf8());
  // Sorted, since the order by index is the system's own choice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{longName.ToUtf8(), "second"}));
  EXPECT_EQ(sys.EnumRegValue(RegRoot::CurrentUser, key + CSTR("\\missing"), 0, name), ErrorFileNotFound);
  DeleteTree(sys, RegRoot::CurrentUser, key);
}

// A file held open by another handle that does not share reading does not
// open for reading; a folder never does.
TEST(Win32System, OpensForReading)
{
  ISystem &sys = Sys();
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  const CString file = temp + CSTR("Quillfeather held.dat");
  ASSERT_TRUE(sys.WriteWholeFile(file, "held"));
  EXPECT_TRUE(sys.OpensForReading(file));
  EXPECT_FALSE(sys.OpensForReading(temp));
  EXPECT_FALSE(sys.OpensForReading(temp + CSTR("Quillfeather missing.dat")));
  // A share mode of 0 makes the system turn away further opens for reading until this handle is
  // closed.
  HANDLE held = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(sys.OpensForReading(file));
  // The name is still found while the file is locked, so "exists" does not mean "can be read".
  EXPECT_TRUE(sys.Exists(file));
  // Must come before the removal below, which the open handle would block as well.
  CloseHandle(held);
  EXPECT_TRUE(sys.OpensForReading(file));
  EXPECT_TRUE(sys.RemoveFile(file));
}

// CFile's calls through the system object: the Win32 file calls, also
// when a stand-in that forwards to it is in place.
TEST(Win32System, ClassLibraryFiles)
{
  ISystem &sys = Sys();
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  const CString file = temp + CSTR("Quillfeather cfile \u00D6.dat");
  sys.RemoveFile(file);
  CFileHandle handle = CFileNoHandle;
  // These calls return the error code itself and pass results back through their last argument,
  // unlike the true or false of the other file calls.
  ASSERT_EQ(sys.Open(file, CFile::modeCreate | CFile::modeWrite, handle), ErrorSuccess);
  uint32_t done = 0;
  EXPECT_EQ(sys.Write(handle, "twelve bytes", 12, done), ErrorSuccess);
  EXPECT_EQ(done, 12u);
  uint64_t length = 0, position = 0;
  EXPECT_EQ(sys.GetLength(handle, length), ErrorSuccess);
  EXPECT_EQ(length, 12u);
  // Five back from the end of twelve bytes is position 7.
  EXPECT_EQ(sys.Seek(handle, -5, CFile::end, position), ErrorSuccess);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(sys.Flush(handle), ErrorSuccess);
  EXPECT_EQ(sys.Close(handle), ErrorSuccess);
  // The missing part is the folder, hence ErrorPathNotFound and not ErrorFileNotFound.
  EXPECT_EQ(sys.Open(temp + CSTR("Quillfeather nowhere\\x.dat"), CFile::modeRead, handle), ErrorPathNotFound);

  ForwardingSystem forwarding(sys);
  {
    // Puts the forwarding object in place for this block only; the check after the block shows
    // that the platform's own file calls are back.
    ScopedReplacement<ISystem> inPlace(SetSystem, &forwarding);
    // The cast gives the address of the CFileOperations part of the object, which can differ from
    // the address of the object itself.
    EXPECT_EQ(&FileOperations(), static_cast<CFileOperations *>(&forwarding));
    // Declared after the replacement, so it is destroyed first and its close still goes through
    // the forwarding object.
    CFile in(file, CFile::modeRead);
    char buffer[16] = {};
    // The buffer is larger than the file, and the count returned is what was really read.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 12u);
    EXPECT_EQ(std::string(buffer, 12), "twelve bytes");
  }
  EXPECT_EQ(&FileOperations(), &PlatformFileOperations());
  EXPECT_TRUE(sys.RemoveFile(file));
}

// Asks about the machine the test runs on, so it checks relations between answers, such as free
// space against total, more than fixed values.
TEST(Win32System, DrivesFoldersAndEnvironment)
{
  ISystem &sys = Sys();
  std::vector<CString> drives = sys.LogicalDrives();
  EXPECT_NE(std::find(drives.begin(), drives.end(), CString(CSTR("C:\\"))), drives.end());
  EXPECT_EQ(sys.DriveType(CSTR("C:\\")), DriveFixed);
  CString label;
  // Only success is checked, because a drive may have no label.
  EXPECT_TRUE(sys.VolumeLabel(CSTR("C:\\"), label));
  uint64_t available = 0, total = 0;
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  EXPECT_TRUE(sys.DiskFreeSpace(temp, available, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, total);

  CString documents, programFiles;
  // The create flag is combined with the folder's number, so the folder is made if it is missing
  // and the next check can rely on it.
  EXPECT_TRUE(sys.ShellFolder(CsidlPersonal | CsidlFlagCreate, documents));
  EXPECT_TRUE(sys.IsFolder(documents));
  EXPECT_TRUE(sys.ShellFolder(CsidlProgramFiles, programFiles));
  CString expanded;
  EXPECT_TRUE(sys.ExpandEnvironment(CSTR("%ProgramFiles%|%NO_SUCH_VARIABLE_HERE%"), expanded));
  // A known variable is replaced and must agree with the shell's answer; an unknown one stays in
  // the text with its percent signs.
  EXPECT_EQ(expanded, programFiles + CSTR("|%NO_SUCH_VARIABLE_HERE%"));
  // Long enough to show a result cut off by a buffer of fixed, modest size.
  CString longText(CStringChar('x'), 20000);
  EXPECT_TRUE(sys.ExpandEnvironment(longText, expanded));
  EXPECT_EQ(expanded, longText);

  // Whatever wine grants, the check runs to its end; a missing folder or key
  // is never granted.
  sys.HasFolderAccess(programFiles, FileGenericWrite);
  sys.HasRegistryKeyAccess(RegRoot::LocalMachine, CSTR("SOFTWARE"), KeyWrite);
  EXPECT_FALSE(sys.HasFolderAccess(programFiles + CSTR("\\No Such Folder"), FileGenericWrite));
  EXPECT_FALSE(sys.HasRegistryKeyAccess(RegRoot::LocalMachine, CSTR("SOFTWARE\\No Such Key Here"), KeyWrite));

  EXPECT_NE(sys.UserDefaultLangId(), 0);
  CString module = sys.ModulePath();
  EXPECT_EQ(module.Right(4).MakeLower(), CSTR(".exe"));
  std::vector<CString> args = sys.CommandLineArguments();
  ASSERT_FALSE(args.empty());
  // The raw command line, split by the program's own parser, must give as many arguments as the
  // system reports.
  EXPECT_EQ(SplitCommandLine(sys.CommandLine()).size(), args.size());
}

// Starts a real program and loads a real library by full path, then repeats both with names that
// do not exist to see that no handle comes back.
TEST(Win32System, ProcessesAndLibraries)
{
  ISystem &sys = Sys();
  CString system;
  ASSERT_TRUE(sys.ShellFolder(CsidlSystem, system));
  ProcessStart start;
  start.application = system + CSTR("\\cmd.exe");
  // The command line repeats the program as its first argument, quoted in case the path has
  // spaces. Exit code 7 cannot be confused with the 0 that "code" starts with.
  start.commandLine = QuoteCommandLineArgument(start.application) + CSTR(" /c exit 7");
  start.creationFlags = CreateDefaultErrorMode | CreateNoWindow | NormalPriorityClass;
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  start.currentFolder = temp;
  SysHandle process = 0;
  ASSERT_TRUE(sys.StartProcess(start, process)) << sys.LastError();
  // Waits at most 60000 milliseconds. The exit code means something only once the process has
  // ended.
  EXPECT_EQ(sys.WaitForProcess(process, 60000), WaitResult::Finished);
  uint32_t code = 0;
  EXPECT_TRUE(sys.GetExitCode(process, code));
  EXPECT_EQ(code, 7u);
  // The caller owns the process handle and has to close it.
  sys.CloseSysHandle(process);

  start.application = system + CSTR("\\no-such-program.exe");
  EXPECT_FALSE(sys.StartProcess(start, process));
  // The variable still held the value of the closed handle, so a failed start must reset it to 0,
  // or a caller could wait on or close a stale one.
  EXPECT_EQ(process, 0u);

  SysHandle library = sys.LoadLibraryByPath(system + CSTR("\\kernel32.dll"));
  ASSERT_NE(library, 0u);
  EXPECT_NE(sys.ProcAddress(library, "GetTickCount"), nullptr);
  EXPECT_EQ(sys.ProcAddress(library, "NoSuchExportAnywhere"), nullptr);
  // The process keeps using kernel32 itself; this only gives back the reference taken above.
  sys.UnloadLibrary(library);
  EXPECT_EQ(sys.LoadLibraryByPath(CSTR("kernel32.dll")), 0u); // a bare name is refused
  EXPECT_EQ(sys.LastError(), ErrorInvalidParameter);
  EXPECT_EQ(sys.LoadLibraryByPath(system + CSTR("\\no-such-library.dll")), 0u);
}

TEST(Win32System, CursorProgramStringsAndBitmaps)
{
  ISystem &sys = Sys();
  HCURSOR before = GetCursor();
  void *previous = sys.ShowWaitCursor();
  // The cursor that was showing is returned as a plain pointer, and the caller must keep it for
  // RestoreCursor.
  EXPECT_EQ(previous, static_cast<void *>(before));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  sys.RestoreCursor(previous);
  EXPECT_EQ(GetCursor(), before);

  // The test program has no string table.
  EXPECT_TRUE(sys.ProgramString(1).IsEmpty());

  // A bitmap file of one 24-bit pixel: the file header, the info header and
  // one row padded to four bytes.
  std::string bmp = "BM";
  // Appends a number with its lowest byte first, as bitmap files store it: 24 in two bytes becomes
  // 0x18, 0x00.
  auto le = [&bmp](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) bmp += char((v >> (8 * i)) & 0xFF);
  };
  // The size of the whole file, 14 + 40 + 4 = 58 bytes. The 14 of the file header include the "BM"
  // already in the string.
  le(14 + 40 + 4, 4);
  le(0, 4);
  // The pixels start right after both headers, at byte 54.
  le(14 + 40, 4);
  // The info header starts with its own size, then width 1, height 1, one plane and 24 bits per
  // pixel.
  le(40, 4);
  le(1, 4);
  le(1, 4);
  le(1, 2);
  le(24, 2);
  // No compression, then 4 bytes of pixel data; the four zeros after that leave resolution and
  // palette unset.
  le(0, 4);
  le(4, 4);
  le(0, 4);
  le(0, 4);
  le(0, 4);
  le(0, 4);
  // Blue, green and red, then one byte of padding. The explicit length keeps that final zero in
  // the string.
  bmp += std::string("\x20\x40\x60\x00", 4);
  CString temp;
  ASSERT_TRUE(sys.TempFolder(temp));
  const CString bitmapPath = temp + CSTR("platformSlide.bmp");
  const CString textPath = temp + CSTR("platformNotes.txt");
  ASSERT_TRUE(sys.WriteWholeFile(bitmapPath, bmp));
  ASSERT_TRUE(sys.WriteWholeFile(textPath, "no bitmap"));
  void *bitmap = sys.LoadBitmapFile(bitmapPath);
  EXPECT_NE(bitmap, nullptr);
  BITMAP info = {};
  // The check above lets the test go on after a failure, so a null bitmap must be kept away from
  // these calls.
  if (bitmap)
  {
    EXPECT_EQ(GetObjectW(static_cast<HBITMAP>(bitmap), sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    // The bitmap belongs to the caller, who has to delete it.
    DeleteObject(static_cast<HBITMAP>(bitmap));
  }
  // A file that is there but is no bitmap gives null, the same as a missing one.
  EXPECT_EQ(sys.LoadBitmapFile(textPath), nullptr);
  EXPECT_EQ(sys.LoadBitmapFile(temp + CSTR("platformMissing.bmp")), nullptr);
  sys.RemoveFile(bitmapPath);
  sys.RemoveFile(textPath);
}
#endif
