// The setup's wizard (Windows only): the sheet, its pages, and the result
// dialog that offers the finish actions.
//
// The windows reach the rest of the setup through a SetupWizardHost: the
// texts, the localization of a window, the message boxes, the payload texts
// and folder, the system's text for an error, one step of the step machine
// and the stop of the workers. RunSetupWizard and ShowResultDialog take the
// host the program uses; tests drive the windows with hosts of their own.
//
// The wizard is one state of the step machine (the wizard step), and the
// rest of the install runs inside it: once the progress page shows, its
// timer (and the copy worker's word that a file has ended) calls the host's
// DoStep, one state of the copy and the steps after it at a time, for as
// long as a short budget allows, and returns, so that the page answers its
// input between two states. The wizard closes when the step machine has
// reached its result state, which then runs after the wizard.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Setup/copyProgress.hpp"

#include <cstdint>
#include <functional>
#include <windows.h>

class CSetupObject;

class SetupWizardHost
{
public:
  virtual ~SetupWizardHost() = default;

  // The text of a setup string-table key.
  virtual CString Text(const CStringChar *key) = 0;
  // Expands the "$" references of the window's texts and its children's.
  virtual void Localize(HWND window) = 0;
  // A message box without owner, "%0" replaced; the pressed button.
  virtual int Message(const CString &text, unsigned flags) = 0;
  // A payload text (licence, information), decoded from UTF-8; empty when
  // there is none. Reports nothing.
  virtual CString PayloadText(const CStringChar *name) = 0;
  // The name of the current language ("English", "German", ...).
  virtual CString LanguageName() = 0;
  // The temporary payload folder, with the data bank unpacked into it.
  virtual CString DataFolder() = 0;
  // The system's text for an error code, in the user's language.
  virtual CString ErrorText(uint32_t error);
  // The path followed by the product folder (the folder browser's choice).
  virtual void AppendProductFolder(CString &path) = 0;
  // One step of the step machine; false at its end.
  virtual bool DoStep() = 0;
  // Waits at most that long for the copy worker to end; true when it has
  // ended (the worker's end then comes without WM_SETUP_COPY_FILE_ENDED).
  // The base has no worker to wait for: false.
  virtual bool AwaitCopyWorker(uint32_t milliseconds);
  // Stops the copy worker and waits for the run-after worker.
  virtual void StopWorkers() = 0;
  // The copy's progress, taken under the copy's lock.
  virtual CopyProgress Progress() = 0;
  // Undoes the run so far while the progress page shows it (after a Yes to
  // the cancel question), telling the progress after each change; the
  // result step then does not undo it again. False when the undo is left to
  // the result step (the earlier version's uninstaller still runs). The
  // base undoes nothing: false.
  virtual bool UndoRun(const std::function<void(int done, int total)> &progress);
};

// Runs the wizard modally; true when it finished (ID_WIZFINISH), false when
// it was cancelled or closed.
bool RunSetupWizard(CSetupObject &setup, SetupWizardHost &host);
// Shows the result dialog of the finish actions modally; returns 1.
int ShowResultDialog(CSetupObject &setup, SetupWizardHost &host);

// Asks whether the setup is to be cancelled (Yes and No, No the default).
bool ConfirmCancel(CSetupObject &setup, SetupWizardHost &host);

// Fills the rectangle with a gradient from the top colour to the bottom one.
void PaintVerticalGradient(HDC dc, const RECT &rect, COLORREF top, COLORREF bottom);
void PaintBlueGradient(HDC dc, const RECT &rect);

// The message the progress page hears when the copy worker has finished a
// file.
constexpr UINT WM_SETUP_COPY_FILE_ENDED = WM_APP + 0x51;
// The progress page's own word to itself to take its first step at once.
constexpr UINT WM_SETUP_FIRST_STEP = WM_APP + 0x52;
