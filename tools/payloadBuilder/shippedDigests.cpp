#include "tools/payloadBuilder/shippedDigests.hpp"

#include "enginelib/DataSignatures/dsSha256.hpp"

std::string ShippedDigestList(const ShippedFiles &files)
{
  std::string list;
  for (const auto &file : files)
    list += DSSha256::Hex(DSSha256::Of(file.second.data(), file.second.size())) + "  " + file.first + "\n";
  return list;
}
