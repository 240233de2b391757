// Modal dialogs from the program's dialog templates (Windows only).
//
// DoModal creates the dialog from its template, attaches the object
// (PreSubclassWindow runs), calls OnInitDialog, runs the modal loop until
// EndDialog, then calls the virtual DestroyWindow and returns the result
// given to EndDialog (-1 when the dialog could not be created). IDOK runs
// OnOK (save the data, end with IDOK); IDCANCEL (the Cancel button,
// Escape, the close box) runs OnCancel (end with IDCANCEL, nothing saved).
#pragma once

#include "Setup/ClassLib/cWnd.hpp"

class CDialog : public CWnd
{
public:
  explicit CDialog(UINT templateId, CWnd *parent = nullptr);

  virtual INT_PTR DoModal();
  // Ends the modal loop with the result once the current message is done.
  void EndDialog(int result);

  // The base loads the controls from the data and returns TRUE (the
  // dialog manager focuses the first control).
  virtual BOOL OnInitDialog();

  UINT m_nIDTemplate;
  CWnd *m_pParentWnd;

protected:
  virtual void OnOK();
  virtual void OnCancel();

  // Attaches the object to a new dialog window and runs OnInitDialog.
  BOOL StartDialog(HWND window);

  // Property pages take IDOK and IDCANCEL from their sheet, not from the
  // dialog commands.
  bool m_isPropertyPage = false;

  DECLARE_MESSAGE_MAP()

  void OnCommandOK();
  void OnCommandCancel();
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  INT_PTR m_nModalResult = -1;
  bool m_endModal = false;
};
