// The signed digest list of the files a setup ships beside its program
// (part files, plain files, setup.crc): the resource "SETUP_DIGESTS", one
// text line per file, "<SHA-256 in 64 lower-case hexadecimal digits><two
// blanks><name relative to the setup's folder>\n", in the order written;
// its signature, made with the script's key in the script signature's
// format, is the resource "SETUP_DIGESTS.QZSIGN". The setup checks every
// listed file against it before it uses any.
#pragma once

#include <string>
#include <utility>
#include <vector>

// name (with backslashes), bytes as shipped
typedef std::vector<std::pair<std::string, std::string>> ShippedFiles;

// The text of the list.
std::string ShippedDigestList(const ShippedFiles &files);
