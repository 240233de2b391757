// The files shipped beside the program: part files, plain files and
// setup.crc. They lie in a folder the user can write (a download folder, a
// copy of a disc), while the program that takes them runs elevated, so the
// CRC-32 of setup.crc (easy to forge) cannot tie them to the publisher. A
// setup whose script comes from its payload therefore carries, beside the
// script, the SHA-256 digest of every file shipped beside it: the resource
// "SETUP_DIGESTS", text lines "<64 hexadecimal digits><two blanks><name>"
// (names relative to the setup's folder), signed with the script's key in
// the resource "SETUP_DIGESTS.QZSIGN" (the script signature's format). Each
// listed file that is there is held open from its check to the end of the
// run (others may read it, nobody may change, rename or delete it) and read
// only through that handle, so the bytes checked are the bytes used; the
// container (program or module) is held so too, and its part index read
// through it. The files the wizard may take are checked before the wizard;
// the large parts (the part files and the parts appended to the container)
// on a thread of their own while the pages come, and nothing is copied
// before its answer. A file beside the program that the list does not name
// is not used.
// The programs and libraries of the temporary payload folder are held and
// checked so too, against what this run wrote there (HoldUnpackedFile).
#include "Setup/Setup/payload/setupShippedFiles.hpp"

#include "Setup/Setup/setupObject.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/payload/setupDigestList.hpp"
#include "Setup/Setup/payload/setupHeldFile.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/platformSync.hpp"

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
// lines for them; false when one is missing or does not match, or when the
// list does not name the script and its signature.
bool CheckPayloadDigests(CSetupObject &setup, const CString &container, const PayloadDigests &payload, std::vector<char> &piece)
{
  // The list names the script it was made with, and its signature: a
  // script of another release beside this list and payload is refused.
  for (const CStringChar *name : {CSTR("SETUP.DAT"), CSTR("SETUP.DAT.QZSIGN")})
  {
    bool named = false;
    for (const DigestLine &line : payload.resources) named = named || line.name == CString(name);
    if (!named) return false;
  }
  for (const DigestLine &line : payload.resources)
  {
    uint32_t size = 0;
    const void *data = GetPayloadResource(setup, line.name.ToUtf8().c_str(), size);
    uint8_t digest[DSSha256::Size];
    DSSha256 hash;
    if (!data || !hash.Update(data, size) || !hash.Final(digest) ||
        line.digest != std::string((const char *)digest, sizeof digest))
      return false;
    setup._trust.trustedResources.insert(data);
  }
  // The string table was taken before the script was checked: it must be
  // one of them.
  uint32_t size = 0;
  const void *table = GetPayloadResource(setup, "SETUP.CSV", size);
  if (table && !setup._trust.trustedResources.count(table)) return false;
  // The appended parts: read through the held container, where the copy
  // reads them, and checked whole with the index at their end.
  const bool appended = setup._partIndex._parts.Size() > 0;
  if (!setup._trust.containerHeld && !setup._modulePath.IsEmpty()) return false;
  if (appended != !payload.appended.empty()) return false;
  // Left to the check thread (the copy waits for its answer).
  if (appended)
    setup._trust.deferred.push_back(
      {container, setup._trust.containerHeld, setup._partIndex._parts[0]._start, payload.appended, false});
  setup._trust.resourceDigestsRequired = true;
  return true;
}

} // namespace

bool CheckDiscFile(CSetupObject &setup, const CString &path, const CString &name)
{
  const CCdRom *disc = setup._currentDisc;
  if (!setup._trust.discDigestsRequired || !disc) return true;
  if (!IsDriveFileListed(setup, path, disc->_label, name))
  {
    // The box names the disc as well as the file on it.
    setup.ReportDamagedPart(path + CSTR(" (") + disc->_label + CSTR(")"), false);
    return false;
  }
  return true;
}

std::shared_ptr<CFile> HeldShippedFile(const CSetupObject &setup, const CString &path)
{
  const auto &held = setup._trust.shippedHeld;
  auto found = held.find(TrustKey(path));
  return found == held.end() ? nullptr : found->second;
}

bool HoldPayloadContainer(CSetupObject &setup)
{
  PayloadTrust &trust = setup._trust;
  if (setup._partIndex._examined) return trust.containerHeld != nullptr;
  trust.containerHeldPath = setup.PayloadContainerPath();
  trust.containerHeld = HoldFileForReading(trust.containerHeldPath);
  Ref<IFileBuffer> bytes = trust.containerHeld ? new HeldFileBuffer(trust.containerHeld) : nullptr;
  setup._partIndex.Read(bytes.GetRef());
  return trust.containerHeld != nullptr;
}

bool IsDriveFileListed(CSetupObject &setup, const CString &path, const CString &discLabel, const CString &discName)
{
  PayloadTrust &trust = setup._trust;
  if (!trust.shippedDigestsRequired) return false;
  if (discLabel.IsEmpty()) return trust.shippedTrusted.count(TrustKey(path)) > 0;
  if (!trust.discDigestsRequired) return false;
  if (trust.shippedTrusted.count(TrustKey(path))) return true;
  auto listed = trust.discDigests.find(TrustKey(discLabel + CSTR(":") + discName));
  std::shared_ptr<CFile> file = std::make_shared<CFile>();
  std::vector<char> piece(ReadPiece);
  std::string digest;
  if (listed == trust.discDigests.end() || !file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) ||
      !HashFrom(*file, 0, piece, digest) || digest != listed->second)
    return false;
  trust.shippedHeld[TrustKey(path)] = file;
  trust.shippedTrusted.insert(TrustKey(path));
  return true;
}

std::unique_ptr<CFile> HoldUnpackedFile(const CSetupObject &setup, const CString &name)
{
  const CString path = UnpackedPayloadFile(setup, name);
  const auto &unpackedFiles = setup._trust.unpackedFiles;
  auto unpacked = unpackedFiles.find(TrustKey(name));
  if (path.IsEmpty() || unpacked == unpackedFiles.end() || unpacked->second.empty()) return nullptr;
  std::unique_ptr<CFile> file(new CFile);
  std::vector<char> piece(ReadPiece);
  std::string digest;
  // The handle must lead to the file of the payload folder, not to one that
  // a link on the way put there.
  CString held;
  if (!file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) ||
      !Sys().HeldFilePath(file->Handle(), held) || held.CompareNoCase(path) != 0 ||
      !HashFrom(*file, 0, piece, digest) || digest != unpacked->second)
    return nullptr;
  return file;
}

bool IsShippedFileTrusted(const CSetupObject &setup, const CString &path)
{
  const PayloadTrust &trust = setup._trust;
  return !trust.shippedDigestsRequired || trust.shippedTrusted.count(TrustKey(path)) > 0;
}

CString WizardFileBesideProgram(const CSetupObject &setup, const CString &name)
{
  // The pictures and the sound are read by the elevated process's image and
  // sound code: one planted beside a downloaded setup is never opened.
  const CString path = setup._sourceDir + name;
  return IsShippedFileTrusted(setup, path) ? path : CString();
}

namespace
{
void StartPayloadCheck(PayloadTrust &trust);
} // namespace

bool CheckShippedFiles(CSetupObject &setup)
{
  PayloadTrust &trust = setup._trust;
  // The container is held from here to the end, and its part index is the
  // one read now through that handle.
  HoldPayloadContainer(setup);
  uint32_t scriptSize = 0;
  // A loose script lies beside the files it names: nothing more to tie.
  if (!GetPayloadResource(setup, "setup.dat", scriptSize)) return true;
  trust.shippedDigestsRequired = true;
  const CString container = setup.PayloadContainerPath();
  uint32_t size = 0, signatureSize = 0;
  const void *list = GetPayloadResource(setup, "SETUP_DIGESTS", size);
  // A module named on the command line is the person's to choose: only its
  // signed list ties it to the script. Without a list the program's own
  // payload lies in the program itself, and nothing shipped beside it may
  // be used.
  if (!list && setup._modulePath.IsEmpty()) return true;
  const void *signatureBytes = list ? GetPayloadResource(setup, "SETUP_DIGESTS.QZSIGN", signatureSize) : nullptr;
  DSSignature signature;
  std::vector<DigestLine> lines;
  PayloadDigests payload;
  std::vector<char> piece(ReadPiece);
  if (!signatureBytes || !ReadSignatureRecord(signatureBytes, signatureSize, signature) ||
      !IsScriptSignatureAccepted(list, size, signature, SignedKind::DigestList) ||
      !ParseDigestList(static_cast<const char *>(list), size, lines, payload) ||
      !CheckPayloadDigests(setup, container, payload, piece))
  {
    setup.ReportDamagedPart(container, false);
    return false;
  }
  trust.discDigestsRequired = true;
  for (const DigestLine &line : payload.discs) trust.discDigests[TrustKey(line.name)] = line.digest;
  // Part files lie beside the container, the other files in the source
  // folder.
  for (const DigestLine &line : lines)
  {
    int part = 1;
    while (part <= 127 && line.name.CompareNoCase(PartFileLeafName(container, part)) != 0) part++;
    const bool isPart = part <= 127;
    CString path = isPart ? PartFilePath(container, part) : setup._sourceDir + line.name;
    path.Replace('/', '\\');
    if (!Sys().Exists(path))
    {
      // A plain file that is not there is reported when it is copied.
      if (!isPart && !EndsWithNoCase(line.name, CSTR("setup.crc"))) continue;
      // setup.crc is looked for in the source folder: its box says where
      // the setup looked when it was started from another folder.
      if (isPart)
        setup.ReportDamagedPart(path, true);
      else
        setup.ReportFileNotFound(path, false);
      return false;
    }
    // Held from now on; a part file is compared by the check thread, the
    // files the wizard may take (setup.crc, pictures, texts) now.
    std::shared_ptr<CFile> file = HoldFileForReading(path);
    if (file && isPart)
    {
      trust.deferred.push_back({path, file, 0, line.digest, true});
      continue;
    }
    std::string digest;
    if (!file || !HashFrom(*file, 0, piece, digest) || digest != line.digest)
    {
      setup.ReportDamagedPart(path, false);
      return false;
    }
    trust.shippedHeld[TrustKey(path)] = file;
    trust.shippedTrusted.insert(TrustKey(path));
  }
  StartPayloadCheck(trust);
  return true;
}

namespace
{
// The check thread's body: the comparisons of the deferred digests. It
// touches nothing but the trust's deferred digests and its answer.
void CheckDeferredDigests(PayloadTrust &trust)
{
  std::vector<char> piece(ReadPiece);
  int answer = 1;
  for (const PayloadTrust::DeferredDigest &check : trust.deferred)
  {
    std::string digest;
    if (!HashFrom(*check.file, check.offset, piece, digest) || digest != check.digest)
    {
      trust.checkFailed = check.path;
      answer = -1;
      break;
    }
  }
  trust.check = answer;
  if (trust.checkDone) Platform::SetSyncEvent(trust.checkDone);
  // The window that waits for the answer to start the copy takes its next
  // step now, not at its timer's next tick.
  NotifyCopyFileEnded();
}

unsigned PayloadCheckThread(void *param)
{
  CheckDeferredDigests(*static_cast<PayloadTrust *>(param));
  return 0;
}

// Starts the check thread on the deferred digests (none: nothing to do).
void StartPayloadCheck(PayloadTrust &trust)
{
  if (trust.deferred.empty()) return;
  trust.check = 0;
  trust.checkDone = Platform::CreateSyncEvent(true, false);
  // Without a thread the check runs here.
  if (!trust.checkDone || !trust.checkThread.Start(PayloadCheckThread, &trust)) CheckDeferredDigests(trust);
}
} // namespace

PayloadTrust::~PayloadTrust()
{
  checkThread.Join();
  if (checkDone) Platform::CloseSyncEvent(checkDone);
}

int AwaitPayloadCheck(CSetupObject &setup, uint32_t milliseconds)
{
  PayloadTrust &trust = setup._trust;
  if (trust.check == 0 && trust.checkDone) Platform::WaitSyncEvent(trust.checkDone, milliseconds);
  const int answer = trust.check;
  if (answer == 0) return 0;
  // Answered: the thread has ended its work, and what it checked is
  // taken from here on (the UI thread's alone again).
  trust.checkThread.Join();
  if (answer < 0)
  {
    if (!trust.checkReported) setup.ReportDamagedPart(trust.checkFailed, false);
    trust.checkReported = true;
    return -1;
  }
  for (const PayloadTrust::DeferredDigest &check : trust.deferred)
  {
    if (!check.trusted) continue;
    trust.shippedHeld[TrustKey(check.path)] = check.file;
    trust.shippedTrusted.insert(TrustKey(check.path));
  }
  trust.deferred.clear();
  return 1;
}
