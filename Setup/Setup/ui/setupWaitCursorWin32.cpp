/*
 * Shows the wait cursor for the object's lifetime, then restores the previous one.
 */
#include "Setup/Setup/ui/setupUiHelpers.hpp"

#include <windows.h>

SetupWaitCursor::SetupWaitCursor() : _previous(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

SetupWaitCursor::~SetupWaitCursor() { SetCursor(static_cast<HCURSOR>(_previous)); }
