// Little-endian integers in byte buffers, as the engine's file formats store
// them, whatever the byte order of the machine.
#pragma once

#include <cstdint>

inline uint16_t GetLittleEndian16(const uint8_t *bytes)
{
  return (uint16_t)(bytes[0] | (uint16_t)bytes[1] << 8);
}

inline uint32_t GetLittleEndian32(const uint8_t *bytes)
{
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

inline void PutLittleEndian16(uint8_t *bytes, uint16_t value)
{
  bytes[0] = (uint8_t)value;
  bytes[1] = (uint8_t)(value >> 8);
}

inline void PutLittleEndian32(uint8_t *bytes, uint32_t value)
{
  bytes[0] = (uint8_t)value;
  bytes[1] = (uint8_t)(value >> 8);
  bytes[2] = (uint8_t)(value >> 16);
  bytes[3] = (uint8_t)(value >> 24);
}
