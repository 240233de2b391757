// The windows of the install steps in the program: the wizard and the
// result dialog, with the host that connects them to the setup object, and
// the disc dialog.
#include "Setup/Setup/steps/setupSteps.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/ui/setupDiscDialog.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/ui/setupUiHelpers.hpp"
#include "Setup/Setup/ui/setupWizard.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

namespace
{
class ProgramWizardHost : public SetupWizardHost
{
public:
  explicit ProgramWizardHost(CSetupObject &setup) : _setup(setup) {}

  CString Text(const CStringChar *key) override { return GetSetupText(key); }
  void Localize(HWND window) override { LocalizeWindowTree(window); }
  int Message(const CString &text, unsigned flags) override
  {
    CString shown = text;
    return _setup.ShowMessage(shown, flags);
  }
  CString PayloadText(const CStringChar *name) override
  {
    return CString::FromUtf8(_setup.ReadPayloadText(name, false).Data());
  }
  CString LanguageName() override { return CString::FromUtf8(GLanguage.Data()); }
  CString DataFolder() override
  {
    _setup.ExtractDataBank();
    return PayloadFolder(_setup);
  }
  void AppendProductFolder(CString &path) override { _setup.AppendProductFolder(path); }
  bool DoStep() override { return _setup.DoStep(); }
  bool AwaitCopyWorker(uint32_t milliseconds) override { return _setup.AwaitCopyWorker(milliseconds); }
  CopyProgress Progress() override { return _setup.Progress(); }
  void StopWorkers() override { _setup.JoinWorkers(); }
  bool UndoRun(const std::function<void(int done, int total)> &progress) override
  {
    // The earlier version's uninstaller ends before anything is undone: the
    // result step waits for it.
    if (_setup._upgrade.process) return false;
    ::UndoRun(_setup, progress);
    _setup._steps.undoneInWizard = true;
    return true;
  }

private:
  CSetupObject &_setup;
};

bool RunProgramWizard(CSetupObject &setup)
{
  ProgramWizardHost host(setup);
  return RunSetupWizard(setup, host);
}

// The wizard's messages are handled while the process runs: its timer's
// ticks find a step running and do nothing, a Cancel waits for the step's
// end, and the page paints and moves.
bool AwaitProcessAnswering(SysHandle process)
{
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  for (;;)
  {
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
      if (message.message == WM_QUIT)
      {
        // For the loop that ends the program, once the process has ended.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return ::WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void ShowProgramResultDialog(CSetupObject &setup)
{
  ProgramWizardHost host(setup);
  ShowResultDialog(setup, host);
}
} // namespace

void InstallProgramStepWindows()
{
  SetupStepWindows windows;
  windows.runWizard = RunProgramWizard;
  windows.showResultDialog = ShowProgramResultDialog;
  windows.askForDisc = AskForDisc;
  windows.awaitProcess = AwaitProcessAnswering;
  SetSetupStepWindows(windows);
}
