// The fake system's shell and user: shell folders, the environment and the
// temporary files, shell opens, COM and shell links, message boxes answered
// from a queue, the user's language, and the setup's windows (the cursor,
// the program's strings, bitmap files). Every box and shell open is
// recorded so a test can read the story back.
//
// Shell links, temporary files, bitmaps and the shell folders are files:
// the part works on the fake's files, and holds its own lock and then the
// files' one (never the other way round) while a call uses both. All calls
// are safe from several threads.
#pragma once

#include "Setup/Platform/testing/fakeFiles.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class FakeShell
{
public:
  FakeShell(FakeFiles &files, FakeCounters &counters) : _files(files), _counters(counters) {}

  // --- shell folders, environment, temporary files ---
  void SetShellFolder(int csidl, const CString &path);
  // An empty value removes the variable.
  void SetEnvironment(const CString &name, const CString &value);
  bool ShellFolder(int csidl, CString &path);
  bool ExpandEnvironment(const CString &text, CString &expanded);
  // The folder of TEMP.
  bool TempFolder(CString &path);
  bool CreateTempFile(const CString &folder, const CString &prefix, CString &path);

  // --- shell opens ---
  struct ShellOpenCall
  {
    CString path, parameters, folder;
    int show;
  };
  // Recorded; succeeds for a path that exists.
  bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show);
  std::vector<ShellOpenCall> ShellOpens() const;
  // A desktop shell is there to open as the signed-in user (not at first).
  // ShellOpenAsUser records its calls only while a shell is there, and
  // succeeds for a path that exists.
  void SetDesktopShell(bool available);
  bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show);
  std::vector<ShellOpenCall> ShellUserOpens() const;

  // --- COM and shell links ---
  // ComInitialize fails while unavailable (available at first).
  void SetComAvailable(bool available);
  bool ComInitialize();
  void ComUninitialize();
  // ComInitialize calls that succeeded and ComUninitialize calls.
  int ComInitializations() const;
  int ComUninitializations() const;
  // Shell links fail to save while this is set (the link object works, the
  // save does not).
  void FailShellLinks(bool fail);
  // Saves a file at the path and remembers the link as that file's.
  bool CreateShellLink(const CString &linkPath, const ShellLink &link);
  // The link saved at that path (false when none is there, or the file it
  // was saved as was removed or replaced since).
  bool ShellLinkAt(const CString &path, ShellLink &link) const;

  // --- message boxes and the user ---
  // Message boxes take their answers from this queue, in order; a box with
  // no answer left returns 0 and counts as unanswered.
  void QueueAnswer(int answer);
  struct MessageBoxCall
  {
    CString text, caption;
    uint32_t flags;
    int answer;
  };
  int ShowMessageBox(const CString &text, const CString &caption, uint32_t flags);
  std::vector<MessageBoxCall> Boxes() const;
  int UnansweredBoxes() const;
  // US English at first.
  void SetUserLanguage(uint16_t langId);
  uint16_t UserDefaultLangId();

  // --- the setup's windows ---
  // The cursor is the arrow at first; WaitCursorShown tells whether the
  // wait cursor is the current one, WaitCursorShows how often it was put in
  // place.
  void *ShowWaitCursor();
  void RestoreCursor(void *previous);
  bool WaitCursorShown() const;
  int WaitCursorShows() const;
  // The program's string resource of that number (none at first).
  void SetProgramString(uint32_t id, const CString &text);
  CString ProgramString(uint32_t id);
  // LoadBitmapFile loads a file that starts as a bitmap file does ("BM");
  // the paths it loaded, in order.
  void *LoadBitmapFile(const CString &path);
  std::vector<CString> LoadedBitmaps() const;

private:
  // A link as saved, with the identity of the file it was saved as.
  struct SavedLink
  {
    ShellLink link;
    uint64_t file = 0;
  };

  // The fake's cursors, as the handles it hands out.
  static constexpr uintptr_t ArrowCursor = 1, WaitCursor = 2;

  FakeFiles &_files;
  FakeCounters &_counters;
  mutable std::recursive_mutex _lock;
  std::map<int, CString> _shellFolders;
  std::map<CString, std::pair<CString, CString>> _environment; // lower name -> (name, value)
  unsigned _tempCounter = 0;
  std::vector<ShellOpenCall> _shellOpens;
  std::vector<ShellOpenCall> _shellUserOpens;
  bool _desktopShell = false;
  bool _comAvailable = true;
  int _comInitializations = 0, _comUninitializations = 0;
  bool _failShellLinks = false;
  std::map<CString, SavedLink> _shellLinks; // by canonical key
  std::deque<int> _answers;
  std::vector<MessageBoxCall> _boxes;
  int _unanswered = 0;
  uint16_t _langId = 0x0409;
  uintptr_t _cursor = ArrowCursor;
  int _waitCursorShows = 0;
  std::map<uint32_t, CString> _programStrings;
  std::vector<CString> _loadedBitmaps;
};
