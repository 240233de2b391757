// Shortcuts: the start-menu links of the install steps, and the desktop
// and send-to links that the result dialog's finish actions ask for.
//
// Every link file, and every folder of its path below the drive root, is
// recorded in the item's uninstall logs (D and F lines), so that the
// uninstaller and the rollback remove them again.
#pragma once

#include "Setup/ClassLib/cString.hpp"

class CSetupObject;

// A relative path that stays below the folder it is joined to: each of
// ': * ? " < > |' and every control character becomes a blank, and so do leading separators and the
// dots of every part made only of dots and blanks ("." and ".." among them:
// the system drops trailing dots and blanks, so ".. " would read as "..").
// "\" and "/" keep separating sub-folders.
CString ContainedRelativePath(const CString &path);
// The link file name of a shortcut caption: the caption as above, then
// ".lnk" ("Demo: Gold" gives "Demo  Gold.lnk").
CString ShortcutLinkName(const CString &caption);

// Saves a shell link at the link path: the target, its description and
// arguments, the icon (none when the icon file is empty; a negative index
// is written as 0) and the target's folder as the working folder. COM must
// be initialised on the thread. True when the link was saved.
bool CreateShortcut(const CString &link, const CString &target, const CString &description, const CString &arguments,
                    const CString &icon, int iconIndex);

// The three lists of shortcut items: the start menu's below the programs
// folder and the script's group, the desktop's and send-to's in those
// folders (all users: the common programs and desktop folders; send-to is
// always the user's own). Start-menu and desktop items whose condition does
// not hold are skipped. A folder that cannot be found creates nothing; a
// folder of a link path that cannot be created ends the walk there.
void CreateStartMenuShortcuts(CSetupObject &setup);
void CreateDesktopShortcuts(CSetupObject &setup);
void CreateSendToShortcuts(CSetupObject &setup);
