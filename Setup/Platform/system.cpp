/*
 * Holds the platform-neutral side of the system interface: typed registry access built on the raw
 * byte calls, a system whose calls fail, the switch for the system in use, and text routines for
 * command lines and %NAME% expansion. The typed registry calls go through the virtual raw ones, so
 * they work alike over any implementation. Sys() reads one atomic pointer and falls back to
 * DefaultSystem() while it is null; SetSystem swaps that pointer and redirects CFile in the same
 * call, so it must run before the code meant to see the new system.
 */
#include "Setup/Platform/system.hpp"

#include "foundation/Framework/byteOrder.hpp"

#include <atomic>
#include <system_error>
#include <type_traits>

using namespace SysConst;

uint32_t ISystem::QueryRegString(RegRoot root, const CString &key, const CString &name, CString &text, uint32_t *type,
                                 size_t maxBytes)
{
  // Cleared first, so that every error return below leaves an empty text.
  text.Empty();
  uint32_t t = RegNone;
  std::string data;
  uint32_t error = QueryRegValue(root, key, name, t, data);
  // Handed out before the checks, so the caller learns the type even of a value refused as not
  // being text.
  if (type) *type = t;
  if (error != ErrorSuccess) return error;
  if (t != RegSz && t != RegExpandSz) return ErrorInvalidData;
  // The limit counts stored bytes: "abc" with its zero takes 8, so a limit of 7 refuses it.
  if (data.size() > maxBytes) return ErrorMoreData;
  // UTF-16LE up to the first zero unit; an odd last byte is dropped.
  size_t units = data.size() / 2;
  CStringChar *out = text.GetBuffer(int(units));
  int n = 0;
  for (size_t i = 0; i < units; ++i)
  {
    // The casts keep a byte of 0x80 or more from being sign-extended where char is signed: 0xE9
    // 0x00 must give 0x00E9, not 0xFFE9.
    CStringChar c = CStringChar(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8));
    if (c == 0) break;
    out[n++] = c;
  }
  // No terminator was written into the buffer, so the length has to be given here.
  text.ReleaseBuffer(n);
  return ErrorSuccess;
}

uint32_t ISystem::QueryRegDword(RegRoot root, const CString &key, const CString &name, uint32_t &value)
{
  value = 0;
  uint32_t type = RegNone;
  std::string data;
  uint32_t error = QueryRegValue(root, key, name, type, data);
  if (error != ErrorSuccess) return error;
  // A value of any other size is refused rather than padded or cut, and value stays 0.
  if (type != RegDword || data.size() != 4) return ErrorInvalidData;
  value = GetLittleEndian32(reinterpret_cast<const uint8_t *>(data.data()));
  return ErrorSuccess;
}

uint32_t ISystem::SetRegString(RegRoot root, const CString &key, const CString &name, const CString &text,
                               uint32_t type)
{
  if (type != RegSz && type != RegExpandSz) return ErrorInvalidParameter;
  std::string data;
  int n = text.GetLength();
  // Two bytes for each unit and two for the zero: "AB" is stored as 41 00 42 00 00 00, and an
  // empty text still takes two bytes.
  data.reserve(size_t(n + 1) * 2);
  for (int i = 0; i <= n; ++i) // with the terminating zero
  {
    uint16_t c = i < n ? uint16_t(text.GetString()[i]) : 0;
    data += char(c & 0xFF);
    data += char(c >> 8);
  }
  return SetRegValue(root, key, name, type, data);
}

uint32_t ISystem::SetRegDword(RegRoot root, const CString &key, const CString &name, uint32_t value)
{
  std::string data(4, '\0');
  PutLittleEndian32(reinterpret_cast<uint8_t *>(&data[0]), value);
  return SetRegValue(root, key, name, RegDword, data);
}

bool ISystem::IsFolder(const CString &path)
{
  // InvalidFileAttributes has every bit set, the directory bit too, so testing that bit alone
  // would take a missing path for a folder.
  uint32_t attributes = FileAttributes(path);
  return attributes != InvalidFileAttributes && (attributes & FileAttributeDirectory) != 0;
}

CString ISystem::ErrorText(uint32_t code) { return CString::FromUnsigned(code); }

// --- the failing forms ---

static_assert(!std::is_abstract<FailingSystem>::value, "FailingSystem must answer every call");

// Constant, so a caller that asks for the reason after one of the calls returning false gets the
// same code the registry calls return.
uint32_t FailingSystem::LastError() { return ErrorCallNotImplemented; }

uint32_t FailingSystem::CreateRegKey(RegRoot, const CString &, bool *createdNew)
{
  // The failing forms reset their out values, so a caller that overlooks the error does not read
  // uninitialised memory.
  if (createdNew) *createdNew = false;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::OpenRegKey(RegRoot, const CString &, uint32_t) { return ErrorCallNotImplemented; }
uint32_t FailingSystem::EnumRegSubKey(RegRoot, const CString &, uint32_t, CString &name, uint64_t *lastWriteTime)
{
  name.Empty();
  if (lastWriteTime) *lastWriteTime = 0;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::QueryRegKeyInfo(RegRoot, const CString &, RegKeyInfo &info)
{
  info = RegKeyInfo();
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::EnumRegValue(RegRoot, const CString &, uint32_t, CString &name)
{
  name.Empty();
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::QueryRegValue(RegRoot, const CString &, const CString &, uint32_t &type, std::string &data)
{
  type = RegNone;
  data.clear();
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::SetRegValue(RegRoot, const CString &, const CString &, uint32_t, const std::string &)
{
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::DeleteRegValue(RegRoot, const CString &, const CString &) { return ErrorCallNotImplemented; }
uint32_t FailingSystem::DeleteRegKey(RegRoot, const CString &) { return ErrorCallNotImplemented; }

uint32_t FailingSystem::FileAttributes(const CString &) { return InvalidFileAttributes; }
bool FailingSystem::ChangeFileAttributes(const CString &, uint32_t) { return false; }
bool FailingSystem::CreateFolder(const CString &) { return false; }
bool FailingSystem::RemoveFolder(const CString &) { return false; }
bool FailingSystem::RemoveFile(const CString &) { return false; }
bool FailingSystem::CopyFileTo(const CString &, const CString &, bool) { return false; }
bool FailingSystem::RenameFile(const CString &, const CString &) { return false; }
bool FailingSystem::MoveFileOver(const CString &, const CString &) { return false; }
bool FailingSystem::RemoveFileAtRestart(const CString &) { return false; }
bool FailingSystem::FindFiles(const CString &, std::vector<FolderEntry> &entries)
{
  entries.clear();
  return false;
}
bool FailingSystem::OpensForReading(const CString &) { return false; }
bool FailingSystem::ShortPath(const CString &, CString &shortPath)
{
  shortPath.Empty();
  return false;
}
bool FailingSystem::ReadWholeFile(const CString &, std::string &data)
{
  data.clear();
  return false;
}
bool FailingSystem::WriteWholeFile(const CString &, const std::string &) { return false; }
bool FailingSystem::WriteNewFile(const CString &, const std::string &) { return false; }
bool FailingSystem::CreateSecuredFolder(const CString &, const CString &, SysHandle *pin)
{
  if (pin) *pin = 0;
  return false;
}
bool FailingSystem::FolderIdentity(const CString &, CString &identity, SysHandle *pin)
{
  identity.Empty();
  if (pin) *pin = 0;
  return false;
}
bool FailingSystem::HeldFolderPath(SysHandle, CString &path)
{
  path.Empty();
  return false;
}
bool FailingSystem::HeldFilePath(CFileHandle, CString &path)
{
  path.Empty();
  return false;
}
bool FailingSystem::ClearHeldFolder(SysHandle) { return false; }
bool FailingSystem::RemoveHeldFolder(SysHandle) { return false; }
bool FailingSystem::RandomBytes(void *, uint32_t) { return false; }
bool FailingSystem::FullPath(const CString &, CString &full)
{
  full.Empty();
  return false;
}
CString FailingSystem::GetCurrentFolder() { return CString(); }
bool FailingSystem::SetCurrentFolder(const CString &) { return false; }

bool FailingSystem::DiskFreeSpace(const CString &, uint64_t &freeForCaller, uint64_t &total)
{
  freeForCaller = total = 0;
  return false;
}
std::vector<CString> FailingSystem::LogicalDrives() { return {}; }
bool FailingSystem::VolumeLabel(const CString &, CString &label)
{
  label.Empty();
  return false;
}
uint32_t FailingSystem::DriveType(const CString &) { return DriveUnknown; }

bool FailingSystem::ShellFolder(int, CString &path)
{
  path.Empty();
  return false;
}
bool FailingSystem::ExpandEnvironment(const CString &, CString &expanded)
{
  expanded.Empty();
  return false;
}
bool FailingSystem::TempFolder(CString &path)
{
  path.Empty();
  return false;
}
bool FailingSystem::CreateTempFile(const CString &, const CString &, CString &path)
{
  path.Empty();
  return false;
}

bool FailingSystem::StartProcess(const ProcessStart &, SysHandle &process)
{
  process = 0;
  return false;
}
bool FailingSystem::ShellOpen(const CString &, const CString &, const CString &, int) { return false; }
bool FailingSystem::ShellOpenAsUser(const CString &, const CString &, const CString &, int) { return false; }
bool FailingSystem::IsElevated() { return false; }
// Failed rather than TimedOut, so a caller that waits again after each time-out does not loop
// forever.
WaitResult FailingSystem::WaitForProcess(SysHandle, uint32_t) { return WaitResult::Failed; }
bool FailingSystem::GetExitCode(SysHandle, uint32_t &code)
{
  code = 0;
  return false;
}
void FailingSystem::CloseSysHandle(SysHandle) {}
void FailingSystem::Pause(uint32_t) {}
SysHandle FailingSystem::LoadLibraryByPath(const CString &) { return 0; }
void *FailingSystem::ProcAddress(SysHandle, const char *) { return nullptr; }
void FailingSystem::UnloadLibrary(SysHandle) {}
// The thread passed in must not be joinable, since assigning to a running std::thread ends the
// program. When the constructor throws, the assignment never happens and thread keeps its state.
// Only std::system_error becomes false; other exceptions go on to the caller.
bool StartStdThread(std::thread &thread, std::function<void()> body)
{
  try
  {
    thread = std::thread(std::move(body));
  }
  catch (const std::system_error &)
  {
    return false;
  }
  return true;
}
bool FailingSystem::StartThread(std::thread &thread, std::function<void()> body)
{
  return StartStdThread(thread, std::move(body));
}
SysHandle FailingSystem::LoadResourceModule(const CString &) { return 0; }
const void *FailingSystem::FindRawResource(SysHandle, const CString &, uint32_t &size)
{
  size = 0;
  return nullptr;
}

bool FailingSystem::ComInitialize() { return false; }
void FailingSystem::ComUninitialize() {}
bool FailingSystem::CreateShellLink(const CString &, const ShellLink &) { return false; }

int FailingSystem::ShowMessageBox(const CString &, const CString &, uint32_t) { return 0; }
uint16_t FailingSystem::UserDefaultLangId() { return 0x0409; }
bool FailingSystem::HasFolderAccess(const CString &, uint32_t) { return false; }
bool FailingSystem::HasRegistryKeyAccess(RegRoot, const CString &, uint32_t) { return false; }

void *FailingSystem::ShowWaitCursor() { return nullptr; }
void FailingSystem::RestoreCursor(void *) {}
CString FailingSystem::ProgramString(uint32_t) { return CString(); }
void *FailingSystem::LoadBitmapFile(const CString &) { return nullptr; }

CString FailingSystem::ModulePath() { return CString(); }
CString FailingSystem::CommandLine() { return CString(); }
// CommandLine() is virtual, so a derived system that overrides it alone gets matching arguments.
// Here the line is empty and so is the list: there is not even an argument 0 to index.
std::vector<CString> FailingSystem::CommandLineArguments() { return SplitCommandLine(CommandLine()); }

uint32_t FailingSystem::Open(const CStringChar *, unsigned, CFileHandle &handle)
{
  // Reset as well, so that no stale handle looks like an open file.
  handle = CFileNoHandle;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::Read(CFileHandle, void *, uint32_t, uint32_t &done)
{
  done = 0;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::Write(CFileHandle, const void *, uint32_t, uint32_t &done)
{
  done = 0;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::Seek(CFileHandle, int64_t, int, uint64_t &position)
{
  position = 0;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::GetLength(CFileHandle, uint64_t &length)
{
  length = 0;
  return ErrorCallNotImplemented;
}
uint32_t FailingSystem::Flush(CFileHandle) { return ErrorCallNotImplemented; }
uint32_t FailingSystem::Close(CFileHandle) { return ErrorCallNotImplemented; }
uint32_t FailingSystem::Rename(CFileHandle, const CStringChar *, const CStringChar *) { return ErrorCallNotImplemented; }
uint32_t FailingSystem::RemoveOnClose(CFileHandle, const CStringChar *, bool) { return ErrorCallNotImplemented; }

// --- the system in use ---

ISystem *DefaultSystem(); // systemWin32.cpp / systemPosix.cpp

namespace
{
// Null stands for the default system. The pointer is initialised as a constant, so it is ready
// before any static constructor runs.
std::atomic<ISystem *> GCurrentSystem{nullptr};
}

ISystem &Sys()
{
  // The acquire pairs with the exchange in SetSystem: a thread that sees the new pointer also sees
  // the object as it was filled in before the switch.
  ISystem *current = GCurrentSystem.load(std::memory_order_acquire);
  return current ? *current : *DefaultSystem();
}

ISystem *SetSystem(ISystem *system)
{
  // The default one handed back by an earlier call puts the default in
  // place again: CFile then goes back to the class library's own files.
  if (system == DefaultSystem()) system = nullptr;
  ISystem *previous = GCurrentSystem.exchange(system, std::memory_order_acq_rel);
  // A second step after the exchange: between the two, Sys() and CFile can belong to different
  // systems, which is why no other thread may use either meanwhile.
  SetFileOperations(system);
  // Never null, so the result can be handed straight back to restore what was in use, whether that
  // was the default or another system.
  return previous ? previous : DefaultSystem();
}

// --- command lines ---

namespace
{
bool IsBlank(CStringChar c) { return c == ' ' || c == '\t'; }
} // namespace

std::vector<CString> SplitCommandLine(const CString &commandLine)
{
  std::vector<CString> args;
  const CStringChar *s = commandLine.GetString();
  int n = commandLine.GetLength(), i = 0;
  if (n == 0) return args;

  // The program: up to the closing quote, or up to the first blank.
  CString program;
  // Backslashes get no special treatment in this part, so a quoted folder ending in '\' still
  // closes at its quote.
  if (s[i] == '"')
  {
    ++i;
    while (i < n && s[i] != '"') program += s[i++];
    // Steps over the closing quote, if there is one. No blank is needed after it: "a b"c gives the
    // program a b and the argument c.
    if (i < n) ++i;
  }
  else
    while (i < n && !IsBlank(s[i])) program += s[i++];
  args.push_back(program);

  // The arguments. quotes counts the quotes of the current run as the
  // system's splitter does: inside a quoted part a pair of quotes gives one
  // literal quote and ends the quoted part.
  while (i < n)
  {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) break;
    CString arg;
    int quotes = 0, backslashes = 0;
    // A blank ends the argument only outside quotes; while quotes is 1 it is part of the text.
    while (i < n && !(IsBlank(s[i]) && quotes == 0))
    {
      CStringChar c = s[i];
      if (c == '\\')
      {
        // Backslashes are copied at once and counted, because their meaning is known only when the
        // run ends. A quote takes the surplus away again; any other character leaves them as they
        // are.
        arg += c;
        ++backslashes;
        ++i;
        continue;
      }
      if (c == '"')
      {
        if (backslashes % 2 == 0)
        {
          // An even run: of four backslashes two are deleted and two stay, and the quote opens or
          // closes a quoted part.
          arg.Delete(arg.GetLength() - backslashes / 2, backslashes / 2);
          ++quotes;
        }
        else
        {
          // An odd run: of three backslashes two are deleted, one stays, and the quote is added as
          // text without touching quotes.
          arg.Delete(arg.GetLength() - backslashes / 2 - 1, backslashes / 2 + 1);
          arg += CStringChar('"');
        }
        backslashes = 0;
        ++i;
        // Takes the quotes that follow directly. In "a""b the quote after a raises quotes to 2 and
        // the next one to 3, which gives a"b with the quoted part ended.
        while (i < n && s[i] == '"')
        {
          if (++quotes == 3)
          {
            arg += CStringChar('"');
            quotes = 0;
          }
          ++i;
        }
        // Two quotes are an opening and a closing one, so the quoted part is over; "" alone thus
        // yields an empty argument.
        if (quotes == 2) quotes = 0;
        continue;
      }
      backslashes = 0;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

CString QuoteCommandLineArgument(const CString &argument)
{
  // Backslashes alone need no quoting, because they are special only before a quote. An empty
  // argument must be quoted or it would vanish from the line.
  if (!argument.IsEmpty() && argument.FindOneOf(CSTR(" \t\"")) < 0) return argument;
  CString out(CStringChar('"'));
  int backslashes = 0;
  for (int i = 0; i < argument.GetLength(); ++i)
  {
    CStringChar c = argument.GetString()[i];
    if (c == '\\')
    {
      ++backslashes;
      // Held back until the next character shows whether the run stands before a quote. In C:\a b
      // the single backslash is written unchanged.
      continue;
    }
    if (c == '"')
      backslashes = backslashes * 2 + 1; // each backslash doubled, one for the quote
    for (; backslashes > 0; --backslashes) out += CStringChar('\\');
    out += c;
  }
  for (backslashes *= 2; backslashes > 0; --backslashes) out += CStringChar('\\');
  out += CStringChar('"');
  return out;
}

// Works left to right over the original text; values go only into the result, so a "%" inside a
// value is never expanded again.
CString ExpandEnvironmentText(const CString &text, const std::function<bool(const CString &name, CString &value)> &lookup)
{
  CString expanded;
  int n = text.GetLength(), i = 0;
  while (i < n)
  {
    int open = text.Find('%', i);
    int close = open < 0 ? -1 : text.Find('%', open + 1);
    // Without a second "%" no variable can follow, so the rest is copied as it stands, a lone "%"
    // included.
    if (close < 0)
    {
      expanded += text.Mid(i);
      break;
    }
    expanded += text.Mid(i, open - i);
    CString value;
    if (close > open + 1 && lookup(text.Mid(open + 1, close - open - 1), value))
    {
      expanded += value;
      i = close + 1;
    }
    else
    {
      expanded += text.Mid(open, close - open);
      // Stops on the second "%" instead of passing it. With A set to 1, "100% %A%" first copies "%
      // " as no variable, then reads %A% and gives "100% 1". Since close lies beyond i, the loop
      // still moves forward.
      i = close;
    }
  }
  return expanded;
}
