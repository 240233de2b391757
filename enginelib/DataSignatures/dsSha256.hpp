// SHA-256 digests (FIPS 180-4) of byte runs fed in pieces, computed here:
// with the processor's SHA extensions where it has them (asked of the
// processor once, at run time), else in portable code. Both give the same
// digest; the tests hold both to the standard's vectors and to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DSSha256
{
public:
  static const int Size = 32;

  // How the blocks are compressed.
  enum class Engine
  {
    Portable,
    ShaExtensions,
  };
  // Whether this processor (and this build) can use the engine.
  static bool Supported(Engine engine);
  // The fastest engine supported.
  static Engine Best();

  DSSha256() : DSSha256(Best()) {}
  // An engine that is not supported falls back to the portable one.
  explicit DSSha256(Engine engine);
  DSSha256(const DSSha256 &) = delete;
  DSSha256 &operator=(const DSSha256 &) = delete;

  // Feeds bytes; false once the digest has been taken (the hash then takes
  // no more data).
  bool Update(const void *data, size_t count);
  // The 32 bytes of the digest of everything fed since construction; false
  // when it was taken already.
  bool Final(uint8_t digest[Size]);

  // The digest of one buffer (32 bytes).
  static std::string Of(const void *data, size_t count);
  // The digest as 64 lower-case hexadecimal digits.
  static std::string Hex(const std::string &digest);

private:
  void Compress(const uint8_t *blocks, size_t count);

  uint32_t _state[8];
  uint8_t _pending[64];
  size_t _pendingSize = 0;
  uint64_t _length = 0;
  bool _accelerated = false;
  bool _finished = false;
};
