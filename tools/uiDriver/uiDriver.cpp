// uiDriver: drives the windows of another program as a person would, from a
// script of steps, inside the same wine session (or on Windows). It prints
// each step as it runs it; a step that fails or times out ends the run with a
// clear message, the windows on screen and their controls, and a screenshot.
//
//   uiDriver.exe [--failure-shot FILE] STEPS-FILE
//   exit code: 0 every step passed, 1 a step failed, 2 bad command line or script
//
// The script (UTF-8) holds one step a line; blank lines and lines starting
// with # are skipped, and # after a step starts a comment. A step is its name
// followed by key=value pairs, plain words, and at most one "quoted text":
//
//   wait-window caption="Demo Setup" timeout=20
//   expect-text id=1001 "Ready"
//   press text="&Next >"
//
// Values are bare (up to the next blank) or quoted; escapes \" \\ \n \r \t
// and \* work in both. In a value that is matched against a text, * stands
// for any run of characters (\* is a star); otherwise texts match whole and
// exactly. Control texts also match with their & mnemonic marks removed.
// timeout= is in seconds (a decimal such as 2.5); a step that waits gives up
// after it (default 20 s for windows, boxes and processes, 10 s for
// controls). Steps that look at a control wait for it too, as a person
// waits for a page to show; the defaults leave room for a loaded machine.
//
// Windows:
//   wait-window caption=... class=... text=... process=...   waits for a
//                    visible top-level window of another process (text= names
//                    a control text in it, process= the program's file name)
//                    and makes it the current window; later steps act on the
//                    controls inside it, pages of a sheet included
//   wait-close [caption=... class=... text=... process=...]   waits until the
//                    current window (or every window matching) is closed or
//                    hidden
//   wait-exit name=program.exe [at-once]         waits until no process of
//                    that file name runs (at-once: looks every 5 ms)
//   close            closes the current window as its title bar's X does
//                    (WM_SYSCOMMAND SC_CLOSE), unless a box above disables it
// Controls of the current window, chosen by id=, text= and class= (among
// several matches a visible one is taken):
//   list             prints every control: id, class, state (visible,
//                    enabled, checked, a progress bar's position) and text
//   read id=...      prints a control's text
//   expect-text [id=...] "text"   waits until the control (without a
//                    selector: the current window's caption) shows the text
//   expect-checked, expect-unchecked, expect-enabled, expect-disabled,
//   expect-visible, expect-hidden id=...          waits for that state
//   expect-bar id=... at=N   waits until that progress bar stands at N
//   press id=... | text=...   presses a push button as a click does:
//                    WM_COMMAND with BN_CLICKED from the button to its parent,
//                    only once the button is visible and enabled and its
//                    window is not disabled by a box above it
//   check id=..., uncheck id=...   sets a check box or chooses a radio button
//                    (the others of its group clear) and notifies the parent
//                    as a click does; fails when the state does not stick
//   set-text id=... "text"    replaces an edit control's text (it must be
//                    visible, enabled and not read-only); the edit tells its
//                    parent EN_CHANGE as typing does
// Message boxes:
//   answer-box button=Yes [expect="text"] [caption=...]   waits for a message
//                    box, prints its caption and text, checks the text when
//                    expect= is given, presses the button (OK, Cancel, Abort,
//                    Retry, Ignore, Yes, No, Close, Help, TryAgain, Continue,
//                    or a number) and waits for the box to close
//   answer-box button=... at-once   the same for a timed run: looks for the
//                    box every 5 ms instead of every 50, answers it without
//                    the 150 ms pause that lets a program handle a click, and
//                    prints how long the box stayed from being found to closed
// Other:
//   screenshot file=shots/welcome.png [window]   saves the screen (or only
//                    the current window) as a PNG file; folders are made
//   sleep ms=500     waits
// Responsiveness:
//   probe-start [bar=ID]   from now on sends the current window's thread
//                    WM_NULL every 25 ms (SendMessageTimeout, to the current
//                    window while it is there, then to any window of that
//                    thread: a box, the next dialog) and times each answer;
//                    with bar=, also reads that progress bar of the current
//                    window each time, as long as the window is there
//   probe-stop [limit=300] [bar-end=N]   ends the probe, prints how many
//                    answers came and the longest wait, and fails when a
//                    wait took longer than limit= milliseconds, or (bar-end=)
//                    when the bar's last value read was not N
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "tools/uiDriver/core/pngWriter.hpp"
#include "tools/uiDriver/core/uiScript.hpp"

namespace
{
using uiscript::Step;
using uiscript::Value;
using uiscript::Verb;

struct StepFailed
{
  std::string message;
};

[[noreturn]] void Fail(const std::string &message) { throw StepFailed{message}; }

std::wstring Wide(const std::string &utf8)
{
  if (utf8.empty())
    return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], size);
  return out;
}

std::string Utf8(const std::wstring &wide)
{
  if (wide.empty())
    return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// A text as the script would write it: quoted, with its escapes.
std::string Quote(const std::wstring &text)
{
  std::string out = "\"";
  for (char c : Utf8(text))
    switch (c)
    {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  return out + "\"";
}

std::string Quote(const Value &value) { return Quote(Wide(value.literal)); }

void Say(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);
}

// A matchable value, in wide pieces.
struct Pattern
{
  bool given = false;
  std::vector<std::wstring> pieces;
  std::string shown;

  explicit Pattern(const Value *value = nullptr)
  {
    if (!value)
      return;
    given = true;
    for (const std::string &piece : value->pieces)
      pieces.push_back(Wide(piece));
    shown = Quote(*value);
  }
  bool Matches(const std::wstring &text) const { return !given || uiscript::Matches(pieces, text); }
};

std::wstring WithoutMnemonics(const std::wstring &text)
{
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] == L'&' && i + 1 < text.size())
      ++i;
    else if (text[i] == L'&')
      continue;
    out += text[i];
  }
  return out;
}

bool MatchesControlText(const Pattern &pattern, const std::wstring &text)
{
  return pattern.Matches(text) || pattern.Matches(WithoutMnemonics(text));
}

const UINT kMessageTimeout = 3000;

// A window's text through WM_GETTEXT, which reaches the other process (an
// edit control keeps its text to itself); falls back to the caption the
// system stores when the program does not answer.
std::wstring TextOf(HWND window)
{
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &length))
  {
    wchar_t stored[512] = {};
    GetWindowTextW(window, stored, 512);
    return stored;
  }
  std::vector<wchar_t> buffer(length + 2, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                      kMessageTimeout, &copied);
  return std::wstring(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
}

std::wstring ClassOf(HWND window)
{
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

bool IsClass(HWND window, const wchar_t *name) { return _wcsicmp(ClassOf(window).c_str(), name) == 0; }

// Check boxes and radio buttons, and whether the button sets its own state.
enum class Checkable
{
  No,
  CheckBox,
  Radio
};

Checkable CheckableKind(HWND window, bool *automatic = nullptr)
{
  if (!IsClass(window, L"Button"))
    return Checkable::No;
  LONG type = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  if (automatic)
    *automatic = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
  switch (type)
  {
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_3STATE:
  case BS_AUTO3STATE:
    return Checkable::CheckBox;
  case BS_RADIOBUTTON:
  case BS_AUTORADIOBUTTON:
    return Checkable::Radio;
  default:
    return Checkable::No;
  }
}

LRESULT CheckState(HWND button)
{
  DWORD_PTR state = 0;
  SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &state);
  return static_cast<LRESULT>(state);
}

// Lets the program handle what was just sent or posted to it.
void Settle(HWND window, DWORD pause = 150)
{
  DWORD_PTR ignored = 0;
  for (int round = 0; round < 2; ++round)
  {
    if (window && IsWindow(window))
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
    if (round == 0)
      Sleep(pause);
  }
}

double Seconds(const Step &step, double fallback)
{
  double seconds = fallback;
  if (const Value *timeout = step.Get("timeout"))
    uiscript::ParseSeconds(timeout->literal, seconds);
  return seconds;
}

// How often a wait looks again: a person's pace, or (a step with at-once,
// for a timed run) soon enough that the wait adds next to nothing, yet
// seldom enough that the looks do not slow the program under wine.
const DWORD kPoll = 50;
const DWORD kPollAtOnce = 5;

DWORD PollOf(const Step &step) { return step.HasFlag("at-once") ? kPollAtOnce : kPoll; }

// Polls `ready` until it holds or the time is up; true when it held.
template <class Ready> bool WaitFor(double seconds, Ready ready, DWORD poll = kPoll)
{
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;)
  {
    if (ready())
      return true;
    if (GetTickCount64() >= end)
      return false;
    Sleep(poll);
  }
}

double Milliseconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to)
{
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Number(double seconds)
{
  char text[32];
  snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// A visible window of another process than the driver's.
bool IsVisibleOfAnotherProcess(HWND window)
{
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process != GetCurrentProcessId() && IsWindowVisible(window);
}

BOOL CALLBACK CollectOthers(HWND window, LPARAM list)
{
  if (IsVisibleOfAnotherProcess(window))
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectAll(HWND window, LPARAM list)
{
  reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
  return TRUE;
}

// The visible top-level windows of other processes, topmost first.
std::vector<HWND> TopLevelWindows()
{
  std::vector<HWND> windows;
  EnumWindows(CollectOthers, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// The visible top-level dialog windows (class "#32770", as every message box
// is) of other processes, topmost first. Asked for by class: a look then
// costs the system a call or two, where listing every top-level window asks
// two things of each (under wine each is a round trip to the server that
// the program being timed shares).
std::vector<HWND> TopLevelDialogs()
{
  std::vector<HWND> windows;
  for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
       window = FindWindowExW(nullptr, window, L"#32770", nullptr))
    if (IsVisibleOfAnotherProcess(window))
      windows.push_back(window);
  return windows;
}

// Every window inside `parent`, at any depth, in creation order.
std::vector<HWND> Descendants(HWND parent)
{
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectAll, reinterpret_cast<LPARAM>(&children));
  return children;
}

std::wstring Lower(std::wstring text)
{
  for (wchar_t &c : text)
    c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The file names of the running processes, lower case, by process id.
std::map<DWORD, std::wstring> ProcessNames()
{
  std::map<DWORD, std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    Fail("cannot list the running processes");
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    names[entry.th32ProcessID] = Lower(entry.szExeFile);
  CloseHandle(snapshot);
  return names;
}

struct WindowQuery
{
  Pattern caption, windowClass, text;
  bool byProcess;
  std::wstring process; // lower case

  explicit WindowQuery(const Step &step)
      : caption(step.Get("caption")), windowClass(step.Get("class")), text(step.Get("text")),
        byProcess(step.Has("process")), process(byProcess ? Lower(Wide(step.Get("process")->literal)) : L"")
  {
  }
  bool Given() const { return caption.given || windowClass.given || text.given || byProcess; }
  std::string Describe() const
  {
    std::string out;
    if (caption.given)
      out += " caption=" + caption.shown;
    if (windowClass.given)
      out += " class=" + windowClass.shown;
    if (text.given)
      out += " text=" + text.shown;
    if (byProcess)
      out += " process=" + Utf8(process);
    return out.empty() ? out : out.substr(1);
  }
  bool Matches(HWND window, const std::map<DWORD, std::wstring> &names) const
  {
    if (byProcess)
    {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      auto name = names.find(id);
      if (name == names.end() || name->second != process)
        return false;
    }
    if (!caption.Matches(TextOf(window)) || !windowClass.Matches(ClassOf(window)))
      return false;
    if (!text.given)
      return true;
    for (HWND child : Descendants(window))
      if (IsWindowVisible(child) && MatchesControlText(text, TextOf(child)))
        return true;
    return false;
  }
  HWND Find() const
  {
    std::map<DWORD, std::wstring> names;
    if (byProcess)
      names = ProcessNames();
    for (HWND window : TopLevelWindows())
      if (Matches(window, names))
        return window;
    return nullptr;
  }
};

// A message box: a top-level dialog of another process with the box's text
// control (id 0xFFFF) and at least one button, not disabled by a box above it.
bool IsMessageBox(HWND window)
{
  if (!IsClass(window, L"#32770") || !IsWindowEnabled(window))
    return false;
  bool text = false, button = false;
  for (HWND child : Descendants(window))
  {
    if (GetParent(child) != window)
      continue;
    if (GetDlgCtrlID(child) == 0xFFFF && IsClass(child, L"Static"))
      text = true;
    else if (IsClass(child, L"Button") && IsWindowVisible(child))
      button = true;
  }
  return text && button;
}

std::wstring MessageBoxText(HWND box)
{
  for (HWND child : Descendants(box))
    if (GetParent(child) == box && GetDlgCtrlID(child) == 0xFFFF && IsClass(child, L"Static"))
      return TextOf(child);
  return std::wstring();
}

// The responsiveness probe of probe-start and probe-stop, on a thread of
// its own while the steps go on.
class Probe
{
public:
  bool Start(HWND window, int barId)
  {
    window_ = window;
    thread_ = GetWindowThreadProcessId(window, nullptr);
    barId_ = barId;
    QueryPerformanceCounter(&start_);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handle_ = stop_ ? CreateThread(nullptr, 0, &Probe::Main, this, 0, nullptr) : nullptr;
    return handle_ != nullptr;
  }
  void Stop()
  {
    if (!handle_)
      return;
    SetEvent(stop_);
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    CloseHandle(stop_);
    handle_ = stop_ = nullptr;
  }
  bool Running() const { return handle_ != nullptr; }
  ~Probe() { Stop(); }

  int answers = 0;
  double longest = 0;   // ms
  double longestAt = 0; // s after the start
  double seconds = 0;   // how long it ran
  int barLast = -1;     // the bar's last value read, -1 when none was read

private:
  static DWORD WINAPI Main(LPVOID self)
  {
    static_cast<Probe *>(self)->Loop();
    return 0;
  }
  static BOOL CALLBACK FirstWindow(HWND window, LPARAM found)
  {
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
  }
  HWND Target() const
  {
    if (IsWindow(window_))
      return window_;
    HWND found = nullptr;
    EnumThreadWindows(thread_, &Probe::FirstWindow, reinterpret_cast<LPARAM>(&found));
    return found;
  }
  void Loop()
  {
    while (WaitForSingleObject(stop_, 25) == WAIT_TIMEOUT)
    {
      HWND target = Target();
      if (!target)
        continue;
      LARGE_INTEGER sent, answered;
      QueryPerformanceCounter(&sent);
      DWORD_PTR ignored = 0;
      const BOOL ok = SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
      QueryPerformanceCounter(&answered);
      const double waited = Milliseconds(sent, answered);
      // A window that went while the message waited answered nothing: the
      // wait counts all the same.
      if (ok)
        ++answers;
      if (waited > longest)
      {
        longest = waited;
        longestAt = Milliseconds(start_, sent) / 1000.0;
      }
      if (barId_ >= 0 && IsWindow(window_))
        ReadBar();
    }
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    seconds = Milliseconds(start_, end) / 1000.0;
  }
  void ReadBar()
  {
    for (HWND child : Descendants(window_))
    {
      if (GetDlgCtrlID(child) != barId_)
        continue;
      DWORD_PTR position = 0;
      if (SendMessageTimeoutW(child, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &position))
        barLast = static_cast<int>(position);
      return;
    }
  }

  HWND window_ = nullptr;
  DWORD thread_ = 0;
  int barId_ = -1;
  LARGE_INTEGER start_{};
  HANDLE stop_ = nullptr;
  HANDLE handle_ = nullptr;
};

class Driver
{
public:
  explicit Driver(std::string failureShot) : failureShot_(std::move(failureShot)) {}

  int Run(const uiscript::Script &script)
  {
    const ULONGLONG start = GetTickCount64();
    for (const Step &step : script.steps)
    {
      Say("[%6.1fs] line %d: %s\n", (GetTickCount64() - start) / 1000.0, step.line, step.source.c_str());
      try
      {
        RunStep(step);
      }
      catch (const StepFailed &failure)
      {
        Say("FAILED line %d: %s\n  %s\n", step.line, step.source.c_str(), failure.message.c_str());
        DescribeScene();
        std::string error;
        if (SaveScreenshot(failureShot_, nullptr, error))
          Say("  screenshot of the failure: %s\n", failureShot_.c_str());
        else
          Say("  no screenshot of the failure: %s\n", error.c_str());
        return 1;
      }
    }
    Say("[%6.1fs] all %u steps passed\n", (GetTickCount64() - start) / 1000.0,
        static_cast<unsigned>(script.steps.size()));
    return 0;
  }

private:
  HWND current_ = nullptr;
  std::wstring currentCaption_;
  std::string failureShot_;

  // The current window by its caption as it is now (a sheet's caption
  // follows its page), or as it was when it has gone.
  std::string CurrentName() const
  {
    return "window " + Quote(current_ && IsWindow(current_) ? TextOf(current_) : currentCaption_);
  }

  HWND Current() const
  {
    if (!current_)
      Fail("no current window: a wait-window step comes first");
    if (!IsWindow(current_))
      Fail("the " + CurrentName() + " has closed");
    return current_;
  }

  void RunStep(const Step &step)
  {
    switch (step.verb)
    {
    case Verb::WaitWindow:
      return WaitWindow(step);
    case Verb::WaitClose:
      return WaitClose(step);
    case Verb::WaitExit:
      return WaitExit(step);
    case Verb::List:
      return ListControls(Current());
    case Verb::Read:
    {
      HWND control = FindControl(step, Seconds(step, 10), false);
      return Say("  %s\n", Quote(TextOf(control)).c_str());
    }
    case Verb::ExpectText:
      return ExpectText(step);
    case Verb::ExpectChecked:
    case Verb::ExpectUnchecked:
    case Verb::ExpectEnabled:
    case Verb::ExpectDisabled:
    case Verb::ExpectVisible:
    case Verb::ExpectHidden:
      return ExpectState(step);
    case Verb::ExpectBar:
      return ExpectBar(step);
    case Verb::Press:
      return Press(step);
    case Verb::Check:
    case Verb::Uncheck:
      return SetCheck(step, step.verb == Verb::Check);
    case Verb::SetText:
      return SetText(step);
    case Verb::AnswerBox:
      return AnswerBox(step);
    case Verb::Close:
    {
      HWND window = Current();
      if (!IsWindowEnabled(window))
        Fail("the " + CurrentName() + " is disabled: a message box or dialog is above it");
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return Settle(window);
    }
    case Verb::Screenshot:
    {
      std::string file = step.Get("file")->literal, error;
      HWND window = step.HasFlag("window") ? Current() : nullptr;
      Settle(window ? window : current_, 300);
      if (!SaveScreenshot(file, window, error))
        Fail(error);
      return;
    }
    case Verb::Sleep:
    {
      unsigned ms = 0;
      uiscript::ParseMilliseconds(step.Get("ms")->literal, ms);
      return Sleep(ms);
    }
    case Verb::ProbeStart:
      return StartProbe(step);
    case Verb::ProbeStop:
      return StopProbe(step);
    }
  }

  Probe probe_;

  void StartProbe(const Step &step)
  {
    if (probe_.Running())
      Fail("a probe runs already");
    unsigned bar = 0;
    const Value *barValue = step.Get("bar");
    if (barValue)
      uiscript::ParseControlId(barValue->literal, bar);
    if (!probe_.Start(Current(), barValue ? static_cast<int>(bar) : -1))
      Fail("the probe's thread cannot start");
  }

  void StopProbe(const Step &step)
  {
    if (!probe_.Running())
      Fail("no probe runs: a probe-start step comes first");
    probe_.Stop();
    unsigned limit = 300, barEnd = 0;
    if (const Value *value = step.Get("limit"))
      uiscript::ParseMilliseconds(value->literal, limit);
    Say("  probe: %d answers in %.1f s, the longest wait %.1f ms (%.1f s after its start)\n", probe_.answers,
        probe_.seconds, probe_.longest, probe_.longestAt);
    if (probe_.answers == 0)
      Fail("the probe had no answer at all");
    if (probe_.longest > limit)
    {
      char text[160];
      snprintf(text, sizeof text, "the window's thread did not answer for %.1f ms (%.1f s after the probe's start), "
               "longer than the limit of %u ms", probe_.longest, probe_.longestAt, limit);
      Fail(text);
    }
    if (const Value *value = step.Get("bar-end"))
    {
      uiscript::ParseControlId(value->literal, barEnd);
      Say("  probe: the bar's last value read: %d\n", probe_.barLast);
      if (probe_.barLast != static_cast<int>(barEnd))
        Fail("the bar's last value read was " + std::to_string(probe_.barLast) + ", expected " +
             std::to_string(barEnd));
    }
  }

  void WaitWindow(const Step &step)
  {
    WindowQuery query(step);
    double seconds = Seconds(step, 20);
    HWND found = nullptr;
    if (!WaitFor(seconds, [&] { return (found = query.Find()) != nullptr; }))
      Fail("no window with " + query.Describe() + " within " + Number(seconds) + " s");
    current_ = found;
    currentCaption_ = TextOf(found);
    Say("  window %s (class %s)\n", Quote(currentCaption_).c_str(), Utf8(ClassOf(found)).c_str());
  }

  void WaitClose(const Step &step)
  {
    WindowQuery query(step);
    double seconds = Seconds(step, 20);
    if (query.Given())
    {
      if (!WaitFor(seconds, [&] { return query.Find() == nullptr; }))
        Fail("a window with " + query.Describe() + " is still open after " + Number(seconds) + " s");
      return;
    }
    if (!current_)
      Fail("no current window: a wait-window step comes first");
    HWND window = current_;
    if (!WaitFor(seconds, [&] { return !IsWindow(window) || !IsWindowVisible(window); }))
      Fail("the " + CurrentName() + " is still open after " + Number(seconds) + " s");
  }

  static bool ProcessRuns(const std::wstring &name)
  {
    for (const auto &process : ProcessNames())
      if (process.second == name)
        return true;
    return false;
  }

  void WaitExit(const Step &step)
  {
    std::wstring name = Lower(Wide(step.Get("name")->literal));
    double seconds = Seconds(step, 20);
    if (!WaitFor(seconds, [&] { return !ProcessRuns(name); }, PollOf(step)))
      Fail(Utf8(name) + " still runs after " + Number(seconds) + " s");
  }

  static std::string DescribeSelector(const Step &step)
  {
    std::string out;
    for (const char *key : {"id", "text", "class"})
      if (const Value *value = step.Get(key))
        out += std::string(out.empty() ? "" : " ") + key + "=" +
               (std::string(key) == "id" ? value->literal : Quote(*value));
    return "control " + out;
  }

  // The selector, and the control's text when the selector does not show it.
  static std::string Described(const Step &step, HWND control)
  {
    return DescribeSelector(step) + (step.Has("text") ? std::string() : " " + Quote(TextOf(control)));
  }

  HWND MatchControl(const Step &step)
  {
    HWND window = Current();
    unsigned id = 0;
    const Value *idValue = step.Get("id");
    if (idValue)
      uiscript::ParseControlId(idValue->literal, id);
    Pattern text(step.Get("text")), windowClass(step.Get("class"));
    HWND hidden = nullptr;
    for (HWND child : Descendants(window))
    {
      if (idValue && static_cast<unsigned>(GetDlgCtrlID(child)) != id)
        continue;
      if (!windowClass.Matches(ClassOf(child)) || (text.given && !MatchesControlText(text, TextOf(child))))
        continue;
      if (IsWindowVisible(child))
        return child;
      if (!hidden)
        hidden = child;
    }
    return hidden;
  }

  // Waits for the control; with `usable` also until it is visible and
  // enabled, as a person waits before clicking.
  HWND FindControl(const Step &step, double seconds, bool usable)
  {
    // A control of a window that a modal box or dialog has disabled takes no
    // clicks and no typing either.
    auto windowEnabled = [](HWND control) { return IsWindowEnabled(GetAncestor(control, GA_ROOT)) != FALSE; };
    HWND control = nullptr;
    WaitFor(seconds, [&] {
      control = MatchControl(step);
      return control &&
             (!usable || (IsWindowVisible(control) && IsWindowEnabled(control) && windowEnabled(control)));
    });
    if (!control)
      Fail("no " + DescribeSelector(step) + " in the " + CurrentName() + " within " + Number(seconds) + " s");
    if (usable && !IsWindowVisible(control))
      Fail("the " + Described(step, control) + " is hidden");
    if (usable && !IsWindowEnabled(control))
      Fail("the " + Described(step, control) + " is disabled");
    if (usable && !windowEnabled(control))
      Fail("the " + CurrentName() + " is disabled: a message box or dialog is above it");
    return control;
  }

  // Waits until the control that the step names satisfies `holds`; the
  // control is looked up afresh each time, as pages come and go. Returns the
  // control last seen (null when there was none: that fails at once).
  template <class Holds> HWND WaitControl(const Step &step, double seconds, Holds holds, bool &held)
  {
    HWND control = nullptr;
    held = WaitFor(seconds, [&] {
      control = MatchControl(step);
      return control && holds(control);
    });
    if (!control)
      Fail("no " + DescribeSelector(step) + " in the " + CurrentName() + " within " + Number(seconds) + " s");
    return control;
  }

  void ExpectText(const Step &step)
  {
    Pattern expected(&step.value);
    double seconds = Seconds(step, 10);
    const bool caption = !step.Has("id") && !step.Has("text") && !step.Has("class");
    std::wstring seen;
    if (caption)
    {
      HWND window = Current();
      if (!WaitFor(seconds, [&] { return expected.Matches(seen = TextOf(window)); }))
        Fail("the " + CurrentName() + " has the caption " + Quote(seen) + ", expected " + expected.shown);
      return;
    }
    bool held = false;
    WaitControl(step, seconds, [&](HWND control) { return expected.Matches(seen = TextOf(control)); }, held);
    if (!held)
      Fail("the " + DescribeSelector(step) + " shows " + Quote(seen) + ", expected " + expected.shown);
  }

  void ExpectState(const Step &step)
  {
    double seconds = Seconds(step, 10);
    const bool checks = step.verb == Verb::ExpectChecked || step.verb == Verb::ExpectUnchecked;
    const char *wanted = step.verb == Verb::ExpectChecked     ? "checked"
                         : step.verb == Verb::ExpectUnchecked ? "unchecked"
                         : step.verb == Verb::ExpectEnabled   ? "enabled"
                         : step.verb == Verb::ExpectDisabled  ? "disabled"
                         : step.verb == Verb::ExpectVisible   ? "visible"
                                                              : "hidden";
    auto holds = [&](HWND control) -> bool {
      if (checks && CheckableKind(control) == Checkable::No)
        Fail("the " + DescribeSelector(step) + " is not a check box or radio button");
      switch (step.verb)
      {
      case Verb::ExpectChecked:
        return CheckState(control) == BST_CHECKED;
      case Verb::ExpectUnchecked:
        return CheckState(control) == BST_UNCHECKED;
      case Verb::ExpectEnabled:
        return IsWindowEnabled(control) != FALSE;
      case Verb::ExpectDisabled:
        return IsWindowEnabled(control) == FALSE;
      case Verb::ExpectVisible:
        return IsWindowVisible(control) != FALSE;
      default:
        return IsWindowVisible(control) == FALSE;
      }
    };
    bool held = false;
    HWND control = WaitControl(step, seconds, holds, held);
    if (!held)
      Fail("the " + Described(step, control) + " is not " + wanted + " within " + Number(seconds) + " s");
  }

  void ExpectBar(const Step &step)
  {
    double seconds = Seconds(step, 10);
    unsigned at = 0;
    uiscript::ParseControlId(step.Get("at")->literal, at);
    DWORD_PTR position = 0;
    auto holds = [&](HWND control) -> bool {
      if (!IsClass(control, L"msctls_progress32"))
        Fail("the " + DescribeSelector(step) + " is not a progress bar");
      position = 0;
      return SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &position) &&
             position == at;
    };
    bool held = false;
    HWND control = WaitControl(step, seconds, holds, held);
    if (!held)
      Fail("the " + Described(step, control) + " stands at " + std::to_string(static_cast<int>(position)) +
           ", not at " + std::to_string(at) + ", after " + Number(seconds) + " s");
  }

  // What a click on a button makes it send to its parent.
  // The click is posted; `settle` then lets the program handle it.
  static void Click(HWND button, bool settle = true)
  {
    HWND parent = GetParent(button);
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    if (settle)
      Settle(parent);
  }

  void Press(const Step &step)
  {
    HWND button = FindControl(step, Seconds(step, 10), true);
    if (!IsClass(button, L"Button"))
      Fail("the " + DescribeSelector(step) + " is a " + Utf8(ClassOf(button)) + ", not a button");
    // A click on a check box or radio button also changes its state: that
    // is what check and uncheck do.
    if (CheckableKind(button) != Checkable::No)
      Fail("the " + DescribeSelector(step) + " is a check box or radio button: use check or uncheck");
    Say("  pressing %s (id %d)\n", Quote(TextOf(button)).c_str(), GetDlgCtrlID(button));
    Click(button);
  }

  static void ClearRadioGroup(HWND chosen)
  {
    // The group runs from the control with WS_GROUP at or before the chosen
    // one up to the next control with WS_GROUP.
    HWND first = chosen;
    while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP))
    {
      HWND previous = GetWindow(first, GW_HWNDPREV);
      if (!previous)
        break;
      first = previous;
    }
    for (HWND sibling = first; sibling; sibling = GetWindow(sibling, GW_HWNDNEXT))
    {
      if (sibling != first && (GetWindowLongW(sibling, GWL_STYLE) & WS_GROUP))
        break;
      bool automatic = false;
      if (sibling != chosen && CheckableKind(sibling, &automatic) == Checkable::Radio && automatic)
      {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(sibling, BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &ignored);
      }
    }
  }

  void SetCheck(const Step &step, bool checked)
  {
    HWND button = FindControl(step, Seconds(step, 10), true);
    bool automatic = false;
    Checkable kind = CheckableKind(button, &automatic);
    if (kind == Checkable::No)
      Fail("the " + DescribeSelector(step) + " is not a check box or radio button");
    if (kind == Checkable::Radio && !checked)
      Fail("a radio button is cleared by choosing another one of its group, not by uncheck");
    const LRESULT wanted = checked ? BST_CHECKED : BST_UNCHECKED;
    if (CheckState(button) == wanted)
    {
      Say("  %s is already %s\n", Quote(TextOf(button)).c_str(), checked ? "checked" : "unchecked");
      return;
    }
    if (automatic)
    {
      // An automatic button changes its own state on a click, then notifies.
      if (kind == Checkable::Radio)
        ClearRadioGroup(button);
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(button, BM_SETCHECK, static_cast<WPARAM>(wanted), 0, SMTO_ABORTIFHUNG, kMessageTimeout,
                          &ignored);
    }
    Click(button);
    if (!WaitFor(10, [&] { return IsWindow(button) && CheckState(button) == wanted; }))
      Fail("the " + DescribeSelector(step) + " did not become " + (checked ? "checked" : "unchecked"));
  }

  void SetText(const Step &step)
  {
    HWND control = FindControl(step, Seconds(step, 10), true);
    // Edit controls, rich ones included, take typing; other controls do not.
    if (Lower(ClassOf(control)).find(L"edit") == std::wstring::npos)
      Fail("the " + DescribeSelector(step) + " is a " + Utf8(ClassOf(control)) + ", not an edit control");
    if (GetWindowLongW(control, GWL_STYLE) & ES_READONLY)
      Fail("the " + DescribeSelector(step) + " is read-only");
    std::wstring text = Wide(step.value.literal);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kMessageTimeout, &ignored))
      Fail("the program did not take the text");
    Settle(GetParent(control));
    std::wstring now = TextOf(control);
    if (now != text)
      Fail("the " + DescribeSelector(step) + " shows " + Quote(now) + " after setting " + Quote(step.value));
  }

  static int BoxButton(const std::string &name)
  {
    static const char *const names[] = {"OK",    "Cancel", "Abort", "Retry",    "Ignore",  "Yes",
                                        "No",    "Close",  "Help",  "TryAgain", "Continue"};
    for (int i = 0; i < 11; ++i)
      if (_stricmp(name.c_str(), names[i]) == 0)
        return i + 1;
    unsigned id = 0;
    if (uiscript::ParseControlId(name, id))
      return static_cast<int>(id);
    Fail("button=" + name + " is not a message box button (OK, Cancel, Abort, Retry, Ignore, Yes, No, Close, Help, "
                            "TryAgain, Continue or a number)");
  }

  void AnswerBox(const Step &step)
  {
    const int id = BoxButton(step.Get("button")->literal);
    Pattern caption(step.Get("caption")), expect(step.Get("expect"));
    double seconds = Seconds(step, 20);
    const bool atOnce = step.HasFlag("at-once");
    HWND box = nullptr;
    if (!WaitFor(
            seconds,
            [&] {
              for (HWND window : TopLevelDialogs())
                if (window != current_ && IsMessageBox(window) && caption.Matches(TextOf(window)))
                  return (box = window) != nullptr;
              return false;
            },
            PollOf(step)))
      Fail("no message box" + (caption.given ? " with caption " + caption.shown : std::string()) + " within " +
           Number(seconds) + " s");
    LARGE_INTEGER found;
    QueryPerformanceCounter(&found);
    std::wstring text = MessageBoxText(box);
    Say("  box %s: %s\n", Quote(TextOf(box)).c_str(), Quote(text).c_str());
    if (!expect.Matches(text))
      Fail("the message box says " + Quote(text) + ", expected " + expect.shown);
    HWND button = GetDlgItem(box, id);
    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button))
      Fail("the message box has no " + step.Get("button")->literal + " button");
    Click(button, !atOnce);
    if (!WaitFor(10, [&] { return !IsWindow(box) || !IsWindowVisible(box); }, PollOf(step)))
      Fail("the message box did not close on " + step.Get("button")->literal);
    if (atOnce)
    {
      LARGE_INTEGER closed;
      QueryPerformanceCounter(&closed);
      Say("  answered: the box closed %.1f ms after it was found\n", Milliseconds(found, closed));
    }
  }

  static std::string StateOf(HWND control)
  {
    std::string state = IsWindowVisible(control) ? "visible" : "hidden";
    state += IsWindowEnabled(control) ? " enabled" : " disabled";
    if (CheckableKind(control) != Checkable::No)
    {
      LRESULT check = CheckState(control);
      state += check == BST_CHECKED ? " checked" : check == BST_INDETERMINATE ? " indeterminate" : " unchecked";
    }
    if (IsClass(control, L"msctls_progress32"))
    {
      DWORD_PTR position = 0, low = 0, high = 0;
      SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &position);
      SendMessageTimeoutW(control, PBM_GETRANGE, TRUE, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &low);
      SendMessageTimeoutW(control, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &high);
      state += " at " + std::to_string(static_cast<int>(position)) + " of " + std::to_string(static_cast<int>(low)) +
               ".." + std::to_string(static_cast<int>(high));
    }
    return state;
  }

  static void ListControls(HWND window)
  {
    Say("  controls of %s:\n", Quote(TextOf(window)).c_str());
    for (HWND child : Descendants(window))
      Say("    id=%-6d %-16s %-26s %s\n", GetDlgCtrlID(child), Utf8(ClassOf(child)).c_str(), StateOf(child).c_str(),
          Quote(TextOf(child)).c_str());
  }

  void DescribeScene()
  {
    Say("  windows on screen:\n");
    for (HWND window : TopLevelWindows())
    {
      Say("    %s (class %s)%s\n", Quote(TextOf(window)).c_str(), Utf8(ClassOf(window)).c_str(),
          window == current_ ? " (the current window)" : "");
      if (IsMessageBox(window))
        Say("      message box text: %s\n", Quote(MessageBoxText(window)).c_str());
    }
    if (current_ && IsWindow(current_))
      ListControls(current_);
  }

  static bool MakeFolders(const std::wstring &file)
  {
    for (std::size_t at = file.find_first_of(L"\\/", 1); at != std::wstring::npos;
         at = file.find_first_of(L"\\/", at + 1))
    {
      std::wstring folder = file.substr(0, at);
      if (folder.empty() || folder.back() == L':')
        continue;
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    }
    return true;
  }

  // Copies the screen, or one window's rectangle of it, into a PNG file.
  static bool SaveScreenshot(const std::string &file, HWND window, std::string &error)
  {
    RECT area = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (window)
    {
      RECT rect;
      if (!GetWindowRect(window, &rect) || !IntersectRect(&area, &area, &rect))
      {
        error = "the window is not on the screen";
        return false;
      }
    }
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
    {
      error = "nothing to capture";
      return false;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap && memory)
    {
      HGDIOBJ old = SelectObject(memory, bitmap);
      copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT) != FALSE;
      GdiFlush();
      SelectObject(memory, old);
    }
    std::vector<unsigned char> png;
    bool encoded = copied && EncodePng(static_cast<const std::uint32_t *>(bits), static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), static_cast<unsigned>(width), png);
    if (bitmap)
      DeleteObject(bitmap);
    if (memory)
      DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!encoded)
    {
      error = copied ? "the PNG encoder failed" : "the screen could not be copied";
      return false;
    }

    std::wstring path = Wide(file);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (MakeFolders(path))
      out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = out != INVALID_HANDLE_VALUE && WriteFile(out, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
              written == png.size();
    if (out != INVALID_HANDLE_VALUE)
      CloseHandle(out);
    if (!ok)
    {
      error = "cannot write " + file + " (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    Say("  saved %s (%dx%d)\n", file.c_str(), width, height);
    return true;
  }
};

bool ReadFile(const std::wstring &path, std::string &content)
{
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 24);
  if (ok)
  {
    content.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok = content.empty() || (::ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &got, nullptr) &&
                             got == content.size());
  }
  CloseHandle(file);
  return ok;
}

int Usage()
{
  fprintf(stderr, "usage: uiDriver.exe [--failure-shot FILE] STEPS-FILE\n");
  return 2;
}
} // namespace

int wmain(int argc, wchar_t **argv)
{
  std::wstring scriptPath;
  std::string failureShot;
  for (int i = 1; i < argc; ++i)
  {
    std::wstring arg = argv[i];
    if (arg == L"--failure-shot" && i + 1 < argc)
      failureShot = Utf8(argv[++i]);
    else if (!arg.empty() && arg[0] == L'-')
      return Usage();
    else if (scriptPath.empty())
      scriptPath = arg;
    else
      return Usage();
  }
  if (scriptPath.empty())
    return Usage();
  if (failureShot.empty())
  {
    // The script's own name, in the current folder.
    std::wstring base = scriptPath.substr(scriptPath.find_last_of(L"\\/") == std::wstring::npos
                                              ? 0
                                              : scriptPath.find_last_of(L"\\/") + 1);
    std::size_t dot = base.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
      base.resize(dot);
    failureShot = Utf8(base) + "-failure.png";
  }

  std::string text, error;
  if (!ReadFile(scriptPath, text))
  {
    fprintf(stderr, "uiDriver: cannot read %s\n", Utf8(scriptPath).c_str());
    return 2;
  }
  uiscript::Script script;
  if (!uiscript::Parse(text, script, error))
  {
    fprintf(stderr, "uiDriver: %s: %s\n", Utf8(scriptPath).c_str(), error.c_str());
    return 2;
  }
  Say("uiDriver: %s, %u steps\n", Utf8(scriptPath).c_str(), static_cast<unsigned>(script.steps.size()));
  return Driver(failureShot).Run(script);
}
