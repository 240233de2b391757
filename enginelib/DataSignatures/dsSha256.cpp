#include "enginelib/DataSignatures/dsSha256.hpp"

std::string DSSha256::Of(const void *data, size_t count)
{
  DSSha256 hash;
  uint8_t digest[Size];
  if (!hash.Update(data, count) || !hash.Final(digest)) return std::string();
  return std::string(reinterpret_cast<const char *>(digest), Size);
}

std::string DSSha256::Hex(const std::string &digest)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : digest)
  {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}
