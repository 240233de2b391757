/*
 * Turns the script's shortcut items into shell links on disk. The list functions differ only in
 * the item array and the place they hand to CreateShortcutList, which finds the shell folder and
 * then, for each item it takes, makes the link's folders, saves the link and logs it. The
 * start-menu group and the captions pass through ContainedRelativePath before they are joined to a
 * folder. COM is set up once around the whole walk, because CreateShortcut needs it on the thread.
 */
#include "Setup/Setup/steps/setupShortcuts.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/paths.hpp"

namespace
{
bool IsSeparator(CStringChar c) { return c == '\\' || c == '/'; }

CString WithSeparator(const CString &folder)
{
  CString result;
  AssignWithTrailingSlash(result, folder);
  return result;
}

// Blanks the dots of a part [first, end) made only of dots and blanks.
void BlankDotPart(CString &text, int first, int end)
{
  // Stays false for an empty or all-blank part, which is then left alone. Any other character ends
  // the scan before a change is made, so "a..b" keeps its dots.
  bool dots = false;
  for (int i = first; i < end; i++)
  {
    if (text[i] == '.')
      dots = true;
    else if (text[i] != ' ')
      return;
  }
  if (!dots) return;
  for (int i = first; i < end; i++) text.SetAt(i, ' ');
}

enum class ShortcutPlace
{
  StartMenu,
  Desktop,
  SendTo,
};

// One list walk; see the header.
void CreateShortcutList(CSetupObject &setup, const CObArray &items, ShortcutPlace place)
{
  const bool allUsers = setup._installForAllUsers != 0;
  int csidl = SysConst::CsidlSendTo;
  if (place == ShortcutPlace::StartMenu)
    csidl = allUsers ? SysConst::CsidlCommonPrograms : SysConst::CsidlPrograms;
  else if (place == ShortcutPlace::Desktop)
    csidl = allUsers ? SysConst::CsidlCommonDesktopDirectory : SysConst::CsidlDesktopDirectory;

  // A thread whose COM is already set up otherwise can still make links;
  // only an initialisation that succeeded is undone.
  const bool com = Sys().ComInitialize();
  CString shellFolder;
  if (Sys().ShellFolder(csidl, shellFolder))
  {
    CString linkFolder = WithSeparator(shellFolder);
    if (place == ShortcutPlace::StartMenu) linkFolder = WithSeparator(linkFolder + ContainedRelativePath(setup._startMenuGroup));
    const CString installFolder = WithSeparator(setup._installDir);
    for (int i = 0; i < items.GetSize(); i++)
    {
      const CSetupFileItem *item = static_cast<const CSetupFileItem *>(items[i]);
      if (!item) continue;
      if (place != ShortcutPlace::SendTo && !setup.CheckCondition(item->_condition, CString())) continue;
      const CString link = linkFolder + ShortcutLinkName(item->_source);
      // An item without logs still gets its folders, unrecorded.
      const int logs = item->_logs.GetSize();
      bool folders = true;
      // One pass for each log, so that every log can record the folders; the first failure ends
      // the passes.
      for (int l = 0; l < (logs > 0 ? logs : 1) && folders; l++)
        folders = setup.CreateTargetPath(logs > 0 ? item->_logs[l].GetString() : CSTR(""), link, true);
      // Leaves the loop instead of returning, so that COM is still released below.
      if (!folders) break;
      const CString icon = item->_icon.IsEmpty() ? CString() : installFolder + item->_icon;
      // A link that cannot be saved does not end the walk, and its path is logged all the same.
      CreateShortcut(link, installFolder + item->_target, item->_source, item->_arguments, icon, item->_iconIndex);
      for (int l = 0; l < logs; l++) setup.AddLogEntry(item->_logs[l], 'F', link);
    }
  }
  if (com) Sys().ComUninitialize();
}
} // namespace

CString ContainedRelativePath(const CString &path)
{
  CString result = WithoutControlCharacters(path);
  const int length = result.GetLength();
  for (int i = 0; i < length; i++)
  {
    switch (result[i])
    {
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|': result.SetAt(i, ' '); break;
    default: break;
    }
  }
  // Must come after the replacements above and before the parts are checked: "..:" has become "..
  // " by now, which the check still catches. With "\..\Tools" the first separator turns blank
  // here, the part " .." is blanked below, and three blanks and "\Tools" remain.
  for (int i = 0; i < length && IsSeparator(result[i]); i++) result.SetAt(i, ' ');
  int first = 0;
  // Runs one step past the last character to close the final part; the length test comes first, so
  // that position is not read.
  for (int i = 0; i <= length; i++)
    if (i == length || IsSeparator(result[i]))
    {
      BlankDotPart(result, first, i);
      first = i + 1;
    }
  return result;
}

CString ShortcutLinkName(const CString &caption) { return ContainedRelativePath(caption) + CSTR(".lnk"); }

bool CreateShortcut(const CString &link, const CString &target, const CString &description, const CString &arguments,
                    const CString &icon, int iconIndex)
{
  ShellLink shellLink;
  shellLink.target = target;
  shellLink.description = description;
  shellLink.arguments = arguments;
  shellLink.iconFile = icon;
  shellLink.iconIndex = iconIndex < 0 ? 0 : iconIndex;
  // The target's folder; a target without a separator after its first
  // character is its own working folder.
  int cut = -1;
  // Searches from the end for the last separator: "C:\Game\demo.exe" is cut at 7 and gives
  // "C:\Game".
  for (int i = target.GetLength() - 1; i >= 1 && cut < 0; i--)
    if (IsSeparator(target[i])) cut = i;
  shellLink.workingFolder = cut >= 0 ? target.Left(cut) : target;
  return Sys().CreateShellLink(link, shellLink);
}

void CreateStartMenuShortcuts(CSetupObject &setup)
{
  CreateShortcutList(setup, setup._startMenuShortcuts, ShortcutPlace::StartMenu);
}

void CreateDesktopShortcuts(CSetupObject &setup)
{
  CreateShortcutList(setup, setup._desktopShortcuts, ShortcutPlace::Desktop);
}

void CreateSendToShortcuts(CSetupObject &setup)
{
  CreateShortcutList(setup, setup._sendToShortcuts, ShortcutPlace::SendTo);
}
