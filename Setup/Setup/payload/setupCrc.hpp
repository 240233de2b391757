// The CRC that setup.crc lists for every payload file: the MSB-first CRC-32
// with polynomial 0x04C11DB7, initial value all ones and a final
// complement, as bzip2 computes it (CRC-32/BZIP2, check value 0xFC891918
// for "123456789"). It is not zlib's crc32.
//
// The running value is updated eight bytes at a time through tables derived
// from the byte table, or, where the processor has carry-less
// multiplication (asked of it once, at run time), 64 bytes at a time by
// folding; the values are those of the byte-wise method whatever the
// engine, which the tests hold to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CCrc32
{
public:
  // How long runs of bytes are taken.
  enum class Engine
  {
    Tables,
    CarrylessMultiply,
  };
  // Whether this processor (and this build) can use the engine.
  static bool Supported(Engine engine);
  // The fastest engine supported.
  static Engine Best();

  // The tables are shared and built once per process.
  CCrc32() : CCrc32(Best()) {}
  // An engine that is not supported falls back to the tables.
  explicit CCrc32(Engine engine);

  // Value := 0xFFFFFFFF.
  void Reset() { _value = 0xFFFFFFFFu; }
  void Update(const void *data, size_t count);
  void AddByte(uint8_t byte) { _value = (_value << 8) ^ _table[(_value >> 24) ^ byte]; }
  // The finished CRC of the bytes since the last Reset.
  uint32_t Value() const { return ~_value; }

  // The finished CRC of one buffer.
  static uint32_t Compute(const void *data, size_t count);

private:
  const uint32_t *_table; // 8 tables of 256 entries; the first is the byte table
  uint32_t _value;
  bool _folding;
};

// One line of the CRC list setup.crc: a file name in the system's 8-bit code
// page and the CRC of the installed file.
struct CrcListEntry
{
  std::string name;
  uint32_t crc;
};

// Reads the text of setup.crc: lines of at most 1023 bytes (a longer one
// reads as several), a final LF dropped; the name ends at the blank that
// CrcListNameEnd (setupCrcList.hpp) finds: the last blank followed only by
// hexadecimal digits (and a CR), so that a name may hold blanks, or else
// the first blank. The CRC is the hexadecimal number after it (reading
// stops at the first other character, so a CR or, in the first-blank form,
// trailing text is passed over). Lines that are empty or hold only a CR are
// passed over. False when the text is not in that form (a zero byte, a line
// without a blank or without a hexadecimal digit right after it): a damaged
// list. The cost grows with the size of the text, whatever its lines.
bool ParseCrcListText(const char *data, size_t size, std::vector<CrcListEntry> &entries);
