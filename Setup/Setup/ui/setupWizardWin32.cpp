// The setup's wizard: the sheet and its pages.
#include "Setup/Setup/ui/setupWizard.hpp"

#include "Setup/ClassLib/cPropertySheet.hpp"
#include "Setup/ClassLib/cWinApp.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/ui/setupSound.hpp"
#include "Setup/Setup/ui/setupWizardIds.h"
#include "Setup/Setup/ui/setupWizardRules.hpp"

#include <atomic>
#include <chrono>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

namespace
{
constexpr UINT_PTR StepTimer = 100;
// How long the progress page runs steps back to back before it takes its
// messages again.
constexpr std::chrono::milliseconds StepBudget(25);

// A plain number ("51.47") in the player's number format, through the
// system's number formatting with the user's separators and grouping and
// the digits it was written with; as it was when the system cannot.
CString LocalNumberText(const CString &number)
{
  wchar_t decimal[8] = L".", thousand[8] = L",", grouping[16] = L"3;0";
  ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
  ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, 8);
  ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16);
  NUMBERFMTW format = {};
  const int point = number.Find(CStringChar('.'));
  format.NumDigits = point < 0 ? 0 : UINT(number.GetLength() - point - 1);
  format.LeadingZero = 1;
  // "3;0" and "3" group by threes, "3;2;0" as in India; the other forms as by threes.
  format.Grouping = grouping[0] >= '1' && grouping[0] <= '9' ? UINT(grouping[0] - '0') : 0;
  if (wcscmp(grouping, L"3;2;0") == 0)
    format.Grouping = 32;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousand;
  format.NegativeOrder = 1;
  wchar_t out[64] = {};
  if (::GetNumberFormatW(LOCALE_USER_DEFAULT, 0, number, &format, out, 64) <= 0)
    return number;
  return CString(out);
}

// Shows the bitmap in the picture control and deletes the one the control
// hands back (unless it is the one just set).
void ShowPicture(HWND control, HBITMAP bitmap)
{
  HBITMAP previous = HBITMAP(::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap)));
  if (previous && previous != bitmap)
    ::DeleteObject(previous);
}

RECT ChildRect(HWND parent, HWND child)
{
  RECT rect = {};
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

// Loads the page's picture scaled to the frame and shows it over the frame:
// from the temporary payload folder, else from the source folder as far as
// the setup may use a file there. Returns
// the bitmap (the page deletes it), null when there is none.
HBITMAP LoadPagePicture(CWnd &page, CSetupObject &setup, SetupWizardHost &host, int frameId, int pictureId,
                        const CStringChar *dataName, const CStringChar *sourceName)
{
  HWND frame = ::GetDlgItem(page.m_hWnd, frameId);
  HWND picture = ::GetDlgItem(page.m_hWnd, pictureId);
  if (!frame || !picture)
    return nullptr;
  const RECT rect = ChildRect(page.m_hWnd, frame);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  CString path = host.DataFolder();
  path += dataName;
  HBITMAP bitmap = HBITMAP(::LoadImageW(nullptr, path, IMAGE_BITMAP, width, height, LR_LOADFROMFILE));
  if (!bitmap)
  {
    path = WizardFileBesideProgram(setup, sourceName);
    if (!path.IsEmpty())
      bitmap = HBITMAP(::LoadImageW(nullptr, path, IMAGE_BITMAP, width, height, LR_LOADFROMFILE));
  }
  if (!bitmap)
    return nullptr;
  ShowPicture(picture, bitmap);
  ::MoveWindow(picture, rect.left, rect.top, width, height, TRUE);
  return bitmap;
}

class CSetupPage : public CPropertyPage
{
public:
  explicit CSetupPage(UINT templateId) : CPropertyPage(templateId) {}
  ~CSetupPage() override
  {
    if (m_picture)
      ::DeleteObject(m_picture);
  }

  CSetupObject *m_setup = nullptr;
  SetupWizardHost *m_host = nullptr;

protected:
  HBITMAP m_picture = nullptr;
};
} // namespace

// The welcome page with the all-users choice.
class CWizardPageAllUsers : public CSetupPage
{
public:
  CWizardPageAllUsers() : CSetupPage(IDD_WIZARD_ALL_USERS) {}

  BOOL OnInitDialog() override
  {
    const BOOL result = CSetupPage::OnInitDialog();
    if (!m_setup->_allUsersChoice)
      ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ALL_USERS), SW_HIDE);
    m_picture = LoadPagePicture(*this, *m_setup, *m_host, IDC_ALL_USERS_FRAME, IDC_ALL_USERS_PICTURE,
                                L"\\data\\setupWelcome.bmp", L"data\\setupWelcome.bmp");
    return result;
  }
  void DoDataExchange(CDataExchange *dx) override { DDX_Check(dx, IDC_ALL_USERS, m_setup->_installForAllUsers); }
};

// The information text.
class CWizardPageInfo : public CSetupPage
{
public:
  CWizardPageInfo() : CSetupPage(IDD_WIZARD_INFO) {}

  BOOL OnInitDialog() override
  {
    CString name = L"data\\info#";
    name += m_host->LanguageName();
    m_text = m_host->PayloadText(name);
    if (m_text.IsEmpty())
      m_text = m_host->PayloadText(L"data\\info");
    m_text = WithCrLf(m_text);
    UpdateData(FALSE);
    return TRUE;
  }
  void DoDataExchange(CDataExchange *dx) override { DDX_Text(dx, IDC_INFO_TEXT, m_text); }

  CString m_text;
};

// The licence with the agreement choice.
class CWizardPageLicence : public CSetupPage
{
public:
  CWizardPageLicence() : CSetupPage(IDD_WIZARD_LICENCE) {}

  BOOL OnInitDialog() override
  {
    const BOOL result = CSetupPage::OnInitDialog();
    m_choice = 1;
    m_setup->_licenceRefused = true;
    m_setup->_licencePageIndex = GetSheet()->GetPageIndex(this);
    const CString language = m_host->LanguageName();
    const CStringChar *prefixes[] = {L"data\\license.", L"data\\license#"};
    for (const CStringChar *prefix : prefixes)
    {
      CString name = prefix;
      name += language;
      m_text = m_host->PayloadText(name);
      if (!m_text.IsEmpty())
        break;
    }
    if (m_text.IsEmpty())
      m_text = m_host->PayloadText(L"data\\license");
    m_text = WithCrLf(m_text);
    UpdateData(FALSE);
    return result;
  }
  void DoDataExchange(CDataExchange *dx) override
  {
    DDX_Radio(dx, IDC_LICENCE_AGREE, m_choice);
    DDX_Text(dx, IDC_LICENCE_TEXT, m_text);
  }

  virtual void OnAgreementChanged()
  {
    UpdateData(TRUE);
    m_setup->_licenceRefused = m_choice != 0;
    CPropertySheet *sheet = GetSheet();
    const int index = sheet->GetPageIndex(this);
    sheet->SetWizardButtons(WizardButtons(index, sheet->GetPageCount(), index, m_setup->_licenceRefused));
  }

  int m_choice = 1;
  CString m_text;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWizardPageLicence, CPropertyPage)
  ON_BN_CLICKED(IDC_LICENCE_AGREE, &CWizardPageLicence::OnAgreementChanged)
  ON_BN_CLICKED(IDC_LICENCE_DISAGREE, &CWizardPageLicence::OnAgreementChanged)
END_MESSAGE_MAP()

namespace
{
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);
}

// The target folder with its free space and the folder browser.
class CWizardPageDir : public CSetupPage
{
public:
  CWizardPageDir() : CSetupPage(IDD_WIZARD_DIR) {}

  BOOL OnInitDialog() override
  {
    const BOOL result = CSetupPage::OnInitDialog();
    m_folder = WithoutTrailingSeparator(m_setup->_installDir);
    UpdateSpaceText();
    UpdateData(FALSE);
    m_picture = LoadPagePicture(*this, *m_setup, *m_host, IDC_DIR_FRAME, IDC_DIR_PICTURE, L"\\setup.bmp",
                                L"setup.bmp");
    return result;
  }

  BOOL OnSetActive() override
  {
    UpdateSpaceText();
    if (m_activated)
      UpdateData(FALSE);
    m_activated = true;
    return TRUE;
  }

  void DoDataExchange(CDataExchange *dx) override
  {
    DDX_Text(dx, IDC_DIR_FOLDER, m_folder);
    DDV_MaxChars(dx, m_folder, MAX_PATH);
    DDX_Text(dx, IDC_DIR_SPACE, m_spaceText);
  }

  // The chosen folder's room; on the upgrade road with what the earlier
  // version's removal frees first.
  FolderSpace Space() const
  {
    if (!m_setup->_upgrade.chosen)
      return FolderSpaceOf(m_folder, m_setup->_totalBytes);
    return FolderSpaceOf(m_folder, m_setup->_totalBytes, m_setup->_upgrade.earlierVersionFolder, m_setup->_upgrade.earlierVersionBytes);
  }

  void UpdateSpaceText()
  {
    const FolderSpace space = Space();
    m_spaceText = SpaceText(space, m_host->Text(L"SETUP_WIZARD_DIR_SPACE_AVAILABLE"),
                            [this](uint32_t error) { return m_host->ErrorText(error); }, LocalNumberText);
  }

  LRESULT OnWizardNext() override
  {
    if (CSetupPage::OnWizardNext() != 0 || !UpdateData(TRUE))
      return -1;
    if (m_folder.IsEmpty() || !IsRootedFolder(m_folder))
    {
      m_host->Message(m_host->Text(L"SETUP_STR_PLEASE_SELECT_DIRECTORY"), MB_ICONWARNING);
      return -1;
    }
    if (!HoldsTargetMarker(m_folder, m_setup->_targetCheckPath))
    {
      const CString text = m_host->Text(L"SETUP_STR_INCORRECT_TARGET_DIRECTORY");
      if (m_setup->_targetCheckRequired)
      {
        m_host->Message(text, MB_ICONWARNING);
        return -1;
      }
      if (m_host->Message(text, MB_YESNO | MB_ICONWARNING) != IDYES)
        return -1;
    }
    CString installDir = m_folder;
    const CStringChar last = installDir[installDir.GetLength() - 1];
    if (last != '\\' && last != '/')
      installDir += L"\\";
    m_setup->_installDir = installDir;
    if (LacksFreeSpace(Space()))
    {
      m_host->Message(m_host->Text(L"SETUP_STR_NOT_ENOUGH_SPACE"), MB_ICONWARNING);
      return -1;
    }
    return 0;
  }

  void OnChangeFolder()
  {
    GetDlgItemText(IDC_DIR_FOLDER, m_folder);
    const bool com = Sys().ComInitialize();
    BROWSEINFOW info = {};
    info.hwndOwner = m_hWnd;
    info.ulFlags = BIF_USENEWUI;
    info.lpfn = BrowseFolderCallback;
    info.lParam = LPARAM(this);
    if (LPITEMIDLIST chosen = ::SHBrowseForFolderW(&info))
    {
      wchar_t path[MAX_PATH] = {};
      if (::SHGetPathFromIDListW(chosen, path))
      {
        m_folder = path;
        m_host->AppendProductFolder(m_folder);
      }
      ::CoTaskMemFree(chosen);
    }
    if (com)
      Sys().ComUninitialize();
    UpdateSpaceText();
    UpdateData(FALSE);
  }

  static CString WithoutTrailingSeparator(const CString &path)
  {
    CString out = path;
    const int length = out.GetLength();
    if (length >= 4 && (out[length - 1] == '\\' || out[length - 1] == '/'))
      out = out.Left(length - 1);
    return out;
  }

  CString m_folder;
  CString m_spaceText;
  bool m_activated = false;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWizardPageDir, CPropertyPage)
  ON_BN_CLICKED(IDC_DIR_CHANGE, &CWizardPageDir::OnChangeFolder)
END_MESSAGE_MAP()

namespace
{
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data)
{
  CWizardPageDir *page = reinterpret_cast<CWizardPageDir *>(data);
  if (message == BFFM_INITIALIZED)
  {
    ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, LPARAM(page->m_folder.GetString()));
    ::SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, LPARAM(page->m_folder.GetString()));
  }
  else if (message == BFFM_SELCHANGED)
  {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(LPCITEMIDLIST(lParam), path))
    {
      CString status = path;
      page->m_host->AppendProductFolder(status);
      ::SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, LPARAM(status.GetString()));
    }
  }
  return 0;
}
} // namespace

// The detected DirectX version and the choice to install it.
class CWizardPageDrX : public CSetupPage
{
public:
  CWizardPageDrX() : CSetupPage(IDD_WIZARD_DRX) {}

  BOOL OnInitDialog() override
  {
    const BOOL result = CSetupPage::OnInitDialog();
    const CString text = DirectXVersionText(m_setup->_directXVersion, m_setup->_directXRevision,
                                            m_host->Text(L"SETUP_STR_DIRECTX_NOT_FOUND"));
    SetDlgItemText(IDC_DRX_VERSION, text);
    return result;
  }
  void DoDataExchange(CDataExchange *dx) override { DDX_Check(dx, IDC_DRX_SETUP, m_setup->_directXNeeded); }
};

// The summary (never shown).
class CWizardPageRes : public CSetupPage
{
public:
  CWizardPageRes() : CSetupPage(IDD_WIZARD_RES) {}

  void DoDataExchange(CDataExchange *dx) override
  {
    m_text.Empty();
    AddResourceLine(L"SETUP_STR_RESUME_DIRECOTRY", false);
    AddLine(CWizardPageDir::WithoutTrailingSeparator(m_setup->_installDir), true);
    if (m_setup->_directXNeeded)
    {
      AddLine(CString(), false);
      AddResourceLine(L"SETUP_STR_RESUME_DIRECTX", false);
      AddResourceLine(L"SETUP_STR_RESUME_DIRECTX_VER", true);
    }
    DDX_Text(dx, IDC_RES_TEXT, m_text);
  }
  void AddLine(const CString &line, bool indent)
  {
    if (indent)
      m_text += L"       ";
    m_text += line;
    m_text += L"\r\n";
  }
  void AddResourceLine(const CStringChar *key, bool indent) { AddLine(m_host->Text(key), indent); }

  CString m_text;
};

// The progress page: its timer drives the step machine through the copy
// and the integration, and it shows the copy with a slide show.
class CWizardPageSetup : public CSetupPage
{
public:
  CWizardPageSetup() : CSetupPage(IDD_WIZARD_SETUP) {}

  BOOL OnInitDialog() override
  {
    const BOOL result = CSetupPage::OnInitDialog();
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    SetDlgItemText(IDC_STP_SOURCE, L"");
    SetDlgItemText(IDC_STP_TARGET, L"");
    if (m_setup->_pictures.GetSize() == 0)
      ShowWithoutSlides();
    PlaySetupSound();
    s_notifyWindow.store(m_hWnd);
    SetCopyFileEndedHook(&CWizardPageSetup::CopyFileEnded);
    m_setup->_state = StateCopyInit;
    m_busy = false;
    SetTimer(StepTimer, 100);
    // The first step comes as soon as the wizard takes its messages, not
    // a tick later.
    ::PostMessageW(m_hWnd, WM_SETUP_FIRST_STEP, 0, 0);
    return result;
  }

  void DoDataExchange(CDataExchange *dx) override
  {
    DDX_Control(dx, IDC_STP_PROGRESS, m_progress);
    DDX_Control(dx, IDC_STP_PICTURE, m_slide);
  }

  void OnTimer(UINT_PTR id)
  {
    if (id != StepTimer)
    {
      Default();
      return;
    }
    Step(true);
  }

  // Steps of the step machine; nothing while a step runs (its message
  // boxes run nested message loops) or once the wizard is finishing. Steps
  // follow one another at once while each moves the install on: a state
  // that has done its work is followed by the next, and a copy step by the
  // next copy step as soon as the worker has ended its file (a short file
  // ends within the wait, a long one tells the page by its message). After
  // StepBudget, or a state that waits for something (the run-after
  // programs), the page takes its messages again: input, painting and the
  // timer, whose ticks show the copy (a step for every ended file would
  // otherwise draw the page once per file).
  void Step(bool show)
  {
    if (m_busy || m_finished)
      return;
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
      if (m_cancelAsked && !StepRunsWhileCancelIsAsked(m_setup->_state))
        return;
      // After the copy, what came meanwhile (a click on Cancel) is answered
      // before the next state: the timer's next tick goes on.
      if (StepWaitsForQueuedInput(m_setup->_state) && HIWORD(::GetQueueStatus(QS_MOUSEBUTTON | QS_KEY | QS_POSTMESSAGE)) != 0)
        break;
      // From the last state on a cancel could no longer be honoured: Cancel
      // and the close box are shown disabled.
      if (m_setup->_state == StateFinish)
        DisableCancel();
      const int before = m_setup->_state;
      ShowStepName(before);
      m_busy = true;
      const bool more = m_host->DoStep();
      m_busy = false;
      if (m_finished)
        return;
      if (!more || m_setup->_state == StateResult)
      {
        FinishWizard(ID_WIZFINISH);
        return;
      }
      if (before == StateCopyFiles && m_setup->_state != StateCopyFiles)
        ShowCopyEnd();
      if (CancelWaitsForTheRemoval(m_setup->_state))
        ShowLine(L"SETUP_WIZARD_STP_REMOVING");
      else if (CancelWaitsForTheRemoval(before))
        ShowLine(L"SETUP_WIZARD_STP_MESSAGE");
      // A cancel during the earlier version's removal: it has ended now,
      // and the run ends as cancelled before anything is copied.
      if (m_cancelAfterRemoval && !CancelWaitsForTheRemoval(m_setup->_state))
      {
        m_setup->_result = ResultCancelled;
        FinishWizard(ID_WIZFINISH);
        return;
      }
      // A cancel that came while the step ran (its messages were handled
      // inside it) is asked now.
      if (m_cancelPending)
      {
        m_cancelPending = false;
        ::PostMessageW(GetSheet()->m_hWnd, WM_COMMAND, IDCANCEL, 0);
        break;
      }
      const auto left = StepBudget - std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start);
      if (left.count() <= 0)
        break;
      if (m_setup->_state == StateCopyFiles)
      {
        if (!m_host->AwaitCopyWorker(static_cast<uint32_t>(left.count())))
          break;
      }
      else if (m_setup->_state == before)
        break;
    }
    // Files that end one after another keep the queue busy and the
    // timer's ticks away: the page then shows the copy every tick's time
    // from here.
    const auto now = std::chrono::steady_clock::now();
    if (m_setup->_state == StateCopyFiles && (show || now - m_lastShown >= std::chrono::milliseconds(100)))
    {
      m_lastShown = now;
      ShowCopy();
    }
  }

  // The copy has ended: its last file and the bar at its end, painted at
  // once, as the steps after it may keep the page from painting for a while.
  void ShowCopyEnd()
  {
    ShowCopy();
    m_progress.SetPos(100);
    ::UpdateWindow(m_hWnd);
  }

  // The line above the bar names the step after the copy that is about to
  // run (a step with nothing to do keeps the line as it is), painted before
  // the step starts.
  void ShowStepName(int state)
  {
    if (const CStringChar *key = AfterCopyStepKey(*m_setup, state))
      ShowLine(key);
  }

  void ShowLine(const CStringChar *key)
  {
    if (m_shownLine.Compare(key) == 0)
      return;
    m_shownLine = key;
    HWND line = ::GetDlgItem(m_hWnd, IDC_STP_MESSAGE);
    if (!line)
      return;
    CString text = L"$";
    text += key;
    ::SetWindowTextW(line, text);
    m_host->Localize(line);
    ::UpdateWindow(line);
  }

  // After a Yes to the cancel question: the run is undone while the page
  // says so and takes the bar back with the undo, answering its messages
  // meanwhile (no step runs and no cancel is asked then). The wizard then
  // ends cancelled, and the result step finds the run undone.
  void UndoBeforeCancel()
  {
    if (!m_hWnd || m_finished)
      return;
    KillTimer(StepTimer);
    m_undoing = true;
    m_busy = true;
    DisableCancel();
    ShowLine(RollbackLineKey);
    const int from = m_progress.GetPos();
    // What the workers write is undone after they have stopped.
    StopWorkers();
    m_lastPumped = std::chrono::steady_clock::now();
    m_host->UndoRun([this, from](int done, int total) {
      const int position = RollbackPosition(from, done, total);
      if (position != m_progress.GetPos())
        m_progress.SetPos(position);
      AnswerMessages();
    });
    m_progress.SetPos(0);
    m_busy = false;
  }

  // Handles the messages that have come, at most every 10 ms (the undo
  // calls it after each change).
  void AnswerMessages()
  {
    const auto now = std::chrono::steady_clock::now();
    if (m_quitSeen || now - m_lastPumped < std::chrono::milliseconds(10))
      return;
    m_lastPumped = now;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
      if (message.message == WM_QUIT)
      {
        // For the loop that ends the program.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        m_quitSeen = true;
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  void ShowCopy()
  {
    const CopyProgress progress = m_host->Progress();
    const int64_t copied = progress.copiedBytes;
    const CString &source = progress.source;
    const CString &target = progress.target;
    m_progress.SetPos(ProgressPosition(copied, m_setup->_totalBytes));
    if (source.Compare(m_shownSource) != 0)
    {
      m_shownSource = source;
      SetPadded(IDC_STP_SOURCE, source);
    }
    if (target.Compare(m_shownTarget) != 0)
    {
      m_shownTarget = target;
      wchar_t full[MAX_PATH] = {};
      const DWORD length = ::GetFullPathNameW(target, MAX_PATH, full, nullptr);
      SetPadded(IDC_STP_TARGET, length > 0 && length < MAX_PATH ? CString(full) : target);
    }
    ShowNextPicture(copied);
  }

  // No slide show: the setup's picture (the folder page's) fills the
  // frame; without one the frame goes and the rest of the page moves up,
  // so that no empty band stays.
  void ShowWithoutSlides()
  {
    m_picture = LoadPagePicture(*this, *m_setup, *m_host, IDC_STP_FRAME, IDC_STP_PICTURE, L"\\setup.bmp",
                                L"setup.bmp");
    if (m_picture)
      return;
    HWND frame = ::GetDlgItem(m_hWnd, IDC_STP_FRAME);
    if (!frame)
      return;
    const RECT frameRect = ChildRect(m_hWnd, frame);
    ::ShowWindow(frame, SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_STP_PICTURE), SW_HIDE);
    const int shift = frameRect.bottom;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    {
      if (child == frame || ::GetDlgCtrlID(child) == IDC_STP_PICTURE)
        continue;
      RECT rect = ChildRect(m_hWnd, child);
      ::SetWindowPos(child, nullptr, rect.left, rect.top - shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  void ShowNextPicture(int64_t copied)
  {
    if (m_nextPicture >= m_setup->_pictures.GetSize())
      return;
    CPictureItem *item = static_cast<CPictureItem *>(m_setup->_pictures.GetAt(m_nextPicture));
    if (copied < item->_threshold)
      return;
    ++m_nextPicture;
    if (!item->_bitmap)
      return;
    HWND frame = ::GetDlgItem(m_hWnd, IDC_STP_FRAME);
    if (!frame || !m_slide.m_hWnd)
      return;
    const RECT rect = ChildRect(m_hWnd, frame);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HBITMAP scaled = HBITMAP(::CopyImage(item->_bitmap, IMAGE_BITMAP, width, height, LR_COPYDELETEORG));
    if (!scaled)
      return;
    item->_bitmap = scaled;
    HBITMAP previous = m_slide.SetBitmap(scaled);
    if (previous && previous != scaled)
    {
      // The picture shown before belongs to its item: it goes with it.
      for (int i = 0; i < m_setup->_pictures.GetSize(); ++i)
      {
        CPictureItem *other = static_cast<CPictureItem *>(m_setup->_pictures.GetAt(i));
        if (other->_bitmap == previous)
          other->_bitmap = nullptr;
      }
      ::DeleteObject(previous);
    }
    m_slide.MoveWindow(rect);
  }

  // The text with one leading blank, a path shortened in the middle to the
  // control's width and painted whole (the system's own path ellipsis
  // paints some paths only in part).
  void SetPadded(int id, const CString &text)
  {
    HWND control = ::GetDlgItem(m_hWnd, id);
    CString padded = L" ";
    if (!control)
    {
      padded += text;
      SetDlgItemText(id, padded);
      return;
    }
    RECT client = {};
    ::GetClientRect(control, &client);
    HDC dc = ::GetDC(control);
    HGDIOBJ oldFont = ::SelectObject(dc, HGDIOBJ(::SendMessageW(control, WM_GETFONT, 0, 0)));
    padded += ShortenPathInMiddle(text, [&](const CString &candidate) {
      CString shown = L" ";
      shown += candidate;
      SIZE size = {};
      return ::GetTextExtentPoint32W(dc, shown, shown.GetLength(), &size) && size.cx <= client.right;
    });
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(control, dc);
    ::SetWindowTextW(control, padded);
  }

  void DisableCancel()
  {
    m_cancelDisabled = true;
    HWND sheet = GetSheet()->m_hWnd;
    ::EnableWindow(::GetDlgItem(sheet, IDCANCEL), FALSE);
    ::EnableMenuItem(::GetSystemMenu(sheet, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }

  void FinishWizard(int result)
  {
    m_finished = true;
    KillTimer(StepTimer);
    StopWorkers();
    GetSheet()->EndDialog(result);
  }

  void StopWorkers()
  {
    SetCopyFileEndedHook(nullptr);
    s_notifyWindow.store(nullptr);
    m_host->StopWorkers();
  }

  void OnDestroy()
  {
    StopWaveSound();
    KillTimer(StepTimer);
    m_finished = true;
    StopWorkers();
    Default();
  }

  void OnCopyFileEnded() { Step(false); }

  void PlaySetupSound()
  {
    CString path = m_host->DataFolder();
    path += L"\\data\\setup.wav";
    if (!Sys().OpensForReading(path))
    {
      path = WizardFileBesideProgram(*m_setup, L"data\\setup.wav");
      if (path.IsEmpty() || !Sys().OpensForReading(path))
        return;
    }
    // No audio device: the call fails and the wizard stays silent.
    PlayWaveFile(path);
  }

  // From the copy worker's thread.
  static void CopyFileEnded()
  {
    if (HWND window = s_notifyWindow.load())
      ::PostMessageW(window, WM_SETUP_COPY_FILE_ENDED, 0, 0);
  }

  bool IsFinished() const { return m_finished; }
  bool IsUndoing() const { return m_undoing; }
  bool IsBusy() const { return m_busy; }
  // Whether a cancel can still be honoured.
  bool CancelAllowed() const { return !m_finished && !m_cancelDisabled && !m_undoing && !m_cancelAfterRemoval; }
  // A Yes to the cancel question while the earlier version is removed:
  // the page waits for the removal's end, answering, then ends the run.
  bool CancelWaitsForRemoval()
  {
    if (m_finished || !CancelWaitsForTheRemoval(m_setup->_state))
      return false;
    m_cancelAfterRemoval = true;
    SetCancelAsked(false);
    return true;
  }
  // A cancel while a step runs: asked once the step has returned.
  void SetCancelPending() { m_cancelPending = true; }
  // While the cancel question is open the steps stop after the copy; after
  // a No they go on at once.
  void SetCancelAsked(bool asked)
  {
    m_cancelAsked = asked;
    if (!asked && m_hWnd && !m_finished)
      ::PostMessageW(m_hWnd, WM_SETUP_FIRST_STEP, 0, 0);
  }

  CProgressCtrl m_progress;
  CStatic m_slide;
  CString m_shownSource;
  CString m_shownTarget;
  int m_nextPicture = 0;
  bool m_busy = false;
  bool m_finished = false;
  bool m_cancelAsked = false;
  bool m_cancelPending = false;
  std::chrono::steady_clock::time_point m_lastShown{};
  bool m_cancelDisabled = false;
  bool m_undoing = false;
  bool m_quitSeen = false;
  std::chrono::steady_clock::time_point m_lastPumped{};
  CString m_shownLine;
  bool m_cancelAfterRemoval = false;
  static std::atomic<HWND> s_notifyWindow;

  DECLARE_MESSAGE_MAP()
};

std::atomic<HWND> CWizardPageSetup::s_notifyWindow{nullptr};

BEGIN_MESSAGE_MAP(CWizardPageSetup, CPropertyPage)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  {WM_SETUP_COPY_FILE_ENDED, 0, 0, [](CCmdTarget *target, WPARAM, LPARAM, LRESULT &result) {
     static_cast<ThisClass *>(target)->OnCopyFileEnded();
     result = 0;
     return true;
   }},
  {WM_SETUP_FIRST_STEP, 0, 0, [](CCmdTarget *target, WPARAM, LPARAM, LRESULT &result) {
     static_cast<ThisClass *>(target)->OnCopyFileEnded();
     result = 0;
     return true;
   }},
END_MESSAGE_MAP()

// The wizard sheet.
class CSetupWizardDlg : public CPropertySheet
{
public:
  CSetupWizardDlg(CSetupObject &setup, SetupWizardHost &host)
    : CPropertySheet(L"", AfxGetMainWnd(), 0), m_setup(setup), m_host(host)
  {
    CSetupPage *pages[] = {&m_allUsers, &m_licence, &m_info, &m_dir, &m_drx, &m_res, &m_progress};
    for (CSetupPage *page : pages)
    {
      page->m_setup = &setup;
      page->m_host = &host;
    }
    for (WizardPageKind kind : WizardPageList(WizardOptionsOf(setup)))
    {
      CSetupPage *byKind[] = {&m_allUsers, &m_info, &m_licence, &m_dir, &m_drx, &m_progress};
      AddPage(byKind[kind]);
    }
  }

  BOOL OnInitDialog() override
  {
    const BOOL result = CPropertySheet::OnInitDialog();
    UpdateWizardButtons();
    return result;
  }

  void UpdateWizardButtons()
  {
    if (!IsWizardMode())
      return;
    SetWizardButtons(
      WizardButtons(GetActiveIndex(), GetPageCount(), m_setup._licencePageIndex, m_setup._licenceRefused));
    m_host.Localize(m_hWnd);
  }

  void OnBack()
  {
    Default();
    UpdateWizardButtons();
  }
  void OnNext()
  {
    Default();
    UpdateWizardButtons();
  }

  void OnCancel()
  {
    if (!CancelAsksFirst(GetActiveIndex(), GetPageCount()))
    {
      Default();
      return;
    }
    AskAndCancel();
  }

  void OnSysCommand(UINT id, LPARAM lParam)
  {
    if ((id & 0xFFF0) != SC_CLOSE)
    {
      Default();
      return;
    }
    AskAndCancel();
  }

  // Cancels after a Yes. A step that is running (its own box is open)
  // answers first. While the question is open the copy may finish, but no
  // step after it runs, so a Yes always finds the install to roll back; an
  // install that failed meanwhile keeps its result.
  void AskAndCancel()
  {
    if (!m_progress.CancelAllowed())
      return;
    if (m_progress.IsBusy())
    {
      m_progress.SetCancelPending();
      return;
    }
    m_progress.SetCancelAsked(true);
    const bool yes = ConfirmCancel(m_setup, m_host);
    if (!yes)
    {
      m_progress.SetCancelAsked(false);
      return;
    }
    if (m_progress.IsFinished() || m_ended)
      return;
    if (m_progress.CancelWaitsForRemoval())
      return;
    m_ended = true;
    if (GetActivePage() == &m_progress)
      m_progress.UndoBeforeCancel();
    Default();
  }

  CSetupObject &m_setup;
  SetupWizardHost &m_host;
  CWizardPageAllUsers m_allUsers;
  CWizardPageLicence m_licence;
  CWizardPageInfo m_info;
  CWizardPageDir m_dir;
  CWizardPageDrX m_drx;
  CWizardPageRes m_res;
  CWizardPageSetup m_progress;
  bool m_ended = false;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSetupWizardDlg, CPropertySheet)
  ON_COMMAND(ID_WIZBACK, &CSetupWizardDlg::OnBack)
  ON_COMMAND(ID_WIZNEXT, &CSetupWizardDlg::OnNext)
  ON_COMMAND(IDCANCEL, &CSetupWizardDlg::OnCancel)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

bool SetupWizardHost::AwaitCopyWorker(uint32_t)
{
  return false;
}

bool SetupWizardHost::UndoRun(const std::function<void(int done, int total)> &)
{
  return false;
}

CString SetupWizardHost::ErrorText(uint32_t error)
{
  wchar_t buffer[512] = {};
  if (!::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr))
    return CString::FromUnsigned(error);
  CString text = buffer;
  text.TrimRight();
  return text;
}

bool ConfirmCancel(CSetupObject &setup, SetupWizardHost &host)
{
  return host.Message(host.Text(L"SETUP_STR_CANCEL_SETUP_VERIFY"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

bool RunSetupWizard(CSetupObject &setup, SetupWizardHost &host)
{
  CSetupWizardDlg sheet(setup, host);
  sheet.SetWizardMode();
  return sheet.DoModal() == ID_WIZFINISH;
}
