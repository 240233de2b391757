// The wizard's test program: the setup's wizard and result dialog on a
// setup object made for one session, with a stand-in host (texts in English
// and German, payload texts in memory, free space optionally faked, and a
// step driver that walks the copy and integration states with a copied-bytes
// counter). The UI driver plays the person; the program checks at the end
// what the wizard left in the setup object and prints "WRONG:" for each
// difference.
//
//   wizardSession.exe SESSION
#include "Setup/ClassLib/cWinApp.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/ui/setupWizard.hpp"
#include "foundation/testing/scopedReplacement.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <shellapi.h>
#include <string>

namespace
{
// One text in both languages. SessionHost::Text finds it by its key and hands it out raw; the
// placeholders in it are replaced later, by Expand or Message.
struct Text
{
  const wchar_t *key;
  const wchar_t *english;
  const wchar_t *german;
};

// The key must match exactly, case included. "%0" stands for the product's name, while "%.2f"
// passes through Expand untouched, for the code that formats the free space. An entry with empty
// texts is not the same as a missing one: it shows nothing, where a missing key shows itself with
// " ... not localized!".
const Text Texts[] = {
  {L"SETUP_WIZARD_ALL_USERS_TITLE", L"%0 Setup", L"%0 Installation"},
  {L"SETUP_WIZARD_WELCOME_MESSAGE",
   L"Welcome to %0.\r\n\r\nThis wizard installs %0 on your computer. Close all other programs before you go on.",
   L"Willkommen bei %0.\r\n\r\nDieser Assistent installiert %0 auf Ihrem Computer. Schließen Sie alle anderen "
   L"Programme, bevor Sie fortfahren."},
  {L"SETUP_WIZARD_ALL_USERS", L"Install for all users of this computer",
   L"Für alle Benutzer dieses Computers installieren"},
  {L"SETUP_WIZARD_INFO_TITLE", L"%0 Setup - Information", L"%0 Installation - Informationen"},
  {L"SETUP_WIZARD_LICENSE_TITLE", L"%0 Setup - Licence", L"%0 Installation - Lizenz"},
  {L"SETUP_WIZARD_LICENSE_AGREE", L"I accept the licence agreement", L"Ich nehme den Lizenzvertrag an"},
  {L"SETUP_WIZARD_LICENSE_DISAGREE", L"I do not accept the licence agreement",
   L"Ich lehne den Lizenzvertrag ab"},
  {L"SETUP_WIZARD_DIR_TITLE", L"%0 Setup - Folder", L"%0 Installation - Ordner"},
  {L"SETUP_WIZARD_DIR_MESSAGE", L"Setup installs %0 into the folder below. Choose another folder with Change.",
   L"%0 wird in den folgenden Ordner installiert. Mit Ändern wählen Sie einen anderen Ordner."},
  {L"SETUP_WIZARD_DIR_CHANGE", L"Change...", L"Ändern..."},
  {L"SETUP_WIZARD_DIR_SPACE_AVAILABLE", L"Space available: %.2f GB, needed: %.2f GB",
   L"Freier Speicher: %.2f GB, benötigt: %.2f GB"},
  {L"SETUP_WIZARD_DRX_TITLE", L"%0 Setup - DirectX", L"%0 Installation - DirectX"},
  {L"SETUP_WIZARD_DRX_MESSAGE1", L"%0 needs DirectX 9.0 or later. The version found on this computer:",
   L"%0 benötigt DirectX 9.0 oder neuer. Auf diesem Computer gefunden:"},
  {L"SETUP_WIZARD_DRX_MESSAGE2", L"Setup can install the DirectX runtime that comes with %0.",
   L"Die Installation kann die mitgelieferte DirectX-Laufzeit installieren."},
  {L"SETUP_WIZARD_DRX_DETECT", L"Looking for DirectX...", L"DirectX wird gesucht..."},
  {L"SETUP_WIZARD_DRX_SETUP", L"Install DirectX", L"DirectX installieren"},
  {L"SETUP_WIZARD_RES_TITLE", L"%0 Setup - Summary", L"%0 Installation - Übersicht"},
  {L"SETUP_WIZARD_STP_TITLE", L"%0 Setup - Installing", L"%0 Installation - Kopieren"},
  {L"SETUP_WIZARD_STP_MESSAGE", L"Please wait while %0 is installed.",
   L"Bitte warten Sie, während %0 installiert wird."},
  {L"SETUP_WIZARD_STP_SOURCE", L"From:", L"Von:"},
  {L"SETUP_WIZARD_STP_DESTINATION", L"To:", L"Nach:"},
  {L"SETUP_WIZARD_STP_COPY_FROM", L"", L""},
  {L"SETUP_WIZARD_STP_COPY_TO", L"", L""},
  {L"SETUP_WIZARD_STP_STEP_REGISTER", L"Registering %0 with Windows...", L"%0 wird bei Windows angemeldet..."},
  {L"SETUP_WIZARD_STP_STEP_FINISH", L"Writing the uninstall information...",
   L"Die Angaben zur Deinstallation werden geschrieben..."},
  {L"SETUP_WIZARD_STP_ROLLBACK", L"Cancelled: undoing the changes made so far...",
   L"Abgebrochen: die bisherigen Änderungen werden rückgängig gemacht..."},
  {L"SETUP_RESULTOK_TITLE", L"%0 Setup", L"%0 Installation"},
  {L"SETUP_RESULTOK_MESSAGE", L"%0 has been installed. What would you like to do now?",
   L"%0 wurde installiert. Was möchten Sie jetzt tun?"},
  {L"SETUP_RESULTOK_OK", L"OK", L"OK"},
  {L"LUMEN_PLAY", L"Play Lumen Quest", L"Lumen Quest spielen"},
  {L"LUMEN_README", L"Read the manual", L"Handbuch lesen"},
  {L"SETUP_STR_CANCEL_SETUP_VERIFY", L"Do you really want to cancel the setup of %0?",
   L"Möchten Sie die Installation von %0 wirklich abbrechen?"},
  {L"SETUP_STR_PLEASE_SELECT_DIRECTORY", L"Please choose a folder on a drive.",
   L"Bitte wählen Sie einen Ordner auf einem Laufwerk."},
  {L"SETUP_STR_INCORRECT_TARGET_DIRECTORY", L"This folder does not hold %0 yet.",
   L"Dieser Ordner enthält %0 noch nicht."},
  {L"SETUP_STR_NOT_ENOUGH_SPACE", L"There is not enough free space on this drive.",
   L"Auf diesem Laufwerk ist nicht genug Speicher frei."},
  {L"SETUP_STR_DIRECTX_NOT_FOUND", L"No DirectX found", L"Kein DirectX gefunden"},
};

// Replaces "%0" in every text and also starts the captions that RunSlowly looks for and sets, so
// the two must keep agreeing.
const wchar_t *AppName = L"Lumen Quest";

// One row of the table below: how the setup object is filled, how the host behaves, and what Run
// expects to find afterwards. The rows are filled by position, so a member added in the middle
// shifts every value after it.
struct Session
{
  const char *name;
  bool german;
  bool welcome, info, licence, hardDest;
  int directXMode;
  const wchar_t *marker; // target marker, null for none
  // Copied to the setup object only when marker is not null.
  bool markerRequired;
  uint64_t fakeFree;    // 0: the real free space; 1: it cannot be read
  uint32_t directXVersion, directXRevision;
  // StateCopyFiles runs once more than this: with 40 there are 40 copying steps, and a 41st call
  // sees the end and moves on to StateCopyWait.
  int copySteps;        // steps of the stand-in copy
  // Compared with a counter that is already at least 1, so 0 never matches.
  int stepBox;          // the copy step that opens a box (0: none)
  bool expectFinished;
  const wchar_t *expectDir; // null: not checked
  int expectAllUsers;       // -1: not checked
  // One digit for each finish action, in the order in which Run adds them: "001" means that only
  // the third was chosen. The second action has no label, and no row expects it to be chosen.
  const char *expectChecked; // finish actions chosen, "" when no dialog is expected
};

// The space row's 5u << 20 is 5242880 bytes, less than the 10485760 that the rules test expects to
// be needed even for a payload of no bytes, so no folder can pass there. A fakeFree of 1 is not a
// size but the mark for a failing read.
const Session Sessions[] = {
  {"full-en", false, true, true, true, false, 0, L"lumen.key", true, 0, 0x00040009, 0, 40, 0, true,
   L"C:\\LumenTest\\WithMarker\\", 1, "100"},
  {"full-de", true, true, true, true, false, 0, L"lumen.key", false, 0, 0, 0, 40, 0, true, L"C:\\LumenTest\\NoMarker\\",
   0, "001"},
  {"space", false, true, false, false, false, 2, nullptr, false, 5u << 20, 0, 0, 40, 0, false, nullptr, -1, ""},
  {"space-unreadable", false, false, false, false, false, 2, nullptr, false, 1, 0, 0, 20, 0, true,
   L"C:\\LumenTest\\Elsewhere\\", -1, "100"},
  {"step-box", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 40, 10, true, nullptr, -1, "100"},
  {"cancel-welcome", false, true, true, true, false, 0, nullptr, false, 0, 0, 0, 40, 0, false, nullptr, -1, ""},
  {"close-welcome", false, true, true, true, false, 0, nullptr, false, 0, 0, 0, 40, 0, false, nullptr, -1, ""},
  {"cancel-info", false, true, true, true, false, 0, nullptr, false, 0, 0, 0, 40, 0, false, nullptr, -1, ""},
  {"cancel-licence", false, true, true, true, false, 0, nullptr, false, 0, 0, 0, 40, 0, false, nullptr, -1, ""},
  {"cancel-directx", false, false, false, false, true, 0, nullptr, false, 0, 0x0005000A, 0x00020001, 40, 0, false,
   nullptr, -1, ""},
  {"cancel-copy", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 400, 0, false, nullptr, -1, ""},
  {"cancel-after-copy", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 30, 0, false, nullptr, -1, ""},
  {"cancel-no-after-copy", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 30, 0, true, nullptr, -1,
   "100"},
  {"cancel-late", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 30, 0, true, nullptr, -1, "100"},
  {"cancel-slow-step", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 30, 0, false, nullptr, -1, ""},
  {"click-free", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 60, 0, true,
   L"C:\\Program Files\\Velmora Interactive", -1, "100"},
  {"after-copy", false, false, false, false, true, 2, nullptr, false, 0, 0, 0, 40, 0, true, nullptr, -1, "100"},
};

// Sessions whose stand-in step of one state after the copy takes long: it
// shows itself in the wizard's caption ("... - <mark>") and either blocks
// the window's thread (as a step that writes files does) or handles the
// window's messages meanwhile (as a step that waits on a side installer
// does).
struct SlowStep
{
  // Must equal a Session name; SlowStepOf joins the two tables by it.
  const char *session;
  // The long wait comes while this state is the current one, before the host moves to the next.
  int state;
  bool answering;
  // Becomes the end of the caption, as in "Lumen Quest Setup - Finishing", so that the UI driver
  // can see that the step is running.
  const wchar_t *mark;
};
// RunSlowly finds the wizard by its English caption, so a session listed here must not be a German
// one. One entry for a session is the limit, because the search returns the first match.
const SlowStep SlowSteps[] = {
  {"cancel-late", StateFinish, false, L"Finishing"},
  {"cancel-slow-step", StateGameExplorer, true, L"Registering"},
  {"after-copy", StateRegister, true, L"Registering"},
};
// Gives null for a session without a slow step, which is the usual case; both callers test for it.
const SlowStep *SlowStepOf(const char *session)
{
  for (const SlowStep &slow : SlowSteps)
    if (std::strcmp(slow.session, session) == 0)
      return &slow;
  return nullptr;
}

// The stand-in for the rest of the setup.
class SessionHost : public SetupWizardHost
{
public:
  // Keeps references only, so the setup object and the session row must outlive the host. Step
  // changes the setup object's state through this reference.
  SessionHost(CSetupObject &setup, const Session &session) : m_setup(setup), m_session(session) {}

  // Returns the text with "%0" still in it. An unknown key comes back as readable text instead of
  // an error, so that a gap in the table shows on the screen.
  CString Text(const CStringChar *key) override
  {
    // The word struct is needed: inside this class the plain name Text means the method and hides
    // the type.
    for (const struct Text &text : Texts)
      if (std::wcscmp(text.key, key) == 0)
        return m_session.german ? text.german : text.english;
    CString missing = key;
    missing += L" ... not localized!";
    return missing;
  }

  // Replaces each "$KEY" with its text and then the product's name. "$LUMEN_PLAY" gives "Play
  // Lumen Quest" in an English session. The key ends at the first character that is not a capital
  // letter, a digit or an underscore.
  CString Expand(const CString &text)
  {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i)
    {
      if (text[i] != '$')
      {
        out += text[i];
        continue;
      }
      int end = i + 1;
      while (end < text.GetLength() && (iswupper(text[end]) || iswdigit(text[end]) || text[end] == '_'))
        ++end;
      // For "$AB x" at i = 0 the scan stops at end = 3, so Mid(1, 2) cuts out "AB".
      out += Text(text.Mid(i + 1, end - i - 1));
      // The loop's own ++i then lands on end, so the character after the key is neither lost nor
      // read twice.
      i = end - 1;
    }
    // Comes last so that a "%0" brought in by a looked-up text is replaced as well.
    out.Replace(L"%0", AppName);
    return out;
  }

  // Walks the window and, by calling itself, all its descendants, and expands the captions in
  // place. Running it again does no harm once no placeholders are left.
  void Localize(HWND window) override
  {
    // At most 2047 characters of a caption are read; a longer one would be cut here before it is
    // expanded.
    wchar_t buffer[2048];
    ::GetWindowTextW(window, buffer, 2048);
    const CString text = buffer;
    const CString expanded = Expand(text);
    // Windows without a placeholder are left alone, so their text is not set anew for nothing.
    if (expanded.Compare(text) != 0)
      ::SetWindowTextW(window, expanded);
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      Localize(child);
  }

  // Replaces "%0" only; a "$KEY" in the text is not looked up here. The result is the button's id
  // as MessageBoxW gives it, and the box has no owner window.
  int Message(const CString &text, unsigned flags) override
  {
    CString shown = text;
    shown.Replace(L"%0", AppName);
    CString caption = AppName;
    caption += L" Setup";
    return ::MessageBoxW(nullptr, shown, caption, flags);
  }

  // The German payload names in PayloadText end in "#" and this same word, so the two must be
  // changed together.
  CString LanguageName() override { return m_session.german ? L"German" : L"English"; }

  // Serves four names and answers any other with an empty string. A name ending in "#English" is
  // among those others: the English texts stand only under the plain names.
  CString PayloadText(const CStringChar *name) override
  {
    // LF-only line ends, as texts written on other systems come.
    if (std::wcscmp(name, L"data\\license#German") == 0)
      return CString::FromUtf8("LIZENZVERTRAG FÜR LUMEN QUEST\n\nBrightfern Games gewährt Ihnen das Recht, dieses "
                               "Spiel auf einem Computer zu nutzen.\nDas Weitergeben ist nicht gestattet.\n");
    if (std::wcscmp(name, L"data\\license") == 0)
      return CString::FromUtf8("LUMEN QUEST LICENCE AGREEMENT\n\nBrightfern Games grants you the right to play "
                               "this game on one computer.\nYou may not pass it on.\n");
    if (std::wcscmp(name, L"data\\info#German") == 0)
      return CString::FromUtf8("Lumen Quest 1.2\n\nNeu in dieser Version:\n- ein Leuchtturm-Level\n- schnelleres Laden\n");
    if (std::wcscmp(name, L"data\\info") == 0)
      return CString::FromUtf8("Lumen Quest 1.2\n\nWhat is new:\n- a lighthouse level\n- faster loading\n");
    return CString();
  }

  // Run sets the folder after constructing the host and before it starts the wizard.
  CString DataFolder() override { return m_dataFolder; }

  // Walks 10, 11 ... 11, 12, 20 ... 50, 100 as the step machine does; each
  // copy step adds to the copied bytes, and every fifth one ends a file,
  // which the copy worker announces.
  bool DoStep() override
  {
    ++m_steps;
    // A step may run a nested message loop, in its own box or in RunSlowly. If the wizard calls
    // DoStep from there, the depth is already 1; this is only recorded, and Run reports it at the
    // end.
    if (m_depth > 0)
      m_reentered = true;
    ++m_depth;
    const bool more = Step();
    --m_depth;
    return more;
  }

  // Works out the next state first, then does a slow step if one is due, and stores the state
  // last. It returns false only on the move from StateResult to StateExit.
  bool Step()
  {
    // Pairs of a state and its follower for everything after the copy; the two copying states need
    // conditions and are handled in the branches below.
    static const int after[][2] = {{StateCopyWait, StateDirectX}, {StateDirectX, StateOpenAL},
                                   {StateOpenAL, StateFirewall},  {StateFirewall, StateShortcuts},
                                   {StateShortcuts, StateRegister}, {StateRegister, StateGameExplorer},
                                   {StateGameExplorer, StateRunApps}, {StateRunApps, StateFinish},
                                   {StateFinish, StateResult},      {StateResult, StateExit}};
    // Stands for a state that has neither a branch nor a pair, such as StateUpgrade: it goes
    // straight to the result.
    int next = StateResult;
    if (m_setup._state == StateCopyInit)
    {
      m_progress.copiedBytes = 0;
      next = StateCopyFiles;
    }
    else if (m_setup._state == StateCopyFiles)
    {
      // Tested before the counter is raised, so the division by copySteps below is never reached
      // with a copySteps of 0.
      if (m_copyStep >= m_session.copySteps)
      {
        // The last file has ended by the time the copy's end is seen, as a
        // short file ends between two of the page's ticks.
        m_progress.copiedBytes = m_setup._totalBytes;
        next = StateCopyWait;
      }
      else
      {
        // Counting starts at 1, so the bytes below use the steps finished before this one: step 1
        // of 40 shows 0, and step 21 shows 20/40 of 734003200, which is 367001600.
        ++m_copyStep;
        // Five steps make one file: steps 1 to 5 give 0, steps 6 to 10 give 1.
        const int file = (m_copyStep - 1) / 5;
        wchar_t source[128], target[128];
        std::swprintf(source, 128, L"C:\\LumenSource\\data\\level%02d.pak", file);
        std::swprintf(target, 128, L"C:\\LumenTest\\Installed\\data\\level%02d.pak", file);
        // The bytes of the files ended so far, and of the one being copied.
        m_progress.copiedBytes = m_setup._totalBytes * (m_copyStep - 1) / m_session.copySteps;
        m_progress.source = source;
        m_progress.target = target;
        // The fifth step of a file ends it, so the hook is called after the paths were set and
        // before the next step changes them.
        if (m_copyStep % 5 == 0)
          NotifyCopyFileEnded();
        // A step's own box: its nested message loop runs the timer and the
        // worker's messages, which must not step again.
        if (m_copyStep == m_session.stepBox)
          ::MessageBoxW(nullptr, L"level02.pak could not be read.", L"Lumen Quest Setup", MB_OK | MB_ICONERROR);
        next = StateCopyFiles;
      }
    }
    else
      for (const auto &pair : after)
        if (pair[0] == m_setup._state)
          next = pair[1];
    // The slow step must run before the new state is stored: messages handled during it then still
    // find the state that is running, on which the answer to a cancel depends.
    const SlowStep *slow = SlowStepOf(m_session.name);
    if (slow && slow->state == m_setup._state)
      RunSlowly(*slow);
    // Stored even if the user cancelled during a slow step, so a cancelled run can end one state
    // beyond it. Run's check on cancelled wizards allows for that.
    m_setup._state = next;
    return next != StateExit;
  }

  // Carries the wanted caption into the window enumeration and the found window out of it, through
  // the callback's one data parameter.
  struct FindCaption
  {
    CString caption;
    HWND found;
  };
  static BOOL CALLBACK FindByCaption(HWND window, LPARAM data)
  {
    FindCaption &find = *reinterpret_cast<FindCaption *>(data);
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    // TRUE lets the enumeration go on and FALSE ends it, so the first window with exactly this
    // caption is taken.
    if (find.caption.Compare(text) != 0)
      return TRUE;
    find.found = window;
    return FALSE;
  }

  // Marks the wizard's caption and then holds the step for about three seconds. The new caption
  // stays, so a second call would no longer find the window; each slow session comes here once,
  // since its state is passed only once.
  void RunSlowly(const SlowStep &slow)
  {
    // The sheet of this thread (other sessions' wizards may be on the same
    // screen).
    FindCaption find = {AppName, nullptr};
    // Must equal the English SETUP_WIZARD_STP_TITLE after "%0" is replaced. If that text changes
    // and this does not, Run reports that the long step found no wizard.
    find.caption += L" Setup - Installing";
    ::EnumThreadWindows(::GetCurrentThreadId(), &SessionHost::FindByCaption, reinterpret_cast<LPARAM>(&find));
    if (HWND sheet = find.found)
    {
      CString caption = AppName;
      caption += L" Setup - ";
      caption += slow.mark;
      ::SetWindowTextW(sheet, caption);
      // A step that does not answer the window's messages is the last one:
      // Cancel must show that it can no longer be honoured.
      if (!slow.answering && ::IsWindowEnabled(::GetDlgItem(sheet, IDCANCEL)))
        m_cancelEnabledLate = true;
    }
    else
      m_slowStepUnseen = true;
    const DWORD until = ::GetTickCount() + 3000;
    while (::GetTickCount() < until)
    {
      MSG message;
      // With answering false the queue is not even looked at, so a click on Cancel stays waiting
      // until the step is over. With answering true the click is handled inside the step, and the
      // question may open within this loop.
      while (slow.answering && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      ::Sleep(10);
    }
  }

  // There are no workers here. Run only wants to see at least one call if the wizard finished or
  // took a step.
  void StopWorkers() override { ++m_stops; }

  // The undo of a cancelled run: 150 changes, 10 ms each, the page told
  // after each one (it answers its messages meanwhile).
  bool UndoRun(const std::function<void(int done, int total)> &progress) override
  {
    ++m_undos;
    const int total = 150;
    // Counts from 1 up to and including the total, so the last report is 150 of 150, for which the
    // rollback rule puts the bar at 0. The whole undo takes at least 1.5 seconds.
    for (int done = 1; done <= total; ++done)
    {
      ::Sleep(10);
      progress(done, total);
    }
    return true;
  }
  // Returns a copy, so the page keeps a consistent picture even if a later step changes the
  // counters.
  CopyProgress Progress() override { return m_progress; }

  // Puts exactly one separator between path and name, and takes either kind of slash as one:
  // "C:\Games" and "C:\Games\" give the same result. An empty path gets no separator, so the name
  // then stands alone.
  void AppendProductFolder(CString &path) override
  {
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '\\' && path[path.GetLength() - 1] != '/')
      path += L"\\";
    path += m_setup._folderName;
  }

  CSetupObject &m_setup;
  const Session &m_session;
  CString m_dataFolder;
  // Counts nested calls too. Zero means that the wizard ended before any step ran, which Run uses
  // to tell a cancel on an early page from one on the progress page.
  int m_steps = 0;
  int m_copyStep = 0;
  int m_stops = 0;
  int m_undos = 0;
  // What the progress page shows: the session's own count of the copy.
  CopyProgress m_progress;
  int m_depth = 0;
  // This flag and the two below are only ever set, never cleared, so Run can read them after the
  // wizard has closed.
  bool m_reentered = false;
  bool m_cancelEnabledLate = false;
  bool m_slowStepUnseen = false;
};

// A system whose drives have little room, or none that can be read: the
// wizard asks it for free space only (every other call fails).
class FreeSpaceSystem : public FailingSystem
{
public:
  explicit FreeSpaceSystem(uint64_t freeBytes) : m_free(freeBytes) {}
  bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total) override
  {
    if (m_free == 1)
    {
      // Kept for LastError, which the caller asks after the failed read. Other failing calls do
      // not change it, and it is 0 until a read has failed.
      m_error = ERROR_NOT_READY;
      return false;
    }
    freeForCaller = m_free;
    // A made-up size that keeps the total above the free space: 5 MB free gives a 20 MB drive.
    total = m_free * 4;
    return true;
  }
  uint32_t LastError() override { return m_error; }

private:
  uint64_t m_free;
  uint32_t m_error = 0;
};

// A small 24-bit bitmap file painted with the blue gradient.
void WriteGradientBitmap(const CString &path, int width, int height)
{
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height stores the bottom row first, the order a bitmap file uses too, so the pixels
  // can be written out as they lie in memory.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void *bits = nullptr;
  // The pixel memory belongs to the bitmap, so it must be written to the file before the bitmap is
  // deleted.
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The former bitmap is kept because it has to be selected back before the new one can be
  // deleted.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  const RECT rect = {0, 0, width, height};
  PaintBlueGradient(dc, rect);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 230, 150));
  RECT textRect = {8, height / 2 - 20, width - 8, height / 2 + 20};
  ::DrawTextW(dc, L"Lumen Quest", -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::GdiFlush();
  // Rows are padded to a multiple of four bytes: 164 pixels take 492 bytes and need no padding,
  // while 165 would take 495 and be padded to 496.
  const DWORD rowBytes = DWORD((width * 3 + 3) & ~3);
  BITMAPFILEHEADER file = {};
  // The letters "BM" that every bitmap file starts with, low byte first.
  file.bfType = 0x4D42;
  // The pixels follow the two headers directly, at 14 + 40 = 54 bytes, since a 24-bit bitmap has
  // no colour table. A file of 164 by 314 pixels is 54 + 492 * 314 = 154542 bytes long.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + rowBytes * DWORD(height);
  HANDLE out = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(out, &file, sizeof file, &written, nullptr);
  ::WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
  ::WriteFile(out, bits, rowBytes * DWORD(height), &written, nullptr);
  ::CloseHandle(out);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
}

// Prints and counts but does not stop, so one run shows every difference.
void Wrong(int &failures, const char *what)
{
  std::printf("WRONG: %s\n", what);
  ++failures;
}

class CWizardSessionApp : public CWinApp
{
public:
  CWizardSessionApp() : CWinApp(L"Lumen Quest") {}

  // Registers the dialog class, finds the session named on the command line and runs it to its
  // end. The exit code is 0 when all checks hold, 1 when one failed and 2 when there is no such
  // session.
  BOOL InitInstance() override
  {
    WNDCLASSW dialogClass = {};
    // 0x8002 is 32770, the number in the system's dialog class name "#32770". The copy under the
    // setup's own name must exist before Run opens a window of that class.
    if (::GetClassInfoW(nullptr, MAKEINTRESOURCEW(0x8002), &dialogClass))
    {
      dialogClass.hInstance = AfxGetInstanceHandle();
      dialogClass.lpszClassName = L"QZS Setup";
      ::RegisterClassW(&dialogClass);
    }
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const Session *session = nullptr;
    // The test of argc guards argv[1]. The result points into the static table and not into the
    // arguments, so it stays valid after they are freed.
    for (const Session &s : Sessions)
      if (argc > 1 && CString::FromUtf8(s.name).Compare(argv[1]) == 0)
        session = &s;
    ::LocalFree(argv);
    if (!session)
    {
      std::printf("WRONG: no such session\n");
      m_exitCode = 2;
      return TRUE;
    }
    m_exitCode = Run(*session);
    return TRUE;
  }

  int ExitInstance() override { return m_exitCode; }

  // Lays out the folders and pictures, fills the setup object, runs the wizard and, where
  // expected, the result dialog, and then compares what they left behind. Folders that are already
  // there from an earlier run do no harm, as the results of creating them are not looked at.
  int Run(const Session &session)
  {
    ::CreateDirectoryW(L"C:\\LumenTest", nullptr);
    ::CreateDirectoryW(L"C:\\LumenTest\\NoMarker", nullptr);
    ::CreateDirectoryW(L"C:\\LumenTest\\WithMarker", nullptr);
    ::CreateDirectoryW(L"C:\\LumenTest\\data", nullptr);
    ::CreateDirectoryW(L"C:\\LumenTest\\data\\data", nullptr);
    ::CloseHandle(::CreateFileW(L"C:\\LumenTest\\WithMarker\\lumen.key", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                nullptr));
    // Must be written before the setup object is filled, because the slide is loaded from its file
    // there.
    WriteGradientBitmap(L"C:\\LumenTest\\data\\data\\setupWelcome.bmp", 164, 314);
    WriteGradientBitmap(L"C:\\LumenTest\\data\\setup.bmp", 164, 314);
    WriteGradientBitmap(L"C:\\LumenTest\\data\\slide.bmp", 476, 137);

    CSetupObject setup;
    setup._showWelcome = session.welcome;
    setup._showInfo = session.info;
    setup._showLicence = session.licence;
    setup._hardDest = session.hardDest;
    setup._directXMode = session.directXMode;
    setup._directXVersion = session.directXVersion;
    setup._directXRevision = session.directXRevision;
    setup._directXNeeded = 1;
    // The preset folder. The click-free session expects to find it unchanged, since it has no
    // folder page.
    setup._installDir = L"C:\\Program Files\\Velmora Interactive";
    setup._sourceDir = L"C:\\LumenSource\\";
    setup._totalBytes = 734003200;
    if (session.marker)
    {
      setup._targetCheckPath = session.marker;
      setup._targetCheckRequired = session.markerRequired;
    }
    // Their order is the order of the digits in expectChecked. The second has no "|" and so no
    // label; the third starts unchecked because of its "-".
    const wchar_t *actions[] = {L"E:+:D:lumen.exe|$LUMEN_PLAY", L"W:+:D:redist\\tool.exe",
                                L"O:-:D:manual.pdf|$LUMEN_README"};
    for (const wchar_t *action : actions)
      setup._finishActions.Add(new CString(action));
    for (int i = 0; i < 2; ++i)
    {
      CPictureItem *picture = new CPictureItem;
      picture->_bitmap = ::LoadImageW(nullptr, L"C:\\LumenTest\\data\\slide.bmp", IMAGE_BITMAP, 0, 0,
                                      LR_LOADFROMFILE);
      // The thresholds are 0 and half of the total: 1 * 734003200 / 2 = 367001600 bytes.
      picture->_threshold = i * setup._totalBytes / 2;
      setup._pictures.Add(picture);
    }

    FreeSpaceSystem fakeSystem(session.fakeFree);
    // Declared after fakeSystem so that it is destroyed first, while the fake it refers to still
    // exists. It stays empty when the session uses the real free space.
    std::optional<ScopedReplacement<ISystem>> inPlace;
    if (session.fakeFree)
      inPlace.emplace(SetSystem, &fakeSystem);
    SessionHost host(setup, session);
    host.m_dataFolder = L"C:\\LumenTest\\data";
    const bool finished = RunSetupWizard(setup, host);
    std::printf("wizard %s after %d steps, state %d\n", finished ? "finished" : "cancelled", host.m_steps,
                setup._state);
    int failures = 0;
    if (finished != session.expectFinished)
      Wrong(failures, "the wizard's end");
    // A finished session with an empty expectation opens no result dialog.
    if (finished && *session.expectChecked)
    {
      ShowResultDialog(setup, host);
      // Three digits and a closing zero; a fourth action would need a larger array and longer
      // expectations.
      char chosen[4] = {};
      for (int i = 0; i < 3; ++i)
        chosen[i] = char('0' + setup._finishActionChecked[i]);
      std::printf("finish actions chosen: %s\n", chosen);
      if (std::strcmp(chosen, session.expectChecked) != 0)
        Wrong(failures, "the chosen finish actions");
    }
    if (host.m_reentered)
      Wrong(failures, "a step ran inside another one");
    if (host.m_cancelEnabledLate)
      Wrong(failures, "Cancel was enabled while the last state ran, when a cancel could no longer be honoured");
    if (host.m_slowStepUnseen)
      Wrong(failures, "the long step found no wizard");
    if (finished && setup._state != StateResult)
      Wrong(failures, "a finished wizard ends in the result state");
    // A Yes to the cancel question rolls back: no step after the copy ran
    // (after a cancel during a long step after the copy: none after it).
    const SlowStep *slow = SlowStepOf(session.name);
    // Normally a cancelled run may not get past StateCopyWait. A cancel during a slow step is the
    // exception: Step still stores the following state, so a state a little above the slow one is
    // accepted.
    if (!finished && setup._state > StateCopyWait && !(slow && setup._state <= slow->state + 3))
      Wrong(failures, "a cancelled wizard went on after the copy");
    // A cancel on the progress page is undone once, while the page shows it.
    if (!finished && host.m_steps > 0 && host.m_undos != 1)
      Wrong(failures, "a cancel on the progress page was not undone once while the page showed it");
    if (finished && host.m_undos != 0)
      Wrong(failures, "a finished install was undone");
    // A wizard cancelled before its first step has started nothing, so no call is asked of it.
    if (host.m_stops == 0 && (finished || host.m_steps > 0))
      Wrong(failures, "the workers were not stopped");
    // An exact comparison: case and a closing backslash count.
    if (session.expectDir && setup._installDir.Compare(session.expectDir) != 0)
      Wrong(failures, "the install folder");
    if (session.expectAllUsers >= 0 && setup._installForAllUsers != session.expectAllUsers)
      Wrong(failures, "the all-users choice");
    // Each picture loaded its own bitmap, so each is deleted, and only now that both dialogs are
    // closed.
    for (int i = 0; i < setup._pictures.GetSize(); ++i)
      if (CPictureItem *picture = static_cast<CPictureItem *>(setup._pictures.GetAt(i)))
        if (picture->_bitmap)
          ::DeleteObject(picture->_bitmap);
    std::printf("%s\n", failures ? "session FAILED" : "session passed");
    std::fflush(stdout);
    return failures ? 1 : 0;
  }

  int m_exitCode = 0;
};

CWizardSessionApp GApp;
} // namespace

