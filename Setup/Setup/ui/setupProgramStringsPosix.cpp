#include "Setup/Setup/ui/setupUiHelpers.hpp"

// Natively the program has no string resources.
CString LoadProgramString(unsigned) { return CString(); }
