/*
 * Judges from path text whether a logged folder must stay and whether a logged library may be
 * loaded. The public checks bring paths into one form with NormalizeFolderForCompare first; the
 * helpers in the unnamed namespaces rely on '\' being the only separator. Empty input falls on the
 * refusing side: an empty folder counts as a drive root, and an empty log folder admits no
 * library.
 */
#include "Setup/Common/removalGuards.hpp"

const CStringChar *const GameExplorerLibraryName = CSTR("GameuxInstallHelper.dll");

namespace
{
bool IsDriveLetterRoot(const CString &n)
{
  int length = n.GetLength();
  return (length == 2 || (length == 3 && n[2] == '\\')) && n[1] == ':';
}

bool StartsWith(const CString &text, const CStringChar *prefix)
{
  int n = CStringLength(prefix);
  return text.GetLength() >= n && text.Left(n) == prefix;
}

bool IsNetworkPath(const CString &n)
{
  return StartsWith(n, CSTR("\\\\"));
}

bool IsAbsoluteFolder(const CString &n)
{
  return (n.GetLength() >= 3 && n[1] == ':' && n[2] == '\\') || IsNetworkPath(n);
}
} // namespace

namespace
{
// Runs of separators made one; a leading "\\" of a network path stays.
CString CollapseSeparators(const CString &p)
{
  CString out;
  int i = 0;
  if (IsNetworkPath(p))
  {
    out = CSTR("\\\\");
    i = 2;
  }
  for (; i < p.GetLength(); ++i)
  {
    CStringChar c = p[i];
    if (c == '\\' && out.GetLength() > 0 && out[out.GetLength() - 1] == '\\') continue;
    out += c;
  }
  return out;
}
} // namespace

CString NormalizeFolderForCompare(const CString &path)
{
  CString out = path;
  out.Replace((CStringChar)'/', (CStringChar)'\\');
  // Dropping one prefix can bring out another: "\\?\UNC\?\C:\x" becomes "\\?\C:\x" and then
  // "C:\x". Each further turn shortens the text, so the loop ends.
  for (;;)
  {
    out = CollapseSeparators(out);
    if (!StartsWith(out, CSTR("\\\\?\\"))) break;
    out = out.Mid(4);
    if (out.Left(4).CompareNoCase(CSTR("unc\\")) == 0) out = CString(CSTR("\\\\")) + out.Mid(4);
  }
  // "C:\" keeps its separator because IsAbsoluteFolder does not accept a bare "C:".
  while (out.GetLength() > 1 && out[out.GetLength() - 1] == '\\' && !IsDriveLetterRoot(out) && out != CSTR("\\\\"))
    out = out.Left(out.GetLength() - 1);
  out.MakeLower();
  return out;
}

bool IsFullPath(const CString &path)
{
  CString n = NormalizeFolderForCompare(path);
  return IsAbsoluteFolder(n);
}

bool IsDriveRootPath(const CString &path)
{
  CString n = NormalizeFolderForCompare(path);
  if (n.IsEmpty() || n == CSTR("\\") || IsDriveLetterRoot(n)) return true;
  if (IsNetworkPath(n))
  {
    // "\\server" or "\\server\share": the root of a network drive.
    int server = n.Find((CStringChar)'\\', 2);
    if (server < 0) return true;
    // In "\\server\share\x" server is 8 and another separator follows at 14, so it is no root;
    // without "\x" none follows.
    return n.Find((CStringChar)'\\', server + 1) < 0;
  }
  return false;
}

bool IsSameOrAncestorFolder(const CString &folder, const CString &other)
{
  CString a = NormalizeFolderForCompare(folder);
  CString b = NormalizeFolderForCompare(other);
  if (a.IsEmpty() || b.IsEmpty()) return false;
  if (a == b) return true;
  int n = a.GetLength();
  if (b.GetLength() <= n || b.Left(n) != a) return false;
  // A common beginning is not enough: "c:\games" also begins "c:\games2", where b[8] is '2'. With
  // "c:\" the separator is already the last character of a.
  return a[n - 1] == '\\' || b[n] == '\\';
}

bool IsProtectedFolderPath(const CString &fullFolder, const std::vector<CString> &protectedFolders)
{
  if (IsDriveRootPath(fullFolder)) return true;
  // The argument order matters: a folder above a protected one is refused, a folder inside it is
  // not.
  for (const CString &folder : protectedFolders)
    if (IsSameOrAncestorFolder(fullFolder, folder)) return true;
  return false;
}

bool IsAllowedGameExplorerLibrary(const CString &fullLibraryPath, const CString &logFolder)
{
  CString n = NormalizeFolderForCompare(fullLibraryPath);
  int cut = n.ReverseFind((CStringChar)'\\');
  if (cut < 0) return false;
  if (n.Mid(cut + 1) != NormalizeFolderForCompare(GameExplorerLibraryName)) return false;
  CString folder = n.Left(cut);
  // Cutting the name off "c:\gameuxinstallhelper.dll" leaves "c:", while a log folder at the root
  // normalizes to "c:\".
  if (folder.GetLength() == 2 && folder[1] == ':') folder += (CStringChar)'\\';
  // A relative library path has no folder that could be the log's, and a
  // bare network server is no folder at all. A folder above the log's is
  // not the product's: the setup installs the library beside the log.
  if (!IsAbsoluteFolder(folder) || folder == CSTR("\\\\")) return false;
  CString log = NormalizeFolderForCompare(logFolder);
  return !log.IsEmpty() && folder == log;
}
