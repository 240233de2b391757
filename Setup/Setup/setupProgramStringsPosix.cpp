#include "Setup/Setup/setupUi.hpp"

// Natively the program has no string resources.
CString LoadProgramString(unsigned) { return CString(); }
