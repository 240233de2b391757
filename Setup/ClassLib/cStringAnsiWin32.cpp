// The ANSI code page on Windows: the system's own conversions, without
// best-fit look-alikes, reporting any character that had no exact form.
#include "Setup/ClassLib/cString.hpp"

#include "foundation/Memory/memFunctions.hpp"

#include <windows.h>

static_assert(sizeof(CStringChar) == sizeof(WCHAR), "CString units are the system's wide characters");

CString CString::FromAnsi(const char *text) { return FromAnsi(text, text ? std::char_traits<char>::length(text) : 0); }

// Converts in two passes, one to measure and one to fill. The length is passed explicitly, so no
// terminator is needed in the input or counted in the result.
CString CString::FromAnsi(const char *text, size_t length)
{
  CString result;
  if (!text || length == 0) return result;
  if (length > size_t(MaxLength)) OnOutOfMemory(length);
  int units = MultiByteToWideChar(CP_ACP, 0, text, int(length), nullptr, 0);
  if (units <= 0) return result;
  int done = MultiByteToWideChar(CP_ACP, 0, text, int(length), result.GetBufferSetLength(units), units);
  // GetBufferSetLength already set the measured length; this corrects it to what was written, and
  // a failed conversion leaves an empty string.
  result.ReleaseBuffer(done > 0 ? done : 0);
  return result;
}

std::string CString::ToAnsi(bool *lossy) const
{
  std::string out;
  // Set before the early return, so an empty string also reports a definite result.
  if (lossy) *lossy = false;
  int length = GetLength();
  if (length == 0) return out;
  if (GetACP() == CP_UTF8)
  {
    // A UTF-8 system page takes no flags; only unpaired surrogates are lost.
    out = ToUtf8();
    if (lossy)
    {
      const CStringChar *s = GetString();
      for (int i = 0; i < length; ++i)
      {
        bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
        // A complete pair is skipped as one character; a half on its own marks the loss.
        if (high && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
          ++i;
        else if (high || low)
          *lossy = true;
      }
    }
    return out;
  }
  BOOL usedDefault = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, GetString(), length, nullptr, 0, "?", &usedDefault);
  if (bytes <= 0)
  {
    // A failed conversion returns no text, so it is reported as a loss.
    if (lossy) *lossy = true;
    return out;
  }
  out.resize(size_t(bytes));
  // Cleared after the measuring call so that the flag reflects the conversion that produced the
  // bytes.
  usedDefault = FALSE;
  int done = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, GetString(), length, &out[0], bytes, "?", &usedDefault);
  if (done <= 0)
  {
    out.clear();
    if (lossy) *lossy = true;
    return out;
  }
  out.resize(size_t(done));
  if (lossy) *lossy = usedDefault != FALSE;
  return out;
}
