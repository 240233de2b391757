// Bank digests by signature version.
#include "enginelib/DataSignatures/dsBankDigest.hpp"

#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Profiling/perfCounters.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char *const ExcludedExtensions[] = {"p3d", "paa", "tga", "rvmat", "lip", "ogg", "wss",
                                          "png", "jpg", "rtm", "pac", "fxy", "wrp"};

// Looks for the dot only after the last slash or backslash, so a dot in a folder name does not
// count: "a.paa\readme" has no extension and is kept, while "a\b.paa" is excluded. A name without
// a dot is never excluded.
bool IsExcluded(const char *name)
{
  const char *last = name;
  for (const char *p = name; *p; p++)
    if (*p == '\\' || *p == '/') last = p + 1;
  const char *dot = strrchr(last, '.');
  if (!dot) return false;
  for (const char *ext : ExcludedExtensions)
    if (StrEqualCI(dot + 1, ext)) return true;
  return false;
}

// The stored bytes of one entry. The sum of both fields can pass 32 bits, so the end is worked out
// in 64 bits.
struct Range
{
  uint32_t offset;
  uint32_t size;
};

// A DSHash that failed once stays not valid, so this one check also catches every earlier AddData
// failure and the callers need not test each call. On failure digest keeps what it held.
bool Finish(DSHash &hash, AutoArray<uint8_t> &digest)
{
  AutoArray<uint8_t> result;
  if (!hash.GetResult(result)) return false;
  digest = result;
  return true;
}

// The context is the vector passed by Collect. It receives pointers to the bank's own entries, not
// copies, so they hold only as long as the bank keeps those entries.
void AddWithData(const QFBankFileInfo &info, const QFBankFileTable &, void *context)
{
  if (info._dataSize != 0) static_cast<std::vector<const QFBankFileInfo *> *>(context)->push_back(&info);
}

void Collect(QFBank &bank, std::vector<const QFBankFileInfo *> &entries) { bank.ForEach(&AddWithData, &entries); }
} // namespace

bool BankNamesDigest(QFBank &bank, AutoArray<uint8_t> &digest)
{
  if (!bank.Load()) return false;
  std::vector<const QFBankFileInfo *> entries;
  Collect(bank, entries);
  std::vector<std::string> names;
  for (const QFBankFileInfo *info : entries)
  {
    std::string name = info->_name.Data();
    // Lowering must come before the sort, as capitals sort ahead of small letters: "B" and "a"
    // sorted first would be hashed as "ba", but lowered first they give "ab".
    for (char &c : name) c = ToLowerAscii(c);
    names.push_back(name);
  }
  // Makes the digest independent of the order in which ForEach visits the entries.
  std::sort(names.begin(), names.end());
  DSHash hash;
  for (const std::string &name : names) hash.AddData(name.data(), (int)name.size());
  return Finish(hash, digest);
}

bool BankContentDigest(QFBank &bank, AutoArray<uint8_t> &digest)
{
  if (!bank.Load()) return false;
  std::vector<const QFBankFileInfo *> entries;
  Collect(bank, entries);
  std::vector<Range> ranges;
  for (const QFBankFileInfo *info : entries)
    if (!IsExcluded(info->_name.Data())) ranges.push_back(Range{info->_dataOffset, info->_dataSize});
  // Entries at the same offset keep the order ForEach gave them, so the result does not depend on
  // the sort's implementation.
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.offset < b.offset; });
  DSHash hash;
  if (ranges.empty())
    hash.AddData("nothing", 7);
  else
  {
    const Ref<IFileBuffer> &data = bank.GetData();
    char block[4096];
    for (const Range &range : ranges)
    {
      uint64_t pos = range.offset;
      // Added in 64 bits: offset 0xFFFFF000 with size 0x2000 ends at 0x100001000. In 32 bits the
      // end would wrap to 0x1000 and the loop would not run.
      uint64_t end = (uint64_t)range.offset + range.size;
      while (data && pos < end)
      {
        // An entry of 10000 bytes is read as 4096, 4096 and 1808 bytes, so no byte of the next
        // entry slips in.
        uint32_t want = (uint32_t)std::min<uint64_t>(sizeof(block), end - pos);
        uint32_t got = data->ReadData(block, (uint32_t)pos, want);
        if (got > 0) hash.AddData(block, (int)got);
        if (got < want) break; // the end of the data or a read error
        pos += got;
      }
    }
  }
  return Finish(hash, digest);
}

// Version 1 ignores the level. In version 2 the level only chooses what fills partA; names and
// prefix follow in every case. The digest is assigned only on success.
bool BankGetHash(QFBank &bank, AutoArray<uint8_t> &digest, int version, int level)
{
  PERF_SCOPE(GHash, "*");
  if (PERF_SCOPE_NAME(GHash).IsCapturing())
    PERF_SCOPE_NAME(GHash).SetText(Format("%s level=%d, sigVer=%d", bank.GetOpenName().Data(), level, version));
  if (version == 1)
  {
    if (!bank.Load()) return false;
    AutoArray<uint8_t> stored;
    if (!bank.ReadStoredHash(stored)) return false;
    digest = stored;
    return true;
  }
  if (version != 2 || level < 0 || level > 2) return false;
  AutoArray<uint8_t> partA, partB;
  if (level < 2)
  {
    if (!bank.Load() || !bank.ReadStoredHash(partA)) return false;
  }
  else if (!BankContentDigest(bank, partA))
    return false;
  if (!BankNamesDigest(bank, partB)) return false;
  DSHash hash;
  // The order of the three parts is part of the signed format: changing it changes every version 2
  // digest.
  hash.AddData(partA.Data(), partA.Size());
  hash.AddData(partB.Data(), partB.Size());
  const RString &prefix = bank.GetPrefix();
  hash.AddData(prefix.Data(), prefix.GetLength());
  return Finish(hash, digest);
}

bool BankGetHashes(QFBank &bank, AutoArray<uint8_t> &stored, AutoArray<uint8_t> &digestA,
                   AutoArray<uint8_t> &digestB, BankHashReport report, void *context)
{
  const char *name = bank.GetOpenName().Data();
  bool ok = true;
  // A bank that does not load leaves data empty and size 0, which then takes the same path as data
  // shorter than 20 bytes.
  const Ref<IFileBuffer> data = bank.Load() ? bank.GetData() : Ref<IFileBuffer>();
  int size = data ? data->GetSize() : 0;
  if (size >= 20)
  {
    stored.Resize(20);
    // With 100 bytes of data this reads bytes 80 to 99. A short read sets size to 0 so that the
    // next test reports it.
    if (data->ReadData(stored.Data(), (uint32_t)(size - 20), 20) != 20) size = 0;
  }
  if (size < 20)
  {
    if (report) report(Format("Hash of %s not loaded. Error 0x10. Test FAILED!", name).Data(), context);
    ok = false;
  }
  // Goes on after an earlier failure, so one run can report up to three problems.
  if (!BankGetHash(bank, digestA, 2, 0))
  {
    if (report) report(Format("Hash of %s not loaded. Error 0x20. Test FAILED!", name).Data(), context);
    ok = false;
  }
  if (!BankGetHash(bank, digestB, 2, 2))
  {
    if (report) report(Format("Hash of %s not loaded. Error 0x22. Test FAILED!", name).Data(), context);
    ok = false;
  }
  return ok;
}
