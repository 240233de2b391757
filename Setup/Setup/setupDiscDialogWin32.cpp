// The disc dialog.
#include "Setup/Setup/setupDiscDialog.hpp"

#include "Setup/Setup/setupDisc.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/setupUi.hpp"
#include "Setup/Setup/setupWizardIds.h"

// Asks for a disc in a modal dialog that closes by itself: a timer calls FindDisc again and again,
// and the first hit ends the dialog with IDOK. AskForDisc returns true for that result and false
// for any other.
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

// The timer belongs to the window, so it is stopped while the handle still exists; the zero keeps
// a second call from stopping it again.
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
  // Must come before the text is read back, so that the disc's label is appended to the translated
  // sentence.
  LocalizeWindowTree(m_hWnd);
  CString text;
  m_text.GetWindowText(text);
  text += CSTR(" \"");
  text += m_disc._label;
  text += CSTR("\".");
  m_text.SetWindowText(text);
  return result;
}

void CInsertCdRomDlg::OnTimer(UINT_PTR id)
{
  Default();
  if (id != PollTimer) return;
  if (FindDisc(m_disc, m_discRoot, m_sourceFolder)) EndDialog(IDOK);
}

bool AskForDisc(CSetupObject &setup, CCdRom &disc)
{
  CInsertCdRomDlg dialog(setup, disc, setup._sourceDir, setup._discRoot, CWnd::FromHandlePermanent(::GetActiveWindow()));
  return dialog.DoModal() == IDOK;
}
