// Property sheets and pages.
#include "Setup/ClassLib/cPropertySheet.hpp"

#include "Setup/ClassLib/cWinApp.hpp"
#include "foundation/Framework/appFrame.hpp"

namespace
{
// The sheet whose window PropertySheetW is creating on this thread.
thread_local CPropertySheet *GCreatingSheet = nullptr;
} // namespace

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId)
{
  // Without this, IDOK or IDCANCEL reaching the page would run CDialog's OnOK or OnCancel instead
  // of the default processing.
  m_isPropertyPage = true;
}

BOOL CPropertyPage::OnSetActive()
{
  return TRUE;
}

BOOL CPropertyPage::OnKillActive()
{
  return UpdateData(TRUE);
}

LRESULT CPropertyPage::OnWizardNext()
{
  return 0;
}

LRESULT CPropertyPage::OnWizardBack()
{
  return 0;
}

BOOL CPropertyPage::OnWizardFinish()
{
  return TRUE;
}

INT_PTR CALLBACK CPropertyPage::PageDialogProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
  if (message != WM_INITDIALOG)
    return FALSE;
  // The sheet passes the page's PROPSHEETPAGEW here, so the object is one step further away than
  // in CDialog::DialogProc: it is in the lParam that DoModal stored in the description.
  const PROPSHEETPAGEW *description = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
  return reinterpret_cast<CPropertyPage *>(description->lParam)->StartDialog(window);
}

bool CPropertyPage::OnNotify(WPARAM, LPARAM lParam, LRESULT *result)
{
  const NMHDR *header = reinterpret_cast<const NMHDR *>(lParam);
  // Only the sheet, the page's parent, sends the notifications below; those from the page's own
  // controls are left unhandled here.
  if (!header || header->hwndFrom != ::GetParent(m_hWnd))
    return false;
  switch (header->code)
  {
  case PSN_SETACTIVE:
    *result = OnSetActive() ? 0 : -1;
    break;
  // The sense is reversed: TRUE tells the sheet to keep the page, so a failed exchange in
  // OnKillActive (FALSE) becomes TRUE.
  case PSN_KILLACTIVE:
    *result = OnKillActive() ? FALSE : TRUE;
    break;
  case PSN_WIZNEXT:
    *result = OnWizardNext();
    break;
  case PSN_WIZBACK:
    *result = OnWizardBack();
    break;
  case PSN_WIZFINISH:
    // Only the result is stored here; the answer FALSE lets the common controls go on to finish
    // the sheet, and TRUE holds it open.
    if (OnWizardFinish())
    {
      if (m_pSheet)
        m_pSheet->m_nModalResult = ID_WIZFINISH;
      *result = FALSE;
    }
    else
    {
      *result = TRUE;
    }
    break;
  case PSN_RESET:
    // The result needs no change, as DoModal has preset it to IDCANCEL.
    OnCancel();
    *result = 0;
    break;
  default:
    return false;
  }
  // The answer goes back as the message's result; dialog managers that read
  // it from the window find it there too.
  ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *result);
  return true;
}

CPropertySheet::CPropertySheet(const wchar_t *caption, CWnd *parent, UINT selectPage)
    : m_caption(caption ? caption : L""), m_pParentWnd(parent), m_startPage(selectPage)
{
}

void CPropertySheet::AddPage(CPropertyPage *page)
{
  // m_pSheet is not cleared when a sheet ends, so a page stays with its first sheet, and adding it
  // there twice is refused too.
  if (!page || page->m_pSheet)
  {
    FOUNDATION_ERROR("A page belongs to one sheet only");
    return;
  }
  if (m_hWnd)
  {
    FOUNDATION_ERROR("Pages are added before the sheet is shown");
    return;
  }
  page->m_pSheet = this;
  m_pages.push_back(page);
}

CPropertyPage *CPropertySheet::GetPage(int index) const
{
  return index >= 0 && index < GetPageCount() ? m_pages[size_t(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage *page) const
{
  for (size_t at = 0; at < m_pages.size(); ++at)
  {
    if (m_pages[at] == page)
      return int(at);
  }
  return -1;
}

int CPropertySheet::GetActiveIndex() const
{
  if (m_hWnd)
  {
    HWND current = PropSheet_GetCurrentPageHwnd(m_hWnd);
    // Pages not yet visited have no window; the test of current keeps a null handle from matching
    // one of them.
    for (size_t at = 0; current && at < m_pages.size(); ++at)
    {
      if (m_pages[at]->m_hWnd == current)
        return int(at);
    }
  }
  return int(m_startPage);
}

CPropertyPage *CPropertySheet::GetActivePage() const
{
  return GetPage(GetActiveIndex());
}

void CPropertySheet::SetWizardButtons(DWORD flags)
{
  if (m_hWnd)
    PostMessage(PSM_SETWIZBUTTONS, 0, LPARAM(flags));
}

int CALLBACK CPropertySheet::SheetCallback(HWND window, UINT message, LPARAM)
{
  // Attached as soon as the sheet exists, so that its commands pass
  // through the message map from the start.
  if (message == PSCB_INITIALIZED && GCreatingSheet && !GCreatingSheet->m_hWnd)
    GCreatingSheet->SubclassWindow(window);
  return 0;
}

INT_PTR CPropertySheet::DoModal()
{
  if (m_pages.empty() || m_hWnd)
  {
    FOUNDATION_ERROR("A sheet is shown with pages, once at a time");
    return -1;
  }
  HINSTANCE instance = AfxGetResourceHandle();
  std::vector<PROPSHEETPAGEW> pages(m_pages.size());
  for (size_t at = 0; at < m_pages.size(); ++at)
  {
    PROPSHEETPAGEW &page = pages[at];
    page = PROPSHEETPAGEW();
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DEFAULT;
    page.hInstance = instance;
    page.pszTemplate = MAKEINTRESOURCEW(m_pages[at]->m_nIDTemplate);
    page.pfnDlgProc = &CPropertyPage::PageDialogProc;
    page.lParam = reinterpret_cast<LPARAM>(m_pages[at]);
  }

  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  PROPSHEETHEADERW header = PROPSHEETHEADERW();
  header.dwSize = sizeof header;
  // PSH_MODELESS makes PropertySheetW return the sheet's window at once, which leaves the modal
  // loop to this method. PSH_PROPSHEETPAGE says that the pages come as the array in ppsp.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_USECALLBACK | (m_wizard ? PSH_WIZARD : PSH_NOAPPLYNOW);
  header.hwndParent = owner;
  header.hInstance = instance;
  header.pszCaption = m_caption;
  header.nPages = UINT(pages.size());
  // A start page out of range falls back to the first: with 3 pages, 5 becomes 0.
  header.nStartPage = m_startPage < pages.size() ? m_startPage : 0;
  header.ppsp = pages.data();
  header.pfnCallback = &CPropertySheet::SheetCallback;

  ModalOwner modal(owner);
  // Preset before creation, because a cancelled or closed sheet stores no result itself, and
  // because page code that runs inside PropertySheetW may already call EndDialog, whose values
  // must not be overwritten.
  m_nModalResult = IDCANCEL;
  m_ended = false;
  // Saved and restored, since a page's initialisation may show another sheet while this one is
  // still being created.
  CPropertySheet *outer = GCreatingSheet;
  GCreatingSheet = this;
  INT_PTR created = ::PropertySheetW(&header);
  GCreatingSheet = outer;
  // Both 0 and -1 mean failure; otherwise a modeless sheet's return value is its window handle.
  HWND window = created != 0 && created != -1 ? reinterpret_cast<HWND>(created) : nullptr;
  if (!window || !::IsWindow(window))
  {
    FOUNDATION_ERROR("The property sheet could not be created");
    m_nModalResult = -1;
    window = nullptr;
  }
  else
  {
    // Needed only when SheetCallback has not attached the object during creation.
    if (!m_hWnd)
      SubclassWindow(window);
    // An exception is logged and the sheet still runs; the return value of OnInitDialog is not
    // used either.
    try
    {
      OnInitDialog();
    }
    catch (...)
    {
      FOUNDATION_ERROR("Unhandled exception in a property sheet's initialisation");
    }
    RunModalLoop(window, m_ended, true);
  }
  // Reached after a failed creation too, then with a null window.
  modal.Finish(*this, window);
  return m_nModalResult;
}

void CPropertySheet::EndDialog(int result)
{
  // The result is stored before the flag that ends the loop, and the empty message gives a waiting
  // loop something to wake for.
  m_nModalResult = result;
  m_ended = true;
  if (m_hWnd)
    PostMessage(WM_NULL);
}
