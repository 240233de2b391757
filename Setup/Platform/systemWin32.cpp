// The programs' system interface on Windows: thin calls to the Win32 API.
#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <sddl.h>
#include <ntsecapi.h>

#include "Setup/Platform/system.hpp"

#include <type_traits>
#include <vector>

using namespace SysConst;

// The mirrored numbers are the system's.
static_assert(sizeof(CStringChar) == sizeof(WCHAR), "wide paths are the system's");
// Handles travel through the interface as SysHandle by reinterpret_cast, so a narrower SysHandle
// would cut them. The value 0 stands for "no handle" in the methods that take or return one.
static_assert(sizeof(SysHandle) >= sizeof(HANDLE), "a handle fits");
// The registry methods hand value types and access masks to the API untranslated, and
// QueryRegValue returns the type as the system gave it. A number that differs must stop the build
// here.
static_assert(RegNone == REG_NONE && RegSz == REG_SZ && RegExpandSz == REG_EXPAND_SZ && RegBinary == REG_BINARY &&
                RegDword == REG_DWORD && KeyRead == KEY_READ && KeyWrite == KEY_WRITE,
              "registry");
// FileAttributes, ChangeFileAttributes and FindFiles pass attribute bits through unchanged. That
// includes the invalid value: a failed GetFileAttributesW comes back as it is, and callers can
// compare it with InvalidFileAttributes.
static_assert(FileAttributeReadOnly == FILE_ATTRIBUTE_READONLY && FileAttributeHidden == FILE_ATTRIBUTE_HIDDEN &&
                FileAttributeSystem == FILE_ATTRIBUTE_SYSTEM && FileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                FileAttributeArchive == FILE_ATTRIBUTE_ARCHIVE && FileAttributeNormal == FILE_ATTRIBUTE_NORMAL &&
                FileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT &&
                InvalidFileAttributes == INVALID_FILE_ATTRIBUTES && FileGenericWrite == FILE_GENERIC_WRITE,
              "file attributes");
// DriveType returns the GetDriveTypeW result without a mapping table, so these numbers have to
// agree.
static_assert(DriveUnknown == DRIVE_UNKNOWN && DriveNoRootDir == DRIVE_NO_ROOT_DIR &&
                DriveRemovable == DRIVE_REMOVABLE && DriveFixed == DRIVE_FIXED && DriveRemote == DRIVE_REMOTE &&
                DriveCdRom == DRIVE_CDROM && DriveRamDisk == DRIVE_RAMDISK,
              "drive types");
// ShellFolder gives its csidl argument straight to SHGetFolderPathW, the create flag combined into
// it included.
static_assert(CsidlPrograms == CSIDL_PROGRAMS && CsidlPersonal == CSIDL_PERSONAL && CsidlSendTo == CSIDL_SENDTO &&
                CsidlStartMenu == CSIDL_STARTMENU && CsidlDesktopDirectory == CSIDL_DESKTOPDIRECTORY &&
                CsidlCommonStartMenu == CSIDL_COMMON_STARTMENU && CsidlCommonPrograms == CSIDL_COMMON_PROGRAMS &&
                CsidlCommonDesktopDirectory == CSIDL_COMMON_DESKTOPDIRECTORY && CsidlAppData == CSIDL_APPDATA &&
                CsidlLocalAppData == CSIDL_LOCAL_APPDATA && CsidlCommonAppData == CSIDL_COMMON_APPDATA &&
                CsidlWindows == CSIDL_WINDOWS && CsidlSystem == CSIDL_SYSTEM &&
                CsidlProgramFiles == CSIDL_PROGRAM_FILES && CsidlCommonDocuments == CSIDL_COMMON_DOCUMENTS &&
                CsidlFlagCreate == CSIDL_FLAG_CREATE,
              "shell folders");
// These go through untranslated in both directions: creation flags and the show command into
// StartProcess and the ShellOpen methods, the timeout into WaitForProcess, and the still-active
// code out of GetExitCode.
static_assert(CreateNewConsole == CREATE_NEW_CONSOLE && NormalPriorityClass == NORMAL_PRIORITY_CLASS &&
                CreateDefaultErrorMode == CREATE_DEFAULT_ERROR_MODE && CreateNoWindow == CREATE_NO_WINDOW &&
                Infinite == INFINITE && StillActive == STILL_ACTIVE && SwShowNormal == SW_SHOWNORMAL,
              "processes");
// ShowMessageBox passes its flags in and the pressed button's number out without conversion.
static_assert(MbOk == MB_OK && MbOkCancel == MB_OKCANCEL && MbAbortRetryIgnore == MB_ABORTRETRYIGNORE &&
                MbYesNoCancel == MB_YESNOCANCEL && MbYesNo == MB_YESNO && MbRetryCancel == MB_RETRYCANCEL &&
                MbIconError == MB_ICONERROR && MbIconQuestion == MB_ICONQUESTION &&
                MbIconWarning == MB_ICONWARNING && MbIconInformation == MB_ICONINFORMATION &&
                MbDefButton2 == MB_DEFBUTTON2 && MbSetForeground == MB_SETFOREGROUND && MbTopMost == MB_TOPMOST &&
                IdOk == IDOK && IdCancel == IDCANCEL && IdAbort == IDABORT && IdRetry == IDRETRY &&
                IdIgnore == IDIGNORE && IdYes == IDYES && IdNo == IDNO,
              "message boxes");

namespace
{
// The switch sends LocalMachine, and a value outside the enumeration as well, to the return at the
// end. The results are predefined keys, which are not opened here and need no closing.
HKEY RootKey(RegRoot root)
{
  switch (root)
  {
  case RegRoot::ClassesRoot:
    return HKEY_CLASSES_ROOT;
  case RegRoot::CurrentUser:
    return HKEY_CURRENT_USER;
  case RegRoot::LocalMachine:
    break;
  }
  return HKEY_LOCAL_MACHINE;
}

// An open registry key for one call, closed on return.
class OpenKey
{
public:
  // The member order matters: _key is declared before _error, so it is set to null first and then
  // filled by the RegOpenKeyExW call that initialises _error. With the declarations swapped, the
  // null would overwrite the opened handle and the key would stay open.
  OpenKey(RegRoot root, const CString &key, REGSAM access)
      : _key(nullptr), _error(RegOpenKeyExW(RootKey(root), key, 0, access, &_key))
  {
    // After a failure Get() must give null, since callers test it to decide whether to go on, and
    // the destructor must find nothing to close.
    if (_error != ERROR_SUCCESS) _key = nullptr;
  }
  ~OpenKey()
  {
    if (_key) RegCloseKey(_key);
  }
  // A copy would hold the same handle, and the second destructor would close it again, perhaps
  // after the number had been given to another key.
  OpenKey(const OpenKey &) = delete;
  OpenKey &operator=(const OpenKey &) = delete;
  HKEY Get() const { return _key; }
  // Registry functions return their error instead of setting the thread's last error, so the code
  // is kept here for callers to pass on.
  uint32_t Error() const { return uint32_t(_error); }

private:
  HKEY _key;
  LONG _error;
};

// Joins the two 32-bit halves into one count of 100-nanosecond units. The widening comes before
// the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2 give 0x100000002.
uint64_t FromFileTime(const FILETIME &time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

// For API parameters where null means "not given" and an empty string would mean something else.
// The pointer leads into the text's own buffer, so the string has to outlive the call it is used
// in.
const WCHAR *OrNull(const CString &text) { return text.IsEmpty() ? nullptr : text.GetString(); }

// Looks at the first three characters alone. "C:\x" and "\\server" pass; "x.dll", "\x" and "C:x"
// fail, since they depend on the current folder or drive. Forward slashes count as well.
bool IsFullPath(const CString &path)
{
  const CStringChar *p = path.GetString();
  // Setting bit 0x20 folds upper case to lower: 'C' is 0x43 and becomes 0x63, 'c'. The length test
  // stands first so that p[2] is not read past a shorter text.
  bool drive = path.GetLength() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' &&
               (p[2] == '\\' || p[2] == '/');
  bool unc = path.GetLength() >= 3 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
  return drive || unc;
}

// Calls that fill a buffer and return the length they need when it is too
// small (the length without the terminator when it fitted).
template <class Call>
bool FillGrowing(CString &out, DWORD first, Call call)
{
  // Here size counts characters without the terminator, while the call is told size + 1. With
  // first = 260 and a text of 299, the call gets 261 and answers 300; the next round offers 301,
  // the answer is 299, and the text is accepted.
  DWORD size = first;
  // The wanted text can grow between two calls, so one retry may not do; the bound keeps a text
  // that changes all the time from looping without end.
  for (int attempt = 0; attempt < 8; ++attempt)
  {
    DWORD n = call(out.GetBuffer(int(size)), size + 1);
    if (n == 0)
    {
      // Zero means the call itself failed. The string is left empty, and the reason is whatever
      // that call put into the last error.
      out.ReleaseBuffer(0);
      return false;
    }
    // A text that fits reports at most size, and one that does not fit reports more than the size
    // + 1 offered, so this comparison tells the two meanings of n apart.
    if (n <= size)
    {
      out.ReleaseBuffer(int(n));
      return true;
    }
    // A string cannot hold that many characters, and the conversion to int for GetBuffer would no
    // longer be certain to work. The exit shares the failure path below.
    if (n > DWORD(CString::MaxLength)) break;
    size = n;
  }
  out.ReleaseBuffer(0);
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

// Access check of a security descriptor against the process's own token.
bool CheckAccess(const std::vector<BYTE> &descriptor, DWORD access, GENERIC_MAPPING mapping)
{
  // AccessCheck accepts an impersonation token only, and a process has a primary one.
  // ImpersonateSelf puts an impersonation copy on this thread, from where it can be opened.
  if (!ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, TRUE, &token);
  // Comes before the test of opened so that the thread stops impersonating on both paths. The
  // token handle stays valid after the revert.
  RevertToSelf();
  if (!opened) return false;
  // AccessCheck refuses generic rights in the request. They are turned into the specific rights of
  // the object kind first: with the folder mapping, GENERIC_WRITE becomes FILE_GENERIC_WRITE.
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges = {};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  BOOL checked = AccessCheck(const_cast<BYTE *>(descriptor.data()), token, access, &mapping, &privileges,
                             &privilegesSize, &granted, &status);
  ::CloseHandle(token);
  // Two separate answers: checked says that the call worked, status that the access is granted. A
  // failed check counts as no access.
  return checked && status;
}

// AccessCheck needs the owner and the group in the descriptor besides the access list, and fails
// without them. The audit list is left out, as reading it takes a special privilege.
const SECURITY_INFORMATION DescriptorParts =
  OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Accepts null, so a cleanup can run over a chain of pointers that was filled only in part. The
// reference parameter lets it clear the caller's pointer too.
template <class T> void ReleaseComObject(T *&object)
{
  if (object) object->Release();
  object = nullptr;
}

// The caller owns the string inside and frees it with VariantClear. When memory runs out bstrVal
// is null, which ShellOpenAsUser tests before use. An empty text still gives a valid, empty
// string.
VARIANT TextVariant(const CString &text)
{
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_BSTR;
  variant.bstrVal = SysAllocString(text);
  return variant;
}

// The desktop shell's own automation object, reached from the shell window
// as the shell offers it to other processes: the desktop's window in the
// shell windows, its top-level browser, the browser's active view, the
// view's background object and that one's application. Null when any of
// them is missing (no shell runs, or a shell without these objects).
IShellDispatch2 *DesktopShellDispatch()
{
  // No shell window: no desktop shell runs, and none is started for this.
  if (!GetShellWindow()) return nullptr;
  // Each pointer starts as null because the releases at the end run over all of them, however far
  // the chain below got.
  IShellWindows *windows = nullptr;
  IDispatch *desktop = nullptr;
  IServiceProvider *services = nullptr;
  IShellBrowser *browser = nullptr;
  IShellView *view = nullptr;
  IDispatch *background = nullptr;
  IShellFolderViewDual *folderView = nullptr;
  IDispatch *application = nullptr;
  IShellDispatch2 *shell = nullptr;
  VARIANT location, root;
  VariantInit(&location);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VariantInit(&root);
  // The condition below walks from object to object and stops at the first step that fails, with
  // shell still null from its declaration. FindWindowSW is compared with S_OK, since its S_FALSE
  // for "not found" would pass SUCCEEDED. The last step is tested with FAILED, so the body runs
  // only when everything but that step worked.
  long window = 0;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                 reinterpret_cast<void **>(&windows))) &&
      windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &desktop) == S_OK &&
      desktop &&
      SUCCEEDED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void **>(&services))) &&
      SUCCEEDED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void **>(&browser))) &&
      SUCCEEDED(browser->QueryActiveShellView(&view)) && view &&
      SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void **>(&background))) &&
      background &&
      SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void **>(&folderView))) &&
      SUCCEEDED(folderView->get_Application(&application)) && application &&
      FAILED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void **>(&shell))))
    shell = nullptr;
  // The intermediate objects go in the reverse order of their making. The returned shell object
  // has its own reference from QueryInterface, which the caller must release.
  ReleaseComObject(application);
  ReleaseComObject(folderView);
  ReleaseComObject(background);
  ReleaseComObject(view);
  ReleaseComObject(browser);
  ReleaseComObject(services);
  ReleaseComObject(desktop);
  ReleaseComObject(windows);
  return shell;
}

// Answers the ISystem calls with Win32 ones and declares no data members, so one instance can
// serve the whole program. Methods such as SetRegValue return their Win32 code directly; methods
// such as ReadWholeFile answer true or false and leave the code in the thread's last error. That
// is why cleanup steps here save the error first and set it again afterwards.
class Win32System : public ISystem
{
public:
  // The value belongs to the calling thread and is replaced by later API calls, so it has to be
  // read right after the call that failed.
  uint32_t LastError() override { return GetLastError(); }

  CString ErrorText(uint32_t code) override
  {
    // No arguments are supplied for placeholders such as %1 in a message, hence the flag to ignore
    // inserts. A code the system has no text for, or a text longer than the buffer, falls back to
    // the base class's wording.
    wchar_t buffer[512] = {};
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr))
      return ISystem::ErrorText(code);
    CString text = buffer;
    // System messages end with a line break, which would show up inside a longer message.
    text.TrimRight();
    return text;
  }

  // Creates the key with any missing parents, or opens the one that exists; both count as success,
  // and createdNew tells them apart. It is false on each failure. The handle is closed at once,
  // since later calls open the key by name again.
  uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew) override
  {
    if (createdNew) *createdNew = false;
    HKEY handle = nullptr;
    DWORD disposition = 0;
    LONG error = RegCreateKeyExW(RootKey(root), key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                 nullptr, &handle, &disposition);
    if (error != ERROR_SUCCESS) return uint32_t(error);
    RegCloseKey(handle);
    if (createdNew) *createdNew = disposition == REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  }

  // A probe: the temporary OpenKey closes the key at the end of the statement, after its error
  // code has been copied out. ERROR_SUCCESS means that the key exists and grants the access asked
  // for.
  uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access) override
  {
    return OpenKey(root, key, access).Error();
  }

  // Meant to be called with index 0, 1, 2 and so on until it returns ERROR_NO_MORE_ITEMS. The key
  // is opened anew for each index, so subkeys added or deleted between calls can shift the
  // numbering.
  uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                         uint64_t *lastWriteTime) override
  {
    name.Empty();
    if (lastWriteTime) *lastWriteTime = 0;
    OpenKey open(root, key, KEY_READ);
    if (!open.Get()) return open.Error();
    // Key names are at most 255 units.
    DWORD length = 256;
    FILETIME time = {};
    LONG error = RegEnumKeyExW(open.Get(), index, name.GetBuffer(int(length)), &length, nullptr, nullptr, nullptr, &time);
    // On success the system has replaced length by the name's length without the terminator. On
    // failure the buffer's content is dropped.
    name.ReleaseBuffer(error == ERROR_SUCCESS ? int(length) : 0);
    if (error == ERROR_SUCCESS && lastWriteTime) *lastWriteTime = FromFileTime(time);
    return uint32_t(error);
  }

  uint32_t QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info) override
  {
    // Reset before the key is opened, so that a failure leaves default values and not those of an
    // earlier query.
    info = RegKeyInfo();
    OpenKey open(root, key, KEY_READ);
    if (!open.Get()) return open.Error();
    DWORD subKeys = 0, values = 0;
    FILETIME time = {};
    LONG error = RegQueryInfoKeyW(open.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, &time);
    if (error == ERROR_SUCCESS)
    {
      info.subKeys = subKeys;
      info.values = values;
      info.lastWriteTime = FromFileTime(time);
    }
    return uint32_t(error);
  }

  // Goes by index as EnumRegSubKey does, but asks for no more than the right to query values. An
  // empty name together with ERROR_SUCCESS is the key's default value, not the end of the list.
  uint32_t EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name) override
  {
    name.Empty();
    OpenKey open(root, key, KEY_QUERY_VALUE);
    if (!open.Get()) return open.Error();
    // Value names are at most 16383 units.
    DWORD length = 16384;
    LONG error = RegEnumValueW(open.Get(), index, name.GetBuffer(int(length)), &length, nullptr, nullptr, nullptr,
                               nullptr);
    name.ReleaseBuffer(error == ERROR_SUCCESS ? int(length) : 0);
    return uint32_t(error);
  }

  // Returns the stored bytes unchanged, a string's terminator included if one was stored: "ab"
  // written with its terminator gives 6 bytes. On failure the type is REG_NONE and data is empty.
  uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                         std::string &data) override
  {
    type = REG_NONE;
    data.clear();
    OpenKey open(root, key, KEY_QUERY_VALUE);
    if (!open.Get()) return open.Error();
    DWORD size = 0, t = 0;
    LONG error = RegQueryValueExW(open.Get(), name, nullptr, &t, nullptr, &size);
    // The value may grow between the two calls: ask again while it does.
    for (int attempt = 0; error == ERROR_SUCCESS && attempt < 8; ++attempt)
    {
      data.resize(size);
      DWORD got = size;
      error = RegQueryValueExW(open.Get(), name, nullptr, &t, size ? reinterpret_cast<BYTE *>(&data[0]) : nullptr, &got);
      if (error == ERROR_MORE_DATA)
      {
        // got now holds the size needed. If the first query said 10 bytes and the value has grown
        // to 14, the next round offers 14. Setting the error back to success is what keeps the
        // loop going.
        size = got;
        error = ERROR_SUCCESS;
        continue;
      }
      if (error == ERROR_SUCCESS)
      {
        // The value may also have shrunk since its size was asked, so the buffer is cut to the
        // bytes received.
        data.resize(got);
        type = t;
        return ERROR_SUCCESS;
      }
    }
    data.clear();
    // The loop can end with ERROR_SUCCESS only when each of its rounds found the value larger
    // again. That is no success, so it is reported as ERROR_MORE_DATA.
    return uint32_t(error == ERROR_SUCCESS ? ERROR_MORE_DATA : error);
  }

  // The key must exist, as it is opened and not created. The bytes are stored as they come: for a
  // string type the caller has to include the two-byte terminator in data.
  uint32_t SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                       const std::string &data) override
  {
    OpenKey open(root, key, KEY_SET_VALUE);
    if (!open.Get()) return open.Error();
    if (data.size() > 0x7FFFFFFF) return ERROR_INVALID_PARAMETER;
    return uint32_t(RegSetValueExW(open.Get(), name, 0, type, reinterpret_cast<const BYTE *>(data.data()),
                                   DWORD(data.size())));
  }

  uint32_t DeleteRegValue(RegRoot root, const CString &key, const CString &name) override
  {
    OpenKey open(root, key, KEY_SET_VALUE);
    if (!open.Get()) return open.Error();
    return uint32_t(RegDeleteValueW(open.Get(), name));
  }

  // Removes a single key. RegDeleteKeyW refuses one that still has subkeys, so a tree has to be
  // deleted from its leaves upwards.
  uint32_t DeleteRegKey(RegRoot root, const CString &key) override
  {
    // Trailing backslashes are cut before the test for emptiness, so a name such as "\" is
    // recognised as the root itself and refused.
    CString trimmed(key);
    trimmed.TrimRight('\\');
    if (trimmed.IsEmpty()) return ERROR_ACCESS_DENIED; // never a root
    return uint32_t(RegDeleteKeyW(RootKey(root), trimmed));
  }

  uint32_t FileAttributes(const CString &path) override { return GetFileAttributesW(path); }
  bool ChangeFileAttributes(const CString &path, uint32_t attributes) override
  {
    return SetFileAttributesW(path, attributes) != FALSE;
  }
  // Makes one level: the parent folder must exist already, and an existing folder of that name is
  // a failure with ERROR_ALREADY_EXISTS.
  bool CreateFolder(const CString &path) override { return CreateDirectoryW(path, nullptr) != FALSE; }
  // Works on an empty folder only.
  bool RemoveFolder(const CString &path) override { return RemoveDirectoryW(path) != FALSE; }
  bool RemoveFile(const CString &path) override { return DeleteFileW(path) != FALSE; }
  bool CopyFileTo(const CString &from, const CString &to, bool failIfExists) override
  {
    return CopyFileW(from, to, failIfExists) != FALSE;
  }
  // Fails when the target name is taken; MoveFileOver is the call that replaces an existing file.
  bool RenameFile(const CString &from, const CString &to) override { return MoveFileW(from, to) != FALSE; }
  bool MoveFileOver(const CString &from, const CString &to) override
  {
    // Copying is not allowed by these flags, so a move to another volume fails instead of turning
    // into a copy and a delete.
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  // True means that the removal has been noted for the next restart; the file is still there
  // afterwards. Noting it takes administrator rights.
  bool RemoveFileAtRestart(const CString &path) override
  {
    return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  }

  // Lists what matches the pattern in one folder without going into subfolders. An empty folder
  // answers false, just as a pattern without a match does.
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) override
  {
    entries.clear();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do
    {
      const WCHAR *name = found.cFileName;
      // Skips "." and "..", but not names like ".git" or "..x". In a do-while loop, continue goes
      // to the condition, so the next entry is still fetched.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      FolderEntry entry;
      entry.name = name;
      entry.attributes = found.dwFileAttributes;
      // The size comes in two halves: high 1 and low 0 mean 4 GiB.
      entry.size = uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
      entry.lastWriteTime = FromFileTime(found.ftLastWriteTime);
      entries.push_back(entry);
    } while (FindNextFileW(search, &found));
    // Taken before FindClose, which may replace it. ERROR_NO_MORE_FILES is the normal end of the
    // listing.
    DWORD error = GetLastError();
    FindClose(search);
    if (entries.empty())
    {
      // When "." and ".." were the only matches, the search ended normally, so the error becomes
      // "file not found", which is also what FindFirstFileW reports for a pattern without a match.
      SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
      return false;
    }
    return true;
  }

  bool ShortPath(const CString &path, CString &shortPath) override
  {
    shortPath.Empty();
    // Asked without a buffer, the call returns the size with the terminator; given a buffer that
    // is large enough, it returns the length without it. "C:\PROGRA~1" gives 12 here and 11 below.
    DWORD size = GetShortPathNameW(path, nullptr, 0);
    if (size == 0) return false;
    std::vector<wchar_t> buffer(size + 1);
    DWORD n = GetShortPathNameW(path, buffer.data(), size + 1);
    // An n above size means that the path has become longer since the first call and the buffer
    // was not filled.
    if (n == 0 || n > size) return false;
    shortPath = CString(buffer.data(), (int)n);
    return true;
  }

  // Really opens the file, so that permissions and the sharing modes of other holders are tested,
  // which attributes alone would not show. The handle is closed at once, and the answer holds for
  // that moment only.
  bool OpensForReading(const CString &path) override
  {
    // An existing file first: a device name opens too, and a folder would
    // need other flags.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  // Reads as many bytes as the file had when its size was asked: growth during the read is not
  // followed, and a shorter file gives what was there. On failure data is empty and the last error
  // tells why.
  bool ReadWholeFile(const CString &path, std::string &data) override
  {
    data.clear();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != FALSE;
    // Whole-file reads are for small files; a huge one is refused.
    if (ok && size.QuadPart > (LONGLONG(1) << 28))
    {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      ok = false;
    }
    if (ok)
    {
      data.resize(size_t(size.QuadPart));
      size_t done = 0;
      while (ok && done < data.size())
      {
        DWORD got = 0;
        // The limit checked above, 256 MiB, also keeps the remaining count within a DWORD. A read
        // may deliver less than asked, so the loop continues behind the bytes already received.
        ok = ::ReadFile(file, &data[done], DWORD(data.size() - done), &got, nullptr) != FALSE;
        if (ok && got == 0) break; // shrank meanwhile
        done += got;
      }
      data.resize(done);
    }
    // Saved because closing the file may replace it; it is put back only after a failure.
    DWORD error = GetLastError();
    ::CloseHandle(file);
    if (!ok)
    {
      data.clear();
      SetLastError(error);
    }
    return ok;
  }

  // Replaces the content of an existing file. A write that fails midway leaves the file with what
  // was written so far, since WriteFileData removes new files only.
  bool WriteWholeFile(const CString &path, const std::string &data) override
  {
    return WriteFileData(path, data, CREATE_ALWAYS);
  }

  bool WriteNewFile(const CString &path, const std::string &data) override
  {
    // CREATE_NEW fails on any name that exists, a link (even a dangling
    // one) included.
    if (WriteFileData(path, data, CREATE_NEW)) return true;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ::DeleteFileW(path);
    SetLastError(error);
    return false;
  }

  // The descriptor is an SDDL text and applies from the moment the folder is created, so there is
  // no interval with inherited rights. With a pin the folder also stays open, and the caller owns
  // that handle: it ends with CloseSysHandle, or with RemoveHeldFolder, which deletes the folder
  // too.
  bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin) override
  {
    if (pin) *pin = 0;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor, SDDL_REVISION_1, &security, nullptr))
      return false;
    bool made;
    DWORD error = ERROR_SUCCESS;
    if (!pin)
    {
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
      made = CreateDirectoryW(path, &attributes) != FALSE;
      error = GetLastError();
    }
    else
    {
      HANDLE folder = CreateFolderHeld(path, security, error);
      made = folder != INVALID_HANDLE_VALUE;
      if (made) *pin = reinterpret_cast<SysHandle>(folder);
    }
    // The conversion above allocated the descriptor, and both ways of creating the folder are done
    // with it here. The error is set again afterwards because freeing may change it.
    LocalFree(security);
    if (!made) SetLastError(error);
    return made;
  }

  // Gives a text that is equal for two paths leading to the same folder, however they are spelled.
  // While a pin is held the folder cannot go away, so its file number cannot pass to another one.
  // A file or a link is refused.
  bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin) override
  {
    identity.Empty();
    if (pin) *pin = 0;
    // The entry itself, never what a link points at. Attribute access alone
    // takes no part in sharing; the pin reads the listing as well, so that
    // its missing delete sharing keeps others from renaming or removing it.
    DWORD access = pin ? FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE : FILE_READ_ATTRIBUTES;
    // For a pin this also works the other way round: the open fails if somebody already holds the
    // folder open with delete access.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (pin ? 0 : FILE_SHARE_DELETE);
    // CreateFileW opens folders only with the backup flag. The reparse flag makes it open a link
    // itself and not the link's target.
    HANDLE folder = CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    bool ok = GetFileInformationByHandle(folder, &info) != FALSE;
    // Preset for the case that the information could be read but shows a file or a link: the
    // caller then gets "not a directory". Otherwise the API's own error is kept.
    DWORD error = ok ? ERROR_DIRECTORY : GetLastError();
    ok = ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (ok)
    {
      WCHAR text[32];
      // Serial 1a2b3c4d with index halves 10000 and 2f becomes "1a2b3c4d-000100000000002f". That
      // is 25 characters plus the terminator, within the 32 of the buffer.
      wsprintfW(text, L"%08x-%08x%08x", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
      identity = text;
    }
    // With a pin the handle passes to the caller. In the other cases, a failure with a pin
    // requested included, it is closed here and the pin stays 0.
    if (ok && pin)
      *pin = reinterpret_cast<SysHandle>(folder);
    else
      ::CloseHandle(folder);
    if (!ok) SetLastError(error);
    return ok;
  }

private:
  // The native file calls: a folder made and opened in one call, and
  // entries opened relative to a held folder's handle.
  struct NtName
  {
    // Laid out like the system's UNICODE_STRING. Both lengths count bytes, not characters, and the
    // text needs no terminator.
    USHORT length, maximumLength;
    PWSTR buffer;
  };
  struct NtObjectAttributes
  {
    // Laid out like OBJECT_ATTRIBUTES, so neither order nor types may change. The first field must
    // hold the structure's own size.
    ULONG length;
    HANDLE rootDirectory;
    NtName *objectName;
    ULONG attributes;
    PVOID securityDescriptor, securityQualityOfService;
  };
  struct NtIoStatus
  {
    union {
      LONG status;
      PVOID pointer;
    };
    ULONG_PTR information;
  };
  using NtCreateFileFunction = LONG(WINAPI *)(HANDLE *, ACCESS_MASK, NtObjectAttributes *, NtIoStatus *,
                                              LARGE_INTEGER *, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using DosPathToNtFunction = BOOLEAN(WINAPI *)(PCWSTR, NtName *, PWSTR *, PVOID);
  using FreeNameFunction = void(WINAPI *)(NtName *);
  using StatusToErrorFunction = ULONG(WINAPI *)(LONG);
  // FILE_OPEN, FILE_CREATE; FILE_DIRECTORY_FILE, FILE_SYNCHRONOUS_IO_NONALERT,
  // FILE_NON_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT; OBJ_CASE_INSENSITIVE.
  static constexpr ULONG NtOpenExisting = 1, NtCreateNew = 2;
  // Create options, passed in another parameter than the object attribute below; that
  // NtNotDirectory and NtCaseInsensitive are both 0x40 is no clash. NtSynchronous requires
  // SYNCHRONIZE among the access rights, which the callers of NtOpen ask for.
  static constexpr ULONG NtDirectory = 0x1, NtSynchronous = 0x20, NtNotDirectory = 0x40, NtNoReparse = 0x200000;
  static constexpr ULONG NtCaseInsensitive = 0x40;
  // Folder trees deeper than this are left in place below that depth.
  static constexpr int MaxHeldDepth = 256;

  template <class Function> static Function NtCall(const char *name)
  {
    // ntdll is loaded in every process, so its handle is looked up without taking a reference.
    // Nothing checks the function's type: the template argument has to match the real signature.
    // Null when the name is not exported.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(ntdll, name))) : nullptr;
  }

  // Opens (or makes) name: a full path when root is null, else a name
  // relative to the folder that root holds. INVALID_HANDLE_VALUE with the
  // Win32 error when it fails.
  static HANDLE NtOpen(HANDLE root, const CString &path, ACCESS_MASK access, PSECURITY_DESCRIPTOR security,
                       ULONG share, ULONG disposition, ULONG options, DWORD &error)
  {
    // The four functions are looked up once, on the first call, and kept for the life of the
    // program.
    static const auto create = NtCall<NtCreateFileFunction>("NtCreateFile");
    static const auto toNt = NtCall<DosPathToNtFunction>("RtlDosPathNameToNtPathName_U");
    static const auto freeName = NtCall<FreeNameFunction>("RtlFreeUnicodeString");
    static const auto toError = NtCall<StatusToErrorFunction>("RtlNtStatusToDosError");
    if (!create || !toNt || !freeName || !toError)
    {
      error = ERROR_PROC_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    NtName name = {};
    // A copy of the name that lives until the function returns, as name.buffer may point into it
    // during the native call.
    CString relative(path);
    if (root)
    {
      // The length field is 16 bits wide and counts bytes: the longest name let through, 16383
      // characters, takes 32766 bytes.
      if (path.IsEmpty() || path.GetLength() > 0x7FFF / 2)
      {
        error = ERROR_INVALID_NAME;
        return INVALID_HANDLE_VALUE;
      }
      name.buffer = const_cast<PWSTR>(relative.GetString());
      name.length = name.maximumLength = USHORT(relative.GetLength() * sizeof(WCHAR));
    }
    else if (!toNt(path, &name, nullptr, nullptr))
    {
      error = ERROR_INVALID_NAME;
      return INVALID_HANDLE_VALUE;
    }
    // A null root makes the converted full path absolute; otherwise the name is looked up inside
    // the folder the handle stands for, even if that folder has been renamed. A null descriptor
    // gives a new entry the default rights.
    NtObjectAttributes object = {sizeof object, root, &name, NtCaseInsensitive, security, nullptr};
    NtIoStatus io = {};
    HANDLE handle = INVALID_HANDLE_VALUE;
    LONG status = create(&handle, access, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                         options | NtSynchronous, nullptr, 0);
    // Only the conversion of a full path allocates the name. For a relative one the buffer belongs
    // to the string above and must not be freed here.
    if (!root) freeName(&name);
    // Native status codes report errors as negative numbers. They are turned into Win32 codes so
    // that callers can hand them to SetLastError.
    if (status < 0)
    {
      error = toError(status);
      return INVALID_HANDLE_VALUE;
    }
    return handle;
  }

  // Makes the folder and opens it in one call: the handle is the folder
  // made here, with the descriptor asked for, and no other process can put
  // another folder under its name in between (a folder made first and
  // opened by name afterwards could be renamed aside and replaced). Opened
  // without delete sharing: nobody else can rename or remove it while it
  // is held; the holder removes it through the handle (RemoveHeldFolder).
  // INVALID_HANDLE_VALUE with the Win32 error when it cannot be made.
  static HANDLE CreateFolderHeld(const CString &path, PSECURITY_DESCRIPTOR security, DWORD &error)
  {
    // The rights cover what is done with the handle later: listing for ClearHeldFolder, DELETE for
    // RemoveHeldFolder. NtCreateNew makes the call fail when the name exists already.
    return NtOpen(nullptr, path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE, security,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, NtCreateNew, NtDirectory | NtNoReparse, error);
  }

  // Where the handle leads, in the drive-letter form ("\\?\" taken off;
  // "\\?\UNC\" gives "\\").
  static bool FinalPath(HANDLE handle, CString &path)
  {
    if (!FillGrowing(path, MAX_PATH, [handle](WCHAR *buffer, DWORD size) {
          return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }))
      return false;
    // The longer prefix is tested first, as it begins with the shorter one. For
    // "\\?\UNC\server\share", Mid(7) is "\server\share", and the added backslash makes it
    // "\\server\share". "\\?\C:\x" becomes "C:\x".
    if (path.Left(8).CompareNoCase(CString(L"\\\\?\\UNC\\")) == 0)
      path = CString(L"\\") + path.Mid(7);
    else if (path.Left(4) == CString(L"\\\\?\\"))
      path = path.Mid(4);
    return true;
  }

  // The names and attributes of a held folder's entries, "." and ".."
  // left out. False when it cannot be listed.
  static bool ListHeld(HANDLE folder, std::vector<std::pair<CString, DWORD>> &entries)
  {
    entries.clear();
    std::vector<char> buffer(0x10000);
    // The first round uses the restart class, so that an earlier listing through the same handle
    // does not make this one begin in the middle. The later rounds continue from there.
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo)
    {
      // Running out of entries is the normal end and the only way to a true result. After another
      // error the entries collected so far are incomplete.
      if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size())))
        return GetLastError() == ERROR_NO_MORE_FILES;
      for (size_t at = 0;;)
      {
        // One call packs several records of different length into the buffer. FileNameLength
        // counts bytes and the name has no terminator, so exactly that much is copied.
        const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + at);
        CString name;
        const int length = int(entry->FileNameLength / sizeof(WCHAR));
        memcpy(name.GetBuffer(length), entry->FileName, size_t(length) * sizeof(WCHAR));
        name.ReleaseBuffer(length);
        if (name != CString(L".") && name != CString(L"..")) entries.push_back({name, entry->FileAttributes});
        if (!entry->NextEntryOffset) break;
        // The offset is relative to the current record, not to the start of the buffer; the last
        // record has 0.
        at += entry->NextEntryOffset;
      }
    }
  }

  // Deletes the content of the held folder (whose final path is given)
  // through handles relative to it; true when nothing of it stays.
  static bool ClearHeld(HANDLE folder, const CString &folderPath, int depth)
  {
    // The list is complete before the first deletion, so removing entries cannot disturb the
    // enumeration.
    std::vector<std::pair<CString, DWORD>> entries;
    if (!ListHeld(folder, entries)) return false;
    bool empty = true;
    for (const auto &entry : entries)
    {
      // A link stays, with its target, whatever it leads to.
      const bool isFolder = (entry.second & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // The held folder has depth 0. Folders whose own depth would reach MaxHeldDepth are not
      // entered, which bounds the recursion and the number of handles open at once.
      if ((entry.second & FILE_ATTRIBUTE_REPARSE_POINT) || (isFolder && depth + 1 >= MaxHeldDepth))
      {
        // One entry that stays makes the result false for this level and, through the recursion,
        // for those above it. The loop still goes on to delete the others.
        empty = false;
        continue;
      }
      DWORD error = ERROR_SUCCESS;
      // DELETE serves the removal, the attribute rights the check and the clearing of read-only,
      // and the listing right the recursion. The kind seen in the listing is demanded again, so an
      // entry replaced by one of the other kind fails to open.
      HANDLE item = NtOpen(folder, entry.first,
                           DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE |
                             (isFolder ? FILE_LIST_DIRECTORY : 0),
                           nullptr, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtOpenExisting,
                           NtNoReparse | (isFolder ? NtDirectory : NtNotDirectory), error);
      if (item == INVALID_HANDLE_VALUE)
      {
        empty = false;
        continue;
      }
      // The entry opened must be the entry itself: a system that opens what
      // a link leads to even when asked for the link (wine does, for the
      // links of its host) shows it in the handle's final path.
      FILE_BASIC_INFO basic = {};
      CString itemPath;
      // With folderPath "D:\w" and the entry "a.txt", the handle's path must be "D:\w\a.txt",
      // ignoring case. A failing test of the three leaves the entry alone.
      bool own = GetFileInformationByHandleEx(item, FileBasicInfo, &basic, sizeof basic) &&
                 !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && FinalPath(item, itemPath) &&
                 itemPath.CompareNoCase(folderPath + CString(L"\\") + entry.first) == 0;
      // A folder's content goes first, since the system does not delete a folder that still holds
      // something.
      if (own && isFolder) own = ClearHeld(item, itemPath, depth + 1);
      if (own && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
      {
        // Zero times in this structure mean "leave unchanged", so only the attributes are altered.
        // A read-only entry would refuse the deletion below.
        FILE_BASIC_INFO writable = {};
        writable.FileAttributes = basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        // Zero attributes would also mean "leave unchanged": an entry with nothing but the
        // read-only bit would keep it. FILE_ATTRIBUTE_NORMAL clears it.
        if (!writable.FileAttributes) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        own = SetFileInformationByHandle(item, FileBasicInfo, &writable, sizeof writable) != FALSE;
      }
      FILE_DISPOSITION_INFO dispose = {TRUE};
      // This marks the entry, which disappears when its last handle is closed. That is why the
      // handle is closed inside the loop, before a caller one level up tries to delete the parent.
      // An entry that failed a check above is not marked.
      if (!own || !SetFileInformationByHandle(item, FileDispositionInfo, &dispose, sizeof dispose)) empty = false;
      ::CloseHandle(item);
    }
    return empty;
  }

public:
  // The path is asked of the handle, so it is the folder's present one, whatever path it was
  // opened by.
  bool HeldFolderPath(SysHandle folder, CString &path) override
  {
    path.Empty();
    return folder && FinalPath(reinterpret_cast<HANDLE>(folder), path);
  }

  // File handles have their own "none" value, CFileNoHandle, so they are not tested against zero
  // as a SysHandle is.
  bool HeldFilePath(CFileHandle file, CString &path) override
  {
    path.Empty();
    return file != CFileNoHandle && FinalPath(reinterpret_cast<HANDLE>(file), path);
  }

  // Empties the folder but keeps the folder itself and the handle. The handle needs the right to
  // list, which pins from CreateSecuredFolder and FolderIdentity have. False when something stayed
  // behind.
  bool ClearHeldFolder(SysHandle folder) override
  {
    CString path;
    return folder && FinalPath(reinterpret_cast<HANDLE>(folder), path) &&
           ClearHeld(reinterpret_cast<HANDLE>(folder), path, 0);
  }

  // Consumes the handle: it is closed even when the removal fails, so the caller must not use it
  // again. The folder has to be empty, so ClearHeldFolder comes first when it has content.
  bool RemoveHeldFolder(SysHandle folder) override
  {
    if (!folder) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(folder);
    FILE_DISPOSITION_INFO dispose = {TRUE};
    bool removed = SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
    DWORD error = GetLastError();
    ::CloseHandle(handle);
    if (!removed) SetLastError(error);
    return removed;
  }

public:
  bool RandomBytes(void *buffer, uint32_t count) override
  {
    // The system's own generator, the one behind CryptGenRandom, without
    // loading and setting up a cryptographic provider for a few bytes.
    return RtlGenRandom(buffer, count) != FALSE;
  }

private:
  // Nobody else can open the file while it is written, as no sharing is granted. Empty data skips
  // the loop and leaves a file of length zero.
  static bool WriteFileData(const CString &path, const std::string &data, DWORD creation)
  {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < data.size())
    {
      DWORD wrote = 0;
      // Writes at most 256 MiB at a time, which also keeps the count within a DWORD: 600 MiB goes
      // out as 256, 256 and 88.
      DWORD chunk = data.size() - done > 0x10000000 ? 0x10000000 : DWORD(data.size() - done);
      // A write that takes fewer bytes than offered counts as a failure and is not continued.
      ok = ::WriteFile(file, data.data() + done, chunk, &wrote, nullptr) != FALSE && wrote == chunk;
      done += wrote;
    }
    DWORD error = GetLastError();
    if (!::CloseHandle(file)) ok = false;
    // A new file that could not be written whole goes again.
    if (!ok && creation == CREATE_NEW) ::DeleteFileW(path);
    if (!ok) SetLastError(error);
    return ok;
  }

public:
  // Works on the text, resolving "." and ".." and adding the current folder or drive where needed;
  // the path does not have to exist.
  bool FullPath(const CString &path, CString &full) override
  {
    return FillGrowing(full, MAX_PATH, [&](WCHAR *buffer, DWORD size) {
      return GetFullPathNameW(path, size, buffer, nullptr);
    });
  }

  CString GetCurrentFolder() override
  {
    CString folder;
    FillGrowing(folder, MAX_PATH, [](WCHAR *buffer, DWORD size) {
      DWORD n = GetCurrentDirectoryW(size, buffer);
      // The subtraction brings the answer into the form FillGrowing expects. A folder of 270
      // characters offered 261 reports 271, which becomes 270; the next round offers 271 and the
      // text fits.
      return n >= size ? n - 1 : n; // a too-small buffer gets the size with the terminator
    });
    return folder;
  }
  // The current folder belongs to the whole process, so this changes the meaning of relative paths
  // for all threads.
  bool SetCurrentFolder(const CString &path) override { return SetCurrentDirectoryW(path) != FALSE; }

  bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total) override
  {
    freeForCaller = total = 0;
    // Asked of the volume's root, so that a mounted folder counts as its own
    // volume and a missing subfolder does not matter.
    CString root;
    DWORD size = MAX_PATH + 1;
    if (!GetVolumePathNameW(path, root.GetBuffer(int(size)), size))
    {
      root.ReleaseBuffer(0);
      return false;
    }
    root.ReleaseBuffer();
    ULARGE_INTEGER available, all;
    if (!GetDiskFreeSpaceExW(root, &available, &all, nullptr)) return false;
    // The amount available to the calling user, which a disk quota can make smaller than the
    // volume's free space.
    freeForCaller = available.QuadPart;
    total = all.QuadPart;
    return true;
  }

  std::vector<CString> LogicalDrives() override
  {
    std::vector<CString> roots;
    std::vector<WCHAR> buffer(1024);
    // The buffer receives the roots one after another, each with its terminator, and one more
    // terminator at the end that n does not count. For "C:\" and "D:\" n is 8, and the loop below
    // steps from 0 to 4 to 8.
    DWORD n = GetLogicalDriveStringsW(DWORD(buffer.size()), buffer.data());
    if (n > buffer.size())
    {
      // Here n is the size that was needed. Should the second call still find the buffer too
      // small, n becomes 0 and the list stays empty.
      buffer.resize(n + 1);
      n = GetLogicalDriveStringsW(DWORD(buffer.size()), buffer.data());
      if (n > buffer.size()) n = 0;
    }
    for (DWORD i = 0; i < n;)
    {
      CString root(&buffer[i]);
      if (root.IsEmpty()) break;
      i += DWORD(root.GetLength()) + 1;
      roots.push_back(root);
    }
    return roots;
  }

  // The root needs its trailing backslash, as in "C:\". A volume without a label succeeds with an
  // empty text, so the result and not the label tells whether the volume could be read.
  bool VolumeLabel(const CString &root, CString &label) override
  {
    bool ok = GetVolumeInformationW(root, label.GetBuffer(MAX_PATH), MAX_PATH + 1, nullptr, nullptr, nullptr,
                                    nullptr, 0) != FALSE;
    label.ReleaseBuffer(ok ? -1 : 0);
    return ok;
  }

  uint32_t DriveType(const CString &root) override { return GetDriveTypeW(root); }

  bool ShellFolder(int csidl, CString &path) override
  {
    // The API takes no buffer size and relies on room for MAX_PATH characters.
    HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path.GetBuffer(MAX_PATH));
    path.ReleaseBuffer(SUCCEEDED(result) ? -1 : 0);
    if (FAILED(result)) SetLastError(ERROR_FILE_NOT_FOUND);
    // A valid folder number whose folder does not exist gives S_FALSE, which passes SUCCEEDED, so
    // the path is tested for emptiness as well.
    return SUCCEEDED(result) && !path.IsEmpty();
  }

  bool ExpandEnvironment(const CString &text, CString &expanded) override
  {
    expanded.Empty();
    // The size first (with the terminator); a result that then does not fit
    // (the environment changed) is an error, never a cut text.
    DWORD size = ExpandEnvironmentStringsW(text, nullptr, 0);
    if (size == 0) return false;
    if (size > DWORD(CString::MaxLength))
    {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    DWORD n = ExpandEnvironmentStringsW(text, expanded.GetBuffer(int(size)), size);
    if (n == 0 || n > size)
    {
      expanded.ReleaseBuffer(0);
      if (n > size) SetLastError(ERROR_MORE_DATA);
      return false;
    }
    // n counts the terminator, which must not become part of the string: "C:\Windows" gives 11 and
    // is released with 10.
    expanded.ReleaseBuffer(int(n) - 1);
    return true;
  }

  // The system only puts the path together from the environment; it does not check that the folder
  // exists. The result ends with a backslash.
  bool TempFolder(CString &path) override
  {
    return FillGrowing(path, MAX_PATH, [](WCHAR *buffer, DWORD size) { return GetTempPathW(size, buffer); });
  }

  bool CreateTempFile(const CString &folder, const CString &prefix, CString &path) override
  {
    // The 0 lets the system choose a number and create an empty file, so that the name is taken
    // from then on. The caller has to delete the file. Only the first three characters of the
    // prefix are used.
    UINT unique = GetTempFileNameW(folder, prefix, 0, path.GetBuffer(MAX_PATH));
    path.ReleaseBuffer(unique ? -1 : 0);
    return unique != 0;
  }

  bool StartProcess(const ProcessStart &start, SysHandle &process) override
  {
    process = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // The system may write into the command line: give it a copy.
    CString commandLine(start.commandLine);
    WCHAR *line = commandLine.IsEmpty() ? nullptr : commandLine.GetBuffer();
    // An empty application name means that the program is taken from the command line; an empty
    // folder means that the new process starts in this one's current folder. The null environment
    // is inherited.
    BOOL ok = CreateProcessW(OrNull(start.application), line, nullptr, nullptr, start.inheritHandles,
                             start.creationFlags, nullptr, OrNull(start.currentFolder), &startup, &info);
    if (!ok) return false;
    ::CloseHandle(info.hThread);
    // The caller owns this handle, for WaitForProcess and GetExitCode, and gives it back with
    // CloseSysHandle. The process runs on without it.
    process = reinterpret_cast<SysHandle>(info.hProcess);
    return true;
  }

  bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", path, OrNull(parameters), OrNull(folder), show);
    // The result is not a real module handle: values up to 32 are error codes, greater ones mean
    // success.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

  // The desktop shell is asked to start the program, so it runs with the shell's rights and not
  // with those of this process, which may be elevated. True means that the shell accepted the
  // request.
  bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    // COM may have been initialised on this thread before (also in another
    // mode); only a successful initialisation here is undone here.
    HRESULT com = CoInitialize(nullptr);
    bool ok = false;
    if (IShellDispatch2 *shell = DesktopShellDispatch())
    {
      BSTR file = SysAllocString(path);
      VARIANT arguments = TextVariant(parameters), directory = TextVariant(folder), verb = TextVariant(L"open");
      VARIANT showCommand;
      VariantInit(&showCommand);
      showCommand.vt = VT_I4;
      showCommand.lVal = show;
      // A null string here means that memory ran out, and the call is then not made. The strings
      // and variants are freed below in either case.
      ok = file && arguments.bstrVal && directory.bstrVal && verb.bstrVal &&
           SUCCEEDED(shell->ShellExecute(file, arguments, directory, verb, showCommand));
      SysFreeString(file);
      VariantClear(&arguments);
      VariantClear(&directory);
      VariantClear(&verb);
      shell->Release();
    }
    // S_FALSE, for a thread already initialised in the same mode, counts as success and needs its
    // CoUninitialize too. The shell object has been released above, which must happen before COM
    // goes away.
    if (SUCCEEDED(com)) CoUninitialize();
    // COM failures do not come through the last error, so whatever went wrong is reported as this
    // one code, which callers can take as "not possible here".
    if (!ok) SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return ok;
  }

  // Asks the process's own token. If it cannot be opened or read, the answer is "not elevated".
  bool IsElevated() override
  {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
  }

  // Zero milliseconds only looks and returns at once; Infinite waits until the process ends.
  WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds) override
  {
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(process), milliseconds))
    {
    case WAIT_OBJECT_0:
      return WaitResult::Finished;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
    }
  }

  // While the process runs the code is StillActive, and a process may also end with that very
  // number, so waiting for it first is the reliable order. After a failure code is 0, which only
  // the return value tells from a real 0.
  bool GetExitCode(SysHandle process, uint32_t &code) override
  {
    DWORD exitCode = 0;
    bool ok = GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &exitCode) != FALSE;
    code = ok ? exitCode : 0;
    return ok;
  }

  // Accepts 0, so a handle that was not obtained can be passed. It serves processes and folder
  // pins; libraries go to UnloadLibrary.
  void CloseSysHandle(SysHandle handle) override
  {
    if (handle) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  }

  void Pause(uint32_t milliseconds) override { ::Sleep(milliseconds); }

  SysHandle LoadLibraryByPath(const CString &fullPath) override
  {
    // Only a full path: a bare name would be looked for along the search
    // path, where anyone may have planted a library of that name.
    if (!IsFullPath(fullPath))
    {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // What the library imports comes from its own folder and the system
    // folder only (never the current folder or the PATH), where the system
    // has those search flags; elsewhere its own folder first.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The AddDllDirectory export is the documented sign that the system knows the search flags;
    // passing them to one that does not would make the load fail.
    DWORD flags = kernel && GetProcAddress(kernel, "AddDllDirectory")
                    ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                    : LOAD_WITH_ALTERED_SEARCH_PATH;
    return reinterpret_cast<SysHandle>(LoadLibraryExW(fullPath, nullptr, flags));
  }

  void *ProcAddress(SysHandle library, const char *name) override
  {
    if (!library || !name) return nullptr;
    FARPROC proc = ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    void *address = nullptr;
    static_assert(sizeof address == sizeof proc, "a procedure address is a pointer");
    // Copies the bits, since a direct cast between a function and a data pointer is not guaranteed
    // by the language. A name that is not found stays null.
    memcpy(&address, &proc, sizeof address);
    return address;
  }

  void UnloadLibrary(SysHandle library) override
  {
    if (library) ::FreeLibrary(reinterpret_cast<HMODULE>(library));
  }
  // Maps the file as data: none of its code runs and its imports are not loaded. The handle suits
  // FindRawResource but not ProcAddress, and UnloadLibrary releases it.
  SysHandle LoadResourceModule(const CString &fullPath) override
  {
    if (!IsFullPath(fullPath))
    {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return reinterpret_cast<SysHandle>(
      LoadLibraryExW(fullPath, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  }

  // Module 0 means the running program itself. The pointer leads into the mapped module, so it
  // must not be written to or freed, and it ends with the module's unloading. A missing resource
  // gives null and size 0.
  const void *FindRawResource(SysHandle module, const CString &name, uint32_t &size) override
  {
    size = 0;
    HMODULE handle = module ? reinterpret_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(handle, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!resource) return nullptr;
    HGLOBAL loaded = LoadResource(handle, resource);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (data) size = SizeofResource(handle, resource);
    return data;
  }

  // True also when COM was already initialised in the same mode. Each true answer needs one
  // ComUninitialize on the same thread; a false one must have none.
  bool ComInitialize() override { return SUCCEEDED(CoInitialize(nullptr)); }
  void ComUninitialize() override { CoUninitialize(); }

  // Needs COM on the calling thread, so ComInitialize comes first. The link is put together in
  // memory and reaches the disk with Save, whose result is the one returned.
  bool CreateShellLink(const CString &linkPath, const ShellLink &link) override
  {
    IShellLinkW *shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shellLink))))
      return false;
    shellLink->SetPath(link.target);
    shellLink->SetDescription(link.description);
    shellLink->SetArguments(link.arguments);
    // Without an icon file the shell shows the target's own icon.
    if (!link.iconFile.IsEmpty()) shellLink->SetIconLocation(link.iconFile, link.iconIndex);
    shellLink->SetWorkingDirectory(link.workingFolder);
    bool saved = false;
    IPersistFile *file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))))
    {
      saved = SUCCEEDED(file->Save(linkPath, TRUE));
      file->Release();
    }
    shellLink->Release();
    return saved;
  }

  // Blocks until the user answers. The box has no owner window, so it does not disable any window
  // of the program.
  int ShowMessageBox(const CString &text, const CString &caption, uint32_t flags) override
  {
    return MessageBoxW(nullptr, text, caption, flags);
  }

  uint16_t UserDefaultLangId() override { return GetUserDefaultLangID(); }

  // Compares the path's descriptor with the process's own rights, without writing anything for the
  // test. The path must exist; a descriptor that cannot be read counts as no access.
  bool HasFolderAccess(const CString &path, uint32_t access) override
  {
    DWORD needed = 0;
    // This first call is expected to fail and only tells the size. If it stays 0, there was
    // nothing to read.
    GetFileSecurityW(path, DescriptorParts, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> descriptor(needed);
    if (!GetFileSecurityW(path, DescriptorParts, descriptor.data(), needed, &needed)) return false;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    return CheckAccess(descriptor, access, mapping);
  }

  bool HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access) override
  {
    OpenKey open(root, key, KEY_READ);
    if (!open.Get())
    {
      // The open error is held by the OpenKey object, while callers of this method look at the
      // last error.
      SetLastError(open.Error());
      return false;
    }
    DWORD needed = 0;
    LONG error = RegGetKeySecurity(open.Get(), DescriptorParts, nullptr, &needed);
    if (error != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    std::vector<BYTE> descriptor(needed);
    if (RegGetKeySecurity(open.Get(), DescriptorParts, descriptor.data(), &needed) != ERROR_SUCCESS) return false;
    GENERIC_MAPPING mapping = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    return CheckAccess(descriptor, access, mapping);
  }

  // Returns the cursor shown before, which the caller keeps and hands to RestoreCursor when the
  // work is done.
  void *ShowWaitCursor() override { return SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
  void RestoreCursor(void *previous) override { SetCursor(static_cast<HCURSOR>(previous)); }

  CString ProgramString(uint32_t id) override
  {
    const wchar_t *text = nullptr;
    // With a buffer size of 0 the call stores a pointer to the resource text itself instead of
    // copying it. That text has no terminator, so the returned length is needed to build the
    // string.
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t *>(&text), 0);
    if (length <= 0 || !text) return CString();
    return CString(text, length);
  }

  // The zero sizes keep the picture's own dimensions. The caller owns the bitmap and frees it with
  // DeleteObject; null means that it could not be loaded.
  void *LoadBitmapFile(const CString &path) override
  {
    return LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  }

  CString ModulePath() override
  {
    CString path;
    // A path that is too long is cut and the call returns the buffer size, so only n < size proves
    // that it is complete. The sizes tried are 260, 520, 1040 and so on up to 16640; after that
    // the result is empty.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2)
    {
      DWORD n = GetModuleFileNameW(nullptr, path.GetBuffer(int(size)), size);
      if (n == 0) break;
      if (n < size)
      {
        path.ReleaseBuffer(int(n));
        return path;
      }
    }
    path.ReleaseBuffer(0);
    return path;
  }

  CString CommandLine() override { return CString(GetCommandLineW()); }

  bool StartThread(std::thread &thread, std::function<void()> body) override
  {
    return StartStdThread(thread, std::move(body));
  }

  // The first entry is the program's name as it was typed, not an argument. The list is empty when
  // the command line could not be split.
  std::vector<CString> CommandLineArguments() override
  {
    std::vector<CString> args;
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.push_back(CString(argv[i]));
    // The array and its strings are one block, so a single call frees both, after the texts have
    // been copied.
    LocalFree(argv);
    return args;
  }

  // The class library's files: its own Win32 calls (CreateFileW and the
  // handle calls).
  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    return PlatformFileOperations().Open(path, flags, handle);
  }
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    return PlatformFileOperations().Read(handle, buffer, count, done);
  }
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    return PlatformFileOperations().Write(handle, buffer, count, done);
  }
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    return PlatformFileOperations().Seek(handle, offset, from, position);
  }
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override
  {
    return PlatformFileOperations().GetLength(handle, length);
  }
  uint32_t Flush(CFileHandle handle) override { return PlatformFileOperations().Flush(handle); }
  uint32_t Close(CFileHandle handle) override { return PlatformFileOperations().Close(handle); }
  uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) override
  {
    return PlatformFileOperations().Rename(handle, from, to);
  }
  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override
  {
    return PlatformFileOperations().RemoveOnClose(handle, path, remove);
  }
};
static_assert(!std::is_abstract<Win32System>::value, "Win32System must answer every call");
} // namespace

// The object is made on the first call, which C++ guarantees to happen once even with several
// threads, and lasts until the program ends. Callers share it and must not delete it.
ISystem *DefaultSystem()
{
  static Win32System system;
  return &system;
}
