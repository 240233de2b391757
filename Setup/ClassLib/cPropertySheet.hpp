// Property sheets in wizard mode and their pages (Windows only), over the
// common controls' property sheet.
//
// DoModal runs the sheet with a modal loop of the library's own and returns
// the result that the sheet stored: ID_WIZFINISH when a page accepted the
// Finish button or the program called EndDialog(ID_WIZFINISH), IDCANCEL
// when the sheet was cancelled or closed, -1 when it could not be created.
// EndDialog ends the loop directly, so a sheet ended that way never passes
// through a cancel (no page's OnCancel runs). What PropertySheetW returns is
// not used.
//
// The sheet's own commands (ID_WIZBACK, ID_WIZNEXT, IDCANCEL) and
// WM_SYSCOMMAND reach the sheet's message map first; their default
// processing is the common controls' (which asks the page's OnWizardBack or
// OnWizardNext, or cancels).
#pragma once

#include <vector>

#include "Setup/ClassLib/cDialog.hpp"

// The wizard buttons' command ids, and the result of a finished wizard.
#ifndef ID_WIZBACK
#define ID_WIZBACK 12323
#define ID_WIZNEXT 12324
#define ID_WIZFINISH 12325
#endif

class CPropertySheet;

class CPropertyPage : public CDialog
{
public:
  explicit CPropertyPage(UINT templateId);

  // The page becomes the current one: TRUE shows it, FALSE skips it.
  virtual BOOL OnSetActive();
  // The page stops being the current one: the base saves the controls into
  // the data; FALSE (a failed exchange) keeps the page.
  virtual BOOL OnKillActive();
  // Next and Back: 0 goes to the next or previous page, -1 stays, a dialog
  // template id goes to that page.
  virtual LRESULT OnWizardNext();
  virtual LRESULT OnWizardBack();
  // Finish: TRUE ends the sheet with ID_WIZFINISH, FALSE keeps it.
  virtual BOOL OnWizardFinish();
  // The sheet was cancelled (every page whose window exists hears it).
  void OnCancel() override {}

  // The sheet the page was added to.
  CPropertySheet *GetSheet() const { return m_pSheet; }

protected:
  bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *result) override;

private:
  friend class CPropertySheet;
  static INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  CPropertySheet *m_pSheet = nullptr;
};

class CPropertySheet : public CWnd
{
public:
  explicit CPropertySheet(const wchar_t *caption = L"", CWnd *parent = nullptr, UINT selectPage = 0);

  // Pages are the caller's; they must outlive the sheet's window.
  void AddPage(CPropertyPage *page);
  int GetPageCount() const { return int(m_pages.size()); }
  CPropertyPage *GetPage(int index) const;
  // -1 for a page that is not in the sheet.
  int GetPageIndex(const CPropertyPage *page) const;
  // The current page (before DoModal: the first page to be shown).
  int GetActiveIndex() const;
  CPropertyPage *GetActivePage() const;

  void SetWizardMode() { m_wizard = true; }
  bool IsWizardMode() const { return m_wizard; }
  // Which wizard buttons are enabled (PSWIZB_*); posted, so it takes effect
  // after the current message.
  void SetWizardButtons(DWORD flags);

  virtual INT_PTR DoModal();
  void EndDialog(int result);

  // After the sheet and its first page were created; the base returns TRUE.
  virtual BOOL OnInitDialog() { return TRUE; }

private:
  friend class CPropertyPage;
  static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);

  std::vector<CPropertyPage *> m_pages;
  CString m_caption;
  CWnd *m_pParentWnd;
  UINT m_startPage;
  bool m_wizard = false;
  INT_PTR m_nModalResult = -1;
  bool m_ended = false;
};
