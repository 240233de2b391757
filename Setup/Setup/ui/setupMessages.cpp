// The setup's message boxes. Texts come from the string table; "%0" and the
// arguments go in by plain substitution (no text is ever a printf format).
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "foundation/Framework/appFrame.hpp"

// The app name goes into the caller's own string, so text is changed when this returns. The result
// is the box's own.
int CSetupObject::ShowMessage(CString &text, unsigned flags, void *)
{
  SubstituteAppName(text, GAppName);
  return Sys().ShowMessageBox(text, GetTitle(), flags);
}

int CSetupObject::ShowMessageText(const CStringChar *text, unsigned flags, void *owner)
{
  // ShowMessage writes into its argument, so a copy is needed here. A null text becomes an empty
  // message.
  CString copy(text ? text : CSTR(""));
  return ShowMessage(copy, flags, owner);
}

int CSetupObject::ShowMessageArgs(const CString &pattern, const CStringChar *a, const CStringChar *b, unsigned flags,
                                  void *)
{
  CString text;
  // The pattern is const, so the result is built in a local string. Passing that on to ShowMessage
  // would run the app name substitution a second time over the finished text, file names included.
  SubstituteAppNameAndArgs(text, pattern, a, b);
  return Sys().ShowMessageBox(text, GetTitle(), flags);
}

int CSetupObject::ShowResourceMessage(unsigned id, unsigned flags, void *owner)
{
  CString text = Sys().ProgramString(id);
  return ShowMessage(text, flags, owner);
}

namespace
{
// Shared by ReportFileNotFound and ReportFileReadError. A file below _sourceDir may be missing
// because the setup was started from the wrong folder, so its message can gain the start folder
// hint.
void ReportFile(CSetupObject &setup, const CStringChar *key, const CStringChar *path, bool setResult)
{
  CString pattern = GetSetupText(key);
  CString file(path ? path : CSTR(""));
  // The prefix is compared without case: with _sourceDir "D:\" the file "d:\data.bin" matches. An
  // empty _sourceDir would be a prefix of any path, so it is ruled out first.
  if (!setup._sourceDir.IsEmpty() && file.Left(setup._sourceDir.GetLength()).CompareNoCase(setup._sourceDir) == 0)
  {
    CString hint = setup.StartFolderHint();
    // The hint is text, never a pattern: "%" in a folder name stays.
    if (!hint.IsEmpty()) pattern += CSTR("\n\n%2");
    setup.ShowMessageArgs(pattern, file, hint, SysConst::MbIconError);
  }
  else
    setup.ShowMessageArgs(pattern, file, nullptr, SysConst::MbIconError);
  // Set once the box is closed; without setResult the earlier _result stays.
  if (setResult) setup._result = ResultInternalError;
}

// Keeps the closing separator: "C:\a\setup.exe" gives "C:\a\", a bare file name gives an empty
// string. Cutting off this many characters therefore leaves the file name in both cases.
CString FolderOf(const CString &path)
{
  for (int i = path.GetLength() - 1; i >= 0; --i)
    if (path[i] == '\\' || path[i] == '/') return path.Left(i + 1);
  return CString();
}

// The program's file name without its extension ("setup" for setup.exe).
CString ProgramBaseName(const CString &path)
{
  CString name = path.Mid(FolderOf(path).GetLength());
  int dot = name.ReverseFind('.');
  // A dot in first place is part of the name, so ".exe" stays whole.
  return dot > 0 ? name.Left(dot) : name;
}
} // namespace

// Logs the path before the box opens and does not touch _result; that is left to the caller.
void CSetupObject::ReportDamagedPart(const CString &path, bool missing)
{
  LogF("The setup's file %s is %s", path.ToUtf8().c_str(), missing ? "missing" : "damaged");
  ShowPathMessage(missing ? CSTR("SETUP_STR_BIN_FILE_NOT_FOUND") : CSTR("SETUP_STR_ERR_FILE_CRC"), path);
}

void CSetupObject::ShowPathMessage(const CStringChar *key, const CString &path)
{
  // The message names the file even where the table's text does not.
  CString pattern = GetSetupText(key);
  if (pattern.Find(CSTR("%1")) < 0) pattern += CSTR("\n%1");
  ShowMessageArgs(pattern, path, nullptr, SysConst::MbIconError);
}

// Gives the hint only when the setup's files lie beside the program and not in _sourceDir; an
// empty string means there is nothing to advise.
CString CSetupObject::StartFolderHint() const
{
  const CString program = Sys().ModulePath();
  const CString programFolder = FolderOf(program);
  // programFolder ends in a separator, so _sourceDir must end in one too for the two to compare
  // equal, and for the names appended to it below.
  if (programFolder.IsEmpty() || _sourceDir.IsEmpty() || programFolder.CompareNoCase(_sourceDir) == 0)
    return CString();
  bool besideProgram = false;
  // One file found beside the program and absent from _sourceDir is enough. For setup.exe the
  // second name is "setup01.bin".
  for (const CString &name : {CString(CSTR("setup.crc")), ProgramBaseName(program) + CSTR("01.bin")})
    if (Sys().Exists(programFolder + name) && !Sys().Exists(_sourceDir + name)) besideProgram = true;
  if (!besideProgram) return CString();
  CString text;
  ::SubstituteArgs(text, GetSetupText(CSTR("SETUP_STR_START_IN_ITS_FOLDER")), _sourceDir, programFolder);
  return text;
}

void CSetupObject::ReportFileNotFound(const CStringChar *path, bool setResult)
{
  ReportFile(*this, CSTR("SETUP_STR_ERR_FILE_NOT_FOUND"), path, setResult);
}

void CSetupObject::ReportFileReadError(const CStringChar *path, bool setResult)
{
  ReportFile(*this, CSTR("SETUP_STR_ERR_FILE_READ"), path, setResult);
}

namespace
{
// A box that no table text may shape: captioned with the program's file
// name; the run ends as an internal error.
void ShowProgramBox(CSetupObject &setup, const CString &text)
{
  const CString program = setup.PayloadContainerPath();
  Sys().ShowMessageBox(text, program.Mid(FolderOf(program).GetLength()), SysConst::MbIconError);
  setup._result = ResultInternalError;
}
} // namespace

void CSetupObject::ReportSignatureRefused(const CString &path)
{
  // The suffix is 11 characters long, brackets included. For that script the wording comes from
  // the built-in texts, so it does not depend on the string table.
  const bool payloadScript = path.Right(11).CompareNoCase(CSTR("(setup.dat)")) == 0;
  CString pattern =
    payloadScript ? BuiltInSetupText(CSTR("SETUP_STR_SIGNATURE_REFUSED")) : GetSetupText(CSTR("SETUP_STR_SIGNATURE_REFUSED"));
  CString text;
  ::SubstituteArgs(text, pattern, path, nullptr);
  ShowProgramBox(*this, text);
}

// The wording is held in the code, so no table lookup is needed. ShowProgramBox also sets _result.
void CSetupObject::ReportDataFileMissing(const CString &path)
{
  CString text;
  ::SubstituteArgs(text,
                   CString(CSTR("The setup's data file %1 is missing: this setup is not complete. A setup whose data "
                                "comes in a module of its own is started with that module (setup.exe <module>.dll); "
                                "otherwise start it from the folder it came in. Nothing has been changed.")),
                   path, nullptr);
  ShowProgramBox(*this, text);
}

void CSetupObject::ReportModuleUnreadable()
{
  // The module's own string table is not there either: the text is the
  // program's own, in English.
  CString text;
  ::SubstituteArgs(text,
                   CSTR("%1 cannot be read as this setup's module: it does not load, or it holds no setup. It stops "
                        "here; nothing has been changed."),
                   _modulePath, nullptr);
  LogF("The setup module %s cannot be read", _modulePath.ToUtf8().c_str());
  // The caption comes from ModulePath(), where ShowProgramBox uses PayloadContainerPath().
  const CString program = Sys().ModulePath();
  Sys().ShowMessageBox(text, program.Mid(FolderOf(program).GetLength()), SysConst::MbIconError);
  _result = ResultInternalError;
}

// A null pattern counts as empty. The leading "::" selects the free function; without it the name
// would find this member again.
void CSetupObject::SubstituteArg(CString &out, const CStringChar *pattern, const CStringChar *a)
{
  ::SubstituteArg(out, CString(pattern ? pattern : CSTR("")), a);
}

void CSetupObject::SubstituteArgs(CString &out, const CStringChar *pattern, const CStringChar *a, const CStringChar *b)
{
  ::SubstituteArgs(out, CString(pattern ? pattern : CSTR("")), a, b);
}

// A null or empty path counts as not available. With report set, the user sees the not-found box
// and _result becomes ResultInternalError.
bool CSetupObject::IsFileAvailable(const CStringChar *path, bool report)
{
  if (path && *path && Sys().Exists(CString(path))) return true;
  if (report) ReportFileNotFound(path, true);
  return false;
}

void CSetupObject::AppendProductFolder(CString &path)
{
  // "C:\Games" and a _folderName of "Foo" give "C:\Games\Foo", with or without a closing slash on
  // the input.
  CString withSlash;
  AssignWithTrailingSlash(withSlash, path);
  path = withSlash + _folderName;
}
