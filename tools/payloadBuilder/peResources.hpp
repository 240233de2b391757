// Resources of 32-bit Windows modules: reading a module's resource tree,
// writing a module that holds nothing but resources, and giving an existing
// program more resources. The payload builder puts the setup's payload in
// through these; nothing here runs on Windows.
//
// A program keeps all its sections; its merged resource tree (the old
// resources, replaced where a new one has the same type, name and language)
// goes into a new section at the end of the file, and the resource entry of
// the data directory points there. Data after the program's sections (a
// symbol table) stays where it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PeResources
{
// A type or a name: a number, or text (stored as given; the setup's payload
// names are upper case, as Windows looks them up).
struct Key
{
  bool isNumber = true;
  uint16_t number = 0;
  std::u16string text;

  static Key Number(uint16_t n);
  static Key Text(const std::string &ascii);
  bool operator<(const Key &other) const;
  bool operator==(const Key &other) const;
};

enum : uint16_t
{
  TypeRcData = 10,
  LanguageNeutral = 0,
};

struct Resource
{
  Key type;
  Key name;
  uint16_t language = LanguageNeutral;
  std::string data;
};

// The resources of a module image, in tree order. False with the reason
// when the image is not a 32-bit module or its tree is damaged; a module
// without resources gives true and nothing.
bool Read(const std::string &image, std::vector<Resource> &resources, std::string &error);

// The bytes of a resource-only DLL (no code, no entry point) that holds the
// resources.
std::string BuildResourceModule(const std::vector<Resource> &resources);

// Adds the resources to a program image (see above). False with the reason
// when the image is not a 32-bit module or has no room for another section
// header.
bool AddToImage(std::string &image, const std::vector<Resource> &resources, std::string &error);
} // namespace PeResources
