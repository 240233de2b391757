// The signed digest list of the files a setup ships beside its program
// (part files, plain files, setup.crc): the resource "SETUP_DIGESTS", one
// text line per file, "<SHA-256 in 64 lower-case hexadecimal digits><two
// blanks><name relative to the setup's folder>\n", in the order written;
// its signature, made with the script's key in the script signature's
// format, is the resource "SETUP_DIGESTS.QZSIGN". The setup checks every
// listed file against it before it uses any.
//
// The same list binds the payload itself to the signed script, so that the
// script cannot be reused with a payload of another's making: a line
// "<digest>  :resource:<NAME>" for every payload resource but the list and
// its signature (NAME as the resource is named, upper case; the script
// SETUP.DAT and its signature SETUP.DAT.QZSIGN among them, which the setup
// requires), and, where parts are appended to the program or module, a line
// "<digest>  :appended" over the appended bytes (the parts and the part
// index behind them, to the end of the file). Each file of a later disc has
// a line "<digest>  :disc:<LABEL>:<name relative to the disc's root>".
#pragma once

#include <string>
#include <utility>
#include <vector>

// name (with backslashes), bytes as shipped
typedef std::vector<std::pair<std::string, std::string>> ShippedFiles;

// The text of the list.
std::string ShippedDigestList(const ShippedFiles &files);

// The payload's lines: resources by name (UTF-8, upper case) with their
// bytes, and the appended bytes (none when empty).
std::string PayloadDigestLines(const ShippedFiles &resources, const std::string &appended);

// The lines of one later disc's files (names with backslashes).
std::string DiscDigestLines(const std::string &label, const ShippedFiles &files);
