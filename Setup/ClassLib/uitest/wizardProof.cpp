// The class library's proof program: a modal dialog and a three-page wizard
// built on the library, which the UI driver works through as a person would
// (the step scripts beside this file). The argument names the session; at
// the end the program prints what the session left in its objects and
// exits with 0 only when that is what the session must leave:
//
//   wizardProof.exe dialog-ok | dialog-cancel | wizard-finish | wizard-end
//                   | wizard-cancel | wizard-cancel-early
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "Setup/ClassLib/cDialog.hpp"
#include "Setup/ClassLib/cPropertySheet.hpp"
#include "Setup/ClassLib/cWinApp.hpp"

#include "wizardProof.h"
#include "Setup/ClassLib/testing/textHelpers.hpp"

namespace
{
// Carries every failed check to the end of the run: ExitInstance turns any value but 0 into exit
// code 1.
int GFailures = 0;

void Expect(bool ok, const char *what)
{
  std::printf("%s: %s\n", ok ? "ok" : "WRONG", what);
  if (!ok)
    ++GFailures;
}

void ExpectInt(const char *name, long long actual, long long expected)
{
  std::printf("%s: %s = %lld (expected %lld)\n", actual == expected ? "ok" : "WRONG", name, actual, expected);
  if (actual != expected)
    ++GFailures;
}

// The comparison is made on the wide text itself; Narrow serves the printout alone, so a character
// lost there cannot change the verdict.
void ExpectText(const char *name, const CString &actual, const wchar_t *expected)
{
  bool same = actual == expected;
  std::printf("%s: %s = \"%s\" (expected \"%s\")\n", same ? "ok" : "WRONG", name, Narrow(actual).c_str(),
              Narrow(CString(expected)).c_str());
  if (!same)
    ++GFailures;
}

// ---------------------------------------------------------------- dialog

class CDeliveryDialog : public CDialog
{
public:
  CDeliveryDialog() : CDialog(IDD_PROOF_DIALOG) {}

  // The three data members start with the values that dialog-cancel expects to find again, and
  // dialog-ok expects a speed and a note that differ from them, so a transfer that did not happen
  // shows.
  int m_giftWrap = 1;
  int m_speed = 0;
  CString m_note = L"Leave at door";
  int m_ticks = 0;
  bool m_destroyed = false;
  bool m_destroyWindowCalled = false;

  // As soon as the window is attached, before OnInitDialog.
  void PreSubclassWindow() override
  {
    CDialog::PreSubclassWindow();
    SetTimer(KTickTimer, 100);
  }

  bool DestroyWindow() override
  {
    m_destroyWindowCalled = true;
    // Stopped before the base call, while the window that owns the timer still exists.
    KillTimer(KTickTimer);
    return CDialog::DestroyWindow();
  }

  void DoDataExchange(CDataExchange *dx) override
  {
    DDX_Check(dx, IDC_GIFT_WRAP, m_giftWrap);
    DDX_Radio(dx, IDC_SPEED_STANDARD, m_speed);
    DDX_Text(dx, IDC_NOTE, m_note);
    // Comes after the exchange of the note, so that on saving it judges the text just read and not
    // the previous one.
    DDV_MaxChars(dx, m_note, 24);
  }

protected:
  static const UINT_PTR KTickTimer = 7;

  void OnTimer(UINT_PTR id)
  {
    if (id != KTickTimer)
    {
      CDialog::OnTimer(id);
      return;
    }
    ++m_ticks;
    SetDlgItemText(IDC_TICKS, CString(L"Ticks: ") + CString::FromInt(m_ticks));
    // Stopping at 3 makes the count exact: RunDialog expects 3 ticks however long the dialog stays
    // open after that. At 100 ms a tick, a dialog closed before about 300 ms would leave fewer.
    if (m_ticks == 3)
      KillTimer(KTickTimer);
  }

  // Changes the members at once, not on OK: a session that pressed Reset and then cancelled would
  // leave 0, 1 and "Collect at depot" in the object. UpdateData(FALSE) then copies them to the
  // controls; without it OK would read the old control contents back over them.
  void OnReset()
  {
    m_giftWrap = 0;
    m_speed = 1;
    m_note = L"Collect at depot";
    UpdateData(FALSE);
  }

  void OnDestroy()
  {
    m_destroyed = true;
    CDialog::OnDestroy();
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDeliveryDialog, CDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_BN_CLICKED(IDC_RESET, &CDeliveryDialog::OnReset)
END_MESSAGE_MAP()

int RunDialog(bool confirm)
{
  // The object outlives its window, so its members can still be read after DoModal returns.
  CDeliveryDialog dialog;
  INT_PTR result = dialog.DoModal();
  ExpectInt("modal result", result, confirm ? IDOK : IDCANCEL);
  ExpectInt("timer ticks", dialog.m_ticks, 3);
  Expect(dialog.m_destroyWindowCalled, "the dialog's DestroyWindow ran");
  Expect(dialog.m_destroyed, "WM_DESTROY handled");
  Expect(dialog.m_hWnd == nullptr, "object detached from its window");
  if (confirm)
  {
    ExpectInt("gift wrap", dialog.m_giftWrap, 1);
    ExpectInt("speed", dialog.m_speed, 2);
    ExpectText("note", dialog.m_note, L"Ring twice");
  }
  else
  {
    // Cancel saves nothing: the data are as before the dialog.
    ExpectInt("gift wrap", dialog.m_giftWrap, 1);
    ExpectInt("speed", dialog.m_speed, 0);
    ExpectText("note", dialog.m_note, L"Leave at door");
  }
  return 0;
}

// ---------------------------------------------------------------- wizard

enum class Ending
{
  FinishButton, // the last page shows Finish
  ProgramEnds,  // the last page ends the sheet by itself, as a progress page does
  Cancel,
};

// What the page and sheet handlers saw, kept outside the wizard's objects. It is never reset,
// which works because a run of the program plays a single session.
struct WizardRecord
{
  // Indexed in the order of the AddPage calls: 0 welcome, 1 details, 2 summary.
  int cancels[3] = {};
  int finishCalls = 0;
  int nextCommands = 0;
  int backCommands = 0;
  int questions = 0;
  bool summaryDestroyed = false;
};

WizardRecord GRecord;

class CWelcomePage : public CPropertyPage
{
public:
  CWelcomePage() : CPropertyPage(IDD_PAGE_WELCOME) {}
  int m_newsletter = 0;

  void DoDataExchange(CDataExchange *dx) override { DDX_Check(dx, IDC_NEWSLETTER, m_newsletter); }
  void OnCancel() override { ++GRecord.cancels[0]; }
};

class CDetailsPage : public CPropertyPage
{
public:
  CDetailsPage() : CPropertyPage(IDD_PAGE_DETAILS) {}
  int m_size = 0;
  CString m_name;
  // Counts refusals for a missing name only; a Next stopped by a failed data exchange is not
  // counted.
  int m_refusedNext = 0;

  void DoDataExchange(CDataExchange *dx) override
  {
    DDX_Radio(dx, IDC_SIZE_SMALL, m_size);
    DDX_Text(dx, IDC_NAME, m_name);
    DDV_MaxChars(dx, m_name, 16);
  }

  LRESULT OnWizardNext() override
  {
    // The controls are read first, so that the test for a missing name sees what is typed now. A
    // result of -1 keeps the wizard on this page.
    if (!UpdateData(TRUE))
      return -1;
    CWnd *hint = GetDlgItem(IDC_NAME_HINT);
    bool missing = m_name.IsEmpty();
    if (hint)
      hint->ShowWindow(missing ? SW_SHOW : SW_HIDE);
    if (missing)
    {
      ++m_refusedNext;
      return -1;
    }
    return CPropertyPage::OnWizardNext();
  }

  void OnCancel() override { ++GRecord.cancels[1]; }

protected:
  void OnFillIn()
  {
    m_size = 2;
    m_name = L"Ada Moreau";
    // OnWizardNext reads the controls back into the members, so without this copy the empty name
    // box would overwrite the name set here.
    UpdateData(FALSE);
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDetailsPage, CPropertyPage)
  ON_BN_CLICKED(IDC_FILL_IN, &CDetailsPage::OnFillIn)
END_MESSAGE_MAP()

class CSummaryPage : public CPropertyPage
{
public:
  CSummaryPage(const CWelcomePage &welcome, const CDetailsPage &details, Ending ending)
      : CPropertyPage(IDD_PAGE_SUMMARY), m_welcome(welcome), m_details(details), m_ending(ending)
  {
  }

  CProgressCtrl m_progress;
  int m_position = 0;

  void DoDataExchange(CDataExchange *dx) override { DDX_Control(dx, IDC_PROGRESS, m_progress); }

  BOOL OnInitDialog() override
  {
    CPropertyPage::OnInitDialog();
    m_progress.SetRange(0, 100);
    return TRUE;
  }

  // Runs at each showing of the page, so the text follows changes made after going Back, and the
  // progress starts again from 0.
  BOOL OnSetActive() override
  {
    static const wchar_t *const sizes[] = {L"small", L"medium", L"large"};
    // An index outside the table, such as -1 for no button chosen, falls back to 0, "small",
    // instead of reading past the array.
    int size = m_details.m_size >= 0 && m_details.m_size < 3 ? m_details.m_size : 0;
    CString summary = CString(L"Newsletter: ") + (m_welcome.m_newsletter ? L"yes" : L"no") + L". Garden: " + sizes[size] +
                      L". Gardener: " + m_details.m_name + L".";
    SetDlgItemText(IDC_SUMMARY, summary);
    m_position = 0;
    m_progress.SetPos(0);
    // Each tick adds 10, so the bar is full after ten ticks, about 3 seconds.
    SetTimer(KProgressTimer, 300);
    return CPropertyPage::OnSetActive();
  }

  BOOL OnKillActive() override
  {
    // Without this the timer would go on after Back, and in the ProgramEnds case could end the
    // sheet from a page no longer shown.
    KillTimer(KProgressTimer);
    return CPropertyPage::OnKillActive();
  }

  BOOL OnWizardFinish() override
  {
    // Counts the Finish button's route. The EndDialog call in OnTimer does not pass through here,
    // which is why wizard-end expects 0 calls and wizard-finish 1.
    ++GRecord.finishCalls;
    return CPropertyPage::OnWizardFinish();
  }

  void OnCancel() override { ++GRecord.cancels[2]; }

protected:
  static const UINT_PTR KProgressTimer = 100;

  void OnTimer(UINT_PTR id)
  {
    if (id != KProgressTimer)
    {
      CPropertyPage::OnTimer(id);
      return;
    }
    m_position += 10;
    m_progress.SetPos(m_position);
    if (m_position < 100)
      return;
    // Stopped before the sheet is ended, so no further tick can push the position past 100 or call
    // EndDialog twice. With the other endings the full bar simply stays.
    KillTimer(KProgressTimer);
    if (m_ending == Ending::ProgramEnds)
      GetSheet()->EndDialog(ID_WIZFINISH);
  }

  void OnDestroy()
  {
    // Covers a sheet that closes while the bar is still filling.
    KillTimer(KProgressTimer);
    GRecord.summaryDestroyed = true;
    CPropertyPage::OnDestroy();
  }

  DECLARE_MESSAGE_MAP()

private:
  // References, not copies: the summary shows what the two pages hold at the moment it becomes
  // active. Both pages must therefore outlive this one.
  const CWelcomePage &m_welcome;
  const CDetailsPage &m_details;
  Ending m_ending;
};

BEGIN_MESSAGE_MAP(CSummaryPage, CPropertyPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

class CGardenWizard : public CPropertySheet
{
public:
  // The pages are members, so the pointers given to AddPage stay good for the whole of DoModal.
  // The summary page is declared after the two pages it refers to and so is destroyed before them.
  explicit CGardenWizard(Ending ending) : CPropertySheet(L""), m_summary(m_welcome, m_details, ending), m_ending(ending)
  {
    AddPage(&m_welcome);
    AddPage(&m_details);
    AddPage(&m_summary);
    SetWizardMode();
  }

  CWelcomePage m_welcome;
  CDetailsPage m_details;
  CSummaryPage m_summary;

  BOOL OnInitDialog() override
  {
    BOOL result = CPropertySheet::OnInitDialog();
    // Follows the base call, since the sheet's buttons and active page must exist by then.
    UpdateButtons();
    return result;
  }

protected:
  void UpdateButtons()
  {
    int index = GetActiveIndex();
    bool last = index == GetPageCount() - 1;
    // The first page gets Next, the middle one Back and Next, the last one Back and Finish. A last
    // page that ends by itself gets none, so Back is taken away there too.
    DWORD buttons = index > 0 ? PSWIZB_BACK : 0;
    if (!last)
      buttons |= PSWIZB_NEXT;
    else if (m_ending != Ending::ProgramEnds)
      buttons |= PSWIZB_FINISH;
    else
      buttons = 0;
    SetWizardButtons(buttons);
  }

  bool ConfirmLeave()
  {
    ++GRecord.questions;
    return ::MessageBoxW(m_hWnd, L"Leave the Fernwood Garden Planner wizard?", L"Fernwood", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
  }

  // Default hands the command to the sheet, which turns the page or is refused by it; the buttons
  // are set afterwards because they depend on the page then active. The counter includes refused
  // commands.
  void OnNext()
  {
    ++GRecord.nextCommands;
    Default();
    UpdateButtons();
  }

  void OnBack()
  {
    ++GRecord.backCommands;
    Default();
    UpdateButtons();
  }

  void OnCancel()
  {
    // Before the last page the first test is already true, so the command goes through with no
    // question asked or counted.
    if (GetActiveIndex() < GetPageCount() - 1 || ConfirmLeave())
      Default();
  }

  void OnSysCommand(UINT id, LPARAM lParam)
  {
    // The system uses the low four bits of the command for itself, so they are masked off: 0xF063
    // must still match SC_CLOSE, 0xF060. Unlike OnCancel, this asks on whichever page is showing.
    if ((id & 0xFFF0) == SC_CLOSE && !ConfirmLeave())
      return;
    CPropertySheet::OnSysCommand(id, lParam);
  }

  DECLARE_MESSAGE_MAP()

private:
  Ending m_ending;
};

BEGIN_MESSAGE_MAP(CGardenWizard, CPropertySheet)
  ON_COMMAND(ID_WIZNEXT, &CGardenWizard::OnNext)
  ON_COMMAND(ID_WIZBACK, &CGardenWizard::OnBack)
  ON_COMMAND(IDCANCEL, &CGardenWizard::OnCancel)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

int RunWizard(Ending ending, bool early)
{
  CGardenWizard wizard(ending);
  INT_PTR result = wizard.DoModal();
  Expect(wizard.m_hWnd == nullptr && wizard.m_summary.m_hWnd == nullptr, "sheet and pages detached from their windows");
  if (ending == Ending::Cancel)
  {
    ExpectInt("modal result", result, IDCANCEL);
    if (early)
    {
      // Cancelled on the first page: no question, only that page existed.
      ExpectInt("questions", GRecord.questions, 0);
      ExpectInt("welcome page cancels", GRecord.cancels[0], 1);
      ExpectInt("details page cancels", GRecord.cancels[1], 0);
      ExpectInt("summary page cancels", GRecord.cancels[2], 0);
      ExpectInt("next commands", GRecord.nextCommands, 0);
      return 0;
    }
    // On the last page: No keeps the wizard, the close box asks too, Yes ends.
    ExpectInt("questions", GRecord.questions, 3);
    // All three pages were visited by then, so each is told of the cancel once. The run then goes
    // on to the data checks below, because what a page saved on Next survives a cancelled wizard.
    for (int page = 0; page < 3; ++page)
      ExpectInt("page cancels", GRecord.cancels[page], 1);
    ExpectInt("finish calls", GRecord.finishCalls, 0);
  }
  else
  {
    ExpectInt("modal result", result, ID_WIZFINISH);
    for (int page = 0; page < 3; ++page)
      ExpectInt("page cancels", GRecord.cancels[page], 0);
    ExpectInt("finish calls", GRecord.finishCalls, ending == Ending::FinishButton ? 1 : 0);
    ExpectInt("questions", GRecord.questions, 0);
  }
  // Data saved from the pages on the way: Back once from the details page,
  // Next refused once there (no name) until Fill in loaded one.
  ExpectInt("newsletter", wizard.m_welcome.m_newsletter, 1);
  ExpectInt("garden size", wizard.m_details.m_size, 2);
  ExpectText("gardener", wizard.m_details.m_name, L"Ada Moreau");
  ExpectInt("refused next", wizard.m_details.m_refusedNext, 1);
  // Three of the four turned a page and one was refused; three forward less one back leads from
  // page 0 to page 2.
  ExpectInt("next commands", GRecord.nextCommands, 4);
  ExpectInt("back commands", GRecord.backCommands, 1);
  Expect(GRecord.summaryDestroyed, "summary page destroyed with the sheet");
  return 0;
}

class CProofApp : public CWinApp
{
public:
  CProofApp() : CWinApp(L"Wizard proof") {}

  BOOL InitInstance() override
  {
    // The templates name a dialog class of the program's own, made from the
    // standard dialog class, as the setup's templates do.
    WNDCLASSW dialogClass = {};
    if (::GetClassInfoW(nullptr, MAKEINTRESOURCEW(32770), &dialogClass))
    {
      // Only the owner and the name are replaced. The window procedure and extra bytes stay those
      // of the standard class, which dialogs made from the templates depend on.
      dialogClass.hInstance = m_hInstance;
      dialogClass.lpszClassName = L"Fernwood Dialog";
      ::RegisterClassW(&dialogClass);
    }

    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // The count includes the program's name, so 2 means exactly one argument. The text is copied
    // because the array is freed next.
    std::wstring session = arguments && count == 2 ? arguments[1] : L"";
    ::LocalFree(arguments);
    if (session == L"dialog-ok")
      RunDialog(true);
    else if (session == L"dialog-cancel")
      RunDialog(false);
    else if (session == L"wizard-finish")
      RunWizard(Ending::FinishButton, false);
    else if (session == L"wizard-end")
      RunWizard(Ending::ProgramEnds, false);
    else if (session == L"wizard-cancel")
      RunWizard(Ending::Cancel, false);
    else if (session == L"wizard-cancel-early")
      RunWizard(Ending::Cancel, true);
    else
    {
      std::printf("usage: wizardProof dialog-ok | dialog-cancel | wizard-finish | wizard-end | wizard-cancel | wizard-cancel-early\n");
      // Makes an unknown session end with exit code 1, so a mistyped name cannot pass for a proof.
      ++GFailures;
    }
    std::fflush(stdout);
    // The session has already run modally, so no message loop is wanted; ExitInstance gives the
    // exit code.
    return FALSE;
  }

  int ExitInstance() override
  {
    std::printf("%s\n", GFailures == 0 ? "proof passed" : "proof FAILED");
    std::fflush(stdout);
    return GFailures == 0 ? 0 : 1;
  }

  DECLARE_MESSAGE_MAP()
};

// The application's map adds no handler.
BEGIN_MESSAGE_MAP(CProofApp, CWinApp)
END_MESSAGE_MAP()

CProofApp GApp;
} // namespace
