// Fuzz target: bank headers and entry reads. The first 8 bytes give the
// start and size of a partial read; the rest is a bank, seen as a range of
// the input as the setup sees its payload banks. Every entry is read whole
// and in part; a stored entry's bytes must be exactly its own range of the
// input, and a part must be the matching piece of the whole.
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstring>

namespace
{
struct Input
{
  QFBank *bank;
  const uint8_t *data;
  size_t size;
  uint32_t start;
  uint32_t length;
};

void Check(bool condition)
{
  if (!condition) __builtin_trap();
}

// Reads the whole buffer through a stream; returns the bytes read.
uint32_t Drain(const Ref<IFileBuffer> &buffer)
{
  QIStreamDataSource in;
  in.Attach(buffer);
  char block[4096];
  uint32_t total = 0;
  while (!in.Eof() && !in.Fail())
  {
    unsigned n = in.Read(block, sizeof block);
    total += n;
    if (n < sizeof block) break;
  }
  return total;
}

void ReadEntry(const QFBankFileInfo &info, const QFBankFileTable &, void *context)
{
  Input &input = *static_cast<Input *>(context);
  const char *name = info._name.Data();
  QFBank::IsSafeEntryName(name);
  Ref<IFileBuffer> whole = input.bank->Read(name);
  if (whole)
  {
    uint32_t size = (uint32_t)whole->GetSize();
    Check(Drain(whole) == size);
    if (info._packing == QFBankStored)
    {
      Check(size <= info._dataSize);
      if (size > 0)
      {
        Check((uint64_t)info._dataOffset + size <= input.size);
        Check(memcmp(whole->GetData(), input.data + info._dataOffset, size) == 0);
      }
    }
    else
      Check(size == info._unpackedSize);
  }
  Ref<IFileBuffer> part = input.bank->Read(name, input.start, input.length);
  if (part) Drain(part);
  Check(!part == !whole);
  if (!part || !whole) return;
  uint32_t wholeSize = (uint32_t)whole->GetSize();
  uint32_t partSize = (uint32_t)part->GetSize();
  if (info._packing != QFBankStored && input.start == 0 && input.length >= info._dataSize)
  {
    Check(partSize == wholeSize);
    return;
  }
  uint32_t from = input.start < wholeSize ? input.start : wholeSize;
  uint32_t left = wholeSize - from;
  Check(partSize == (input.length < left ? input.length : left));
  if (partSize > 0 && whole->GetData() && part->GetData())
    Check(memcmp(part->GetData(), whole->GetData() + from, partSize) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();

  Input input{nullptr, data, size, 0, QFBankToEnd};
  if (size >= 8)
  {
    memcpy(&input.start, data, 4);
    memcpy(&input.length, data + 4, 4);
    input.data += 8;
    input.size -= 8;
  }
  Ref<QFBank> bank(new QFBank);
  input.bank = bank.GetRef();
  Ref<IFileBuffer> all(new FileBufferFromMemory(data, (int)size));
  Ref<IFileBuffer> range(new FileBufferSub(all, (unsigned)(input.data - data), (unsigned)input.size));
  if (!bank->OpenFromBuffer(range)) return 0;
  if (!bank->Load()) return 0;
  bank->ForEach(ReadEntry, &input);

  uint32_t lowest, highest;
  bank->GetDataRange(lowest, highest);
  bank->NamesInRange(input.start, input.start + input.length);
  AutoArray<uint8_t> hash;
  if (bank->ReadStoredHash(hash)) Check((size_t)hash.Size() < input.size);
  bank->GetProperty("prefix");
  bank->Unload();
  return 0;
}
