// The wizard's decisions that need no window: which pages a setup shows,
// which wizard buttons a page gets, when a cancel is asked, the folder
// page's free-space text and folder rules, the DirectX version text, the
// progress position, the result dialog's reading of a finish action and
// the colour bands of a vertical gradient. The windows (setupWizardWin32.cpp,
// setupResultDialogWin32.cpp) only apply them.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <cstdint>
#include <functional>
#include <vector>

class CSetupObject;

// The pages a wizard can show, in the order they are added.
enum WizardPageKind
{
  WizardPageAllUsers,
  WizardPageInfo,
  WizardPageLicence,
  WizardPageDir,
  WizardPageDrX,
  WizardPageSetup,
};

// The script options that choose the pages.
struct WizardOptions
{
  bool welcome = true;
  bool info = false;
  bool licence = false;
  bool hardDest = false;
  // The directx option: 0 dialog (or no value), 1 silent, 2 no.
  int directXMode = 0;
};
WizardOptions WizardOptionsOf(const CSetupObject &setup);

// The pages of a wizard with those options; the progress page is always
// there, last.
std::vector<WizardPageKind> WizardPageList(const WizardOptions &options);

// Wizard buttons, with the common controls' values.
enum : unsigned
{
  WizardButtonBack = 0x1,
  WizardButtonNext = 0x2,
};

// The buttons of the page at index active of count pages: Back after the
// first page, Next before the last unless the page is the licence page
// (licenceIndex, -1 for none) with its refusing choice selected. The last
// page (the progress page) gets none.
unsigned WizardButtons(int active, int count, int licenceIndex, bool licenceRefused);

// Whether the Cancel button asks first: only on the last page, while the
// install runs. (Closing the window always asks.)
bool CancelAsksFirst(int active, int count);
// Whether the progress page runs a step of that state while the cancel
// question is open: the copy may go on and finish its files, but no step
// after the copy runs, so that a Yes rolls back what was copied rather
// than finding the product installed. The earlier version's removal, which
// runs on in its own process, is followed meanwhile too.
bool StepRunsWhileCancelIsAsked(int state);
// Whether a cancel waits, with the page answering, for the earlier
// version's uninstaller to end before the wizard ends: its end tells what
// the cancel's box says and what is left to remove.
bool CancelWaitsForTheRemoval(int state);
// Whether the progress page lets its queued messages (a click on Cancel) be
// handled before it runs a step of that state: every state after the copy,
// so that a cancel meets the next state and is honoured.
bool StepWaitsForQueuedInput(int state);

// Free space the install needs: install size x 1.1 + 10 MB, truncated. The
// folder page shows it and refuses a volume with less.
int64_t NeededFreeBytes(int64_t totalBytes);
// Whether the chosen folder holds the script's target marker (its T line):
// an entry of that name below it ('*' and '?' as the system reads them);
// true when the script names none.
bool HoldsTargetMarker(const CString &folder, const CString &marker);
// A byte count in gigabytes, rounded to a 32-bit float as the page shows it.
double GigabytesOf(double bytes);

// Whether the table's text may be used as a format for the two numbers: it
// holds only "%%" and at most two floating conversions (flags, a width and
// a precision of at most two digits, an optional "l", then f, F, e, E, g or
// G).
bool IsSpaceTextFormat(const CString &pattern);
// The folder page's space text: the pattern formatted with the available
// and needed gigabytes when IsSpaceTextFormat allows it, otherwise the
// pattern as it stands followed by both numbers.
// Each number of a fixed conversion ("%.2f": digits, a point and digits)
// goes through localNumber when one is given, which writes it in the
// player's number format (the system's decimal separator and grouping).
CString FormatSpaceText(const CString &pattern, double availableGb, double neededGb,
                        const std::function<CString(const CString &)> &localNumber = nullptr);

// What the folder page knows of the volume that holds a folder: the bytes
// free for the person and the bytes the install needs, or the system's
// error when the free space cannot be read (a folder that is not rooted
// gives the invalid-name error).
struct FolderSpace
{
  bool known = false;
  uint64_t freeBytes = 0;
  int64_t neededBytes = 0;
  uint32_t error = 0;
};
// Reads the free space of the folder's volume through the system interface
// for an install of totalBytes. On an upgrade the earlier version's removal
// comes first: when its folder (freedFolder) lies on the same volume, the
// bytes it frees (freedBytes) count as free.
FolderSpace FolderSpaceOf(const CString &folder, int64_t totalBytes, const CString &freedFolder = CString(),
                          uint64_t freedBytes = 0);
// Whether the page refuses the folder for want of room: only when the free
// space is known and less than needed. A volume whose free space cannot be
// read does not hold the person up; the space text has shown why.
bool LacksFreeSpace(const FolderSpace &space);
// The folder page's space line: the table's pattern with the free and
// needed gigabytes (FormatSpaceText, through localNumber), or the system's
// text for the error (errorText) when the free space is not known.
CString SpaceText(const FolderSpace &space, const CString &pattern,
                  const std::function<CString(uint32_t)> &errorText,
                  const std::function<CString(const CString &)> &localNumber = nullptr);

// The text up to and including its first backslash; the whole text when it
// has none.
CString GetPathRoot(const CString &text);
// Whether the folder is on a drive ("X:\..." or "X:/...") or a share
// ("\\server\share..."): only such folders can be installed to.
bool IsRootedFolder(const CString &folder);
// The root of the volume that holds a rooted folder: "X:\" or
// "\\server\share\"; empty for any other text.
CString VolumeRootOf(const CString &folder);

// The DirectX page's version text from the detected version and revision:
// notFound when both are 0; "3" below major version 4; "minor.revision" for
// major 4; all four numbers above it.
CString DirectXVersionText(uint32_t version, uint32_t revision, const CString &notFound);

// The progress bar's position: copied x 100 / total, truncated and clamped
// to 0-100; 0 when the total is 0 or less.
int ProgressPosition(int64_t copied, int64_t total);
// The bar while a rollback has undone `done` of `total` changes: from where
// the install left it (`from`) back to 0, which it reaches with the last.
int RollbackPosition(int from, int done, int total);

// The string-table key of the line that names the step after the copy
// that the state runs, null for a state that names none: the copy itself,
// and a step that has nothing to do in this run (DirectX or OpenAL not
// chosen, no firewall entry, shortcut, Game Explorer entry or run-after
// program).
const CStringChar *AfterCopyStepKey(const CSetupObject &setup, int state);
// The key of the line while the rollback undoes the changes.
extern const CStringChar *const RollbackLineKey;

// Text with LF-only line ends turned into CR LF (CR LF stays as it is), as
// edit controls need.
CString WithCrLf(const CString &text);

// The result dialog's boxes: the control id of the box of action index
// 0-9 (0 for any other index).
int ResultBoxId(int index);
constexpr int ResultBoxCount = 10;
// The label of a finish action line: the text after the first "|" at
// position 6 or later; false (no label) when there is none.
bool ResultActionLabel(const CString &line, CString &label);
// Whether the action starts checked: its third character is "+".
bool ResultActionStartsChecked(const CString &line);
// The top of the result dialog's OK button: 7 below the last shown box
// (lastBoxBottom, -1 for none), else 7 below the message text
// (textBottom, -1 when the dialog has none, which gives 70).
int ResultOkButtonTop(int lastBoxBottom, int textBottom);
// The row of each result box when only the shown ones take rows: the shown
// boxes close up in index order from the first row; a hidden box gets -1.
std::vector<int> ResultBoxRows(const std::vector<bool> &shown);

// A path shortened in the middle until it fits (fits tells whether a text
// does): whole folders between the first ones and the file name give way to
// "...", then the first folders but the drive; a file name that does not fit
// alone loses its end to "...". A path that fits stays as it is.
CString ShortenPathInMiddle(const CString &path, const std::function<bool(const CString &)> &fits);

// One band of a vertical gradient: its top, its height and its colour
// (0x00BBGGRR).
struct GradientBand
{
  int top;
  int height;
  uint32_t colour;
};
// The bands that fill a rectangle of that height from top to bottom: each
// height / 256 high (at least 2), the last one cut to the rectangle, the
// colour interpolated per channel by the band's place.
std::vector<GradientBand> GradientBands(int height, uint32_t topColour, uint32_t bottomColour);
