// programResources <program.exe> <expected original file name>
// Checks a built program file: i386 GUI program, a manifest (resource 1 of
// RT_MANIFEST) that asks for administrator rights and common controls 6, and
// a version resource with a fixed part and the expected original file name.
// Prints one line per finding; exit code 0 only when everything is there.
#include <windows.h>

#include "foundation/Framework/byteOrder.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Failed checks so far. wmain reads it for the last line and the exit code, so a finding that does
// not go through Check would not change the result.
int GFailures = 0;

// Reports and counts but does not stop anything: a caller whose next steps depend on the result
// has to return by itself, as CheckManifest does without a module.
void Check(bool ok, const char *what)
{
  std::printf("%s: %s\n", ok ? "ok" : "MISSING", what);
  if (!ok)
    ++GFailures;
}

// A file that cannot be opened gives the same empty vector as an empty one; CheckHeaders then
// reports the DOS header as missing.
std::vector<unsigned char> ReadFileBytes(const wchar_t *path)
{
  std::vector<unsigned char> bytes;
  FILE *file = _wfopen(path, L"rb");
  if (!file)
    return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

// A file too short for the four bytes gives 0. The values CheckHeaders compares with are all
// nonzero, so a cut-off file shows up as MISSING.
uint32_t ReadU32(const std::vector<unsigned char> &b, size_t at)
{
  return at + 4 <= b.size() ? GetLittleEndian32(b.data() + at) : 0;
}

uint16_t ReadU16(const std::vector<unsigned char> &b, size_t at)
{
  return at + 2 <= b.size() ? GetLittleEndian16(b.data() + at) : 0;
}

void CheckHeaders(const wchar_t *path)
{
  std::vector<unsigned char> file = ReadFileBytes(path);
  Check(file.size() > 0x40 && file[0] == 'M' && file[1] == 'Z', "DOS header");
  // The field at 0x3C holds the offset of the PE signature. The optional header follows 4
  // signature bytes and a 20-byte file header: with pe = 0x80, the machine is at 0x84, the
  // optional header at 0x98 and the subsystem at 0xDC.
  uint32_t pe = ReadU32(file, 0x3C);
  Check(ReadU32(file, pe) == 0x00004550, "PE signature");
  Check(ReadU16(file, pe + 4) == 0x014C, "machine i386");
  size_t optional = pe + 24;
  Check(ReadU16(file, optional) == 0x10B, "32-bit optional header");
  Check(ReadU16(file, optional + 68) == 2, "Windows GUI subsystem");
}

void CheckManifest(const wchar_t *path)
{
  // Mapped as data, the program's code does not run and its imports are not resolved.
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(module != nullptr, "program loads as data");
  if (!module)
    return;
  std::string manifest;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
  {
    HGLOBAL loaded = LoadResource(module, found);
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    // Copied before FreeLibrary, because the pointer leads into the mapped module. The length
    // comes from the resource, whose text need not end in a NUL.
    if (bytes)
      manifest.assign(bytes, SizeofResource(module, found));
  }
  FreeLibrary(module);
  Check(!manifest.empty(), "manifest resource 1");
  // A plain text search: the attribute has to be spelled exactly so, with double quotes and no
  // blanks around the equals sign.
  Check(manifest.find("level=\"requireAdministrator\"") != std::string::npos, "manifest asks for administrator rights");
  Check(manifest.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string::npos &&
          manifest.find("version=\"6.0.0.0\"") != std::string::npos,
        "manifest asks for common controls 6");
}

void CheckVersion(const wchar_t *path, const wchar_t *fileName)
{
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  Check(size > 0, "version resource");
  if (size == 0)
    return;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data()))
  {
    Check(false, "version resource readable");
    return;
  }
  // VerQueryValueW sets this pointer and name below to places inside data, so neither is freed and
  // both need data alive.
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  Check(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed &&
          fixed->dwSignature == 0xFEEF04BD && fixed->dwFileType == VFT_APP,
        "fixed version part of a program");
  wchar_t *name = nullptr;
  // 040904b0 is the string table for US English in Unicode; a name stored only under another
  // language is not found. Letter case does not matter in the comparison.
  Check(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename", reinterpret_cast<void **>(&name), &length) &&
          name && _wcsicmp(name, fileName) == 0,
        "original file name");
}
} // namespace

int wmain(int argc, wchar_t **argv)
{
  // 2 marks a wrong call, apart from the 1 for missing resources.
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: programResources <program.exe> <expected file name>\n");
    return 2;
  }
  CheckHeaders(argv[1]);
  CheckManifest(argv[1]);
  CheckVersion(argv[1], argv[2]);
  std::printf("%s\n", GFailures == 0 ? "all resources present" : "resources missing");
  return GFailures == 0 ? 0 : 1;
}
