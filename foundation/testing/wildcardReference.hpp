// Test helper: the wildcard rules in their plain recursive form, as the
// reference that the faster MatchWildcard is checked against. Exponential in
// the number of '*': run it on short texts and patterns only.
#pragma once

#include "foundation/Strings/strHelpers.hpp"

inline bool ReferenceMatchWildcard(const char *text, const char *pattern)
{
  for (;;)
  {
    if (!*text)
    {
      if (!*pattern) return true;
      if (*pattern == '*')
      {
        ++pattern;
        continue;
      }
      return false;
    }
    if (!*pattern) return false;
    if (*pattern == '?' || ToLowerAscii(*pattern) == ToLowerAscii(*text))
    {
      ++pattern;
      ++text;
      continue;
    }
    if (*pattern != '*') return false;
    for (const char *rest = text;; ++rest)
    {
      if (ReferenceMatchWildcard(rest, pattern + 1)) return true;
      if (!*rest) return false;
    }
  }
}
