/*
 * Builds the payload list resource as bytes: a little-endian entry count, then for each entry the
 * name with its ending zero, four size bytes and one part byte. The value 0x1234 becomes 34 12 00
 * 00.
 */
#include "Setup/Setup/tests/payloadResources.hpp"

#include <cstring>

void AddPayloadResource(FakeSystem &fake, const char *name, const std::string &data)
{
  fake.AddResource(CString(), CString::FromUtf8(name), data);
}

void AddPayloadFileList(FakeSystem &fake, const std::vector<SetupFileListEntry> &entries)
{
  auto le32 = [](std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += (char)((v >> (8 * i)) & 0xFF);
  };
  std::string bytes;
  le32(bytes, (uint32_t)entries.size());
  for (const SetupFileListEntry &e : entries)
  {
    bytes.append(e._name.Data(), strlen(e._name.Data()) + 1);
    le32(bytes, e._size);
    bytes += (char)e._part;
  }
  AddPayloadResource(fake, "SETUP_FILE_LIST", bytes);
}
