// The disc dialog.
#include "Setup/Setup/ui/setupDiscDialog.hpp"

#include "Setup/Setup/payload/setupDisc.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/ui/setupUiHelpers.hpp"
#include "Setup/Setup/ui/setupWizardIds.h"

BEGIN_MESSAGE_MAP(CInsertCdRomDlg, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CInsertCdRomDlg::CInsertCdRomDlg(CSetupObject &setup, CCdRom &disc, const CString &sourceFolder, CString &discRoot,
                                 CWnd *parent)
  : CDialog(IDD_INSERT_CDROM, parent), m_setup(setup), m_disc(disc), m_sourceFolder(sourceFolder),
    m_discRoot(discRoot)
{
}

void CInsertCdRomDlg::PreSubclassWindow()
{
  CDialog::PreSubclassWindow();
  m_timer = SetTimer(PollTimer, PollMilliseconds);
}

bool CInsertCdRomDlg::DestroyWindow()
{
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  return CDialog::DestroyWindow();
}

void CInsertCdRomDlg::DoDataExchange(CDataExchange *dx)
{
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_INSERT_CDROM_TEXT, m_text);
}

BOOL CInsertCdRomDlg::OnInitDialog()
{
  BOOL result = CDialog::OnInitDialog();
  LocalizeWindowTree(m_hWnd);
  // The setup's caption, as its boxes have.
  SetWindowText(m_setup.GetTitle());
  CString text;
  m_text.GetWindowText(text);
  m_text.SetWindowText(InsertDiscText(text, m_disc._label));
  return result;
}

void CInsertCdRomDlg::OnTimer(UINT_PTR id)
{
  Default();
  if (id != PollTimer) return;
  if (FindDisc(m_disc, m_discRoot, m_sourceFolder)) EndDialog(IDOK);
}

namespace
{
BOOL CALLBACK TakeFirstUnownedWindow(HWND candidate, LPARAM found)
{
  if (!::IsWindowVisible(candidate) || ::GetWindow(candidate, GW_OWNER)) return TRUE;
  *reinterpret_cast<HWND *>(found) = candidate;
  return FALSE;
}

// The window the dialog belongs to: the thread's active window, else its
// first visible window without an owner (the wizard while the program is
// in the background); none in a run without windows.
HWND ThreadMainWindow()
{
  HWND window = ::GetActiveWindow();
  if (!window) ::EnumThreadWindows(::GetCurrentThreadId(), TakeFirstUnownedWindow, reinterpret_cast<LPARAM>(&window));
  return window;
}
} // namespace

DiscAnswer AskForDisc(CSetupObject &setup, CCdRom &disc)
{
  // The owner is disabled while the dialog asks, so the wizard takes no
  // click meanwhile.
  HWND owner = ThreadMainWindow();
  CWnd unattached;
  CWnd *parent = CWnd::FromHandlePermanent(owner);
  if (!parent && owner)
  {
    unattached.m_hWnd = owner;
    parent = &unattached;
  }
  CInsertCdRomDlg dialog(setup, disc, setup._sourceDir, setup._discRoot, parent);
  INT_PTR result = dialog.DoModal();
  unattached.m_hWnd = nullptr;
  return DiscAnswerOf(result);
}
