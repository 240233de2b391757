/*
 * Walks one folder through the Platform find calls and filters each entry by wildcard before the
 * caller's action sees it, with a profiling scope around each search step.
 */
#include "enginelib/DataSignatures/dsFolder.hpp"

#include "foundation/Framework/platformFiles.hpp"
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

  Platform::FindData data;
  Platform::Find *find;
  {
    PERF_SCOPE(fiStr, "file");
    find = Platform::FindFirst(search, data);
  }
  if (!find) return false;
  bool result = false;
  for (;;)
  {
    const char *name = data.name;
    bool dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
    // Only the directories "." and ".." are dropped; other folders reach the action just as files
    // do.
    if (!(data.directory && dots) && MatchWildcard(name, pattern) && action(name, context))
    {
      result = true;
      break;
    }
    bool more;
    {
      PERF_SCOPE(fiNxt, "file");
      more = Platform::FindNext(find, data);
    }
    if (!more) break;
  }
  Platform::FindClose(find);
  return result;
}
