/*
 * Formats files and their bytes as lines of a SHA-256 in hex, two blanks and a name, in the order
 * given; a prefix before the name tells payload resources and disc files from plain ones.
 */
#include "tools/payloadBuilder/shippedDigests.hpp"

#include "enginelib/DataSignatures/dsSha256.hpp"

std::string ShippedDigestList(const ShippedFiles &files)
{
  std::string list;
  for (const auto &file : files)
    list += DSSha256::Hex(DSSha256::Of(file.second.data(), file.second.size())) + "  " + file.first + "\n";
  return list;
}

std::string PayloadDigestLines(const ShippedFiles &resources, const std::string &appended)
{
  std::string list;
  for (const auto &resource : resources)
    list += DSSha256::Hex(DSSha256::Of(resource.second.data(), resource.second.size())) + "  :resource:" +
            resource.first + "\n";
  // Without appended bytes there is no line at all, rather than the digest of an empty string.
  if (!appended.empty()) list += DSSha256::Hex(DSSha256::Of(appended.data(), appended.size())) + "  :appended\n";
  return list;
}

std::string DiscDigestLines(const std::string &label, const ShippedFiles &files)
{
  std::string list;
  for (const auto &file : files)
    list += DSSha256::Hex(DSSha256::Of(file.second.data(), file.second.size())) + "  :disc:" + label + ":" +
            file.first + "\n";
  return list;
}
