// POSIX side of the file-system seam: '\' read as '/', folder listing with
// the foundation's wildcard match, which folds A-Z as the Windows listing
// does.
#include "foundation/Framework/platformFiles.hpp"

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Platform
{
std::string NativePath(const char *path)
{
  std::string native(path ? path : "");
  for (char &c : native)
    if (c == '\\') c = '/';
  return native;
}

bool CreateFolder(const char *path)
{
  if (!path || !*path) return false;
  return mkdir(NativePath(path).c_str(), 0777) == 0;
}

class Find
{
public:
  DIR *dir = nullptr;
  std::string folder;   // native path with a trailing '/', or empty
  std::string wildcard; // the pattern's last component
};

static bool NextMatch(Find *find, FindData &data)
{
  while (dirent *entry = readdir(find->dir))
  {
    if (!MatchWildcard(entry->d_name, find->wildcard.c_str())) continue;
    data.name.Copy(entry->d_name);
    std::string path = find->folder + entry->d_name;
    struct stat info;
    data.directory = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return true;
  }
  return false;
}

Find *FindFirst(const char *pattern, FindData &data)
{
  std::string native = NativePath(pattern);
  size_t slash = native.rfind('/');
  Find *find = new Find;
  if (slash == std::string::npos)
    find->wildcard = native;
  else
  {
    find->folder = native.substr(0, slash + 1);
    find->wildcard = native.substr(slash + 1);
  }
  // As on Windows, "*.*" is every name, with or without a dot.
  if (find->wildcard == "*.*") find->wildcard = "*";
  find->dir = opendir(find->folder.empty() ? "." : find->folder.c_str());
  if (!find->dir || !NextMatch(find, data))
  {
    FindClose(find);
    return nullptr;
  }
  return find;
}

bool FindNext(Find *find, FindData &data)
{
  return find && NextMatch(find, data);
}

void FindClose(Find *find)
{
  if (!find) return;
  if (find->dir) closedir(find->dir);
  delete find;
}

} // namespace Platform
