#include "enginelib/DataSignatures/dsBankHash.hpp"
#include "enginelib/DataSignatures/tests/dsTestSupport.hpp"

#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/captureSink.hpp"

#include <cstring>
#include <set>

using namespace dstest;

namespace
{
// The bytes of a bank: entry headers, the end marker, the entries' data.
struct TestBank
{
  Bytes bytes;
  uint32_t lowest = 0;  // L: where the data begins
  uint32_t highest = 0; // H: where it ends

  Bytes Range(uint32_t from, uint32_t to) const { return Bytes(bytes.begin() + from, bytes.begin() + to); }
};

TestBank MakeBank(const std::vector<std::pair<std::string, size_t>> &entries)
{
  SigFileBytes headers;
  Bytes data;
  for (const auto &entry : entries)
  {
    headers.Text(entry.first).Int(0).Int((int32_t)entry.second).Int(0).Int(0).Int((int32_t)entry.second);
    Bytes content = Pattern(entry.second);
    for (uint8_t &b : content) b ^= (uint8_t)entry.first.size();
    data.insert(data.end(), content.begin(), content.end());
  }
  headers.Text("").Int(0).Int(0).Int(0).Int(0).Int(0);
  TestBank bank;
  bank.bytes = headers.Get();
  bank.lowest = (uint32_t)bank.bytes.size();
  bank.bytes.insert(bank.bytes.end(), data.begin(), data.end());
  bank.highest = (uint32_t)bank.bytes.size();
  return bank;
}

// Two entries over more than two pages; the data starts inside the first page.
TestBank TwoEntryBank()
{
  return MakeBank({{"a.txt", 5000}, {"sub\\b.bin", 3000}});
}

Bytes Sha1Of(const Bytes &a, const Bytes &b = {})
{
  DSHash hash;
  hash.AddData(a.data(), (int)a.size());
  hash.AddData(b.data(), (int)b.size());
  AutoArray<uint8_t> result;
  EXPECT_TRUE(hash.GetResult(result));
  return ToBytes(result);
}

// The bank with a trailer: its first byte, then the stored bytes.
Bytes WithTrailer(const TestBank &bank, uint8_t first, const Bytes &stored)
{
  Bytes bytes = bank.bytes;
  bytes.push_back(first);
  bytes.insert(bytes.end(), stored.begin(), stored.end());
  return bytes;
}

// Memory whose pages report "not ready" the first time each is asked for.
class SlowBuffer : public FileBufferMemory
{
public:
  explicit SlowBuffer(const Bytes &bytes) : FileBufferMemory((int)bytes.size())
  {
    if (!bytes.empty()) memcpy(GetWritableData(), bytes.data(), bytes.size());
  }
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *target, intptr_t value, int flag, unsigned start,
                     unsigned size) override
  {
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(flag, 20000);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(start % 4096, 0u);
    if (!slow || asked.count(start)) return true;
    asked.insert(start);
    notReady++;
    return false;
  }
  bool slow = false;
  std::set<unsigned> asked;
  int notReady = 0;
};

// A bank of the bank list over the bytes, removed again at the end.
class ListedBank
{
public:
  explicit ListedBank(const Bytes &bytes, const char *prefix = "test\\banked")
  {
    CaptureSink sink; // the bank list warns that there is no bank file
    GFileBanks.LoadBankByName("no such folder\\no bank", prefix);
    _bank = GFileBanks.Get(GFileBanks.Size() - 1);
    buffer = new SlowBuffer(bytes);
    EXPECT_TRUE(_bank->OpenFromBuffer(Ref<IFileBuffer>(buffer.GetRef())));
    EXPECT_TRUE(_bank->Load());
  }
  ~ListedBank()
  {
    if (Listed()) GFileBanks.RemoveBank(_bank.GetRef());
  }
  ListedBank(const ListedBank &) = delete;
  ListedBank &operator=(const ListedBank &) = delete;

  QFBank &Bank() { return *_bank; }
  int Index() const { return GFileBanks.IndexOf(_bank.GetRef()); }
  bool Listed() const { return Index() >= 0; }
  void Remove() { GFileBanks.RemoveBank(_bank.GetRef()); }

  Ref<SlowBuffer> buffer;

private:
  Ref<QFBank> _bank;
};

// Steps until finished; the number of calls.
int StepToEnd(DSBankHash &hasher)
{
  int calls = 1;
  while (!hasher.Step())
  {
    if (++calls > 10000) break;
  }
  return calls;
}

std::vector<std::pair<uint32_t, uint32_t>> Ranges(const AutoArray<DSBankHashRange> &ranges)
{
  std::vector<std::pair<uint32_t, uint32_t>> result;
  for (int i = 0; i < ranges.Size(); i++) result.emplace_back(ranges[i]._start, ranges[i]._end);
  return result;
}

typedef std::vector<std::pair<uint32_t, uint32_t>> RangeList;
} // namespace

TEST(DSBankHashRanges, DependOnTheTrailersFirstByte)
{
  const TestBank bank = TwoEntryBank();
  const uint32_t L = bank.lowest, H = bank.highest;
  ASSERT_EQ(H - L, 8000u);
  struct Case
  {
    const char *what;
    Bytes bytes;
    bool result;
    RangeList ranges;
  };
  const std::vector<Case> cases = {
    {"trailer with a 0 byte", WithTrailer(bank, 0, Bytes(20, 7)), true, {{0, H}}},
    {"non-zero first byte", WithTrailer(bank, 1, Bytes(20, 7)), true, {{L, H}, {0, L}}},
    {"ending at H + 1", WithTrailer(bank, 0, {}), false, {}},
    {"no trailer: beyond the end reads as 0xFF", bank.bytes, true, {{L, H}, {0, L}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ListedBank listed(c.bytes);
    AutoArray<DSBankHashRange> ranges;
    EXPECT_EQ(GetHashRanges(listed.Bank(), ranges), c.result);
    EXPECT_EQ(Ranges(ranges), c.ranges);
  }
  // A bank without entries has no data range.
  ListedBank empty(WithTrailer(MakeBank({}), 0, Bytes(20, 7)));
  AutoArray<DSBankHashRange> ranges;
  EXPECT_FALSE(GetHashRanges(empty.Bank(), ranges));
  EXPECT_EQ(ranges.Size(), 0);
}

TEST(DSBankHash, VerifiesTheStoredHashOfTheRanges)
{
  const TestBank bank = TwoEntryBank();
  const uint32_t L = bank.lowest, H = bank.highest;
  const Bytes inFileOrder = Sha1Of(bank.Range(0, H));
  const Bytes dataFirst = Sha1Of(bank.Range(L, H), bank.Range(0, L));
  ASSERT_NE(inFileOrder, dataFirst);
  Bytes changedHash = inFileOrder;
  changedHash[19] ^= 1;
  Bytes changedData = WithTrailer(bank, 0, inFileOrder);
  changedData[L + 4500] ^= 1;
  Bytes changedHeader = WithTrailer(bank, 0, inFileOrder);
  changedHeader[2] ^= 1; // a letter of the first name
  struct Case
  {
    const char *what;
    Bytes bytes;
    bool verified;
  };
  const std::vector<Case> cases = {
    {"0 byte: headers and data in file order", WithTrailer(bank, 0, inFileOrder), true},
    {"non-zero byte: data first, then headers", WithTrailer(bank, 0x5A, dataFirst), true},
    {"non-zero byte with the file-order digest", WithTrailer(bank, 0x5A, inFileOrder), false},
    {"0 byte with the data-first digest", WithTrailer(bank, 0, dataFirst), false},
    {"a changed byte of the stored hash", WithTrailer(bank, 0, changedHash), false},
    {"a changed byte of the data", changedData, false},
    {"a changed byte of a header", changedHeader, false},
    {"a stored hash one byte short", WithTrailer(bank, 0, Bytes(inFileOrder.begin(), inFileOrder.end() - 1)), false},
    {"a stored hash with one byte more", WithTrailer(bank, 0, [&] { Bytes b = inFileOrder; b.push_back(0); return b; }()), false},
    {"ending at H + 1", WithTrailer(bank, 0, {}), false},
    {"no trailer", bank.bytes, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ListedBank listed(c.bytes);
    CaptureSink sink;
    FailingCrypto crypto;
    {
      DSBankHash hasher(listed.Index());
      EXPECT_TRUE(hasher.IsValid());
      EXPECT_FALSE(hasher.IsDone());
      StepToEnd(hasher);
      EXPECT_TRUE(hasher.Step()); // stays finished
      EXPECT_EQ(hasher.Verify(), c.verified);
    }
    EXPECT_EQ(crypto.held, 0);
    EXPECT_TRUE(sink.Texts().empty());
  }
}

TEST(DSBankHash, ReturnsWhilePagesLoadAndHashesOnlyTheRanges)
{
  const TestBank bank = TwoEntryBank();
  Bytes bytes = WithTrailer(bank, 1, Sha1Of(bank.Range(bank.lowest, bank.highest), bank.Range(0, bank.lowest)));
  ListedBank listed(bytes);
  listed.buffer->slow = true;
  DSBankHash hasher(listed.Index());
  int calls = StepToEnd(hasher);
  // The data range [77, 8077) lies on the pages 0 and 4096, each not ready
  // once; the headers [0, 77) on page 0 again, which is ready by then. The
  // calls: page 0 not ready, page 4096 not ready, the data range done, the
  // header range done, no more ranges.
  ASSERT_EQ(bank.lowest, 77u);
  EXPECT_EQ(listed.buffer->notReady, 2);
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(hasher.Verify());
}

TEST(DSBankHash, VerifiesNothingItDidNotHash)
{
  const TestBank bank = TwoEntryBank();
  const Bytes good = WithTrailer(bank, 0, Sha1Of(bank.Range(0, bank.highest)));
  {
    // No bank at the index.
    for (int index : {-1, GFileBanks.Size(), 1000})
    {
      DSBankHash hasher(index);
      EXPECT_TRUE(hasher.IsDone());
      EXPECT_TRUE(hasher.Step());
      EXPECT_FALSE(hasher.Verify());
    }
  }
  {
    // Asked before the hashing ended; the hashing can still go on.
    ListedBank listed(good);
    DSBankHash hasher(listed.Index());
    EXPECT_FALSE(hasher.Step());
    EXPECT_FALSE(hasher.Verify());
    StepToEnd(hasher);
    EXPECT_TRUE(hasher.Verify());
  }
  {
    // Removed from the list while it is hashed.
    ListedBank listed(good);
    DSBankHash hasher(listed.Index());
    EXPECT_FALSE(hasher.Step());
    listed.Remove();
    EXPECT_TRUE(hasher.Step());
    EXPECT_TRUE(hasher.IsDone());
    EXPECT_FALSE(hasher.Verify());
  }
  {
    // Its prefix changed (letter case counts), before or after the hashing.
    for (bool afterHashing : {false, true})
    {
      ListedBank listed(good);
      DSBankHash hasher(listed.Index());
      if (afterHashing) StepToEnd(hasher);
      listed.Bank().SetPrefix("TEST\\BANKED");
      EXPECT_TRUE(hasher.Step());
      EXPECT_FALSE(hasher.Verify());
    }
  }
}

TEST(DSBankHash, DataEndingInsideARangeStopsTheHashing)
{
  // The headers announce more data than the bank holds.
  TestBank bank = TwoEntryBank();
  Bytes cut = bank.Range(0, bank.highest - 100);
  CaptureSink sink; // the bank warns that its data is too short
  ListedBank listed(cut);
  DSBankHash hasher(listed.Index());
  EXPECT_LT(StepToEnd(hasher), 100);
  EXPECT_FALSE(hasher.IsValid());
  EXPECT_FALSE(hasher.Verify());
}

TEST(DSBankHash, BackendFailures)
{
  const TestBank bank = TwoEntryBank();
  ListedBank listed(WithTrailer(bank, 0, Sha1Of(bank.Range(0, bank.highest))));
  for (const StepFailure &c : HashStepFailures)
  {
    SCOPED_TRACE(c.line);
    FailingCrypto crypto(c.step);
    CaptureSink sink;
    {
      DSBankHash hasher(listed.Index());
      // One range: hashed in one call, found finished in the next.
      EXPECT_EQ(StepToEnd(hasher), c.step == FailingCrypto::GetParam ? 2 : 1);
      EXPECT_FALSE(hasher.Verify());
      EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{c.line}));
    }
    EXPECT_EQ(crypto.held, 0);
  }
}
