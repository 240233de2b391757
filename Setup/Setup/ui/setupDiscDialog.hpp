// The disc dialog (Windows): asks for a disc by its volume label and looks
// for it every two seconds; it ends with IDOK as soon as FindDisc finds it
// (the current disc root is then set) and with IDCANCEL when the user gives
// up.
#pragma once

#include "Setup/ClassLib/cDialog.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"

class CSetupObject;
class CCdRom;

class CInsertCdRomDlg : public CDialog
{
public:
  // discRoot receives the root where the disc is found.
  CInsertCdRomDlg(CSetupObject &setup, CCdRom &disc, const CString &sourceFolder, CString &discRoot,
                  CWnd *parent = nullptr);

  bool DestroyWindow() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id);

  static constexpr UINT_PTR PollTimer = 1;
  static constexpr UINT PollMilliseconds = 2000;

protected:
  void PreSubclassWindow() override;

  CSetupObject &m_setup;
  CCdRom &m_disc;
  CString m_sourceFolder;
  CString &m_discRoot;
  CStatic m_text;
  UINT_PTR m_timer = 0;

  DECLARE_MESSAGE_MAP()
};

// The step machine's question for a disc in the program: the dialog owned
// by the active window of the thread (the wizard, when it shows). Its OK is
// the disc found, its Cancel the player giving up; a dialog that could not
// be made (DoModal's -1) or ended any other way asked nothing.
DiscAnswer AskForDisc(CSetupObject &setup, CCdRom &disc);
