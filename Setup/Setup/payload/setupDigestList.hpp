// The reader of the payload's signed digest list ("SETUP_DIGESTS"): text
// lines "<SHA-256 in 64 hexadecimal digits><two blanks><name>", each ended
// by a LF (a CR before it is dropped; empty lines are skipped). The name is
// one of
// - a file shipped beside the program, relative to the setup's folder (no
//   drive, no leading separator, no ".." part);
// - ":resource:<NAME>", a payload resource;
// - ":appended", the parts appended to the program or module (once);
// - ":disc:<LABEL>:<name on the disc>", a file of a later disc (the name as
//   for a shipped file).
// The payload builder writes it (tools/payloadBuilder/shippedDigests.hpp).
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct DigestLine
{
  std::string digest; // 32 bytes
  CString name;
};

// The payload's own lines of the list: its resources by name, the bytes
// appended to the program or module (empty: no such line), and the later
// discs' files (name "<label>:<name on the disc>").
struct PayloadDigests
{
  std::vector<DigestLine> resources;
  std::string appended;
  std::vector<DigestLine> discs;
};

// The lines of the digest list: the shipped files into lines, the rest
// into payload. False when a line is not in its form.
bool ParseDigestList(const char *data, uint32_t size, std::vector<DigestLine> &lines, PayloadDigests &payload);
