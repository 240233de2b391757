// A small PNG encoder: 8-bit RGB, no interlace, one IDAT chunk compressed
// with zlib. Portable: it only needs the pixels in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes width x height pixels given as rows of 0x00RRGGBB values (top row
// first, `stride` values from one row to the next). Returns false when the
// sizes are zero or too large or zlib fails; `out` then holds nothing useful.
bool EncodePng(const std::uint32_t *pixels, unsigned width, unsigned height, unsigned stride,
               std::vector<unsigned char> &out);
