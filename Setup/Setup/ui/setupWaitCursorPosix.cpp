/*
 * Does nothing visible: here the wait cursor object just holds null.
 */
#include "Setup/Setup/ui/setupUiHelpers.hpp"

SetupWaitCursor::SetupWaitCursor() : _previous(nullptr) {}

SetupWaitCursor::~SetupWaitCursor() { (void)_previous; }
