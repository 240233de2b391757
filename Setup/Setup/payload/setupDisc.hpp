// The discs of a multi-disc set: finding a disc among the machine's drives
// or in a folder beside the setup, and (Windows) the dialog that asks for
// it and closes by itself once the disc is there.
#pragma once

#include "Setup/ClassLib/cString.hpp"

class CCdRom;

// Looks for the disc and sets root to where its content lies (with a
// trailing backslash); false, root unchanged, when it is nowhere.
//   1. Every drive, in the system's order, whose volume label equals the
//      disc's label in any case (any drive when the script's
//      testVolumeLabel option is off) and on which the disc's marker file
//      exists: root is the drive root, and the disc's _foundRoot is cleared.
//   2. Otherwise the folder named like the label in the source folder, then
//      the one in the source folder's parent ("..\<label>"), each only when
//      it is a folder holding the marker: root and the disc's _foundRoot are
//      that folder with a trailing backslash.
bool FindDisc(CCdRom &disc, CString &root, const CString &sourceFolder);

// The disc dialog's text from the table's text (SETUP_INSERT_CDROM, already
// localized): the disc's label in place of each "%1", or, in a text without
// one, after it in double quotes with a full stop (Please insert the disc
// -> Please insert the disc "LABEL".).
CString InsertDiscText(const CString &text, const CString &label);
