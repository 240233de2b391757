// Message maps, window attachment and data exchange.
#include "Setup/ClassLib/cWnd.hpp"

#include "Setup/ClassLib/cWinApp.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <mutex>
#include <unordered_map>

namespace
{
// The attached objects by window, kept in the process: every message of an
// attached window looks its object up, and a window property would cost a
// call into the system for each (under Wine a round trip to its server).
class AttachedWindows
{
public:
  // The lock covers the lookup alone. The returned object is used after the lock is released, so
  // the map does not keep it alive.
  CWnd *Find(HWND window)
  {
    std::lock_guard<std::mutex> guard(_lock);
    auto found = _objects.find(window);
    return found == _objects.end() ? nullptr : found->second;
  }
  void Attach(HWND window, CWnd *object)
  {
    std::lock_guard<std::mutex> guard(_lock);
    _objects[window] = object;
  }
  // Only while the window is attached to that object.
  void Detach(HWND window, CWnd *object)
  {
    std::lock_guard<std::mutex> guard(_lock);
    auto found = _objects.find(window);
    // Objects made by GetDlgItem hold a handle that was never registered for them. Their
    // destructor also comes here, and the comparison keeps it from removing the entry of another
    // object bound to the same control.
    if (found != _objects.end() && found->second == object) _objects.erase(found);
  }

private:
  std::mutex _lock;
  std::unordered_map<HWND, CWnd *> _objects;
};

// Never destroyed: windows may still send their last messages while the
// process ends.
AttachedWindows &Attached()
{
  static AttachedWindows *windows = new AttachedWindows;
  return *windows;
}

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure
{
};

bool IsRadioButton(HWND control)
{
  // The control itself reports its kind, so no window class or style has to be compared.
  return (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}
} // namespace

const MessageMap *CCmdTarget::GetThisMessageMap()
{
  // The root of every chain: no entries and a null base, which ends the walk in
  // DispatchMessageMap.
  static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
  static const MessageMap map = {nullptr, entries};
  return &map;
}

bool CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
  UINT code = 0;
  UINT id = 0;
  if (message == WM_COMMAND)
  {
    // A click on button 1047 arrives with 1047 in the low word and BN_CLICKED, which is 0, in the
    // high word. An accelerator has 1 in the high word but a null lParam, so its code becomes 0
    // and ON_COMMAND entries match it.
    id = LOWORD(wParam);
    // Menus and accelerators (no control) count as plain commands.
    code = lParam ? HIWORD(wParam) : 0;
  }
  for (const MessageMap *map = GetMessageMap(); map; map = map->base ? map->base() : nullptr)
  {
    for (const MessageMapEntry *entry = map->entries; entry->handler; ++entry)
    {
      if (entry->message != message)
        continue;
      if (message == WM_COMMAND && (entry->code != code || entry->id != id))
        continue;
      // A handler that returns false does not end the search: later entries and the base classes'
      // maps are still tried.
      if (entry->handler(this, wParam, lParam, result))
        return true;
    }
  }
  return false;
}

CWnd::~CWnd()
{
  // m_previousProc is null in the objects GetDlgItem creates, so destroying one leaves the
  // control's procedure alone. After UnsubclassWindow the handle is null and the Detach below is
  // skipped.
  if (m_hWnd && m_previousProc && ::IsWindow(m_hWnd))
    UnsubclassWindow();
  // A window gone without its last message must not lead a later window
  // of the same handle to this object.
  if (m_hWnd) Attached().Detach(m_hWnd, this);
}

CWnd *CWnd::FromHandlePermanent(HWND window)
{
  return window ? Attached().Find(window) : nullptr;
}

bool CWnd::SubclassWindow(HWND window)
{
  if (m_hWnd || !window || !::IsWindow(window) || FromHandlePermanent(window))
  {
    FOUNDATION_ERROR("A window object can be attached to one free window only");
    return false;
  }
  m_hWnd = window;
  // SubclassProc finds its object through this table, so the entry must exist before the procedure
  // is replaced. While PreSubclassWindow runs, m_hWnd is set but messages still go to the old
  // procedure.
  Attached().Attach(window, this);
  PreSubclassWindow();
  m_previousProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  return true;
}

HWND CWnd::UnsubclassWindow()
{
  HWND window = m_hWnd;
  if (!window)
    return nullptr;
  // The procedure goes back before the table entry is removed. In the other order a message in
  // between would find no object and get DefWindowProcW instead of the control's own processing.
  if (m_previousProc)
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
  Attached().Detach(window, this);
  m_previousProc = nullptr;
  m_hWnd = nullptr;
  // Pointers obtained earlier from GetDlgItem for unbound controls end here.
  m_controls.clear();
  return window;
}

void CWnd::DetachAfterDestroy()
{
  UnsubclassWindow();
  m_current = CurrentMessage();
}

LRESULT CALLBACK CWnd::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  CWnd *object = FromHandlePermanent(window);
  if (!object)
    return ::DefWindowProcW(window, message, wParam, lParam);
  // Handlers can cause nested messages to the same window, such as WM_SETTEXT sent from a
  // WM_COMMAND handler. The saved copy is put back afterwards, so that Default() in the outer
  // handler again means WM_COMMAND.
  CurrentMessage outer = object->m_current;
  object->m_current.message = message;
  object->m_current.wParam = wParam;
  object->m_current.lParam = lParam;
  object->m_current.valid = true;
  LRESULT result = 0;
  try
  {
    result = object->WindowProc(message, wParam, lParam);
  }
  catch (...)
  {
    // An exception must not unwind through the system's frames.
    ErrorF("%s(%d) : Unhandled exception in the handler of message 0x%04X", __FILE__, __LINE__, message);
  }
  if (message == WM_NCDESTROY)
  {
    // The window's last message: the object lets go of it (and may delete
    // itself in PostNcDestroy).
    object->DetachAfterDestroy();
    object->PostNcDestroy();
    // Returns without restoring m_current, because the object may no longer exist.
    return result;
  }
  object->m_current = outer;
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
  LRESULT result = 0;
  if (message == WM_NOTIFY && OnNotify(wParam, lParam, &result))
    return result;
  if (DispatchMessageMap(message, wParam, lParam, result))
    return result;
  return Default();
}

LRESULT CWnd::Default()
{
  if (!m_current.valid || !m_previousProc)
    return 0;
  // The value that SetWindowLongPtrW returned may be a special handle and not a plain function
  // address, so it must go through CallWindowProcW.
  return ::CallWindowProcW(m_previousProc, m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

bool CWnd::DestroyWindow()
{
  // WM_NCDESTROY arrives during this call and PostNcDestroy may delete the object, so no member is
  // touched after it.
  return m_hWnd && ::DestroyWindow(m_hWnd);
}

CWnd *CWnd::GetDlgItem(int id)
{
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (!control)
    return nullptr;
  if (CWnd *bound = FromHandlePermanent(control))
    return bound;
  for (const std::unique_ptr<CWnd> &known : m_controls)
  {
    if (known->m_hWnd == control)
      return known.get();
  }
  m_controls.push_back(std::make_unique<CWnd>());
  // The handle is set without SubclassWindow: this object can act on the control but receives none
  // of its messages. It is also not in the table, so a later DDX_Control can still bind another
  // object.
  m_controls.back()->m_hWnd = control;
  return m_controls.back().get();
}

CWnd *CWnd::GetParent() const
{
  return FromHandlePermanent(::GetParent(m_hWnd));
}

namespace
{
void ReadWindowText(HWND window, CString &text)
{
  int length = window ? ::GetWindowTextLengthW(window) : 0;
  if (length <= 0)
  {
    text.Empty();
    return;
  }
  wchar_t *buffer = text.GetBuffer(length);
  // The length excludes the terminating null while this limit includes it: 5 characters need 6.
  // The text may come out shorter than announced, so the returned count sets the final length.
  int got = ::GetWindowTextW(window, buffer, length + 1);
  text.ReleaseBuffer(got > 0 ? got : 0);
}
} // namespace

void CWnd::GetWindowText(CString &text) const
{
  ReadWindowText(m_hWnd, text);
}

void CWnd::GetDlgItemText(int id, CString &text) const
{
  ReadWindowText(::GetDlgItem(m_hWnd, id), text);
}

void CWnd::MoveWindow(const RECT &rect, bool repaint)
{
  ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::ScreenToClient(RECT *rect) const
{
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(rect), 2);
}

BOOL CWnd::UpdateData(BOOL save)
{
  CDataExchange exchange(this, save != FALSE);
  try
  {
    DoDataExchange(&exchange);
  }
  catch (const DataExchangeFailure &)
  {
    // Members read before the failing control keep their new values. Other exceptions pass on to
    // the caller.
    return FALSE;
  }
  return TRUE;
}

HWND CDataExchange::PrepareCtrl(int id)
{
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!control)
  {
    ErrorF("%s(%d) : Data exchange with control %d, which the dialog does not have", __FILE__, __LINE__, id);
    Fail();
  }
  // Set after the check, so for a missing control Fail puts the focus on the one prepared before
  // it.
  m_lastControl = control;
  return control;
}

void CDataExchange::Fail()
{
  if (m_bSaveAndValidate && m_lastControl)
  {
    ::SetFocus(m_lastControl);
    ::SendMessageW(m_lastControl, EM_SETSEL, 0, -1);
  }
  throw DataExchangeFailure();
}

void DDX_Check(CDataExchange *dx, int id, int &value)
{
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
  {
    value = int(::SendMessageW(control, BM_GETCHECK, 0, 0));
    return;
  }
  // Values other than 1 and 2 load as unchecked.
  WPARAM state = value == 1 ? BST_CHECKED : value == 2 ? BST_INDETERMINATE : BST_UNCHECKED;
  ::SendMessageW(control, BM_SETCHECK, state, 0);
}

void DDX_Radio(CDataExchange *dx, int id, int &value)
{
  HWND first = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = -1;
  int index = 0;
  for (HWND control = first; control; control = ::GetWindow(control, GW_HWNDNEXT))
  {
    // The first button normally carries WS_GROUP itself, so it is exempt from the test.
    if (control != first && (::GetWindowLongW(control, GWL_STYLE) & WS_GROUP))
      break;
    if (!IsRadioButton(control))
      continue;
    if (dx->m_bSaveAndValidate)
    {
      if (::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED)
        value = index;
    }
    else
    {
      ::SendMessageW(control, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Counts radio buttons alone. With a radio button, a label and a checked radio button in the
    // group, the label is skipped and the value becomes 1.
    ++index;
  }
}

void DDX_Text(CDataExchange *dx, int id, CString &value)
{
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    ReadWindowText(control, value);
  else
    ::SetWindowTextW(control, value);
}

void DDV_MaxChars(CDataExchange *dx, const CString &value, int count)
{
  HWND control = dx->LastControl();
  if (!dx->m_bSaveAndValidate)
  {
    // This limits what the user types, not text set by the program, so saving still checks the
    // length.
    if (control)
      ::SendMessageW(control, EM_LIMITTEXT, WPARAM(count), 0);
    return;
  }
  // With a count of 8, 8 characters pass and 9 fail.
  if (value.GetLength() <= count)
    return;
  CString text = CString(L"This text is too long: at most ") + CString::FromInt(count) + L" characters fit here.";
  ::MessageBoxW(dx->m_pDlgWnd->m_hWnd, text, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

void DDX_Control(CDataExchange *dx, int id, CWnd &control)
{
  // Returns before PrepareCtrl, so an already bound control does not become the last control.
  if (control.m_hWnd)
    return;
  HWND window = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(window))
    dx->Fail();
}

void RunModalLoop(HWND window, const bool &ended, bool propertySheet)
{
  // ended is a reference because handlers dispatched below set it while the loop runs.
  while (!ended && ::IsWindow(window))
  {
    if (propertySheet && !PropSheet_GetCurrentPageHwnd(window))
      break;
    MSG message;
    BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0)
    {
      // WM_QUIT ends the modal loop; the outer loops see it again.
      ::PostQuitMessage(int(message.wParam));
      break;
    }
    if (got < 0)
      break;
    // A message the dialog manager has taken is already processed and must not be dispatched
    // again.
    bool handled = propertySheet ? PropSheet_IsDialogMessage(window, &message) != FALSE : ::IsDialogMessageW(window, &message) != FALSE;
    if (!handled)
    {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

ModalOwner::ModalOwner(HWND owner)
{
  // An owner that is already disabled, for instance by an outer modal window, is not remembered,
  // so Finish does not enable it too early.
  if (owner && ::IsWindowEnabled(owner))
  {
    ::EnableWindow(owner, FALSE);
    m_owner = owner;
  }
}

void ModalOwner::Finish(CWnd &object, HWND window)
{
  if (m_owner)
  {
    ::EnableWindow(m_owner, TRUE);
    ::SetActiveWindow(m_owner);
    m_owner = nullptr;
  }
  if (object.m_hWnd)
    object.DestroyWindow();
  else if (window && ::IsWindow(window))
    ::DestroyWindow(window);
}
