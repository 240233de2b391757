// The reader of the signed digest list (see setupDigestList.hpp).
#include "Setup/Setup/payload/setupDigestList.hpp"

#include <cstring>

namespace
{
const char *const ResourceLine = ":resource:";
const char *const AppendedLine = ":appended";
const char *const DiscLine = ":disc:";

int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A relative name that stays under the setup's folder: no drive, no
// leading separator, no ".." part.
bool IsNameUnderFolder(const CString &name)
{
  if (name.IsEmpty() || name.Find(':') >= 0 || name[0] == '\\' || name[0] == '/') return false;
  int start = 0;
  // Runs one step past the last character so that the final part, which no separator ends, is
  // tested too: "a\.." is refused at i = 4.
  for (int i = 0; i <= name.GetLength(); i++)
  {
    if (i < name.GetLength() && name[i] != '\\' && name[i] != '/') continue;
    if (name.Mid(start, i - start) == CString(CSTR(".."))) return false;
    start = i + 1;
  }
  return true;
}

} // namespace

// Both outputs are appended to, never cleared, and on false they keep the entries read before the
// bad line.
bool ParseDigestList(const char *data, uint32_t size, std::vector<DigestLine> &lines, PayloadDigests &payload)
{
  std::string text(data, size);
  size_t at = 0;
  while (at < text.size())
  {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // 64 digits, two blanks and at least one name character make 67. A NUL is refused because the
    // name is handed on as a C string, which would end there.
    if (line.size() < 67 || line[64] != ' ' || line[65] != ' ' || line.find('\0') != std::string::npos) return false;
    DigestLine entry;
    for (int i = 0; i < 64; i += 2)
    {
      int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
      if (high < 0 || low < 0) return false;
      entry.digest += (char)(high * 16 + low);
    }
    const std::string name = line.substr(66);
    // A bare ":resource:" falls through to the shipped-file check, which refuses it for its colon.
    if (name.compare(0, strlen(ResourceLine), ResourceLine) == 0 && name.size() > strlen(ResourceLine))
    {
      entry.name = CString::FromUtf8(name.c_str() + strlen(ResourceLine));
      payload.resources.push_back(entry);
      continue;
    }
    if (name.compare(0, strlen(DiscLine), DiscLine) == 0)
    {
      entry.name = CString::FromUtf8(name.c_str() + strlen(DiscLine));
      int colon = entry.name.Find(':');
      // The label must not be empty, and a second colon is refused with the name. The entry keeps
      // both: "D2:a.cab" has its colon at 2 and "a.cab" is checked.
      if (colon <= 0 || !IsNameUnderFolder(entry.name.Mid(colon + 1))) return false;
      payload.discs.push_back(entry);
      continue;
    }
    // A second such line finds the digest filled, falls through and fails the whole list for its
    // colon.
    if (name == AppendedLine && payload.appended.empty())
    {
      payload.appended = entry.digest;
      continue;
    }
    entry.name = CString::FromUtf8(name.c_str());
    if (!IsNameUnderFolder(entry.name)) return false;
    lines.push_back(entry);
  }
  return true;
}

