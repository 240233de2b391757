// Path macros (the grammar's, setupGrammar.hpp) and file conditions of the
// script.
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/script/setupSystemQueries.hpp"
#include "Setup/Common/paths.hpp"
#include "foundation/Framework/appFrame.hpp"

namespace
{
// ShellFolderValue reads this key under the current user, so the folders it yields are those of
// the account running the setup.
const CStringChar ShellFoldersKey[] = CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

bool EndsWithSeparator(const CString &text)
{
  int n = text.GetLength();
  return n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/');
}

// "D:\" and "Game" give "D:\Game", and "C:\Docs" and "Game" give "C:\Docs\Game". A separator that
// starts the relative path is not removed.
CString AppendWithSeparator(const CString &base, const CString &relative)
{
  return EndsWithSeparator(base) ? base + relative : base + CSTR("\\") + relative;
}

// Expands and, when trim is set, drops a final separator of a text of at
// least 4 characters. False when the expansion does not fit.
bool Finish(const CString &text, bool trim, CString &result)
{
  CString expanded;
  // On failure the caller's result keeps its former value, since it is assigned only after the
  // expansion.
  if (!SetupExpandEnvironment(text, expanded))
  {
    std::string what = text.ToUtf8();
    ReportF("Setup: the path %s is too long once expanded", what.c_str());
    return false;
  }
  if (trim)
    AssignWithoutTrailingSlash(result, expanded);
  else
    result = expanded;
  return true;
}

// The fallback still holds its %variables%, so the returned text must go through Finish before
// use.
CString ShellFolderValue(const CStringChar *valueName, const CStringChar *fallback)
{
  CString value;
  if (SetupReadRegistryText(SetupRootCurrentUser, CString(ShellFoldersKey), CString(valueName), value)) return value;
  return CString(fallback);
}
} // namespace

// False comes only from Finish. ResolveCopy and ResolveInstallFolder pass it on, and ParseScript
// then fails.
bool CSetupObject::ExpandPathMacro(const CString &macro, const CString &relative, CString &result)
{
  const PathMacroRule *rule = FindPathMacro(macro);
  if (!rule)
  {
    result = relative;
    return true;
  }
  switch (rule->base)
  {
  case PathMacroBase::Documents:
    return Finish(AppendWithSeparator(ShellFolderValue(CSTR("Personal"), CSTR("%userprofile%\\My Documents")), relative),
                  true, result);
  case PathMacroBase::AllUsersDocuments:
  {
    CString base;
    if (!SetupGetShellFolder(SysConst::CsidlCommonDocuments, base)) base = CSTR("%ALLUSERSPROFILE%\\My Documents");
    return Finish(AppendWithSeparator(base, relative), true, result);
  }
  case PathMacroBase::Desktop:
    return Finish(AppendWithSeparator(ShellFolderValue(CSTR("Desktop"), CSTR("%userprofile%\\Desktop")), relative),
                  true, result);
  case PathMacroBase::Temp: return Finish(CSTR("%temp%\\") + relative, true, result);
  case PathMacroBase::ProgramFiles: return Finish(CSTR("%ProgramFiles%\\") + relative, true, result);
  case PathMacroBase::ProgramFilesX86:
  {
    // 32-bit Windows does not define this variable, so it is tested before a path is built on it.
    const CStringChar *base = SetupEnvironmentVariableExists(CSTR("ProgramFiles(x86)")) ? CSTR("%ProgramFiles(x86)%\\")
                                                                                         : CSTR("%ProgramFiles%\\");
    return Finish(base + relative, true, result);
  }
  // Unlike the other bases, this one keeps a final separator: "%temp%\Game\" still ends in "\"
  // once expanded.
  case PathMacroBase::AsWritten: return Finish(relative, false, result);
  }
  result = relative;
  return true;
}

// An empty string stands for a failed expansion here, but an unknown macro with an empty path
// gives the same, so callers that must tell them apart need the other overload.
CString CSetupObject::ExpandPathMacro(const CString &macro, const CString &relative)
{
  CString result;
  if (!ExpandPathMacro(macro, relative, result)) return CString();
  return result;
}

// The condition names a file below the base folder, or below the install folder when no base is
// given. "bin\a.dll" holds when that file exists, "!bin\a.dll" when it does not, and an empty
// condition always holds.
bool CSetupObject::CheckCondition(const CString &condition, const CString &baseFolder)
{
  if (condition.IsEmpty()) return true;
  CString folder;
  // The names below are appended directly, so the folder must end in a separator.
  AssignWithTrailingSlash(folder, baseFolder.IsEmpty() ? _installDir : baseFolder);
  if (condition[0] == '!') return !FileExistsW(folder + condition.Mid(1));
  return FileExistsW(folder + condition);
}
