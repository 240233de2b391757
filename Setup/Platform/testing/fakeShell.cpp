/*
 * Answers shell, environment, COM, message box, cursor and bitmap calls from state that a test
 * sets up first, and records calls for it to read back. Work on files goes through the shared
 * FakeFiles; where a call has to keep the files still over several steps, it takes its own lock
 * first and the files' hold second. Message boxes draw on a queue of answers, and a shell link is
 * tied to the identity of the file it was saved as. Saving a link needs more ComInitialize than
 * ComUninitialize calls so far.
 */
#include "Setup/Platform/testing/fakeShell.hpp"

using namespace SysConst;
using namespace FakeCommon;

namespace
{
typedef std::lock_guard<std::recursive_mutex> Guard;
} // namespace

// --- shell folders, environment, temporary files ----------------------------

void FakeShell::SetShellFolder(int csidl, const CString &path)
{
  Guard guard(_lock);
  // Only the low byte names the folder. Flags such as CsidlFlagCreate lie above it and must not
  // make a second entry.
  _shellFolders[csidl & 0xFF] = path;
}

// With the create flag the folder is made if needed; without it a registered folder that does not
// exist is an error. The path stays empty on failure.
bool FakeShell::ShellFolder(int csidl, CString &path)
{
  Guard guard(_lock);
  path.Empty();
  auto it = _shellFolders.find(csidl & 0xFF);
  // Held to the end of the call, so that no other thread changes the folder between the check and
  // the answer.
  auto files = _files.Hold();
  if (it == _shellFolders.end()) return FailBool(ErrorFileNotFound);
  if (csidl & CsidlFlagCreate)
    _files.AddFolder(it->second);
  else if (!_files.IsFolder(it->second))
    return FailBool(ErrorFileNotFound);
  path = it->second;
  return true;
}

void FakeShell::SetEnvironment(const CString &name, const CString &value)
{
  Guard guard(_lock);
  if (value.IsEmpty())
    _environment.erase(Lower(name));
  else
    _environment[Lower(name)] = {name, value};
}

// The lookup returns false for an unknown variable and leaves it to ExpandEnvironmentText what
// becomes of the name. The call itself succeeds either way.
bool FakeShell::ExpandEnvironment(const CString &text, CString &expanded)
{
  Guard guard(_lock);
  expanded = ExpandEnvironmentText(text, [&](const CString &name, CString &value) {
    auto it = _environment.find(Lower(name));
    if (it == _environment.end()) return false;
    value = it->second.second;
    return true;
  });
  return true;
}

bool FakeShell::TempFolder(CString &path)
{
  Guard guard(_lock);
  path.Empty();
  // SetEnvironment files variables under their lower-case name, so the key has to be written in
  // lower case here.
  auto it = _environment.find(CSTR("temp"));
  if (it == _environment.end()) return FailBool(ErrorFileNotFound);
  path = it->second.second;
  // The result ends in a backslash: "C:\Temp" is returned as "C:\Temp\".
  if (path.Right(1) != CSTR("\\")) path += CStringChar('\\');
  return true;
}

bool FakeShell::CreateTempFile(const CString &folder, const CString &prefix, CString &path)
{
  Guard guard(_lock);
  path.Empty();
  auto files = _files.Hold();
  if (!_files.IsFolder(folder)) return FailBool(ErrorDirectory);
  CString base(folder);
  if (base.Right(1) != CSTR("\\") && base.Right(1) != CSTR("/")) base += CStringChar('\\');
  // The 0x10000 attempts run through all values of the 16-bit number once, so running out means
  // that each name is taken.
  for (int attempt = 0; attempt < 0x10000; ++attempt)
  {
    CString candidate = base + prefix.Left(3) + CString::FromHex(++_tempCounter & 0xFFFF) + CSTR(".tmp");
    if (!_files.Exists(candidate))
    {
      // Writing the empty file claims the name. The files' hold keeps the check and this write in
      // one step.
      if (!_files.WriteWholeFile(candidate, std::string())) return false;
      path = candidate;
      return true;
    }
  }
  return FailBool(ErrorFileExists);
}

// --- shell opens ------------------------------------------------------------

bool FakeShell::ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show)
{
  Guard guard(_lock);
  // Recorded before the check, so an open that fails for a missing path is in the list too.
  _shellOpens.push_back(ShellOpenCall{path, parameters, folder, show});
  if (!_files.Exists(path)) return FailBool(ErrorFileNotFound);
  return true;
}

std::vector<FakeShell::ShellOpenCall> FakeShell::ShellOpens() const
{
  Guard guard(_lock);
  return _shellOpens;
}

bool FakeShell::ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show)
{
  Guard guard(_lock);
  if (!_desktopShell) return FailBool(ErrorCallNotImplemented);
  _shellUserOpens.push_back(ShellOpenCall{path, parameters, folder, show});
  if (!_files.Exists(path)) return FailBool(ErrorFileNotFound);
  return true;
}

void FakeShell::SetDesktopShell(bool available)
{
  Guard guard(_lock);
  _desktopShell = available;
}

std::vector<FakeShell::ShellOpenCall> FakeShell::ShellUserOpens() const
{
  Guard guard(_lock);
  return _shellUserOpens;
}

// --- COM and shell links ------------------------------------------------------

void FakeShell::SetComAvailable(bool available)
{
  Guard guard(_lock);
  _comAvailable = available;
}

int FakeShell::ComInitializations() const
{
  Guard guard(_lock);
  return _comInitializations;
}

int FakeShell::ComUninitializations() const
{
  Guard guard(_lock);
  return _comUninitializations;
}

bool FakeShell::ComInitialize()
{
  Guard guard(_lock);
  // A refused call is not counted and so needs no matching ComUninitialize.
  if (!_comAvailable) return FailBool(ErrorCallNotImplemented);
  _comInitializations++;
  return true;
}

void FakeShell::ComUninitialize()
{
  Guard guard(_lock);
  _comUninitializations++;
}

void FakeShell::FailShellLinks(bool fail)
{
  Guard guard(_lock);
  _failShellLinks = fail;
}

// The COM and failure checks come before the write, so a link refused by them leaves no file
// behind.
bool FakeShell::CreateShellLink(const CString &linkPath, const ShellLink &link)
{
  Guard guard(_lock);
  // As the link object: nothing without COM on the thread.
  if (_comInitializations <= _comUninitializations) return FailBool(ErrorInvalidHandle);
  if (_failShellLinks) return FailBool(ErrorAccessDenied);
  auto files = _files.Hold();
  FakeFiles::Target file;
  if (!_files.Find(linkPath, file)) return FailBool(ErrorInvalidParameter);
  if (!_files.WriteWholeFile(linkPath, "shell link " + link.target.ToUtf8())) return false;
  // Looked up again because the write may have created the file; the identity to remember is the
  // one it has now.
  _files.Find(linkPath, file);
  _shellLinks[file.key] = SavedLink{link, file.identity};
  return true;
}

// The path alone is not enough: a file replaced since the save has another identity, and its old
// link no longer counts.
bool FakeShell::ShellLinkAt(const CString &path, ShellLink &link) const
{
  Guard guard(_lock);
  FakeFiles::Target file;
  if (!_files.Find(path, file) || !file.exists) return false;
  auto it = _shellLinks.find(file.key);
  if (it == _shellLinks.end() || it->second.file != file.identity) return false;
  link = it->second.link;
  return true;
}

// --- the setup's windows -----------------------------------------------------

void *FakeShell::ShowWaitCursor()
{
  Guard guard(_lock);
  // Handing back the previous cursor lets calls nest: an inner call gets the wait cursor back, and
  // restoring it leaves the wait cursor in place until the outer call restores the arrow.
  uintptr_t previous = _cursor;
  _cursor = WaitCursor;
  _waitCursorShows++;
  return reinterpret_cast<void *>(previous);
}

void FakeShell::RestoreCursor(void *previous)
{
  Guard guard(_lock);
  _cursor = reinterpret_cast<uintptr_t>(previous);
}

bool FakeShell::WaitCursorShown() const
{
  Guard guard(_lock);
  return _cursor == WaitCursor;
}

int FakeShell::WaitCursorShows() const
{
  Guard guard(_lock);
  return _waitCursorShows;
}

void FakeShell::SetProgramString(uint32_t id, const CString &text)
{
  Guard guard(_lock);
  _programStrings[id] = text;
}

CString FakeShell::ProgramString(uint32_t id)
{
  Guard guard(_lock);
  auto it = _programStrings.find(id);
  return it == _programStrings.end() ? CString() : it->second;
}

void *FakeShell::LoadBitmapFile(const CString &path)
{
  Guard guard(_lock);
  std::string data;
  if (!_files.ReadWholeFile(path, data)) return nullptr;
  // Compares at most the bytes there are, so an empty or one-byte file is simply unequal and fails
  // with ErrorInvalidData.
  if (data.compare(0, 2, "BM") != 0)
  {
    Fail(ErrorInvalidData);
    return nullptr;
  }
  _loadedBitmaps.push_back(path);
  // A number from the shared counters in the shape of a pointer. It stands for no memory and must
  // not be dereferenced.
  SysHandle bitmap = _counters.NextHandle();
  return reinterpret_cast<void *>(bitmap);
}

std::vector<CString> FakeShell::LoadedBitmaps() const
{
  Guard guard(_lock);
  return _loadedBitmaps;
}

// --- message boxes and the user ----------------------------------------------

void FakeShell::QueueAnswer(int answer)
{
  Guard guard(_lock);
  _answers.push_back(answer);
}

int FakeShell::ShowMessageBox(const CString &text, const CString &caption, uint32_t flags)
{
  Guard guard(_lock);
  int answer = 0;
  if (_answers.empty())
    ++_unanswered;
  else
  {
    answer = _answers.front();
    _answers.pop_front();
  }
  // Recorded with the answer given; an unanswered box shows up here with 0.
  _boxes.push_back(MessageBoxCall{text, caption, flags, answer});
  return answer;
}

std::vector<FakeShell::MessageBoxCall> FakeShell::Boxes() const
{
  Guard guard(_lock);
  return _boxes;
}

int FakeShell::UnansweredBoxes() const
{
  Guard guard(_lock);
  return _unanswered;
}

void FakeShell::SetUserLanguage(uint16_t langId)
{
  Guard guard(_lock);
  _langId = langId;
}

uint16_t FakeShell::UserDefaultLangId()
{
  Guard guard(_lock);
  return _langId;
}
