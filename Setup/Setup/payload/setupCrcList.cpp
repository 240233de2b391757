/*
 * Splits and builds CRC list lines; the split scans backwards from the line's end, so blanks
 * inside a name do not cut it.
 */
#include "Setup/Setup/payload/setupCrcList.hpp"

#include <cstdio>

namespace
{
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
} // namespace

size_t CrcListNameEnd(const std::string &line)
{
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\r') end--;
  size_t digits = end;
  while (digits > 0 && IsHexDigit(line[digits - 1])) digits--;
  // "a b.txt 0012ABCD" gives 7, not 1; digits > 1 keeps the name from being empty.
  if (digits < end && digits > 1 && line[digits - 1] == ' ') return digits - 1;
  return line.find(' ');
}

std::string CrcListLine(const std::string &name, uint32_t crc)
{
  char number[16];
  snprintf(number, sizeof number, "%08X", crc);
  return name + " " + number + "\r\n";
}
