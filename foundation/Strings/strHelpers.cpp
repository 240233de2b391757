#include "foundation/Strings/strHelpers.hpp"

#include "foundation/Framework/platformFiles.hpp"

#include <cstring>

void StrCopyBounded(char *dst, const char *src, size_t n)
{
  if (n == 0) return;
  strncpy(dst, src ? src : "", n - 1);
  dst[n - 1] = 0;
}

void StrAppendBounded(char *dst, const char *src, size_t n)
{
  size_t length = strnlen(dst, n);
  if (length >= n) return; // no terminator within the buffer
  strncpy(dst + length, src ? src : "", n - length - 1);
  dst[n - 1] = 0;
}

template <class Char>
static Char *FileNameOf(Char *path)
{
  Char *slash = strrchr(path, '\\');
  if (slash) return slash + 1;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}

template <class Char>
static Char *FileExtOf(Char *path)
{
  Char *name = FileNameOf(path);
  Char *dot = strrchr(name, '.');
  return dot ? dot : name + strlen(name);
}

const char *GetFileName(const char *path) { return FileNameOf(path); }
char *GetFileName(char *path) { return FileNameOf(path); }
const char *GetFileExt(const char *path) { return FileExtOf(path); }
char *GetFileExt(char *path) { return FileExtOf(path); }

bool HasDrive(const char *path)
{
  for (; *path; ++path)
  {
    if (*path == '\\') return false;
    if (*path == ':') return true;
  }
  return false;
}

void NormalizePath(char *path)
{
  if (!path || !*path) return;
  char *out = path;
  bool inSeparator = false;
  for (const char *in = path; *in; ++in)
  {
    char c = *in;
    if (c == '/' || c == '\\')
    {
      if (!inSeparator) *out++ = '\\';
      inSeparator = true;
    }
    else
    {
      *out++ = ToLowerAscii(c);
      inSeparator = false;
    }
  }
  if (out > path && out[-1] == '\\') --out;
  *out = 0;
}

void CreatePath(char *path)
{
  if (!path) return;
  char *p = path;
  if (p[0] != 0 && p[1] == ':' && p[2] == '\\') p += 3;
  for (; *p; ++p)
  {
    if (*p != '\\') continue;
    *p = 0;
    Platform::CreateFolder(path);
    *p = '\\';
  }
}

bool CompareChar(char a, char b, bool exact)
{
  return exact ? a == b : ToLowerAscii(a) == ToLowerAscii(b);
}

// A '*' is tried against ever longer runs of the text, most recent '*' first.
// Only the most recent '*' that actually branched needs to be remembered: any
// way an earlier one could continue reaches that '*' again at the same or a
// later text position, where its own runs already cover it (a '*' that meets a
// literal '*' in the text consumes just that character, and a later entry
// point is one of the branching '*''s runs). So a failure goes back to that
// '*' and lets it take one more character; the walk is O(text x pattern).
bool MatchWildcard(const char *text, const char *pattern)
{
  const char *starPattern = nullptr; // pattern after the last branching '*'
  const char *starText = nullptr;    // where that '*''s run currently ends
  for (;;)
  {
    if (!*text)
    {
      while (*pattern == '*') ++pattern;
      return !*pattern;
    }
    if (*pattern && (*pattern == '?' || ToLowerAscii(*pattern) == ToLowerAscii(*text)))
    {
      ++pattern;
      ++text;
      continue;
    }
    if (*pattern == '*')
    {
      starPattern = ++pattern;
      starText = text;
      continue;
    }
    if (!starPattern) return false;
    pattern = starPattern;
    text = ++starText;
  }
}

static inline uint32_t HashStep(uint32_t h, char c) { return h * 33u + (unsigned char)c; }

uint32_t HashString(const char *text)
{
  uint32_t h = 0;
  for (; *text; ++text) h = HashStep(h, *text);
  return h;
}

uint32_t HashStringCI(const char *text)
{
  uint32_t h = 0;
  for (; *text; ++text) h = HashStep(h, ToLowerAscii(*text));
  return h;
}

template <class Char>
static const Char *CopyPacked(Char *dst, const Char *src)
{
  while ((*dst++ = *src++) != 0)
  {
  }
  return src;
}

const char *CopyPackedText(char *dst, const char *src) { return CopyPacked(dst, src); }
const char16_t *CopyPackedText(char16_t *dst, const char16_t *src) { return CopyPacked(dst, src); }

char *StrLower(char *text)
{
  for (char *p = text; *p; ++p) *p = ToLowerAscii(*p);
  return text;
}

static inline int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

int StrCompare(const char *a, const char *b) { return Sign(strcmp(a, b)); }

int StrCompareCI(const char *a, const char *b)
{
  for (;; ++a, ++b)
  {
    unsigned char ca = (unsigned char)ToLowerAscii(*a);
    unsigned char cb = (unsigned char)ToLowerAscii(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

bool StrEqualCI(const char *a, const char *b) { return StrCompareCI(a, b) == 0; }

int GetBomLength(const void *bytes, size_t count)
{
  if (!bytes) return 0;
  const unsigned char *b = static_cast<const unsigned char *>(bytes);
  size_t length = 0;
  while (length < count && length < 3 && b[length] != 0) ++length;
  if (length <= 2) return 0;
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 3;
  if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) return 2;
  return 0;
}
