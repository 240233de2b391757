// The start of the installed main program after an updater run, in a file
// of its own so that tests of the application's loop may put their own in
// its place.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupSideInstallers.hpp"

void CSetupObject::StartMainProgram() { StartProcess(_installDir, _mainProgram); }
