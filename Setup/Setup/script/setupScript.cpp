/*
 * One forward scan finds the line ends, and a shared lambda checks, trims and decodes each range,
 * the last unterminated one included.
 */
#include "Setup/Setup/script/setupScript.hpp"

#include "Setup/Setup/script/setupExpand.hpp"
#include "foundation/Strings/strHelpers.hpp"

bool SplitScriptLines(const void *bytes, uint32_t count, CStringArray &lines)
{
  const char *text = static_cast<const char *>(bytes);
  if (!text) return true;
  uint32_t start = (uint32_t)GetBomLength(text, count);
  // Adds [from, to) up to its first zero byte; false when it is too long.
  auto take = [&](uint32_t from, uint32_t to) {
    // Counts bytes after a zero byte too: 1000 bytes fail even if the text stops at 10.
    if (to - from > (uint32_t)ScriptMaxLineBytes) return false;
    uint32_t end = from;
    while (end < to && text[end] != 0) end++;
    if (end > from) lines.Add(CStringFromUtf8(text + from, (int)(end - from)));
    return true;
  };
  uint32_t lineStart = start;
  for (uint32_t i = start; i < count; i++)
  {
    // i > lineStart keeps text[i - 1] inside the current line.
    if (text[i] == '\n' && i > lineStart && text[i - 1] == '\r')
    {
      if (!take(lineStart, i - 1)) return false;
      lineStart = i + 1;
    }
  }
  return take(lineStart, count);
}
