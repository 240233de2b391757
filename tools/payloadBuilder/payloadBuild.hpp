// The payload builder: turns a product folder, an install script and a
// string table into a ready setup.
//
// What it writes into the output folder:
//   - the program (and, with a module name, a resource-only module beside
//     it) whose resources hold "SETUP.DAT" (the script), "SETUP.DAT.QZSIGN"
//     (its detached signature, made with the given private key),
//     "SETUP.CSV", "SETUP_FILE_LIST", the banks "SETUP_3RD_PARTY_AND_DATA"
//     and "DIRECTX_INSTALLER" when their folders are given, and one
//     resource per payload file of part 0 (its path in upper case);
//   - the banks of the numbered parts, appended to the container (the
//     module when there is one, else the program) behind a part index
//     record, or as part files "<container without extension>NN.bin";
//   - the plain payload files (part -1) under their paths;
//   - setup.crc: the CRC-32/BZIP2 of every payload file as installed.
// Each product file goes to the part of the first placement pattern that
// matches its path (any case, '?' and '*'), else to the default part.
// A name ending ".gz" or ".xz" is written in that form (compressed here
// unless the file already is); the installed file drops the ending. Bank
// entries are LZSS-packed when that saves a tenth or more, else stored.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct PayloadBuildOptions
{
  std::string program;  // the setup program to carry the payload
  std::string module;   // file name of a resource-only module; empty: none
  std::string script;   // setup.dat
  std::string strings;  // SETUP.CSV
  std::string key;      // PEM private RSA key that signs the script
  std::string keyName = "payloadBuilder";
  std::string product;  // the product folder; empty: no payload files
  std::string data;     // folder for SETUP_3RD_PARTY_AND_DATA; empty: none
  std::string directx;  // folder for DIRECTX_INSTALLER; empty: none
  // The first disc's own files beside the program (the side installers
  // that the setup takes from a disc), copied into the output folder and
  // named in the signed digest list; empty: none.
  std::string firstDisc;
  std::string out;      // output folder (created)
  bool partFiles = false; // part files instead of banks appended to the container
  std::vector<std::pair<std::string, int>> places; // pattern, part (-1 plain, 0 resource, 1-127 bank)
  // The later discs: volume label and the folder with the disc's content
  // as it is shipped, whose files the signed digest list names.
  std::vector<std::pair<std::string, std::string>> discs;
  int defaultPart = 1;
  // The ANSI code page of the players' Windows, in which the setup looks up
  // file names: names are stored in its 8-bit form.
  std::string codePage = "1252";
  // Signs even with a key that the program does not carry (for a test of
  // the setup's refusal).
  bool anyKey = false;
  // One of the project's own test products (scriptCheck.hpp).
  bool testProduct = false;
  // Every warning refuses the build but those named here (--allow-warning).
  bool strict = false;
  std::vector<std::string> allowedWarnings;
  // The report holds only the warnings and the summary, not every file.
  bool quiet = false;
};

// Part of a placement word: "plain", "resource" or 1 to 127; false otherwise.
bool ParsePlacePart(const std::string &word, int &part);

// Builds the setup; prints what it wrote and the sizes. First the script
// and the string table are checked against the product (scriptCheck.hpp):
// a refused script writes nothing. False with the reason (every refused
// line) when an input is missing or unusable.
bool BuildPayload(const PayloadBuildOptions &options, std::ostream &report, std::string &error);
