/*
 * Hashes a listed bank range by range and compares the result with the digest stored in the bank.
 * The constructor opens the hash and fixes the ranges and the prefix; each Step then feeds at most
 * one range to the hash. A true from Step means only that there is nothing left to do, so Verify
 * decides by the _hashed flag, which is set after the last range. Both look the bank up again
 * through ListedBank, since the list may change between calls.
 */
#include "enginelib/DataSignatures/dsBankHash.hpp"

#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

// With L = 200 and H = 1000, a 0 byte at 1000 gives [0, 1000); any other value gives [200, 1000)
// and then [0, 200).
bool GetHashRanges(const QFBank &bank, AutoArray<DSBankHashRange> &ranges)
{
  ranges.Clear();
  uint32_t lowest = 0, highest = 0;
  const Ref<IFileBuffer> &data = bank.GetData();
  if (!data || !bank.GetDataRange(lowest, highest)) return false;
  uint64_t size = (uint64_t)data->GetSize();
  if (size == (uint64_t)highest + 1) return false;
  uint8_t first = 0xFF;
  // A failed read counts as 0xFF, which selects the data-first order.
  if (data->ReadData(&first, highest, 1) != 1) first = 0xFF;
  if (first == 0)
  {
    ranges.Add(DSBankHashRange{0, highest});
  }
  else
  {
    ranges.Add(DSBankHashRange{lowest, highest});
    ranges.Add(DSBankHashRange{0, lowest});
  }
  return true;
}

// Range index -1 stands for "before the first range", so the first Step enters range 0. Failed
// handles are set to 0 for the destructor.
DSBankHash::DSBankHash(int bankIndex)
  : _provider(0), _hash(0), _valid(true), _done(false), _bankIndex(bankIndex), _rangeIndex(-1), _pagePos(0),
    _hashed(false)
{
  if (!AcquireCryptContext(false, _provider))
  {
    _provider = 0;
    LogF("AcquireContext failed");
    _valid = false;
  }
  else if (!GDSCryptoFunctions->CreateHash(_provider, DSCrypto::CalgSha1, _hash))
  {
    _hash = 0;
    LogF("CryptCreateHash failed");
    _valid = false;
  }
  QFBank *bank = bankIndex >= 0 && bankIndex < GFileBanks.Size() ? GFileBanks.Get(bankIndex) : nullptr;
  if (bank)
  {
    GetHashRanges(*bank, _ranges);
    _prefix = bank->GetPrefix();
  }
  else
  {
    _done = true;
  }
}

DSBankHash::~DSBankHash()
{
  // The hash goes before the provider it was created from.
  GDSCryptoFunctions->DestroyHash(_hash);
  GDSCryptoFunctions->ReleaseContext(_provider);
}

// The index alone is not enough: after a change of the list another bank may stand there, which
// the prefix comparison detects.
QFBank *DSBankHash::ListedBank() const
{
  if (_bankIndex < 0 || _bankIndex >= GFileBanks.Size()) return nullptr;
  QFBank *bank = GFileBanks.Get(_bankIndex);
  if (!bank || strcmp(bank->GetPrefix().Data(), _prefix.Data()) != 0) return nullptr;
  return bank;
}

bool DSBankHash::Step()
{
  if (_done || !_valid) return true;
  QFBank *bank = ListedBank();
  if (!bank)
  {
    _done = true;
    return true;
  }
  // Past the last range: finished.
  if (_rangeIndex >= _ranges.Size()) return true;

  // Entering a range and running past the last one are separate calls: two ranges with all pages
  // ready take three calls, false, false and true.
  if (_rangeIndex < 0 || _pagePos >= _ranges[_rangeIndex]._end)
  {
    if (_rangeIndex + 1 >= _ranges.Size())
    {
      // A bank without ranges has nothing that could be verified.
      _rangeIndex = _ranges.Size();
      _hashed = _ranges.Size() > 0;
      return true;
    }
    _rangeIndex++;
    // Reads start on a page boundary, at or before the range's start; the surplus bytes are cut
    // off below.
    _pagePos = _ranges[_rangeIndex]._start & ~(uint32_t)(DSPageSize - 1);
  }

  const DSBankHashRange range = _ranges[_rangeIndex];
  QIStreamDataSource in;
  in.Attach(bank->GetData());
  uint8_t page[DSPageSize];
  while (_pagePos < range._end)
  {
    // Not loaded yet: the caller comes back later.
    if (!in.PreReadBuffer(nullptr, 0, 20000, _pagePos, DSPageSize)) return false;
    in.SeekG(_pagePos);
    unsigned got = in.Fail() ? 0 : in.Read(page, DSPageSize);
    if (got > (unsigned)DSPageSize) got = DSPageSize;
    // Clips the page to the range. For [5000, 9000) the first page starts at 4096 and gives bytes
    // 904 to 4095, the second starts at 8192 and gives bytes 0 to 807: 3192 + 808 = 4000 bytes.
    uint32_t from = range._start > _pagePos ? range._start - _pagePos : 0;
    uint32_t to = range._end - _pagePos < got ? range._end - _pagePos : got;
    if (to > from && !GDSCryptoFunctions->HashData(_hash, page + from, to - from))
    {
      LogF("CryptHashData failed");
      _valid = false;
      return true;
    }
    // A short page is fine when it still reaches the range's end, as the last page of the data
    // may.
    if (got < (unsigned)DSPageSize && (uint64_t)_pagePos + got < range._end)
    {
      // The data ends (or cannot be read) inside the range: nothing more
      // can be hashed, and the bank cannot be verified.
      _valid = false;
      return true;
    }
    _pagePos += got;
  }
  // This range is done; the next call moves on to the next.
  return false;
}

bool DSBankHash::Verify()
{
  if (_done || !_valid) return false;
  QFBank *bank = ListedBank();
  if (!bank)
  {
    _done = true;
    return false;
  }
  if (!_hashed) return false;
  AutoArray<uint8_t> digest;
  if (!DSReadHashValue(_hash, digest))
  {
    LogF("CryptGetHashParam failed");
    return false;
  }
  AutoArray<uint8_t> stored;
  if (!bank->ReadStoredHash(stored)) return false;
  // Lengths are compared first, so memcmp stays inside both arrays.
  return stored.Size() == digest.Size() && memcmp(stored.Data(), digest.Data(), (size_t)digest.Size()) == 0;
}
