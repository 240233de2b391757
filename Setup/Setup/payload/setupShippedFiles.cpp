// The files shipped beside the program: part files, plain files and
// setup.crc. They lie in a folder the user can write (a download folder, a
// copy of a disc), while the program that takes them runs elevated, so the
// CRC-32 of setup.crc (easy to forge) cannot tie them to the publisher. A
// setup whose script comes from its payload therefore carries, beside the
// script, the SHA-256 digest of every file shipped beside it: the resource
// "SETUP_DIGESTS", text lines "<64 hexadecimal digits><two blanks><name>"
// (names relative to the setup's folder), signed with the script's key in
// the resource "SETUP_DIGESTS.QZSIGN" (the script signature's format). Each
// listed file that is there is checked before anything is unpacked or
// copied, and held open (others may read it, nobody may change, rename or
// delete it) until the program ends, so the bytes checked are the bytes
// used. A file beside the program that the list does not name is not used.
// The programs and libraries of the temporary payload folder are held and
// checked so too, against what this run wrote there (HoldUnpackedFile).
#include "Setup/Setup/setupObject.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupDigestList.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/script/setupScript.hpp"
#include "Setup/Setup/script/setupTexts.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const size_t ReadPiece = 0x40000;

CString TrustKey(const CString &path)
{
  CString key = path;
  key.Replace('/', '\\');
  key.MakeLower();
  return key;
}

// Where the parts appended to the container begin (the part index at its
// end, as the copy reads it); false when the container has none.
bool AppendedStart(CFile &file, uint64_t size, uint64_t &start)
{
  uint8_t bytes[9];
  auto le32 = [](const uint8_t *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; };
  if (size < 13 || size > 0xFFFFFFFFu) return false;
  file.Seek(int64_t(size - 4), CFile::begin);
  if (file.Read(bytes, 4) != 4) return false;
  const uint32_t length = le32(bytes);
  if (length < 9 || length > size - 4) return false;
  const uint64_t recordStart = size - 4 - length;
  file.Seek(int64_t(recordStart), CFile::begin);
  if (file.Read(bytes, 9) != 9 || memcmp(bytes, "BANK", 4) != 0) return false;
  const uint32_t count = le32(bytes + 5);
  if (uint64_t(length) != 9 + 4 * uint64_t(count)) return false;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    if (file.Read(bytes, 4) != 4 || le32(bytes) > 0x7FFFFFFFu) return false;
    sum += le32(bytes);
  }
  if (sum > recordStart) return false;
  start = recordStart - sum;
  return true;
}

// The SHA-256 of the open file from the offset to its end.
bool HashFrom(CFile &file, uint64_t offset, std::vector<char> &piece, std::string &digest)
{
  DSSha256 hash;
  bool read = true;
  try
  {
    file.Seek(int64_t(offset), CFile::begin);
    for (uint32_t n = 0; read && (n = file.Read(piece.data(), (uint32_t)piece.size())) > 0;) read = hash.Update(piece.data(), n);
  }
  catch (const CFileException &)
  {
    read = false;
  }
  uint8_t bytes[DSSha256::Size];
  if (!read || !hash.Final(bytes)) return false;
  digest.assign((const char *)bytes, sizeof bytes);
  return true;
}

bool EndsWithNoCase(const CString &text, const CStringChar *ending)
{
  CString tail(ending);
  return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()).CompareNoCase(tail) == 0;
}
// The payload's resources and appended parts against the digest list's
// lines for them (none required of the program's own payload whose list
// names none); false when one is missing or does not match.
bool CheckPayloadDigests(CSetupObject &setup, const CString &container, const PayloadDigests &payload, std::vector<char> &piece)
{
  const bool required = !setup._modulePath.IsEmpty() || !payload.resources.empty() || !payload.appended.empty();
  if (!required) return true;
  for (const DigestLine &line : payload.resources)
  {
    uint32_t size = 0;
    const void *data = GetPayloadResource(setup, line.name.ToUtf8().c_str(), size);
    uint8_t digest[DSSha256::Size];
    DSSha256 hash;
    if (!data || !hash.Update(data, size) || !hash.Final(digest) ||
        line.digest != std::string((const char *)digest, sizeof digest))
      return false;
    setup._trustedResources.insert(data);
  }
  // The string table was taken before the script was checked: it must be
  // one of them.
  uint32_t size = 0;
  const void *table = GetPayloadResource(setup, "SETUP.CSV", size);
  if (table && !setup._trustedResources.count(table)) return false;
  // The appended parts: read where the copy reads them, checked whole, and
  // held so that they stay as checked.
  std::shared_ptr<CFile> file = std::make_shared<CFile>();
  uint64_t start = 0;
  bool appended = false;
  if (file->Open(container, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary))
  {
    try
    {
      appended = AppendedStart(*file, file->GetLength(), start);
    }
    catch (const CFileException &)
    {
      return false;
    }
  }
  else if (!setup._modulePath.IsEmpty())
    return false;
  if (appended != !payload.appended.empty()) return false;
  if (appended)
  {
    std::string digest;
    if (!HashFrom(*file, start, piece, digest) || digest != payload.appended) return false;
    setup._shippedHeld.push_back(file);
  }
  setup._resourceDigestsRequired = true;
  return true;
}

} // namespace

bool CSetupObject::CheckDiscFile(const CString &path, const CString &name)
{
  if (!_discDigestsRequired || !_currentDisc || _shippedTrusted.count(TrustKey(path))) return true;
  auto listed = _discDigests.find(TrustKey(_currentDisc->_label + CSTR(":") + name));
  std::shared_ptr<CFile> file = std::make_shared<CFile>();
  std::vector<char> piece(ReadPiece);
  std::string digest;
  if (listed == _discDigests.end() || !file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) ||
      !HashFrom(*file, 0, piece, digest) || digest != listed->second)
  {
    // The box names the disc as well as the file on it.
    ReportDamagedPart(path + CSTR(" (") + _currentDisc->_label + CSTR(")"), false);
    return false;
  }
  _shippedHeld.push_back(file);
  _shippedTrusted.insert(TrustKey(path));
  return true;
}

std::unique_ptr<CFile> HoldUnpackedFile(const CSetupObject &setup, const CString &name)
{
  const CString path = setup.UnpackedPayloadFile(name);
  auto unpacked = setup._unpackedFiles.find(TrustKey(name));
  if (path.IsEmpty() || unpacked == setup._unpackedFiles.end() || unpacked->second.empty()) return nullptr;
  std::unique_ptr<CFile> file(new CFile);
  std::vector<char> piece(ReadPiece);
  std::string digest;
  if (!file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) ||
      !HashFrom(*file, 0, piece, digest) || digest != unpacked->second)
    return nullptr;
  return file;
}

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

bool CSetupObject::IsShippedFileTrusted(const CString &path) const
{
  return !_shippedDigestsRequired || _shippedTrusted.count(TrustKey(path)) > 0;
}

CString CSetupObject::WizardFileBesideProgram(const CString &name) const
{
  // The pictures and the sound are read by the elevated process's image and
  // sound code: one planted beside a downloaded setup is never opened.
  const CString path = _sourceDir + name;
  return IsShippedFileTrusted(path) ? path : CString();
}

bool CSetupObject::CheckShippedFiles()
{
  uint32_t scriptSize = 0;
  // A loose script lies beside the files it names: nothing more to tie.
  if (!GetPayloadResource(*this, "setup.dat", scriptSize)) return true;
  _shippedDigestsRequired = true;
  const CString container = _modulePath.IsEmpty() ? Sys().ModulePath() : _modulePath;
  uint32_t size = 0, signatureSize = 0;
  const void *list = GetPayloadResource(*this, "SETUP_DIGESTS", size);
  // A module named on the command line is the person's to choose: only its
  // signed list ties it to the script. Without a list the program's own
  // payload lies in the program itself, and nothing shipped beside it may
  // be used.
  if (!list && _modulePath.IsEmpty()) return true;
  const void *signatureBytes = list ? GetPayloadResource(*this, "SETUP_DIGESTS.QZSIGN", signatureSize) : nullptr;
  DSSignature signature;
  std::vector<DigestLine> lines;
  PayloadDigests payload;
  std::vector<char> piece(ReadPiece);
  if (!signatureBytes || !ReadSignatureRecord(signatureBytes, signatureSize, signature) ||
      !IsScriptSignatureAccepted(list, size, signature) ||
      !ParseDigestList(static_cast<const char *>(list), size, lines, payload) ||
      !CheckPayloadDigests(*this, container, payload, piece))
  {
    ReportDamagedPart(container, false);
    return false;
  }
  _discDigestsRequired = true;
  for (const DigestLine &line : payload.discs) _discDigests[TrustKey(line.name)] = line.digest;
  // Part files lie beside the container, the other files in the source
  // folder.
  const CString base = WithoutExtension(container);
  const int slash = base.ReverseFind('\\') > base.ReverseFind('/') ? base.ReverseFind('\\') : base.ReverseFind('/');
  const CString containerFolder = base.Left(slash + 1);
  const CString stem = base.Mid(slash + 1);
  for (const DigestLine &line : lines)
  {
    bool isPart = false;
    for (int part = 1; part <= 127 && !isPart; part++) isPart = line.name.CompareNoCase(PartFileName(stem, part)) == 0;
    CString path = (isPart ? containerFolder : _sourceDir) + line.name;
    path.Replace('/', '\\');
    if (!Sys().Exists(path))
    {
      // A plain file that is not there is reported when it is copied.
      if (!isPart && !EndsWithNoCase(line.name, CSTR("setup.crc"))) continue;
      // setup.crc is looked for in the source folder: its box says where
      // the setup looked when it was started from another folder.
      if (isPart)
        ReportDamagedPart(path, true);
      else
        ReportFileNotFound(path, false);
      return false;
    }
    std::shared_ptr<CFile> file = std::make_shared<CFile>();
    DSSha256 hash;
    bool read = file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
    try
    {
      for (uint32_t n = 0; read && (n = file->Read(piece.data(), (uint32_t)piece.size())) > 0;) read = hash.Update(piece.data(), n);
    }
    catch (const CFileException &)
    {
      read = false;
    }
    uint8_t digest[DSSha256::Size];
    if (!read || !hash.Final(digest) || line.digest != std::string((const char *)digest, sizeof digest))
    {
      ReportDamagedPart(path, false);
      return false;
    }
    _shippedHeld.push_back(file);
    _shippedTrusted.insert(TrustKey(path));
  }
  return true;
}
