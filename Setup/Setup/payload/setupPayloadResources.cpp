// The payload resources, the temporary payload folder and the unpacking of
// bank resources into it.
//
// The setup runs elevated while the temporary folder lies in the user's own
// %TEMP%: nothing found there before the run and no name inside a bank may
// steer what it writes or starts. So each run makes a folder of its own,
// under a name nobody can foresee, readable and writable only by the system
// and the administrators, and held so that it cannot be renamed while the
// run needs it; bank entry names must be safe under a folder; a file is
// taken from the folder only when this run unpacked it there; and a program
// or library of the folder must still hold the bytes written when it is
// started or loaded (HoldUnpackedFile).
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupFileListRead.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/privateFolder.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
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

bool IsLink(uint32_t attributes)
{
  return attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReparsePoint);
}

// The key under which an unpacked file is remembered.
CString UnpackedKey(const CString &name)
{
  CString key = name;
  key.Replace('/', '\\');
  key.MakeLower();
  return key;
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
  // Until it is whole again, an entry unpacked before is not taken.
  const CString key = UnpackedKey(relative);
  c.setup->_trust.unpackedFiles.erase(key);
  QIFStreamB in;
  in.Open(*c.bank, name);
  if (in.Fail()) return;
  CFile out;
  if (!out.Open(target, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
  char buffer[4096];
  // What was written, so that a program or library of the folder can be
  // checked again just before it is started or loaded.
  DSSha256 hash;
  bool whole = false;
  try
  {
    for (;;)
    {
      unsigned n = in.Read(buffer, sizeof buffer);
      if (n > 0)
      {
        out.Write(buffer, n);
        hash.Update(buffer, n);
      }
      if (n < sizeof buffer) break;
    }
    out.Close();
    whole = in.GetError() == LSNoError;
  }
  catch (const CFileException &)
  {
    out.Abort();
  }
  if (in.GetError() != LSNoError) LogF("Payload entry %s could not be read to its end", name);
  // Without a digest the file is still read as data, but never started.
  uint8_t digest[DSSha256::Size];
  if (whole)
    c.setup->_trust.unpackedFiles[key] = hash.Final(digest) ? std::string((const char *)digest, sizeof digest) : std::string();
}
} // namespace

bool PreparePayloadFolder(CSetupObject &setup)
{
  PrivatePayloadFolder &folder = setup._payloadFolder;
  if (folder.state != 0) return folder.state > 0;
  CString base = GetTempPayloadFolder(GAppName);
  // A folder of the plain name, or any other made before this run, is
  // never used: this run's folder gets a name of its own. The folders that
  // killed runs of this application left behind go first.
  if (!base.IsEmpty())
  {
    SweepStalePrivateFolders(base + CSTR(" "), CString());
    folder.path = MakePrivateFolder(base + CSTR(" "), CString(), folder.pin);
  }
  bool ok = !folder.path.IsEmpty();
  folder.state = ok ? 1 : -1;
  if (!ok)
  {
    LogF("The temporary payload folder %s cannot be made", base.ToUtf8().c_str());
    setup.ShowPathMessage(CSTR("SETUP_STR_UNABLE_CREATE_PATH"), base);
    setup._result = ResultInternalError;
  }
  return ok;
}

CString PayloadFolder(const CSetupObject &setup)
{
  return setup._payloadFolder.state > 0 ? setup._payloadFolder.path : CString();
}

CString UnpackedPayloadFile(const CSetupObject &setup, const CString &name)
{
  const PrivatePayloadFolder &folder = setup._payloadFolder;
  if (folder.state <= 0 || !setup._trust.unpackedFiles.count(UnpackedKey(name))) return CString();
  CString relative = name;
  relative.Replace('/', '\\');
  return folder.path + CSTR("\\") + relative;
}

void RemovePayloadFolder(CSetupObject &setup)
{
  PrivatePayloadFolder &folder = setup._payloadFolder;
  if (folder.state > 0)
    RemovePrivateFolder(folder.path, folder.pin);
  else if (folder.pin)
    Sys().CloseSysHandle(folder.pin);
  folder.pin = 0;
  setup._trust.unpackedFiles.clear();
}

void CSetupObject::ExtractPayloadBank(const char *resourceName)
{
  uint32_t size = 0;
  const void *data = GetPayloadResource(*this, resourceName, size);
  if (!data) return;
  if (!PreparePayloadFolder(*this)) return;
  Ref<QFBank> bank = new QFBank;
  if (!bank->OpenFromBuffer(new FileBufferFromMemory(data, (int)size)) || !bank->Load()) return;
  UnpackContext context{this, bank.GetRef(), _payloadFolder.path};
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
  CString unpacked = UnpackedPayloadFile(*this, wanted);
  // A loose text lies in the start folder: the file checked is the file
  // read, whatever the current folder is by now.
  const CString loose = _sourceDir + wanted;
  RString text;
  if (!unpacked.IsEmpty())
    text = ReadWholeFileText(unpacked);
  else if (Sys().Exists(loose) && IsShippedFileTrusted(*this, loose))
    text = ReadWholeFileText(loose);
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
