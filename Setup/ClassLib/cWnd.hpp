// The windowed part of the class library (Windows only): message maps,
// windows and the controls the programs bind, and dialog data exchange.
//
// A CWnd is attached to a window handle by subclassing: its window
// procedure is replaced by the library's, which looks the message up in the
// object's message map (most derived class first) and otherwise passes it to
// the window's previous procedure. Handlers call Default() for that default
// processing of the message in hand. The attachment ends on WM_NCDESTROY;
// the object itself outlives its window.
//
// Message map of a class:
//   class CMyPage : public CPropertyPage { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyPage, CPropertyPage)
//     ON_BN_CLICKED(1047, &CMyPage::OnChoice)
//     ON_COMMAND(12324, &CMyPage::OnNext)
//     ON_WM_TIMER()
//     ON_WM_DESTROY()
//     ON_WM_SYSCOMMAND()
//   END_MESSAGE_MAP()
// ON_WM_TIMER, ON_WM_DESTROY and ON_WM_SYSCOMMAND call the class's
// OnTimer(UINT_PTR), OnDestroy() and OnSysCommand(UINT, LPARAM); the bases
// of those do the default processing.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "Setup/ClassLib/cObject.hpp"
#include "Setup/ClassLib/cString.hpp"

class CCmdTarget;

// One handler of a message map. handler returns false to let the message go
// on to the default processing.
struct MessageMapEntry
{
  UINT message;
  UINT code; // WM_COMMAND only: notification code (0 for BN_CLICKED and commands)
  UINT id;   // WM_COMMAND only: control or command id
  bool (*handler)(CCmdTarget *target, WPARAM wParam, LPARAM lParam, LRESULT &result);
};

struct MessageMap
{
  const MessageMap *(*base)(); // the base class's map, or null
  const MessageMapEntry *entries; // ended by an entry whose handler is null
};

class CCmdTarget : public CObject
{
public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget &) = delete;
  CCmdTarget &operator=(const CCmdTarget &) = delete;
  ~CCmdTarget() override = default;

  virtual const MessageMap *GetMessageMap() const { return GetThisMessageMap(); }
  // Runs the first handler of the maps (most derived first) that takes the
  // message; false when none did.
  bool DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result);

protected:
  static const MessageMap *GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
  static const MessageMap *GetThisMessageMap();                                                                        \
                                                                                                                       \
public:                                                                                                                \
  const MessageMap *GetMessageMap() const override;                                                                    \
                                                                                                                       \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
  const MessageMap *theClass::GetMessageMap() const { return GetThisMessageMap(); }                                    \
  const MessageMap *theClass::GetThisMessageMap()                                                                      \
  {                                                                                                                    \
    typedef theClass ThisClass;                                                                                        \
    typedef baseClass TheBaseClass;                                                                                    \
    static_assert(std::is_base_of<TheBaseClass, ThisClass>::value, "a message map names the class and its base");     \
    static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                                              \
  {0, 0, 0, nullptr}                                                                                                   \
  }                                                                                                                    \
  ;                                                                                                                    \
  static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                                           \
  return &map;                                                                                                         \
  }

#define ON_CONTROL(notifyCode, id, memberFxn)                                                                          \
  {WM_COMMAND, UINT(notifyCode), UINT(id), [](CCmdTarget *target, WPARAM, LPARAM, LRESULT &result) {                  \
     (static_cast<ThisClass *>(target)->*(memberFxn))();                                                              \
     result = 0;                                                                                                       \
     return true;                                                                                                      \
   }},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_WM_TIMER()                                                                                                  \
  {WM_TIMER, 0, 0, [](CCmdTarget *target, WPARAM wParam, LPARAM, LRESULT &result) {                                   \
     static_cast<ThisClass *>(target)->OnTimer(UINT_PTR(wParam));                                                      \
     result = 0;                                                                                                       \
     return true;                                                                                                      \
   }},
#define ON_WM_DESTROY()                                                                                                \
  {WM_DESTROY, 0, 0, [](CCmdTarget *target, WPARAM, LPARAM, LRESULT &result) {                                        \
     static_cast<ThisClass *>(target)->OnDestroy();                                                                    \
     result = 0;                                                                                                       \
     return true;                                                                                                      \
   }},
#define ON_WM_SYSCOMMAND()                                                                                             \
  {WM_SYSCOMMAND, 0, 0, [](CCmdTarget *target, WPARAM wParam, LPARAM lParam, LRESULT &result) {                       \
     static_cast<ThisClass *>(target)->OnSysCommand(UINT(wParam), lParam);                                             \
     result = 0;                                                                                                       \
     return true;                                                                                                      \
   }},

class CDataExchange;

class CWnd : public CCmdTarget
{
public:
  CWnd() = default;
  // Detaches from a window that is still there (the window stays).
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object attached to a window by SubclassWindow, or null.
  static CWnd *FromHandlePermanent(HWND window);

  // Attaches the object to the window and routes its messages through the
  // message map; PreSubclassWindow runs first. False when the object is
  // attached already or the window is not one.
  bool SubclassWindow(HWND window);
  // Gives the window its previous procedure back; returns the handle.
  HWND UnsubclassWindow();

  virtual bool DestroyWindow();

  // The control with that id as a window object: the one bound to it when
  // there is one, otherwise an object that the window keeps until it is
  // destroyed. Null when the window has no such control.
  CWnd *GetDlgItem(int id);
  // The parent window's object when the library attached one, else null.
  CWnd *GetParent() const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

  void SetWindowText(const wchar_t *text) { ::SetWindowTextW(m_hWnd, text); }
  void GetWindowText(CString &text) const;
  void SetDlgItemText(int id, const wchar_t *text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  void GetDlgItemText(int id, CString &text) const;

  bool ShowWindow(int command) { return ::ShowWindow(m_hWnd, command) != 0; }
  bool EnableWindow(bool enable = true) { return ::EnableWindow(m_hWnd, enable) != 0; }
  bool IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != 0; }
  bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != 0; }
  void MoveWindow(const RECT &rect, bool repaint = true);
  void GetWindowRect(RECT *rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(RECT *rect) const { ::GetClientRect(m_hWnd, rect); }
  void ScreenToClient(RECT *rect) const;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
  bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, message, wParam, lParam) != 0; }

  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
  bool KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id) != 0; }

  // Data exchange between the controls and the object's members:
  // save = true reads the controls, false sets them. False when an exchange
  // failed (DoDataExchange stops at the failing control).
  BOOL UpdateData(BOOL save = TRUE);
  virtual void DoDataExchange(CDataExchange *dx) {}

  // The default processing of the message being handled: the window's
  // previous procedure. 0 outside a message.
  LRESULT Default();

protected:
  virtual void PreSubclassWindow() {}
  // Runs the message map, otherwise the default processing.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_NOTIFY before the message map; true when handled.
  virtual bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *result) { return false; }
  // After the window is gone and detached (the last message).
  virtual void PostNcDestroy() {}

  void OnTimer(UINT_PTR id) { Default(); }
  void OnDestroy() { Default(); }
  void OnSysCommand(UINT id, LPARAM lParam) { Default(); }

  // The message being handled (for Default).
  struct CurrentMessage
  {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool valid = false;
  };
  CurrentMessage m_current;

private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void DetachAfterDestroy();

  WNDPROC m_previousProc = nullptr;
  std::vector<std::unique_ptr<CWnd>> m_controls; // objects handed out by GetDlgItem
};

// A progress bar control.
class CProgressCtrl : public CWnd
{
public:
  void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  int SetPos(int position) { return int(SendMessage(PBM_SETPOS, WPARAM(position))); }
  int GetPos() { return int(SendMessage(PBM_GETPOS)); }
};

// A static control (text or picture).
class CStatic : public CWnd
{
public:
  // Shows the bitmap; returns the one shown before (the caller owns both).
  HBITMAP SetBitmap(HBITMAP bitmap) { return HBITMAP(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap))); }
  HBITMAP GetBitmap() { return HBITMAP(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
};

// One run of data exchange over a dialog's controls.
class CDataExchange
{
public:
  CDataExchange(CWnd *dialog, bool save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}

  CWnd *m_pDlgWnd;
  bool m_bSaveAndValidate;

  // The control with that id (it becomes the control a following check
  // refers to); a missing control is reported and fails the exchange.
  HWND PrepareCtrl(int id);
  HWND LastControl() const { return m_lastControl; }
  // Ends the exchange as failed (focus goes to the last control).
  [[noreturn]] void Fail();

private:
  HWND m_lastControl = nullptr;
};

// A check box and an int (0 unchecked, 1 checked, 2 indeterminate).
void DDX_Check(CDataExchange *dx, int id, int &value);
// A group of radio buttons, from the one with the id to the next control
// that starts a group, and the index of the checked one (-1 for none).
void DDX_Radio(CDataExchange *dx, int id, int &value);
// A control's text.
void DDX_Text(CDataExchange *dx, int id, CString &value);
// After DDX_Text: loading limits the control to count characters; saving a
// longer text tells the user and fails the exchange.
void DDV_MaxChars(CDataExchange *dx, const CString &value, int count);
// Binds the object to the control (once; later exchanges leave it bound).
void DDX_Control(CDataExchange *dx, int id, CWnd &control);

// Library internals: runs the thread's messages for a modal window until
// ended is set, the window is gone or, for a property sheet, the sheet has
// no current page any more (it was finished or cancelled). Keyboard
// navigation goes through the dialog manager.
void RunModalLoop(HWND window, const bool &ended, bool propertySheet);

// Library internals of DoModal: the owner is disabled while the modal window
// lives; Finish gives it back (enabled and active, before the window goes,
// so that activation returns to it) and destroys the window, through the
// object's DestroyWindow when the object is attached to it.
class ModalOwner
{
public:
  explicit ModalOwner(HWND owner);
  void Finish(CWnd &object, HWND window);

private:
  HWND m_owner = nullptr;
};
