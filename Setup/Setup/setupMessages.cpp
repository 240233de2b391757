// The setup's message boxes. Texts come from the string table; "%0" and the
// arguments go in by plain substitution (no text is ever a printf format).
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/setupTexts.hpp"
#include "Setup/Setup/setupUi.hpp"

// Brings texts to Sys().ShowMessageBox by two routes, both captioned with GetTitle. ShowMessage
// fills in the application name within the string it is given, so the callers that hold a constant
// or a resource text pass it a local copy. ShowMessageArgs builds a new string from pattern and
// arguments, and the file reports use it to insert their path. The owner argument is accepted but
// has no effect on the box.
int CSetupObject::ShowMessage(CString &text, unsigned flags, void *)
{
  SubstituteAppName(text, GAppName);
  return Sys().ShowMessageBox(text, GetTitle(), flags);
}

int CSetupObject::ShowMessageText(const CStringChar *text, unsigned flags, void *owner)
{
  CString copy(text ? text : CSTR(""));
  return ShowMessage(copy, flags, owner);
}

int CSetupObject::ShowMessageArgs(const CString &pattern, const CStringChar *a, const CStringChar *b, unsigned flags,
                                  void *)
{
  CString text;
  SubstituteAppNameAndArgs(text, pattern, a, b);
  return Sys().ShowMessageBox(text, GetTitle(), flags);
}

int CSetupObject::ShowResourceMessage(unsigned id, unsigned flags, void *owner)
{
  CString text = LoadProgramString(id);
  return ShowMessage(text, flags, owner);
}

namespace
{
void ReportFile(CSetupObject &setup, const CStringChar *key, const CStringChar *path, bool setResult)
{
  setup.ShowMessageArgs(GetSetupText(key), path ? path : CSTR(""), nullptr, SysConst::MbIconError);
  // Without setResult the box is only information and the outcome of the run stays as it was.
  if (setResult) setup._result = ResultInternalError;
}
} // namespace

void CSetupObject::ReportFileNotFound(const CStringChar *path, bool setResult)
{
  ReportFile(*this, CSTR("SETUP_STR_ERR_FILE_NOT_FOUND"), path, setResult);
}

void CSetupObject::ReportFileReadError(const CStringChar *path, bool setResult)
{
  ReportFile(*this, CSTR("SETUP_STR_ERR_FILE_READ"), path, setResult);
}

// The leading :: reaches the free function; the bare name would find this member again.
void CSetupObject::SubstituteArg(CString &out, const CStringChar *pattern, const CStringChar *a)
{
  ::SubstituteArg(out, CString(pattern ? pattern : CSTR("")), a);
}

void CSetupObject::SubstituteArgs(CString &out, const CStringChar *pattern, const CStringChar *a, const CStringChar *b)
{
  ::SubstituteArgs(out, CString(pattern ? pattern : CSTR("")), a, b);
}

bool CSetupObject::IsFileAvailable(const CStringChar *path, bool report)
{
  // A null or empty path counts as missing, without asking the system.
  if (path && *path && Sys().Exists(CString(path))) return true;
  if (report) ReportFileNotFound(path, true);
  return false;
}

// With _folderName "Demo", "D:\Games" becomes "D:\Games\Demo".
void CSetupObject::AppendProductFolder(CString &path)
{
  CString withSlash;
  AssignWithTrailingSlash(withSlash, path);
  path = withSlash + _folderName;
}
