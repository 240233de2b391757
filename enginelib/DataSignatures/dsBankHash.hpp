// Page-wise SHA-1 of a listed bank, checked against the hash stored after
// its data.
//
// A bank that carries a hash ends with a trailer: one byte, then the 20-byte
// SHA-1 (QFBank::ReadStoredHash). The hashed ranges depend on the trailer's
// first byte (GetHashRanges). A caller makes a DSBankHash for a bank of the
// bank list, calls Step until it reports finished (other work may run
// between the calls while the bank's pages load) and then asks Verify.
#pragma once

#include "enginelib/DataSignatures/dsCrypto.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class QFBank;

// A part of a bank's data, end exclusive.
struct DSBankHashRange
{
  uint32_t _start;
  uint32_t _end;
};
DECLARE_BITWISE_RELOCATABLE(DSBankHashRange);

// The ranges of a loaded bank's data to hash, in hashing order. Let L be the
// lowest data offset and H the highest data end of its entries: when the
// byte at H (the trailer's first; beyond the data it reads as 0xFF) is 0,
// the range is [0, H): headers and data in file order; otherwise [L, H)
// and then [0, L): the data first, then the headers. False, with no
// ranges, for a bank without data and for one whose data ends at H + 1 (a
// trailer byte without a hash).
bool GetHashRanges(const QFBank &bank, AutoArray<DSBankHashRange> &ranges);

class DSBankHash
{
public:
  // The bank at that index of the bank list (GFileBanks); its ranges and its
  // prefix are taken now. Without such a bank the hasher is done at once
  // and verifies nothing. A provider or hash that cannot be had ("Acquire
  // Context failed", "CryptCreateHash failed") makes it not valid.
  explicit DSBankHash(int bankIndex);
  ~DSBankHash();
  DSBankHash(const DSBankHash &) = delete;
  DSBankHash &operator=(const DSBankHash &) = delete;

  // Hashes what is ready, page by page (4096 bytes); returns true when
  // finished: every range hashed, or nothing more can be done (not valid,
  // done, the bank no longer listed at its index under the prefix it had,
  // its data ending inside a range, "CryptHashData failed").
  bool Step();
  // True only when every range of the bank was hashed, the bank is still
  // listed under its prefix and its stored hash has the digest's length
  // and bytes. "CryptGetHashParam failed" gives false.
  bool Verify();

  bool IsValid() const { return _valid; }
  bool IsDone() const { return _done; }
  const AutoArray<DSBankHashRange> &GetRanges() const { return _ranges; }

private:
  // The bank, when it is still listed at the index under the prefix.
  QFBank *ListedBank() const;

  DSCrypto::Handle _provider;
  DSCrypto::Handle _hash;
  bool _valid;
  bool _done;
  RString _prefix;
  int32_t _bankIndex;
  AutoArray<DSBankHashRange> _ranges;
  int32_t _rangeIndex;
  uint32_t _pagePos;
  // Every range was hashed, to its end.
  bool _hashed;
};
