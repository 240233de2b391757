// Loading the install script: from the payload, or from beside the program,
// verified against the built-in key before a single line is used.
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/script/setupScript.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <string>

bool CSetupObject::LoadScript()
{
  uint32_t size = 0;
  const void *script = GetPayloadResource(*this, "setup.dat", size);
  DSSignature signature;
  bool haveSignature = false;
  std::string looseScript;
  if (script)
  {
    // The payload's script takes its signature from the payload only.
    uint32_t signatureSize = 0;
    const void *signatureBytes = GetPayloadResource(*this, "setup.dat.qzsign", signatureSize);
    haveSignature = signatureBytes && ReadSignatureRecord(signatureBytes, signatureSize, signature);
  }
  else if (!_modulePath.IsEmpty())
  {
    // A module named on the command line holds the payload, or the setup
    // stops: a script lying beside it is never taken in its place.
    ReportModuleUnreadable();
    return false;
  }
  else
  {
    if (!IsFileAvailable(_scriptPath, false))
    {
      RString tableName;
      if (FindLocalizedStringInTable("SETUP_STR_ERR_FILE_READ", tableName).IsEmpty() && tableName.IsEmpty())
        ReportDataFileMissing(_scriptPath);
      else
        ReportFileReadError(_scriptPath, true);
      return false;
    }
    CString signaturePath = _scriptPath + CSTR(".qzsign");
    if (!IsFileAvailable(signaturePath, false))
    {
      ReportFileReadError(signaturePath, true);
      return false;
    }
    std::string signatureBytes;
    haveSignature = Sys().ReadWholeFile(signaturePath, signatureBytes) && signatureBytes.size() <= UINT32_MAX &&
                    ReadSignatureRecord(signatureBytes.data(), (uint32_t)signatureBytes.size(), signature);
    if (!Sys().ReadWholeFile(_scriptPath, looseScript) || looseScript.empty() || looseScript.size() > UINT32_MAX)
    {
      ReportFileReadError(_scriptPath, true);
      return false;
    }
    script = looseScript.data();
    size = (uint32_t)looseScript.size();
  }

  // A script of the payload has no file of its own: the box names the
  // program (or module) that carries it.
  const CString refused = looseScript.empty() ? PayloadContainerPath() + CSTR(" (setup.dat)") : _scriptPath;
  // Each kind is signed as what it is: a payload build's script laid
  // loose beside the plain program is refused.
  const SignedKind kind = looseScript.empty() ? SignedKind::PayloadScript : SignedKind::LooseScript;
  if (!haveSignature || !IsScriptSignatureAccepted(script, size, signature, kind))
  {
    ReportSignatureRefused(refused);
    _refusal.cause = ExitSignatureRefused;
    return false;
  }
  CStringArray lines;
  if (!SplitScriptLines(script, size, lines))
  {
    ReportFileReadError(refused, true);
    return false;
  }
  _scriptLines.RemoveAll();
  _scriptTokens.Clear();
  for (int i = 0; i < lines.GetSize(); i++) _scriptLines.Add(lines[i]);
  for (int i = 0; i < _scriptLines.GetSize(); i++)
  {
    TokenizeLine(i);
    ExpandText(_scriptLines[i], false);
  }
  return true;
}
