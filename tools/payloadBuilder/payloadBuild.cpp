/*
 * Builds a setup payload from a program, a script, a string table and folders of files.
 * BuildPayload has the script checked, signs the checked text, then gives each product file one of
 * three places: a resource, a bank, or a plain file in the output folder. On the way it gathers
 * the file list, the CRC list and the bytes to be digested, and the digest list is signed once
 * these are final. The resources go into the program's image or a separate module, with the banks
 * appended behind it or written as part files. The file and signing steps return false with a
 * message in error, and the build stops there.
 */
#include "tools/payloadBuilder/payloadBuild.hpp"

#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupCrcList.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "tools/payloadBuilder/shippedDigests.hpp"
#include "Setup/ClassLib/cString.hpp"
#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "enginelib/QStream/packers.hpp"
#include "foundation/Strings/strHelpers.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "tools/payloadBuilder/peResources.hpp"
#include "tools/payloadBuilder/scriptCheck.hpp"

#include <lzma.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// The input bytes of one xz block: small enough that a large file has a
// block for each of the player's cores, large enough that the blocks pack
// nearly as well as one stream.
const uint64_t XzBlockSize = 2u << 20;

// How a product file is stored, chosen by the last extension of its name. FormPlain also stands
// for a file that a bank may still pack by itself.
enum Form { FormPlain, FormGzip, FormXz };

// An empty file succeeds with empty bytes. When the file cannot be opened, bytes keeps its old
// value.
bool ReadFile(const fs::path &path, std::string &bytes, std::string &error)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot read " + path.string();
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Where the report of every file goes: nowhere with --quiet.
class NullBuffer : public std::streambuf
{
protected:
  // No buffer is ever set, so the characters arrive here. Returning the character tells the stream
  // it was written; an end-of-file result would put the stream in a failed state.
  int overflow(int c) override { return c; }
};

bool WriteFile(const fs::path &path, const std::string &bytes, std::ostream &report, std::string &error)
{
  // The error is dropped because a folder that could not be made shows up right after, when the
  // file in it fails to open.
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  // Closed before the test, so that a failure to flush the last bytes, as on a full disk, is seen
  // too.
  out.close();
  if (!out)
  {
    error = "cannot write " + path.string();
    return false;
  }
  report << "wrote " << path.string() << " (" << bytes.size() << " bytes)\n";
  return true;
}

// Changes ASCII letters alone, so the result does not depend on the locale and UTF-8 bytes pass
// through unchanged.
std::string Upper(std::string text)
{
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return text;
}

Form FormOfName(const std::string &name)
{
  // The last dot of the whole path counts. "a.tar.gz" is gzip, while for "x.gz\readme" the text
  // after the dot is "GZ\README", which is plain.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return FormPlain;
  std::string ext = Upper(name.substr(dot));
  return ext == ".GZ" ? FormGzip : ext == ".XZ" ? FormXz : FormPlain;
}

// The name the file has once unpacked: "data\a.txt.gz" gives "data\a.txt", and a name in plain
// form stays whole.
std::string StripForm(const std::string &name)
{
  return FormOfName(name) == FormPlain ? name : name.substr(0, name.rfind('.'));
}

bool IsInForm(const std::string &data, Form form)
{
  if (form == FormGzip) return data.size() >= 2 && (uint8_t)data[0] == 0x1F && (uint8_t)data[1] == 0x8B;
  // The literal is split because the 7 would otherwise be read as part of the hex escape, and the
  // length 6 keeps the zero at its end. Data shorter than six bytes compares unequal.
  if (form == FormXz) return data.compare(0, 6, std::string("\xFD" "7zXZ\0", 6)) == 0;
  return true;
}

// The installed bytes of data in the form, through the setup's own decoders.
bool Decode(const std::string &data, Form form, std::string &installed)
{
  QIStream *source = new QIStrStream(data.data(), (int)data.size());
  std::unique_ptr<QIStream> in(form == FormGzip ? (QIStream *)new QIGzStream(source)
                                                : (QIStream *)new QILzmaStream(source));
  installed.clear();
  char buffer[65536];
  for (;;)
  {
    unsigned n = in->Read(buffer, sizeof buffer);
    installed.append(buffer, n);
    // A short read means either the end of the data or a decoding error. GetError below tells the
    // two apart, so bytes decoded before an error may already be in installed.
    if (n < sizeof buffer) break;
  }
  return in->GetError() == LSNoError;
}

// The bytes of a payload file as stored, and as installed.
bool Prepare(const std::string &name, const std::string &content, std::string &stored, std::string &installed,
             std::string &error)
{
  // The caller needs both versions: stored goes into the payload and its digests, installed gives
  // the size in the file list and the CRC. For a plain name they are the same bytes.
  Form form = FormOfName(name);
  if (form == FormPlain)
  {
    stored = installed = content;
    return true;
  }
  // Content that already is in the form its name promises is kept byte for byte and not packed
  // twice. It is still decoded, to learn the installed bytes and to refuse damaged data before it
  // ships.
  if (IsInForm(content, form))
  {
    stored = content;
    if (!Decode(content, form, installed))
    {
      error = name + " is damaged " + (form == FormGzip ? "gzip" : "xz") + " data";
      return false;
    }
    return true;
  }
  installed = content;
  // xz in independent blocks, which the setup decodes on several threads.
  stored = form == FormGzip ? GzipBytes(content, 9, 9) : XzBlockBytes(content, 6, XzBlockSize);
  // Even empty input packs to a header and a trailer, so an empty result can be taken as failure.
  if (stored.empty())
  {
    error = "cannot compress " + name;
    return false;
  }
  return true;
}

// The name is what places, patterns and lists work with; the path is used just to open the file.
struct ProductFile
{
  std::string name; // relative, backslash separators
  fs::path path;
};

// Lists the regular files below a folder. An empty folder is a success with no files, a missing
// one an error.
bool ListFolder(const std::string &folder, std::vector<ProductFile> &files, std::ostream &report, std::string &error)
{
  std::error_code code;
  if (!fs::is_directory(folder, code))
  {
    error = "no folder " + folder;
    return false;
  }
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
  {
    if (it->is_symlink())
    {
      report << "skipped link " << it->path().string() << "\n";
      // Skipping the link is not enough when it points to a folder: the walk is also told not to
      // go into it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string name = fs::relative(it->path(), folder).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    files.push_back({name, it->path()});
  }
  // The loop ends in the same way after the last file and after an error, so a partly listed
  // folder is recognised here.
  if (code)
  {
    error = "cannot list " + folder;
    return false;
  }
  // The order in which a file system lists a folder is not fixed. Sorting gives the same lists and
  // bank order for the same files.
  std::sort(files.begin(), files.end(), [](const ProductFile &a, const ProductFile &b) { return a.name < b.name; });
  return true;
}

// The packed flag matters just for plain names, since AddBankEntry does not pack gzip and xz files
// again.
const char *FormText(const std::string &name, bool packed)
{
  switch (FormOfName(name))
  {
  case FormGzip: return "gzip";
  case FormXz: return "xz";
  default: return packed ? "packed" : "stored";
  }
}

// An entry of a bank: packed when that saves a tenth or more.
void AddBankEntry(BankWriter &bank, const std::string &name, const std::string &stored, bool &packed)
{
  packed = false;
  // Files in gzip or xz form would hardly shrink further, and below 64 bytes packing is not tried.
  if (FormOfName(name) == FormPlain && stored.size() >= 64)
  {
    std::string lzss = BankWriter::Lzss(stored);
    // The saving is tested in whole numbers. For 1000 stored bytes, 900 packed gives 9000 <= 9000
    // and is taken; 901 gives 9010 and the entry is stored as it is.
    if (lzss.size() * 10 <= stored.size() * 9)
    {
      BankWriter::Entry entry;
      entry.name = name;
      entry.packing = QFBankCompressed;
      entry.unpackedSize = (uint32_t)stored.size();
      entry.data = lzss;
      entry.dataSize = (uint32_t)lzss.size();
      bank.Raw(entry);
      packed = true;
      return;
    }
  }
  bank.Stored(name, stored);
}

// The name as the setup looks it up, in the 8-bit form of the players' code
// page (the checks before the build have refused a name it cannot hold).
bool StoredName(const std::string &utf8, const std::string &codePage, std::string &name, std::string &error)
{
  if (NameInCodePage(utf8, codePage, name)) return true;
  error = utf8 + ": the name cannot be written in code page " + codePage;
  return false;
}

// Unlike product files, these do not go through Prepare: a name ending in .gz or .xz does not get
// its content compressed. The content goes in as read, with at most the bank's own packing.
bool FolderBank(const std::string &folder, const std::string &codePage, std::string &bytes, std::ostream &report,
                std::string &error)
{
  std::vector<ProductFile> files;
  if (!ListFolder(folder, files, report, error)) return false;
  BankWriter bank;
  for (const ProductFile &file : files)
  {
    std::string content, name;
    if (!ReadFile(file.path, content, error)) return false;
    if (!StoredName(file.name, codePage, name, error)) return false;
    bool packed = false;
    AddBankEntry(bank, name, content, packed);
  }
  bytes = bank.Bytes();
  return true;
}

// A CryptoAPI public-key blob of the key (RSA signature key).
std::string KeyBlob(EVP_PKEY *key)
{
  // Takes just the modulus and the public exponent from the key, so nothing private reaches the
  // signature file. The result is empty when either cannot be read, which Sign treats as a
  // failure.
  BIGNUM *n = nullptr, *e = nullptr;
  std::string blob;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1)
  {
    int bytes = BN_num_bytes(n);
    // The length is given because the header holds zero bytes, at which a plain literal would end.
    blob = std::string("\x06\x02\x00\x00\x00\x24\x00\x00RSA1", 12);
    uint32_t bits = (uint32_t)bytes * 8, exponent = (uint32_t)BN_get_word(e);
    // Both numbers are written low byte first: an exponent of 65537 becomes 01 00 01 00. A
    // 2048-bit key gives 12 + 4 + 4 + 256 = 276 bytes in all.
    for (uint32_t v : {bits, exponent})
      for (int i = 0; i < 4; i++) blob += (char)(v >> (8 * i));
    std::string modulus(bytes, '\0');
    // Little-endian as well, and padded to the full length so that the blob's size matches the bit
    // count.
    BN_bn2lebinpad(n, (unsigned char *)&modulus[0], bytes);
    blob += modulus;
  }
  BN_free(n);
  BN_free(e);
  return blob;
}

// The detached signature file of the script (or of the digest list):
// version 2, signature 1 over the SHA-1 of the kind's tag and the bytes, in
// CryptoAPI byte order.
bool Sign(const PayloadBuildOptions &options, const std::string &bytesToSign, SignedKind kind, std::string &signature,
          std::string &error)
{
  // The tag is part of what is signed but is not stored with the script or the list, so whoever
  // verifies has to put the same tag in front.
  const std::string script = SignedKindTag(kind) + bytesToSign;
  FILE *file = fopen(options.key.c_str(), "rb");
  if (!file)
  {
    error = "the key " + options.key + " cannot be read (--key: the PEM key pair, such as the build's "
            "demoKey/demoScriptKey.pem)";
    return false;
  }
  EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  fclose(file);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
  {
    EVP_PKEY_free(key);
    error = "no RSA private key in " + options.key + " (--key takes the PEM key pair that signs; a public key "
            "cannot sign)";
    return false;
  }
  std::string blob = KeyBlob(key);
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  size_t length = 0;
  std::string bytes;
  // The first EVP_DigestSign call has no output buffer and just asks for the largest signature
  // length; the second, below, signs and sets the real length.
  bool ok = context && EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
            EVP_DigestSign(context, nullptr, &length, (const unsigned char *)script.data(), script.size()) == 1;
  if (ok)
  {
    bytes.resize(length);
    ok = EVP_DigestSign(context, (unsigned char *)&bytes[0], &length, (const unsigned char *)script.data(),
                        script.size()) == 1;
    bytes.resize(length);
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok || blob.empty())
  {
    error = "cannot sign the script with " + options.key;
    return false;
  }
  // OpenSSL gives an RSA signature with the high byte first, CryptoAPI expects the low byte first.
  std::reverse(bytes.begin(), bytes.end());
  DSSignature record;
  record._key._name = RString(options.keyName.c_str());
  record._key._blob = OwnedBuffer(blob.data(), (int32_t)blob.size());
  record._signature1 = OwnedBuffer(bytes.data(), (int32_t)bytes.size());
  record._version = 2;
  QOStrStream out;
  SerializeBinStream s(&out);
  record.Transfer(s);
  signature.assign(out.Data(), (size_t)out.GetTotalSize());
  return true;
}

PeResources::Resource RcData(const std::string &name, const std::string &data)
{
  PeResources::Resource r;
  r.type = PeResources::Key::Number(PeResources::TypeRcData);
  // Windows upper-cases the name it is asked for, in Unicode.
  r.name = PeResources::Key::Text("");
  // The key is made as a text key first and gets its name here, already in the form Windows will
  // look for.
  r.name.text = ResourceNameOf(name);
  r.data = data;
  return r;
}

// The first matching pattern wins, so a narrow pattern has to stand before a wide one. The result
// is -1 for a plain file, 0 for a resource, or a bank number from 1. The check and the build both
// ask here, so they agree on the place.
int PartOf(const PayloadBuildOptions &options, const std::string &name)
{
  for (const auto &place : options.places)
  {
    std::string pattern = place.first;
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    if (MatchWildcard(name.c_str(), pattern.c_str())) return place.second;
  }
  return options.defaultPart;
}

// The script and the table checked against the product; the script as the
// setup gets it. False with every refused line.
bool CheckBeforeBuild(const PayloadBuildOptions &options, const std::vector<ProductFile> &files,
                      std::string &strings, std::string &script, std::ostream &report, std::string &error)
{
  // The script and strings are both input and output: they are replaced by the checker's versions
  // on success and left alone when the script is refused.
  ScriptCheckInput input;
  input.scriptPath = options.script;
  input.script = script;
  input.stringsPath = options.strings;
  input.strings = strings;
  input.codePage = options.codePage;
  for (const auto &disc : options.discs)
  {
    std::vector<ProductFile> listed;
    if (!ListFolder(disc.second, listed, report, error))
    {
      error = "--disc " + disc.first + ": " + error;
      return false;
    }
    input.discs.push_back({disc.first, {}});
    for (const ProductFile &file : listed)
    {
      // Files of a disc are given as plain (-1), since they stay outside the payload.
      ScriptCheckFile f{file.name, file.path.string(), -1, 0};
      if (!InstalledSizeOf(f.path, f.name, f.installed, error)) return false;
      input.discs.back().files.push_back(f);
    }
  }
  input.testProduct = options.testProduct;
  input.strict = options.strict;
  input.allowedWarnings = options.allowedWarnings;
  for (const ProductFile &file : files)
  {
    ScriptCheckFile f{file.name, file.path.string(), PartOf(options, file.name), 0};
    if (!InstalledSizeOf(f.path, f.name, f.installed, error)) return false;
    input.product.push_back(f);
  }
  // The two extra folders go in with size 0; their installed sizes are not worked out here.
  for (auto folder : {std::make_pair(&options.data, &input.data), std::make_pair(&options.directx, &input.directx)})
  {
    if (folder.first->empty()) continue;
    std::vector<ProductFile> listed;
    if (!ListFolder(*folder.first, listed, report, error)) return false;
    for (const ProductFile &file : listed) folder.second->push_back({file.name, file.path.string(), 0, 0});
  }
  ScriptCheckResult result;
  bool ok = CheckScript(input, result);
  // Notes and warnings are reported before the result is looked at, so they appear for a refused
  // script too.
  for (const std::string &note : result.notes) report << "note: " << note << "\n";
  for (const std::string &warning : result.warnings) report << "warning: " << warning << "\n";
  if (!ok)
  {
    error = "the script is refused; nothing was written:";
    for (const std::string &line : result.errors) error += "\n  " + line;
    return false;
  }
  script = result.script;
  strings = result.strings;
  report << "script " << options.script << ": " << result.totalBytes << " bytes to install"
         << (result.computedTotal ? " (counted by the builder)" : "") << "\n";
  return true;
}

// A name without a dot, or with its single dot at the front, is kept whole, so the base does not
// become empty.
std::string ContainerBase(const std::string &fileName)
{
  size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// The part file n of the container: "<container without extension>NN.bin".
std::string PartFileName(const std::string &containerName, size_t part)
{
  char suffix[16];
  // Two digits at least: part 1 of "setup.exe" is "setup01.bin", part 127 is "setup127.bin".
  snprintf(suffix, sizeof suffix, "%02d.bin", (int)part);
  return ContainerBase(containerName) + suffix;
}
} // namespace

namespace
{
// Every file of a disc's folder, by its name relative to it (backslashes),
// in a fixed order.
bool DiscFiles(const std::string &folder, ShippedFiles &files, std::string &error)
{
  std::error_code failed;
  if (!fs::is_directory(folder, failed))
  {
    error = folder + ": no such disc folder";
    return false;
  }
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder, failed); !failed && it != fs::recursive_directory_iterator();
       it.increment(failed))
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).generic_string());
  if (failed)
  {
    error = folder + ": " + failed.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  for (std::string name : names)
  {
    std::string bytes;
    // Opened while the name still has forward slashes, since a backslash separates folders on
    // Windows alone. The backslash form is for the list.
    if (!ReadFile((fs::path(folder) / name).string(), bytes, error)) return false;
    std::replace(name.begin(), name.end(), '/', '\\');
    files.emplace_back(name, bytes);
  }
  return true;
}
} // namespace

bool ParsePlacePart(const std::string &word, int &part)
{
  if (word == "plain") part = -1;
  else if (word == "resource") part = 0;
  else
  {
    char *end = nullptr;
    long n = strtol(word.c_str(), &end, 10);
    // An empty word and trailing text such as "3x" are refused, and part is then left unset. The
    // limit of 127 keeps the number within the single signed byte the file list has for it, beside
    // -1 for plain.
    if (word.empty() || *end || n < 1 || n > 127) return false;
    part = (int)n;
  }
  return true;
}

// Nothing is written until the script has been checked and signed and the program's key check has
// passed or been waived.
bool BuildPayload(const PayloadBuildOptions &options, std::ostream &summary, std::string &error)
{
  NullBuffer nothing;
  std::ostream quiet(&nothing);
  std::ostream &report = options.quiet ? quiet : summary;
  std::string program, script, strings;
  if (!ReadFile(options.program, program, error) || !ReadFile(options.script, script, error) ||
      !ReadFile(options.strings, strings, error))
    return false;
  std::vector<ProductFile> files;
  if (!options.product.empty() && !ListFolder(options.product, files, report, error)) return false;
  // Gets summary and not report, so the checker's notes and warnings are printed even with
  // --quiet.
  if (!CheckBeforeBuild(options, files, strings, script, summary, error)) return false;
  std::string signature;
  // Must come after the check, which may have changed the script: the signature has to cover the
  // text that goes into SETUP.DAT.
  if (!Sign(options, script, SignedKind::PayloadScript, signature, error)) return false;
  if (!options.anyKey && !CheckProgramKey(program, options.program, script, signature, error)) return false;

  std::vector<PeResources::Resource> resources = {RcData("SETUP.DAT", script), RcData("SETUP.DAT.QZSIGN", signature),
                                                  RcData("SETUP.CSV", strings)};
  std::string bank;
  if (!options.data.empty())
  {
    if (!FolderBank(options.data, options.codePage, bank, report, error)) return false;
    resources.push_back(RcData("SETUP_3RD_PARTY_AND_DATA", bank));
  }
  if (!options.directx.empty())
  {
    if (!FolderBank(options.directx, options.codePage, bank, report, error)) return false;
    resources.push_back(RcData("DIRECTX_INSTALLER", bank));
  }

  // Every file written beside the program, for the signed digest list.
  ShippedFiles shipped;
  // The file count, then a record for each file: name, zero byte, installed size, place. "a.txt"
  // with 5 bytes in part 2 takes 5 + 1 + 4 + 1 = 11 bytes, the last one being 2.
  std::string fileList = Le32Bytes((uint32_t)files.size());
  std::string crcList;
  std::vector<BankWriter> banks;
  fs::path out(options.out);
  for (const ProductFile &file : files)
  {
    int part = PartOf(options, file.name);
    // The setup looks names up in the 8-bit form of the players' code page.
    std::string name;
    if (!StoredName(file.name, options.codePage, name, error)) return false;
    std::string content, stored, installed;
    if (!ReadFile(file.path, content, error) || !Prepare(file.name, content, stored, installed, error)) return false;
    bool packed = false;
    if (part == 0)
      resources.push_back(RcData(file.name, stored));
    else if (part > 0)
    {
      // Banks are numbered without gaps. If part 3 is the highest in use there are three banks,
      // and a number that no file uses gives an empty one.
      if ((int)banks.size() < part) banks.resize(part);
      AddBankEntry(banks[part - 1], name, stored, packed);
    }
    else
    {
      std::string relative = file.name;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (!WriteFile(out / relative, stored, report, error)) return false;
      // The digest list names files in UTF-8, as they are named on disk.
      shipped.emplace_back(file.name, stored);
    }
    fileList += name + std::string(1, '\0') + Le32Bytes((uint32_t)installed.size()) + std::string(1, (char)part);
    // The CRC is of the unpacked bytes, so it goes under the name without .gz or .xz. The file
    // list above keeps the full name.
    std::string crcName = StripForm(name);
    crcList += CrcListLine(crcName, CCrc32::Compute(installed.data(), installed.size()));
    report << "  " << file.name << ": " << (part < 0 ? "plain" : part == 0 ? "resource" : "part ")
           << (part > 0 ? std::to_string(part) : "") << ", " << FormText(file.name, packed) << ", "
           << installed.size() << " bytes installed, " << (packed ? BankWriter::Lzss(stored).size() : stored.size())
           << " stored\n";
  }
  resources.push_back(RcData("SETUP_FILE_LIST", fileList));

  std::string programName = fs::path(options.program).filename().string();
  std::string container;
  std::string containerName = options.module.empty() ? programName : options.module;
  std::vector<std::string> partBytes;
  for (size_t i = 0; i < banks.size(); i++)
  {
    // The bytes of a bank are made once and kept, so that the digest and what is written later are
    // the same data.
    partBytes.push_back(banks[i].Bytes());
    if (options.partFiles) shipped.emplace_back(PartFileName(containerName, i + 1), partBytes.back());
  }
  // The first disc's own files (its side installers) ship beside the
  // program as they are, each named in the list.
  ShippedFiles firstDisc;
  if (!options.firstDisc.empty())
  {
    if (!DiscFiles(options.firstDisc, firstDisc, error)) return false;
    for (const auto &file : firstDisc)
    {
      bool clash = false;
      // These three names are tested apart because they are not in shipped at this point. Case is
      // ignored, as Windows does with file names. The loop after it covers plain product files,
      // part files and disc files already taken.
      for (const std::string &own : {std::string("setup.crc"), programName, containerName})
        clash = clash || StrEqualCI(own.c_str(), file.first.c_str());
      for (const auto &other : shipped) clash = clash || StrEqualCI(other.first.c_str(), file.first.c_str());
      if (clash)
      {
        error = options.firstDisc + ": " + file.first + " is a file the builder writes itself";
        return false;
      }
      std::string relative = file.first;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (!WriteFile(out / relative, file.second, report, error)) return false;
      shipped.push_back(file);
    }
  }
  // Digested here but written at the very end, so crcList must not change from here on.
  shipped.emplace_back("setup.crc", crcList);
  // The payload's own resources and appended parts are bound to the
  // signed script as well, and the list names the script and its
  // signature, so that it holds only with the script it was made with.
  ShippedFiles payload;
  // Takes the resources as they are now. The digest list and its signature are added afterwards,
  // since a list cannot hold its own digest.
  for (const PeResources::Resource &r : resources)
    payload.emplace_back(CString(reinterpret_cast<const CStringChar *>(r.name.text.c_str())).ToUtf8(), r.data);
  std::string appended;
  if (!options.partFiles && !banks.empty())
  {
    std::string record;
    for (const std::string &bytes : partBytes)
    {
      appended += bytes;
      record += Le32Bytes((uint32_t)bytes.size());
    }
    // The index stands behind the banks and ends with its own length, so it can be found from the
    // end of the file. The length counts 5 bytes of tag, 4 of count and 4 for each bank, but not
    // itself: two banks give 17, and with banks of 100 and 50 bytes appended is 150 + 17 + 4 = 171
    // bytes.
    appended += std::string("BANK\0", 5) + Le32Bytes((uint32_t)banks.size()) + record +
                Le32Bytes((uint32_t)(9 + 4 * banks.size()));
  }
  std::string discLines;
  for (const auto &disc : options.discs)
  {
    ShippedFiles discFiles;
    if (!DiscFiles(disc.second, discFiles, error)) return false;
    // Files of the further discs are not copied to the output; just their digests go into the
    // list, under the disc's name.
    discLines += DiscDigestLines(disc.first, discFiles);
    report << "digests of " << discFiles.size() << " files of the disc " << disc.first << ", signed\n";
  }
  const std::string digests = ShippedDigestList(shipped) + PayloadDigestLines(payload, appended) + discLines;
  std::string digestsSignature;
  // From here on shipped files, payload resources and appended bytes are fixed: a change to one of
  // them would no longer match the signed list.
  if (!Sign(options, digests, SignedKind::DigestList, digestsSignature, error)) return false;
  resources.push_back(RcData("SETUP_DIGESTS", digests));
  resources.push_back(RcData("SETUP_DIGESTS.QZSIGN", digestsSignature));
  report << "digests of " << shipped.size() << (shipped.size() == 1 ? " file" : " files")
         << " beside the program, signed\n";
  if (options.module.empty())
  {
    container = program;
    // Done before the banks are appended, because they have to lie behind the finished image.
    if (!PeResources::AddToImage(container, resources, error))
    {
      error = options.program + ": " + error;
      return false;
    }
  }
  else
  {
    // With a module name the resources and banks go into that file, and the program is written
    // beside it unchanged.
    container = PeResources::BuildResourceModule(resources);
    if (!WriteFile(out / programName, program, report, error)) return false;
  }

  for (size_t i = 0; i < banks.size(); i++)
  {
    const std::string &bytes = partBytes[i];
    if (options.partFiles)
    {
      if (!WriteFile(out / PartFileName(containerName, i + 1), bytes, report, error)) return false;
    }
    else
      report << "appended part " << i + 1 << " (" << bytes.size() << " bytes)\n";
  }
  // The parts and the part index behind them, as the digest list has them.
  container += appended;
  if (!WriteFile(out / containerName, container, report, error)) return false;
  if (!WriteFile(out / "setup.crc", crcList, report, error)) return false;
  // Goes to summary, so this one line is printed with --quiet too.
  summary << "built " << (out / containerName).string() << ": " << files.size()
          << (files.size() == 1 ? " payload file" : " payload files") << "\n";
  return true;
}
