/*
 * Decides by text alone whether a folder may be removed and whether a library path is acceptable;
 * the disk is not asked. Both paths of a comparison first go through NormalizeFolderForCompare,
 * and the drive root and ancestor tests build on that form. Callers pass full paths, since "." and
 * ".." are not resolved.
 */
#include "Setup/Setup/removalGuards.hpp"

const char16_t *const GameExplorerLibraryName = u"GameuxInstallHelper.dll";

namespace
{
char16_t FoldAscii(char16_t c)
{
  return c >= 'A' && c <= 'Z' ? (char16_t)(c - 'A' + 'a') : c;
}

bool IsDriveLetterRoot(const std::u16string &n)
{
  return (n.size() == 2 || (n.size() == 3 && n[2] == '\\')) && n[1] == ':';
}
} // namespace

// For example "\\?\C:/Games//Demo/" becomes "c:\games\demo".
std::u16string NormalizeFolderForCompare(const std::u16string &path)
{
  std::u16string p = path;
  for (char16_t &c : p)
    if (c == '/') c = '\\';
  if (p.compare(0, 4, u"\\\\?\\") == 0)
  {
    p.erase(0, 4);
    if (p.compare(0, 4, u"unc\\") == 0 || p.compare(0, 4, u"UNC\\") == 0) p.replace(0, 4, u"\\\\");
  }
  std::u16string out;
  out.reserve(p.size());
  size_t i = 0;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\')
  {
    // The leading pair marks a network path; the loop below would collapse it to one backslash.
    out = u"\\\\";
    i = 2;
  }
  for (; i < p.size(); ++i)
  {
    char16_t c = p[i];
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(FoldAscii(c));
  }
  // "c:\" keeps its backslash, because "c:" alone is not the drive's root folder.
  while (out.size() > 1 && out.back() == '\\' && !IsDriveLetterRoot(out) && out != u"\\\\")
    out.pop_back();
  return out;
}

bool IsDriveRootPath(const std::u16string &path)
{
  std::u16string n = NormalizeFolderForCompare(path);
  if (n.empty() || n == u"\\" || IsDriveLetterRoot(n)) return true;
  if (n.compare(0, 2, u"\\\\") == 0)
  {
    // "\\server" or "\\server\share": the root of a network drive.
    size_t server = n.find('\\', 2);
    if (server == std::u16string::npos) return true;
    size_t share = n.find('\\', server + 1);
    return share == std::u16string::npos;
  }
  return false;
}

bool IsSameOrAncestorFolder(const std::u16string &folder, const std::u16string &other)
{
  std::u16string a = NormalizeFolderForCompare(folder);
  std::u16string b = NormalizeFolderForCompare(other);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  if (b.size() <= a.size() || b.compare(0, a.size(), a) != 0) return false;
  // The match must end at a separator: "c:\game" is no ancestor of "c:\games\x".
  return a.back() == '\\' || b[a.size()] == '\\';
}

bool IsProtectedFolderPath(const std::u16string &fullFolder, const std::vector<std::u16string> &protectedFolders)
{
  if (IsDriveRootPath(fullFolder)) return true;
  // Removing a folder takes its contents along, so ancestors of a protected folder count too; a
  // folder inside one does not.
  for (const std::u16string &folder : protectedFolders)
    if (IsSameOrAncestorFolder(fullFolder, folder)) return true;
  return false;
}

bool IsAllowedGameExplorerLibrary(const std::u16string &fullLibraryPath, const std::u16string &logFolder)
{
  std::u16string n = NormalizeFolderForCompare(fullLibraryPath);
  size_t cut = n.rfind('\\');
  if (cut == std::u16string::npos) return false;
  if (n.compare(cut + 1, std::u16string::npos, NormalizeFolderForCompare(GameExplorerLibraryName)) != 0) return false;
  std::u16string folder = n.substr(0, cut);
  if (folder.empty() || folder == u"\\" || folder == u"\\\\") return false;
  // Cutting "c:\x.dll" leaves "c:", which would fail the full path test below.
  if (folder.size() == 2 && folder[1] == ':') folder += u"\\";
  // A relative library path has no folder the log's folder could lie in.
  if (!(folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\') && folder.compare(0, 2, u"\\\\") != 0)
    return false;
  return IsSameOrAncestorFolder(folder, logFolder);
}
