// The payload's file list and the part index of the payload container, as
// the setup object holds them. Reading them is the payload code's work
// (payload/setupFileList.cpp).
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class IFileBuffer;

// One entry of SETUP_FILE_LIST.
struct SetupFileListEntry
{
  // The file's path as the script's source fields name it (8-bit text).
  RString _name;
  // Size in bytes as installed.
  uint32_t _size = 0;
  // 0 payload resource, 1 to 127 the bank in that part, -1 plain file.
  int8_t _part = -1;
};
DECLARE_BITWISE_RELOCATABLE(SetupFileListEntry);

// One part of the payload container: a byte range holding one bank.
struct SetupPart
{
  uint32_t _start = 0;
  uint32_t _size = 0;
};

// The parts appended to the payload container.
class SetupPartIndex
{
public:
  // Examines the end of the container's bytes (null: none) and fills the
  // parts; marks the index examined in any case.
  void Read(IFileBuffer *container);
  // Part n (1 to the number of parts) becomes the selected one; any other n
  // selects start 0 and size 0 (the part file is used).
  void Select(int part);

  AutoArray<SetupPart> _parts;
  bool _examined = false;
  uint32_t _selectedStart = 0;
  uint32_t _selectedSize = 0;
};
