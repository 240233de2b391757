// The lines of setup.crc: a file name, one blank, the CRC-32 of the file as
// installed in hexadecimal. A name may hold blanks ("Crédits du jeu.txt"):
// the name ends at the last blank that is followed by nothing but
// hexadecimal digits (and a CR); a line without such a blank keeps the
// older reading, in which the name ends at its first blank and the number
// after it is read up to its first other character (so trailing text is
// ignored). Lines written by WriteCrcListLine read back the same under
// both rules whenever the name has no blank.
#pragma once

#include <cstdint>
#include <string>

// The position of the blank that ends the line's name, or npos when the
// line has no blank (such a line is skipped).
size_t CrcListNameEnd(const std::string &line);

// "<name> <CRC as 8 hexadecimal digits>\r\n"; the name in the 8-bit form
// the setup reads.
std::string CrcListLine(const std::string &name, uint32_t crc);
