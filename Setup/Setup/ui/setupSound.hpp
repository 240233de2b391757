// The wizard's sound (Windows only). The sound library is not imported: it
// is not one the system always takes from its own folder, so a program that
// imported it would load a library of that name lying beside it. It is
// loaded on first use by its full path in the system folder.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

// Plays the wave file asynchronously (no default sound when it cannot be
// played); false when it does not play or the sound library is missing.
bool PlayWaveFile(const CString &path);
// Stops a sound that plays (loads nothing when none was played).
void StopWaveSound();
