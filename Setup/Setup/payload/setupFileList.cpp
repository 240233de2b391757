/*
 * Decodes the two tables that locate payload files and keeps the byte range of one selected
 * container part. ReadSetupFileList walks variable-length entries held in memory, while
 * ReadPartIndexRecord works from the end of a stream backwards, first the length field, then the
 * record it measures. SetupPartIndex fills its parts through the latter in Read, and Select then
 * copies one of them into the selected range, so Read has to come first.
 */
#include "Setup/Setup/setupFileList.hpp"

#include "Setup/Setup/payload/setupFileListRead.hpp"
#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/byteOrder.hpp"

#include <cstring>

namespace
{
bool ReadInt32(QIStream &in, int32_t &value)
{
  uint8_t bytes[4];
  if (in.Read(bytes, 4) != 4) return false;
  value = (int32_t)GetLittleEndian32(bytes);
  return true;
}
} // namespace

bool ReadSetupFileList(const void *data, uint32_t size, AutoArray<SetupFileListEntry> &entries)
{
  entries.Clear();
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  if (!bytes || size < 4)
  {
    LogF("SETUP_FILE_LIST: no count");
    return false;
  }
  int32_t count = (int32_t)GetLittleEndian32(bytes);
  if (count < 0)
  {
    LogF("SETUP_FILE_LIST: negative count %d", count);
    return false;
  }
  uint32_t pos = 4;
  // The count reserves no memory, so a huge one simply ends at the first entry that does not fit.
  for (int32_t i = 0; i < count; i++)
  {
    // A name, its zero byte, 4 bytes of size and 1 byte of part.
    const void *zero = pos < size ? memchr(bytes + pos, 0, size - pos) : nullptr;
    // The zero byte must be followed by 5 more. With the name "a" at offset 4, its zero is at 5,
    // so a size of 11 leaves exactly 5 and the next entry would start at 11.
    if (!zero || size - (uint32_t)((const uint8_t *)zero - bytes) - 1 < 5)
    {
      LogF("SETUP_FILE_LIST: %d entries announced, the data ends after %d", count, i);
      return false;
    }
    uint32_t nameEnd = (uint32_t)((const uint8_t *)zero - bytes);
    SetupFileListEntry entry;
    entry._name = RString((const char *)bytes + pos, (int)(nameEnd - pos));
    entry._size = GetLittleEndian32(bytes + nameEnd + 1);
    entry._part = (int8_t)bytes[nameEnd + 5];
    entries.Add(entry);
    pos = nameEnd + 6;
  }
  return true;
}

bool ReadPartIndexRecord(QIStream &in, uint32_t containerSize, AutoArray<SetupPart> &parts)
{
  parts.Clear();
  if (containerSize < 4 + 9) return false;
  in.SeekG(containerSize - 4);
  int32_t length = 0;
  if (!ReadInt32(in, length)) return false;
  // The tag: a record must at least hold it, its count and its own length.
  if (length < 9 || (uint32_t)length > containerSize - 4) return false;
  // With 1000 bytes and two parts, the length is 17 and the record starts at 979.
  uint32_t recordStart = containerSize - 4 - (uint32_t)length;
  in.SeekG(recordStart);
  char tag[5];
  if (in.Read(tag, 5) != 5 || memcmp(tag, "BANK", 4) != 0) return false;
  int32_t count = 0;
  // Computed in 64 bits because 4 * count can exceed an int32_t.
  if (!ReadInt32(in, count) || count < 0 || (int64_t)length != 9 + 4 * (int64_t)count)
  {
    LogF("Part index: record of %d bytes does not hold %d parts", length, count);
    return false;
  }
  AutoArray<int32_t> sizes;
  uint64_t sum = 0;
  for (int32_t i = 0; i < count; i++)
  {
    int32_t partSize = 0;
    if (!ReadInt32(in, partSize) || partSize < 0)
    {
      LogF("Part index: part %d has a bad size", i + 1);
      return false;
    }
    sum += (uint32_t)partSize;
    sizes.Add(partSize);
  }
  // Without this bound the subtraction below would wrap under zero.
  if (sum > recordStart)
  {
    LogF("Part index: parts of %llu bytes do not fit before the record at %u", (unsigned long long)sum, recordStart);
    return false;
  }
  parts.Resize(count);
  uint32_t end = recordStart;
  // Starts are found from the last part back: sizes 300 and 500 before a record at 979 give part 2
  // start 479 and part 1 start 179.
  for (int32_t i = count - 1; i >= 0; i--)
  {
    end -= (uint32_t)sizes[i];
    parts[i]._start = end;
    parts[i]._size = (uint32_t)sizes[i];
  }
  return true;
}

void SetupPartIndex::Read(IFileBuffer *container)
{
  _parts.Clear();
  if (container && !container->IsError() && container->GetSize() > 0)
  {
    QIStreamDataSource in;
    in.Attach(Ref<IFileBuffer>(container));
    ReadPartIndexRecord(in, (uint32_t)container->GetSize(), _parts);
  }
  for (int i = 0; i < _parts.Size(); i++) LogF("setup%02d.bin start=%u size=%u", i + 1, _parts[i]._start, _parts[i]._size);
  // Set even when no index was found, leaving an empty part list.
  _examined = true;
}

// Parts count from 1; any number outside the list selects an empty range.
void SetupPartIndex::Select(int part)
{
  if (part >= 1 && part <= _parts.Size())
  {
    _selectedStart = _parts[part - 1]._start;
    _selectedSize = _parts[part - 1]._size;
  }
  else
  {
    _selectedStart = 0;
    _selectedSize = 0;
  }
}
