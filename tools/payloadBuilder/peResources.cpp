/*
 * Parses and writes the resource tree of 32-bit PE images held in strings, without any Windows
 * call. ParseHeaders checks the image and collects the header offsets that the other steps use
 * unchecked, so it has to run first. ReadTree then flattens the three-level tree into a list of
 * Resource values, and WriteTree does the reverse, giving a block of bytes that is tied to the RVA
 * at which its section will be mapped. BuildResourceModule wraps such a block in fresh headers,
 * while AddToImage reads the old resources, appends the new ones and writes the merged tree as an
 * extra section.
 */
#include "tools/payloadBuilder/peResources.hpp"

#include "foundation/Framework/byteOrder.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace PeResources
{
Key Key::Number(uint16_t n)
{
  Key key;
  key.number = n;
  return key;
}

// Each byte becomes one UTF-16 unit. The cast through unsigned char keeps a byte of 0x80 or more
// from being sign-extended: 0xE9 gives 0x00E9, not 0xFFE9.
Key Key::Text(const std::string &ascii)
{
  Key key;
  key.isNumber = false;
  for (char c : ascii) key.text += (char16_t)(unsigned char)c;
  return key;
}

// Named entries come before numbered ones, each sorted, as the loader's
// binary search expects.
bool Key::operator<(const Key &other) const
{
  if (isNumber != other.isNumber) return !isNumber;
  return isNumber ? number < other.number : text < other.text;
}

// Only the field that isNumber selects is compared, in step with operator<, so the unused one may
// hold anything.
bool Key::operator==(const Key &other) const
{
  return isNumber == other.isNumber && (isNumber ? number == other.number : text == other.text);
}

namespace
{
// Little-endian fields of the image at a byte offset (the caller has checked
// that they lie inside it).
uint16_t Get16(const std::string &s, size_t at)
{
  return GetLittleEndian16(reinterpret_cast<const uint8_t *>(s.data()) + at);
}

uint32_t Get32(const std::string &s, size_t at)
{
  return GetLittleEndian32(reinterpret_cast<const uint8_t *>(s.data()) + at);
}

void Put16(std::string &s, size_t at, uint16_t v)
{
  PutLittleEndian16(reinterpret_cast<uint8_t *>(&s[at]), v);
}

void Put32(std::string &s, size_t at, uint32_t v)
{
  PutLittleEndian32(reinterpret_cast<uint8_t *>(&s[at]), v);
}

// Rounds up to a multiple of alignment, which must not be zero (ParseHeaders refuses images where
// it is). For example, 0x201 at 0x200 gives 0x400, and 0x200 stays 0x200.
uint32_t Align(uint32_t value, uint32_t alignment)
{
  return (value + alignment - 1) / alignment * alignment;
}

// The fields stand in the order of the section header's bytes 8 to 23, because ParseHeaders fills
// them by position.
struct Section
{
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// The parts of the headers that matter here.
struct Headers
{
  size_t fileHeader = 0;     // after "PE\0\0"
  size_t optionalHeader = 0;
  size_t sectionTable = 0;
  uint16_t sectionCount = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0;
  std::vector<Section> sections;
};

// Fills h only as far as the checks succeed, so h is usable only after true. Each size check comes
// before the reads that depend on it, since Get16 and Get32 check nothing themselves.
bool ParseHeaders(const std::string &image, Headers &h, std::string &error)
{
  if (image.size() < 64 || image.compare(0, 2, "MZ") != 0)
  {
    error = "not a Windows module (no MZ header)";
    return false;
  }
  uint32_t pe = Get32(image, 0x3C);
  // 24 is the signature plus the file header, and 96 the fixed part of the optional header. The
  // sum is taken in 64 bits so that a huge offset cannot wrap round and pass.
  if ((uint64_t)pe + 24 + 96 > image.size() || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
  {
    error = "not a Windows module (no PE header)";
    return false;
  }
  h.fileHeader = pe + 4;
  h.sectionCount = Get16(image, h.fileHeader + 2);
  uint16_t optionalSize = Get16(image, h.fileHeader + 16);
  h.optionalHeader = h.fileHeader + 20;
  // The resource entry is the third data directory, so the optional header must reach at least 96
  // + 3 * 8 = 120 bytes. 0x10B marks the 32-bit form; the 64-bit one places these fields
  // elsewhere.
  if (optionalSize < 96 + 8 * 3 || Get16(image, h.optionalHeader) != 0x10B ||
      h.optionalHeader + optionalSize > image.size())
  {
    error = "not a 32-bit module";
    return false;
  }
  // The count of data directories is a field of its own: the header can be long enough and still
  // declare fewer than three.
  if (Get32(image, h.optionalHeader + 92) < 3)
  {
    error = "the module has no resource directory entry";
    return false;
  }
  h.sectionAlignment = Get32(image, h.optionalHeader + 32);
  h.fileAlignment = Get32(image, h.optionalHeader + 36);
  h.sizeOfHeaders = Get32(image, h.optionalHeader + 60);
  h.sectionTable = h.optionalHeader + optionalSize;
  if (h.sectionAlignment == 0 || h.fileAlignment == 0 || h.sectionTable + 40u * h.sectionCount > image.size())
  {
    error = "damaged section table";
    return false;
  }
  for (uint16_t i = 0; i < h.sectionCount; i++)
  {
    size_t at = h.sectionTable + 40u * i;
    h.sections.push_back({Get32(image, at + 8), Get32(image, at + 12), Get32(image, at + 16), Get32(image, at + 20)});
  }
  return true;
}

// The file offset of an RVA range, or false when no section's raw data holds it.
bool RvaToOffset(const Headers &h, uint32_t rva, uint32_t size, size_t fileSize, size_t &offset)
{
  for (const Section &s : h.sections)
  {
    // A section's raw size may exceed its virtual size or fall short of it, so the larger one
    // decides which section the range belongs to. The next check then refuses a range that runs
    // past the raw data, where the file holds no bytes.
    uint32_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && (uint64_t)rva + size <= (uint64_t)s.virtualAddress + extent)
    {
      uint64_t at = (uint64_t)s.rawPointer + (rva - s.virtualAddress);
      if (at + size > fileSize || (uint64_t)(rva - s.virtualAddress) + size > s.rawSize) return false;
      offset = (size_t)at;
      return true;
    }
  }
  return false;
}

// Walks a tree whose internal offsets count from _base and must stay below _size. It keeps
// references to the image and the headers, so both must outlive it.
class TreeReader
{
public:
  TreeReader(const std::string &image, const Headers &h, size_t base, uint32_t size)
    : _image(image), _h(h), _base(base), _size(size)
  {
  }

  // Handles one directory and calls itself for each subdirectory. The caller's path is shared by
  // all levels: each level overwrites its own part, and a leaf copies the whole into the result.
  bool Walk(uint32_t offset, int level, Resource &path, std::vector<Resource> &out, std::string &error)
  {
    // The visit limit bounds the work when many entries of a damaged tree point at the same
    // directories. The depth is bounded separately by the level check below.
    if (++_visits > 100000 || (uint64_t)offset + 16 > _size)
    {
      error = "damaged resource tree";
      return false;
    }
    // The header counts named and numbered entries separately, but they follow it as one array of
    // 8-byte entries.
    uint32_t count = (uint32_t)Get16(_image, _base + offset + 12) + Get16(_image, _base + offset + 14);
    if ((uint64_t)offset + 16 + 8ull * count > _size)
    {
      error = "damaged resource tree";
      return false;
    }
    for (uint32_t i = 0; i < count; i++)
    {
      size_t entry = _base + offset + 16 + 8u * i;
      uint32_t name = Get32(_image, entry), target = Get32(_image, entry + 4);
      Key key;
      // The high bit marks a named entry; the other 31 bits are then the offset of a 16-bit length
      // followed by that many UTF-16 units.
      if (name & 0x80000000u)
      {
        uint32_t at = name & 0x7FFFFFFFu;
        if ((uint64_t)at + 2 > _size || (uint64_t)at + 2 + 2ull * Get16(_image, _base + at) > _size)
        {
          error = "damaged resource name";
          return false;
        }
        key.isNumber = false;
        for (uint16_t c = 0; c < Get16(_image, _base + at); c++) key.text += (char16_t)Get16(_image, _base + at + 2 + 2u * c);
      }
      else
        key = Key::Number((uint16_t)name);
      if (level == 0)
        path.type = key;
      else if (level == 1)
        path.name = key;
      else
        path.language = key.isNumber ? key.number : 0;
      bool directory = (target & 0x80000000u) != 0;
      // Type and name entries must lead to directories and language entries to data. This holds
      // the tree to exactly three levels and so also ends the recursion.
      if (directory != (level < 2))
      {
        error = "damaged resource tree";
        return false;
      }
      if (directory)
      {
        if (!Walk(target & 0x7FFFFFFFu, level + 1, path, out, error)) return false;
        continue;
      }
      if ((uint64_t)target + 16 > _size)
      {
        error = "damaged resource data entry";
        return false;
      }
      // Unlike the other offsets in the tree, the data's address is an RVA of the image, so it has
      // to go through the section table.
      uint32_t rva = Get32(_image, _base + target), size = Get32(_image, _base + target + 4);
      size_t at = 0;
      if (!RvaToOffset(_h, rva, size, _image.size(), at))
      {
        error = "resource data outside the module";
        return false;
      }
      Resource resource = path;
      resource.data = _image.substr(at, size);
      out.push_back(resource);
    }
    return true;
  }

private:
  const std::string &_image;
  const Headers &_h;
  size_t _base;
  uint32_t _size;
  int _visits = 0;
};

// Appends to out, and on failure leaves there what was read before the damage. A zero address or
// size in the directory entry means a module without resources, which is no error.
bool ReadTree(const std::string &image, const Headers &h, std::vector<Resource> &out, std::string &error)
{
  uint32_t rva = Get32(image, h.optionalHeader + 96 + 16), size = Get32(image, h.optionalHeader + 96 + 20);
  if (rva == 0 || size == 0) return true;
  size_t base = 0;
  if (!RvaToOffset(h, rva, size, image.size(), base))
  {
    error = "resource directory outside the module";
    return false;
  }
  Resource path;
  return TreeReader(image, h, base, size).Walk(0, 0, path, out, error);
}

// Writes a resource tree for a section at the given RVA.
std::string WriteTree(const std::vector<Resource> &input, uint32_t sectionRva)
{
  // type -> name -> language -> data; a later resource replaces an earlier one.
  std::map<Key, std::map<Key, std::map<uint16_t, const std::string *>>> tree;
  // The map's order is the order in which entries are written, so Key::operator< decides the sort
  // that the loader needs. Only pointers to the data are kept; input must stay unchanged until the
  // tree is written.
  for (const Resource &r : input) tree[r.type][r.name][r.language] = &r.data;

  // Sizes of the three kinds of blocks, to place them.
  uint32_t directories = 0, strings = 0, leaves = 0;
  auto directorySize = [](size_t entries) { return (uint32_t)(16 + 8 * entries); };
  auto stringSize = [](const Key &k) { return k.isNumber ? 0u : (uint32_t)(2 + 2 * k.text.size()); };
  directories += directorySize(tree.size());
  for (auto &type : tree)
  {
    strings += stringSize(type.first);
    directories += directorySize(type.second.size());
    for (auto &name : type.second)
    {
      strings += stringSize(name.first);
      directories += directorySize(name.second.size());
      leaves += 16 * (uint32_t)name.second.size();
    }
  }
  // Directories come first, then names, leaf entries and data. One resource of type 10 named
  // SETUP.DAT with one language takes 3 * 24 = 72 bytes of directories and 2 + 2 * 9 = 20 of
  // names, so leaves start at 92 and the data area at 108.
  uint32_t stringBase = directories, leafBase = Align(directories + strings, 4), dataBase = leafBase + leaves;

  std::string out(dataBase, '\0');
  uint32_t nextDirectory = 0, nextString = stringBase, nextLeaf = leafBase;
  // Hands out the next free directory block and fills in its counts. The blocks used here must add
  // up to the sizes summed above, or directories would run into the names.
  auto newDirectory = [&](size_t entries, uint16_t named) {
    uint32_t at = nextDirectory;
    nextDirectory += directorySize(entries);
    Put16(out, at + 12, named);
    Put16(out, at + 14, (uint16_t)(entries - named));
    return at;
  };
  // Returns the value for an entry's first field and, for a text key, writes the name into the
  // string area as a side effect, so it must be called once per entry.
  auto nameField = [&](const Key &k) -> uint32_t {
    if (k.isNumber) return k.number;
    uint32_t at = nextString;
    Put16(out, at, (uint16_t)k.text.size());
    for (size_t i = 0; i < k.text.size(); i++) Put16(out, at + 2 + 2 * i, (uint16_t)k.text[i]);
    nextString += stringSize(k);
    return 0x80000000u | at;
  };
  auto namedCount = [](const auto &map) {
    uint16_t n = 0;
    for (auto &item : map) n += item.first.isNumber ? 0 : 1;
    return n;
  };

  // The root has to be the first directory made, because readers expect it at offset 0 of the
  // tree.
  uint32_t root = newDirectory(tree.size(), namedCount(tree));
  uint32_t typeIndex = 0;
  for (auto &type : tree)
  {
    uint32_t typeDirectory = newDirectory(type.second.size(), namedCount(type.second));
    Put32(out, root + 16 + 8 * typeIndex, nameField(type.first));
    Put32(out, root + 20 + 8 * typeIndex, 0x80000000u | typeDirectory);
    typeIndex++;
    uint32_t nameIndex = 0;
    for (auto &name : type.second)
    {
      uint32_t languageDirectory = newDirectory(name.second.size(), 0);
      Put32(out, typeDirectory + 16 + 8 * nameIndex, nameField(name.first));
      Put32(out, typeDirectory + 20 + 8 * nameIndex, 0x80000000u | languageDirectory);
      nameIndex++;
      uint32_t languageIndex = 0;
      for (auto &language : name.second)
      {
        uint32_t leaf = nextLeaf;
        nextLeaf += 16;
        Put32(out, languageDirectory + 16 + 8 * languageIndex, language.first);
        Put32(out, languageDirectory + 20 + 8 * languageIndex, leaf);
        languageIndex++;
        // Each data block starts at a multiple of 8: after a data area starting at 108 the first
        // goes to 112, and its leaf holds sectionRva + 112. The padding must come before the leaf
        // is written, since the leaf takes its address from the current size.
        out.resize(Align((uint32_t)out.size(), 8), '\0');
        Put32(out, leaf, sectionRva + (uint32_t)out.size());
        Put32(out, leaf + 4, (uint32_t)language.second->size());
        out += *language.second;
      }
    }
  }
  return out;
}

const uint32_t SectionAlignment = 0x1000, FileAlignment = 0x200;
} // namespace

// Earlier contents of resources are dropped even when the image is refused.
bool Read(const std::string &image, std::vector<Resource> &resources, std::string &error)
{
  resources.clear();
  Headers h;
  return ParseHeaders(image, h, error) && ReadTree(image, h, resources, error);
}

// Lays out 0x200 bytes of headers followed by one section, which is mapped at 0x1000. Fields not
// set here stay zero, the entry point among them.
std::string BuildResourceModule(const std::vector<Resource> &resources)
{
  const uint32_t headersSize = 0x200, sectionRva = SectionAlignment;
  std::string tree = WriteTree(resources, sectionRva);
  uint32_t rawSize = Align((uint32_t)tree.size(), FileAlignment);
  uint32_t imageSize = sectionRva + Align((uint32_t)tree.size(), SectionAlignment);

  std::string image(headersSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, 0x40);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  // The file header follows the 4-byte signature at 0x40, which puts the optional header at 0x58
  // and the section header at 0x138. That one ends at 0x160, well inside the 0x200 bytes.
  size_t file = 0x44, opt = file + 20;
  Put16(image, file, 0x14C);      // i386
  Put16(image, file + 2, 1);      // one section
  Put16(image, file + 16, 224);   // optional header size
  Put16(image, file + 18, 0x2102); // executable image, 32-bit, DLL
  Put16(image, opt, 0x10B);
  image[opt + 2] = 2; // linker version
  Put32(image, opt + 8, rawSize);  // initialised data
  Put32(image, opt + 20, sectionRva); // base of code
  Put32(image, opt + 24, sectionRva); // base of data
  Put32(image, opt + 28, 0x10000000); // image base
  Put32(image, opt + 32, SectionAlignment);
  Put32(image, opt + 36, FileAlignment);
  Put16(image, opt + 40, 4); // operating system 4.0
  Put16(image, opt + 48, 4); // subsystem 4.0
  Put32(image, opt + 56, imageSize);
  Put32(image, opt + 60, headersSize);
  Put16(image, opt + 68, 2); // GUI
  Put32(image, opt + 72, 0x100000);
  Put32(image, opt + 76, 0x1000);
  Put32(image, opt + 80, 0x100000);
  Put32(image, opt + 84, 0x1000);
  Put32(image, opt + 92, 16);
  Put32(image, opt + 96 + 16, sectionRva);
  Put32(image, opt + 96 + 20, (uint32_t)tree.size());
  size_t section = opt + 224;
  image.replace(section, 6, ".rsrc\0", 6);
  Put32(image, section + 8, (uint32_t)tree.size());
  Put32(image, section + 12, sectionRva);
  Put32(image, section + 16, rawSize);
  Put32(image, section + 20, headersSize);
  Put32(image, section + 36, 0x40000040); // initialised data, readable
  // Padding waits until here because the directory entry and the section's virtual size above take
  // the unpadded length.
  tree.resize(rawSize, '\0');
  return image + tree;
}

// All refusals come before the first change, so a failed call leaves image as it was. Each
// successful call adds another section and uses up another header slot, even if it only replaces
// resources.
bool AddToImage(std::string &image, const std::vector<Resource> &resources, std::string &error)
{
  Headers h;
  std::vector<Resource> merged;
  if (!ParseHeaders(image, h, error) || !ReadTree(image, h, merged, error)) return false;
  // New resources go after the old ones because WriteTree lets the later of two equal keys win.
  merged.insert(merged.end(), resources.begin(), resources.end());

  size_t header = h.sectionTable + 40u * h.sectionCount;
  uint32_t firstRaw = 0xFFFFFFFFu;
  uint32_t virtualEnd = 0;
  for (const Section &s : h.sections)
  {
    if (s.rawSize) firstRaw = std::min(firstRaw, s.rawPointer);
    virtualEnd = std::max(virtualEnd, s.virtualAddress + std::max(s.virtualSize, s.rawSize));
  }
  // The new 40-byte header must fit within the declared header size and end before the first
  // section's raw data, which it would otherwise overwrite.
  if (header + 40 > h.sizeOfHeaders || header + 40 > firstRaw)
  {
    error = "no room for another section header";
    return false;
  }
  // Some linkers and tools keep other data in the gap after the section table, so the slot is
  // taken only when it is all zero.
  for (size_t i = header; i < header + 40; i++)
    if (image[i] != '\0')
    {
      error = "no room for another section header";
      return false;
    }

  // The tree's leaves hold absolute RVAs, so the section's address must be settled before
  // WriteTree runs. With sections ending at 0x5234 and an alignment of 0x1000 it becomes 0x6000.
  uint32_t rva = Align(virtualEnd, h.sectionAlignment);
  std::string tree = WriteTree(merged, rva);
  // Starting from the end of the file, not of the last section, keeps any data that follows the
  // sections at its old offset.
  uint32_t raw = Align((uint32_t)image.size(), h.fileAlignment);
  uint32_t rawSize = Align((uint32_t)tree.size(), h.fileAlignment);
  image.resize(raw, '\0');
  tree.resize(rawSize, '\0');
  image += tree;

  image.replace(header, 8, std::string(".rsrcp\0\0", 8));
  Put32(image, header + 8, (uint32_t)tree.size());
  Put32(image, header + 12, rva);
  Put32(image, header + 16, rawSize);
  Put32(image, header + 20, raw);
  Put32(image, header + 36, 0x40000040);
  Put16(image, h.fileHeader + 2, (uint16_t)(h.sectionCount + 1));
  // The loader maps as much as the image size says, so it has to grow to cover the new section.
  Put32(image, h.optionalHeader + 56, Align(rva + (uint32_t)tree.size(), h.sectionAlignment));
  Put32(image, h.optionalHeader + 64, 0); // checksum: not kept for programs
  Put32(image, h.optionalHeader + 96 + 16, rva);
  Put32(image, h.optionalHeader + 96 + 20, (uint32_t)tree.size());
  return true;
}
} // namespace PeResources
