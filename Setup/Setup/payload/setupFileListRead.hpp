// Readers of the two payload formats that say where each payload file lies:
// the file list (the resource "SETUP_FILE_LIST") and the part index record
// at the end of the payload container.
//
// File list, little-endian, no header and no padding:
//   count: int32; then per entry: the name (8-bit, ending with a 0 byte),
//   size: uint32, part: int8 (0 resource, 1 to 127 bank part, -1 plain).
// Part index record, the last 4 + L bytes of the container:
//   "BANK" and one byte (ignored), count n: int32, n sizes: int32, then
//   L: int32 = 9 + 4n. The parts lie back to back right before the record,
//   part 1 first.
//
// Both are outside input: nothing is trusted beyond the bytes that are
// there, and a record that is not consistent is refused as a whole.
#pragma once

#include "Setup/Setup/setupFileList.hpp"

#include <cstdint>

class QIStream;

// Reads a file list. The count is bounded by the bytes left: reading stops
// at the end of the data, and an entry cut short there is dropped. Returns
// false (with a LogF line) when the data did not hold the whole list it
// announced; the entries read up to then are kept.
bool ReadSetupFileList(const void *data, uint32_t size, AutoArray<SetupFileListEntry> &entries);

// Reads the part index record of a container of containerSize bytes through
// the stream (positioned anywhere; it is sought). The record is accepted
// only when its tag is "BANK" (upper case), 9 <= L <= size - 4,
// L = 9 + 4n with n >= 0, every size is >= 0 and the sizes add up (in 64
// bits) to at most size - 4 - L. Then parts holds each part's start and
// size and the result is true; otherwise parts is empty, and a record that
// carries the tag but is not consistent gets a LogF line.
bool ReadPartIndexRecord(QIStream &in, uint32_t containerSize, AutoArray<SetupPart> &parts);
