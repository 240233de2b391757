// payloadBuilder: makes a ready setup from a product folder (see
// payloadBuild.hpp).
#include "tools/payloadBuilder/payloadBuild.hpp"

#include <cstring>
#include <iostream>

namespace
{
const char UsageText[] =
  "usage: payloadBuilder --program setup.exe --script setup.dat --strings SETUP.CSV --key key.pem\n"
  "                      --out FOLDER [--product FOLDER] [--module NAME.dll] [--part-files]\n"
  "                      [--data FOLDER] [--directx FOLDER] [--key-name NAME] [--code-page CP]\n"
  "                      [--place PATTERN=PART]... [--default-part PART] [--any-key]\n"
  "       payloadBuilder --help\n";

const char HelpText[] =
  "Makes a ready setup from a product folder, an install script and a string table.\n"
  "The script and the table are checked first, as the setup will read them: a refused\n"
  "line is printed with its file and line number and nothing is written.\n"
  "\n"
  "  --program FILE     the setup.exe of this project's Windows build (build/windows/\n"
  "                     Setup/Setup/program/setup.exe); its built-in key must match --key\n"
  "  --script FILE      the install script (docs/script.md); UTF-8, any line ends (the\n"
  "                     builder writes CR LF); with no L line, or \"L:\" alone, the builder\n"
  "                     counts the bytes to install\n"
  "  --strings FILE     the setup's string table SETUP.CSV (UTF-8; LANGUAGE row first)\n"
  "  --key FILE         the PEM private RSA key that signs the script: the key pair whose\n"
  "                     public half the setup was built with (SETUP_SCRIPT_KEY, or the\n"
  "                     build's demoKey/demoScriptKey.pem)\n"
  "  --key-name NAME    the name written into the signature record (not checked)\n"
  "  --out FOLDER       where the setup is written (created): setup.exe, its part files\n"
  "                     or appended parts, the plain files and setup.crc\n"
  "  --product FOLDER   the files the script installs, in their folders; every file is a\n"
  "                     payload file named by its path with backslashes (data\\maps\\a.map)\n"
  "  --data FOLDER      the wizard's data bank: data\\info, data\\license, the pictures\n"
  "                     (setup.bmp, data\\setupWelcome.bmp, the slides), data\\setup.wav,\n"
  "                     OpenALwEAX.exe\n"
  "  --directx FOLDER   the DirectX bank: DirectX\\DXSETUP.exe and its files\n"
  "  --module NAME      put the payload into a resource-only module NAME beside the program\n"
  "                     (the setup is then started with NAME as its argument)\n"
  "  --part-files       write the numbered parts as files <program>01.bin, ... instead of\n"
  "                     appending them to the program (or module) behind a part index\n"
  "  --place PAT=PART   put product files matching PAT (any case, ? and *, / or \\) into\n"
  "                     PART: plain (a file beside setup.exe), resource (a resource of its\n"
  "                     own) or a bank part 1 to 127; the first matching pattern wins.\n"
  "                     Language variants (manual.lng_ge.txt) must be plain\n"
  "  --default-part P   the part of every other file (1)\n"
  "  --code-page CP     the ANSI code page of the players' Windows (1252): file names are\n"
  "                     stored in its 8-bit form; a name it cannot hold is refused\n"
  "  --any-key          sign even when --program carries another key (to test the setup's\n"
  "                     refusal; such a setup never installs)\n"
  "  --help             this text\n"
  "\n"
  "A name ending .gz or .xz is stored in that form (compressed here unless it already is)\n"
  "and installed without the ending. Exit code 0: built; 1: refused or failed (the reason\n"
  "on stderr); 2: a wrong command line.\n";

void Usage() { std::cerr << UsageText << "PART: plain, resource or a bank part 1 to 127 (--help explains)\n"; }
} // namespace

int main(int argc, char **argv)
{
  PayloadBuildOptions options;
  for (int i = 1; i < argc; i++)
  {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h")
    {
      std::cout << UsageText << "\n" << HelpText;
      return 0;
    }
    if (arg == "--part-files" || arg == "--any-key")
    {
      (arg == "--part-files" ? options.partFiles : options.anyKey) = true;
      continue;
    }
    if (i + 1 >= argc)
    {
      Usage();
      return 2;
    }
    std::string value = argv[++i];
    if (arg == "--program") options.program = value;
    else if (arg == "--module") options.module = value;
    else if (arg == "--script") options.script = value;
    else if (arg == "--strings") options.strings = value;
    else if (arg == "--key") options.key = value;
    else if (arg == "--key-name") options.keyName = value;
    else if (arg == "--product") options.product = value;
    else if (arg == "--data") options.data = value;
    else if (arg == "--directx") options.directx = value;
    else if (arg == "--out") options.out = value;
    else if (arg == "--code-page") options.codePage = value;
    else if (arg == "--default-part")
    {
      if (!ParsePlacePart(value, options.defaultPart))
      {
        Usage();
        return 2;
      }
    }
    else if (arg == "--place")
    {
      size_t equals = value.rfind('=');
      int part = 0;
      if (equals == std::string::npos || !ParsePlacePart(value.substr(equals + 1), part))
      {
        Usage();
        return 2;
      }
      options.places.emplace_back(value.substr(0, equals), part);
    }
    else
    {
      Usage();
      return 2;
    }
  }
  if (options.program.empty() || options.script.empty() || options.strings.empty() || options.key.empty() ||
      options.out.empty())
  {
    Usage();
    return 2;
  }
  std::string error;
  if (!BuildPayload(options, std::cout, error))
  {
    std::cerr << "payloadBuilder: " << error << "\n";
    return 1;
  }
  return 0;
}
