// payloadBuilder: makes a ready setup from a product folder (see
// payloadBuild.hpp).
#include "tools/payloadBuilder/payloadBuild.hpp"

#include <cstring>
#include <iostream>

namespace
{
void Usage()
{
  std::cerr << "usage: payloadBuilder --program setup.exe --script setup.dat --strings SETUP.CSV --key key.pem\n"
               "                      --out FOLDER [--product FOLDER] [--module NAME.dll] [--part-files]\n"
               "                      [--data FOLDER] [--directx FOLDER] [--key-name NAME]\n"
               "                      [--place PATTERN=PART]... [--default-part PART]\n"
               "PART: plain, resource or a bank part 1 to 127\n";
}
} // namespace

int main(int argc, char **argv)
{
  PayloadBuildOptions options;
  for (int i = 1; i < argc; i++)
  {
    std::string arg = argv[i];
    if (arg == "--part-files")
    {
      options.partFiles = true;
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
