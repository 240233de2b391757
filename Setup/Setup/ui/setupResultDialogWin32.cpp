// The result dialog: the finish actions as check boxes; and the gradient
// painters.
#include "Setup/ClassLib/cDialog.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/ui/setupWizard.hpp"
#include "Setup/Setup/ui/setupWizardIds.h"
#include "Setup/Setup/ui/setupWizardRules.hpp"

#include <vector>

// The index ties everything together: finish action i belongs to box i and to
// _finishActionChecked[i]. Actions past ResultBoxCount get no box.
class CResultOK : public CDialog
{
public:
  CResultOK(CSetupObject &setup, SetupWizardHost &host, CWnd *parent)
    : CDialog(IDD_RESULT_OK, parent), m_setup(setup), m_host(host)
  {
  }

  BOOL OnInitDialog() override
  {
    CDialog::OnInitDialog();
    // Every box starts unchecked, disabled and hidden, so a box that gets no action below reads as
    // unchecked in DoDataExchange.
    for (int i = 0; i < ResultBoxCount; ++i)
      if (HWND box = ::GetDlgItem(m_hWnd, ResultBoxId(i)))
      {
        ::SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        ::EnableWindow(box, FALSE);
        ::ShowWindow(box, SW_HIDE);
      }
    // The rows of the template, one per box, before any box moves.
    int rowTops[ResultBoxCount] = {};
    for (int i = 0; i < ResultBoxCount; ++i)
      if (HWND box = ::GetDlgItem(m_hWnd, ResultBoxId(i)))
        rowTops[i] = Rect(box).top;
    std::vector<bool> shown(ResultBoxCount, false);
    HWND lastShown = nullptr;
    const int count = m_setup._finishActions.GetSize();
    for (int i = 0; i < count && i < ResultBoxCount; ++i)
    {
      // The array hands out untyped pointers; the cast relies on each entry being a CString.
      const CString &line = *static_cast<const CString *>(m_setup._finishActions.GetAt(i));
      HWND box = ::GetDlgItem(m_hWnd, ResultBoxId(i));
      CString label;
      // A skipped action still uses up its index, which keeps the later boxes in step with their
      // actions.
      if (!box || !ResultActionLabel(line, label))
        continue;
      if (ResultActionStartsChecked(line))
        ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
      ::SetWindowTextW(box, label);
      ::ShowWindow(box, SW_SHOW);
      ::EnableWindow(box, TRUE);
      shown[i] = true;
      lastShown = box;
    }
    // The shown boxes close up: no empty row for an action without a box.
    const std::vector<int> rows = ResultBoxRows(shown);
    // Shown boxes 0 and 2 give the rows 0, -1, 1, so box 2 moves up to the top that box 1 had in
    // the template.
    for (int i = 0; i < ResultBoxCount; ++i)
      if (rows[i] >= 0)
      {
        HWND box = ::GetDlgItem(m_hWnd, ResultBoxId(i));
        const RECT rect = Rect(box);
        ::SetWindowPos(box, nullptr, rect.left, rowTops[rows[i]], 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    // Runs after the labels are set, so that references in the action labels are expanded too.
    m_host.Localize(m_hWnd);
    // Layout measures the last shown box, so the boxes must already be in their final rows.
    Layout(lastShown);
    return TRUE;
  }

  void DoDataExchange(CDataExchange *dx) override
  {
    // Only the saving direction matters, as OnInitDialog fills the boxes itself.
    if (!dx->m_bSaveAndValidate)
      return;
    const int count = m_setup._finishActions.GetSize();
    // A box left hidden stores 0 for its action; where the template lacks the box, the flag is
    // left alone.
    for (int i = 0; i < count && i < ResultBoxCount; ++i)
      if (HWND box = ::GetDlgItem(m_hWnd, ResultBoxId(i)))
        m_setup._finishActionChecked[i] = ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  }

  // The OK button goes 7 below the last shown box (or the message) and the
  // dialog ends 7 below the button.
  void Layout(HWND lastShown)
  {
    HWND text = ::GetDlgItem(m_hWnd, IDC_RESULT_MESSAGE);
    // A bottom of -1 tells ResultOkButtonTop that the control is not there.
    const int top = ResultOkButtonTop(lastShown ? Rect(lastShown).bottom : -1, text ? Rect(text).bottom : -1);
    int bottom = top;
    if (HWND ok = ::GetDlgItem(m_hWnd, IDOK))
    {
      const RECT rect = Rect(ok);
      ::SetWindowPos(ok, nullptr, rect.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      bottom = top + (rect.bottom - rect.top);
    }
    // A button 20 high at top 100 ends at 120, which gives a client height of 127. The width stays
    // 0 because only the height is used below.
    RECT client = {0, 0, 0, bottom + 7};
    RECT window = {};
    ::GetWindowRect(m_hWnd, &window);
    // AdjustWindowRectEx grows the client area by the borders and caption, usually to a negative
    // top, so the outer height is bottom minus top. The window keeps its present width.
    RECT frame = client;
    ::AdjustWindowRectEx(&frame, DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                         DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Gives the child's rectangle in the dialog's client coordinates, which SetWindowPos expects for
  // a child. GetWindowRect alone answers in screen coordinates.
  RECT Rect(HWND child) const
  {
    RECT rect = {};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
  }

  CSetupObject &m_setup;
  SetupWizardHost &m_host;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CResultOK, CDialog)
END_MESSAGE_MAP()

int ShowResultDialog(CSetupObject &setup, SetupWizardHost &host)
{
  CResultOK dialog(setup, host, nullptr);
  // The button pressed is not passed on; the choices reach the setup object through
  // _finishActionChecked.
  dialog.DoModal();
  return 1;
}

void PaintVerticalGradient(HDC dc, const RECT &rect, COLORREF top, COLORREF bottom)
{
  // The bands count from 0, so rect.top is added to each. Every band has its own brush, deleted
  // after use so that no GDI object is left behind.
  for (const GradientBand &band : GradientBands(rect.bottom - rect.top, top, bottom))
  {
    const RECT part = {rect.left, rect.top + band.top, rect.right, rect.top + band.top + band.height};
    HBRUSH brush = ::CreateSolidBrush(band.colour);
    ::FillRect(dc, &part, brush);
    ::DeleteObject(brush);
  }
}

// A COLORREF holds blue in its highest colour byte, so this runs from full blue to a dark blue.
void PaintBlueGradient(HDC dc, const RECT &rect) { PaintVerticalGradient(dc, rect, 0xFF0000, 0x240000); }
