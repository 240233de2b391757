// The payload resources, the temporary payload folder and the unpacking of
// bank resources into it.
//
// The setup runs elevated while the temporary folder lies in the user's own
// %TEMP%: nothing found in the payload folder before the run and no name
// inside a bank may steer where it writes. So the first unpacking of a run
// removes a folder of that name (refusing one that is or holds a link) and
// makes it anew, bank entry names must be safe under a folder, and nothing
// is written through a link.
#include "Setup/Setup/setupPayload.hpp"
#include "Setup/Setup/setupTexts.hpp"
#include "Setup/Setup/setupUi.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupFileListRead.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <string>


namespace
{
// The longest target path an unpacked entry may have, in characters.
const int MaxTargetPath = 1023;
// Folder depth up to which the payload folder is searched for links.
const int MaxFolderDepth = 64;

bool IsLink(uint32_t attributes)
{
  return attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReparsePoint);
}

// Whether the folder holds a link anywhere below it, or cannot be searched
// to its end.
bool HoldsLink(const CString &folder, int depth)
{
  if (depth > MaxFolderDepth) return true;
  std::vector<FolderEntry> entries;
  if (!Sys().FindFiles(folder + CSTR("\\*.*"), entries)) return false;
  for (const FolderEntry &entry : entries)
  {
    if (IsLink(entry.attributes)) return true;
    if ((entry.attributes & SysConst::FileAttributeDirectory) && HoldsLink(folder + CSTR("\\") + entry.name, depth + 1))
      return true;
  }
  return false;
}

// The text of a UTF-16 file with a byte-order mark as UTF-8, as the engine's
// text decoder gives it; other text as it is.
RString DecodeText(const char *bytes, size_t size)
{
  if (size >= 2 && (((unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) ||
                    ((unsigned char)bytes[0] == 0xFE && (unsigned char)bytes[1] == 0xFF)))
  {
    QIStrStream source(bytes, (int)size);
    QITextDecoder decoder(&source);
    QIStream *text = decoder.Decode();
    std::string out;
    char buffer[4096];
    unsigned n;
    while ((n = text->Read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return RString(out.c_str());
  }
  return RString(bytes, (int)strnlen(bytes, size));
}

struct UnpackContext
{
  CSetupObject *setup;
  QFBank *bank;
  CString folder;
};

// Creates the folders of an entry below the payload folder; false when one
// of them is a link or a file.
bool CreateEntryFolders(const CString &folder, const CString &name)
{
  for (int i = 0; i < name.GetLength(); i++)
  {
    if (name[i] != '\\') continue;
    CString path = folder + CSTR("\\") + name.Left(i);
    Sys().CreateFolder(path);
    uint32_t attributes = Sys().FileAttributes(path);
    if (attributes == SysConst::InvalidFileAttributes || IsLink(attributes) ||
        !(attributes & SysConst::FileAttributeDirectory))
      return false;
  }
  return true;
}

void UnpackEntry(const QFBankFileInfo &info, const QFBankFileTable &, void *context)
{
  UnpackContext &c = *static_cast<UnpackContext *>(context);
  const char *name = info._name.Data();
  if (!QFBank::IsSafeEntryName(name))
  {
    LogF("Payload entry %s skipped: not a name under a folder", name);
    return;
  }
  CString relative = CString::FromUtf8(name);
  relative.Replace('/', '\\');
  CString target = c.folder + CSTR("\\") + relative;
  if (target.GetLength() > MaxTargetPath)
  {
    LogF("Payload entry %s skipped: its path would be too long", name);
    return;
  }
  if (!CreateEntryFolders(c.folder, relative) || IsLink(Sys().FileAttributes(target)))
  {
    LogF("Payload entry %s skipped: its folder is not a plain folder", name);
    return;
  }
  QIFStreamB in;
  in.Open(*c.bank, name);
  if (in.Fail()) return;
  CFile out;
  if (!out.Open(target, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
  char buffer[4096];
  try
  {
    for (;;)
    {
      unsigned n = in.Read(buffer, sizeof buffer);
      if (n > 0) out.Write(buffer, n);
      if (n < sizeof buffer) break;
    }
    out.Close();
  }
  catch (const CFileException &)
  {
    out.Abort();
  }
  if (in.GetError() != LSNoError) LogF("Payload entry %s could not be read to its end", name);
}
} // namespace

bool CSetupObject::PreparePayloadFolder(const CString &folder)
{
  if (_payloadFolderState != 0) return _payloadFolderState > 0;
  bool ok = true;
  uint32_t attributes = Sys().FileAttributes(folder);
  if (attributes != SysConst::InvalidFileAttributes)
  {
    // Whatever was there before the run goes; a link, or a folder that holds
    // one, is not followed and not used.
    ok = !IsLink(attributes) && (attributes & SysConst::FileAttributeDirectory) && !HoldsLink(folder, 0);
    if (ok)
    {
      DeleteDirectoryTreeW(folder, true);
      ok = !Sys().Exists(folder);
    }
  }
  ok = ok && Sys().CreateFolder(folder) && !IsLink(Sys().FileAttributes(folder));
  _payloadFolderState = ok ? 1 : -1;
  if (!ok)
  {
    LogF("The temporary payload folder %s cannot be used", folder.ToUtf8().c_str());
    // The message names the folder even where the table's text does not.
    CString pattern = GetSetupText(CSTR("SETUP_STR_UNABLE_CREATE_PATH"));
    if (pattern.Find(CSTR("%1")) < 0) pattern += CSTR("\n%1");
    ShowMessageArgs(pattern, folder, nullptr, SysConst::MbIconError);
    _result = ResultInternalError;
  }
  return ok;
}

void CSetupObject::ExtractPayloadBank(const char *resourceName)
{
  CString folder = GetTempPayloadFolder(GAppName);
  if (folder.IsEmpty()) return;
  uint32_t size = 0;
  const void *data = GetPayloadResource(*this, resourceName, size);
  if (!data) return;
  if (!PreparePayloadFolder(folder)) return;
  Ref<QFBank> bank = new QFBank;
  if (!bank->OpenFromBuffer(new FileBufferFromMemory(data, (int)size)) || !bank->Load()) return;
  UnpackContext context{this, bank.GetRef(), folder};
  bank->ForEach(UnpackEntry, &context);
  bank->Clear();
}

void CSetupObject::ExtractDirectXBank()
{
  ExtractPayloadBank("DIRECTX_INSTALLER");
}

RString TextFromResource(const void *bytes, uint32_t size)
{
  if (!bytes) return RString();
  const char *text = static_cast<const char *>(bytes);
  if (size >= 2 && ((unsigned char)text[0] == 0xFF || (unsigned char)text[0] == 0xFE)) return DecodeText(text, size);
  int bom = GetBomLength(text, size);
  return RString(text + bom, (int)strnlen(text + bom, size - (uint32_t)bom));
}

RString ReadWholeFileText(const CStringChar *path)
{
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return RString();
  std::string bytes;
  try
  {
    uint64_t length = file.GetLength();
    if (length > 0x7FFFFFF0u) return RString();
    bytes.resize((size_t)length);
    // The text ends at the bytes actually read.
    bytes.resize(length ? file.Read(&bytes[0], (uint32_t)length) : 0);
  }
  catch (const CFileException &)
  {
    return RString();
  }
  return DecodeText(bytes.data(), bytes.size());
}

RString CSetupObject::ReadPayloadText(const CStringChar *name, bool reportMissing)
{
  CString wanted(name ? name : CSTR(""));
  uint32_t size = 0;
  if (const void *data = GetPayloadResource(*this, wanted.ToUtf8().c_str(), size)) return TextFromResource(data, size);
  ExtractDataBank();
  CString unpacked = GetTempPayloadFolder(GAppName) + CSTR("\\") + wanted;
  RString text;
  if (Sys().Exists(unpacked))
    text = ReadWholeFileText(unpacked);
  else if (Sys().Exists(wanted))
    text = ReadWholeFileText(wanted);
  else if (reportMissing)
    ReportFileNotFound(wanted, true);
  else
    return RString();
  return TextFromResource(text.Data(), (uint32_t)text.GetLength());
}

bool CSetupObject::HasBankParts()
{
  LoadFileList();
  for (int i = 0; i < _fileList.Size(); i++)
    if (_fileList[i]._part > 0) return true;
  return false;
}
