/*
 * Natively a wait cursor changes nothing on screen, so its destructor has nothing to restore.
 */
#include "Setup/Setup/setupUi.hpp"

SetupWaitCursor::SetupWaitCursor() : _previous(nullptr) {}

SetupWaitCursor::~SetupWaitCursor() { (void)_previous; }
