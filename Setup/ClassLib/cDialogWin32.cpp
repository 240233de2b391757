// Modal dialogs.
#include "Setup/ClassLib/cDialog.hpp"

#include "Setup/ClassLib/cWinApp.hpp"
#include "foundation/Framework/appFrame.hpp"

// Runs a dialog template as a modal window: DoModal creates it modeless, DialogProc hands
// WM_INITDIALOG to StartDialog, and the loop then runs until EndDialog sets m_endModal. The result
// travels in m_nModalResult, which DoModal returns after the window is finished.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnCommandOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCommandCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd *parent) : m_nIDTemplate(templateId), m_pParentWnd(parent)
{
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
  if (message != WM_INITDIALOG)
    return FALSE;
  return reinterpret_cast<CDialog *>(lParam)->StartDialog(window);
}

BOOL CDialog::StartDialog(HWND window)
{
  if (!SubclassWindow(window))
    return TRUE;
  // Caught here because an exception must not travel through the system's window creation, which
  // is on the stack above this call.
  try
  {
    return OnInitDialog();
  }
  catch (...)
  {
    FOUNDATION_ERROR("Unhandled exception in a dialog's initialisation");
    return TRUE;
  }
}

INT_PTR CDialog::DoModal()
{
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  ModalOwner modal(owner);
  // Reset before creation, because OnInitDialog runs inside CreateDialogParamW and may already
  // call EndDialog; the window is then neither shown nor given a loop.
  m_nModalResult = -1;
  m_endModal = false;
  HWND window = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner, &CDialog::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
  if (!window)
    ErrorF("%s(%d) : Dialog %u could not be created (error %lu)", __FILE__, __LINE__, m_nIDTemplate, ::GetLastError());
  else if (!m_endModal)
  {
    ::ShowWindow(window, SW_SHOWNORMAL);
    RunModalLoop(window, m_endModal, false);
  }
  modal.Finish(*this, window);
  return m_nModalResult;
}

void CDialog::EndDialog(int result)
{
  m_nModalResult = result;
  m_endModal = true;
  if (m_hWnd)
    PostMessage(WM_NULL);
}

BOOL CDialog::OnInitDialog()
{
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK()
{
  // A failed exchange leaves the dialog open with its result unset.
  if (UpdateData(TRUE))
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
  EndDialog(IDCANCEL);
}

void CDialog::OnCommandOK()
{
  if (m_isPropertyPage)
    Default();
  else
    OnOK();
}

void CDialog::OnCommandCancel()
{
  if (m_isPropertyPage)
    Default();
  else
    OnCancel();
}
