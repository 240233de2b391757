#include "enginelib/DataSignatures/dsFolder.hpp"

#include "enginelib/QStream/bankFiles.hpp"
#include "foundation/Profiling/perfCounters.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

bool DSForEachFolderEntry(const char *folder, const char *pattern, DSFolderAction action, void *context)
{
  FixedString<1024> search;
  if (folder && *folder)
  {
    search.Copy(folder);
    search.Append("\\");
  }
  search.Append("*");

  BankFiles::FindData data;
  BankFiles::Find *find;
  {
    PERF_SCOPE(fiStr, "file");
    find = BankFiles::FindFirst(search, data);
  }
  if (!find) return false;
  bool result = false;
  for (;;)
  {
    const char *name = data.name;
    bool dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
    if (!(data.directory && dots) && MatchWildcard(name, pattern) && action(name, context))
    {
      result = true;
      break;
    }
    bool more;
    {
      PERF_SCOPE(fiNxt, "file");
      more = BankFiles::FindNext(find, data);
    }
    if (!more) break;
  }
  BankFiles::FindClose(find);
  return result;
}
