// String pools: one shared record per text.
//
// An RStringBank is a hash set of RString keyed by their own text (a
// MapStringToClass with case-sensitive or case-insensitive key traits).
// RStringBanked and RStringBankedCI are RString handles whose record is the
// one kept for their text in the global case-sensitive or case-insensitive
// pool; the last banked handle of a text takes it out of the pool again.
//
// Each bank carries a lock. The banked handles hold it across the lookup and
// the added reference, and across the whole release rule, so they may be
// built, copied and released on any thread. The slot addresses that Find,
// FindOrAdd and ForEach hand out stay valid only while the bank is not
// changed; callers on several threads hold Lock() while they use them.
#pragma once

#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Strings/rString.hpp"

#include <mutex>

// Key traits: an RString's key is its own text ("" for the empty string).
struct RStringBankTraits : MapClassTraits<RString>
{
  static KeyType GetKey(const RString &string) { return string.Data(); }
};

struct RStringBankTraitsCI : MapClassTraitsNoCase<RString>
{
  static KeyType GetKey(const RString &string) { return string.Data(); }
};

template <class Traits>
class RStringBank
{
public:
  typedef MapStringToClass<RString, AutoArray<RString>, Traits> Table;
  typedef void (*SlotFunction)(const RString *slot, RStringBank *bank, void *context);

  RStringBank() {}
  // Reports every string still held outside the bank, then clears it.
  ~RStringBank();
  RStringBank(const RStringBank &) = delete;
  RStringBank &operator=(const RStringBank &) = delete;

  // The slot whose string equals the text, or NotFound().
  const RString *Find(const char *text) const;
  // Stores the string (replacing an equal one); returns its bucket index, or
  // -1 when no table can be built because the bucket count is 0.
  int Add(const RString &string);
  // The slot of the text, added first when absent.
  const RString *FindOrAdd(const char *text);
  bool Remove(const char *text);
  void Rebuild(int buckets);
  void Clear(bool reset);
  // Calls the function for every slot. When the function changes the bank,
  // the walk starts again from the first bucket (after a rebuild) or from
  // the current bucket's first slot (after a change to that bucket).
  void ForEach(SlotFunction function, void *context);

  int StringCount() const;
  int BucketCount() const;
  // The slot that lookups of an absent text return; it stays empty.
  static const RString *NotFound() { return &Table::Null(); }

  std::recursive_mutex &Lock() const { return _lock; }

  // For the banked handles: under the lock, the record kept for the text
  // (added when absent) with one reference taken for the caller; null for
  // the empty text.
  RStringData *Share(const char *text);
  // The banked release rule: under the lock, when the count reads exactly 2
  // (the bank's reference and the caller's) and the bank's slot holds this
  // very record, the text leaves the bank; then the caller's reference is
  // dropped.
  void Release(RStringData *record);

private:
  Table _table;
  mutable std::recursive_mutex _lock;
};

typedef RStringBank<RStringBankTraits> RStringBankCS;
typedef RStringBank<RStringBankTraitsCI> RStringBankCI;

// The two global pools, built on first use (before any banked string) and
// destroyed at exit after every banked global. Null once destroyed.
RStringBankCS *GlobalRStringBank();
RStringBankCI *GlobalRStringBankCI();

// A handle on a pooled record of the global bank for Traits.
template <class Traits>
class RStringBankedT : public RString
{
public:
  // Empty. Builds the pools when none exist yet, so that they outlive every
  // banked string (a global built empty and given a text later included).
  RStringBankedT();
  // A null text gives the empty string.
  RStringBankedT(const char *text);
  RStringBankedT(const RString &string);
  RStringBankedT(const RStringBankedT &other) : RString(other) {}
  ~RStringBankedT() { Free(); }

  RStringBankedT &operator=(const RStringBankedT &other);
  // Shares the record held in a bank slot.
  void SetData(const RString *slot);
  // The banked release rule (see RStringBank::Release).
  void Free();

  // A pooled record is never written: these would change every user's text.
  char *MutableData() = delete;
  void MakeUnique() = delete;
  void CreateBuffer(int n) = delete;
  void SetData(RStringData *record) = delete;
};

class RStringBanked : public RStringBankedT<RStringBankTraits>
{
public:
  using RStringBankedT<RStringBankTraits>::RStringBankedT;
  RStringBanked() {}
};

class RStringBankedCI : public RStringBankedT<RStringBankTraitsCI>
{
public:
  using RStringBankedT<RStringBankTraitsCI>::RStringBankedT;
  RStringBankedCI() {}
};

DECLARE_BITWISE_RELOCATABLE(RStringBanked);
DECLARE_BITWISE_RELOCATABLE(RStringBankedCI);

// The global empty banked strings, built right after their banks.
const RStringBanked &EmptyRStringBanked();
const RStringBankedCI &EmptyRStringBankedCI();
