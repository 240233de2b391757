// Payload resources for the tests, put into a fake system: the program's
// own raw-data resources, and a SETUP_FILE_LIST made from entries.
#pragma once

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupFileList.hpp"

#include <string>
#include <vector>

void AddPayloadResource(FakeSystem &fake, const char *name, const std::string &data);
void AddPayloadFileList(FakeSystem &fake, const std::vector<SetupFileListEntry> &entries);
