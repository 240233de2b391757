// The lookups of the payload: its resources by name, the file list, the
// temporary payload folder's name and the one unpacking of the data bank
// per run. (Kept apart from the unpacking itself, so that tests of other
// parts can stand in for exactly these.)
#include "Setup/Setup/payload/setupPayload.hpp"

#include "Setup/Common/privateFolder.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupFileListRead.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <mutex>
#include <string>

namespace
{
// The payload module: loaded on first use, kept until the program ends.
// The copy worker only reads it after the UI thread has loaded it; the
// lock keeps a test that changes the module path safe as well.
std::mutex GModuleLock;
CString GModuleLoadedPath;
SysHandle GModule = 0;

} // namespace

const void *GetPayloadResource(CSetupObject &setup, const char *name, uint32_t &size)
{
  size = 0;
  CString upper = CString::FromUtf8(name ? name : "");
  for (int i = 0; i < upper.GetLength(); i++)
    if (upper[i] >= 'a' && upper[i] <= 'z') upper.SetAt(i, (CStringChar)(upper[i] - 'a' + 'A'));
  SysHandle module = 0;
  if (!setup._modulePath.IsEmpty())
  {
    std::lock_guard<std::mutex> lock(GModuleLock);
    if (!GModule || GModuleLoadedPath.Compare(setup._modulePath) != 0)
    {
      // The module's resources are read as data: none of its code runs.
      GModule = Sys().LoadResourceModule(setup._modulePath);
      GModuleLoadedPath = GModule ? setup._modulePath : CString();
    }
    if (!GModule) return nullptr;
    module = GModule;
  }
  const void *data = Sys().FindRawResource(module, upper, size);
  // Once the digest list has been checked, a resource it does not name is
  // not there (the script, the list and their signatures check themselves).
  if (data && setup._trust.resourceDigestsRequired && !setup._trust.trustedResources.count(data) &&
      upper != CSTR("SETUP.DAT") && upper != CSTR("SETUP.DAT.QZSIGN") && upper != CSTR("SETUP_DIGESTS") &&
      upper != CSTR("SETUP_DIGESTS.QZSIGN"))
  {
    size = 0;
    return nullptr;
  }
  return data;
}

CString GetTempPayloadFolder(const CStringChar *appName)
{
  CString name(appName ? appName : CSTR(""));
  name.Replace(':', ' ');
  // The run is elevated: the user's TEMP could lead it anywhere.
  const CString parent = PrivateFoldersParent();
  if (parent.IsEmpty()) return CString();
  return parent + CSTR("\\") + name + CSTR(" - Installer");
}

void CSetupObject::ExtractDataBank()
{
  if (_payloadBankExtracted) return;
  ExtractPayloadBank("SETUP_3RD_PARTY_AND_DATA");
  _payloadBankExtracted = true;
}

bool CSetupObject::LoadFileList()
{
  if (_fileListLoaded) return false;
  uint32_t size = 0;
  const void *data = GetPayloadResource(*this, "SETUP_FILE_LIST", size);
  if (!data) return false;
  ReadSetupFileList(data, size, _fileList);
  _fileListLoaded = true;
  return true;
}

int CSetupObject::FindFileListPart(const CStringChar *name)
{
  LoadFileList();
  std::string wanted = CString(name ? name : CSTR("")).ToAnsi();
  for (int i = 0; i < _fileList.Size(); i++)
    if (StrEqualCI(_fileList[i]._name.Data(), wanted.c_str())) return _fileList[i]._part;
  return -1;
}
