#include "foundation/Strings/rStringBank.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <atomic>

// --- RStringBank ---

template <class Traits>
const RString *RStringBank<Traits>::Find(const char *text) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _table.Find(text);
}

template <class Traits>
int RStringBank<Traits>::Add(const RString &string)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _table.Add(string);
}

template <class Traits>
const RString *RStringBank<Traits>::FindOrAdd(const char *text)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  const RString *slot = _table.Find(text);
  if (!Table::IsNull(*slot)) return slot;
  _table.Add(RString(text));
  return _table.Find(text);
}

template <class Traits>
bool RStringBank<Traits>::Remove(const char *text)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _table.Remove(text);
}

template <class Traits>
void RStringBank<Traits>::Rebuild(int buckets)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _table.Rebuild(buckets);
}

template <class Traits>
void RStringBank<Traits>::Clear(bool reset)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _table.Clear(reset);
}

template <class Traits>
void RStringBank<Traits>::ForEach(SlotFunction function, void *context)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _table.ForEach([&](RString &slot) { function(&slot, this, context); });
}

template <class Traits>
int RStringBank<Traits>::StringCount() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _table.ItemCount();
}

template <class Traits>
int RStringBank<Traits>::BucketCount() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _table.BucketCount();
}

template <class Traits>
RStringData *RStringBank<Traits>::Share(const char *text)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  RStringData *record = FindOrAdd(text)->GetData();
  if (record) record->AddRef();
  return record;
}

template <class Traits>
void RStringBank<Traits>::Release(RStringData *record)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (record->RefCount() == 2)
  {
    // A record that is not the one pooled for its text (the pool holds a
    // different record of an equal text) leaves the pool alone.
    const RString *slot = _table.Find(record->Data());
    if (slot->GetData() == record) _table.Remove(record->Data());
  }
  record->Release();
}

template <class Traits>
static void ReportLateRelease(const RString *slot, RStringBank<Traits> *, void *)
{
  RStringData *record = slot->GetData();
  if (!record) return;
  int32_t count = record->RefCount();
  if (count > 1) LogF("Error: String %s late release (%d)", record->Data(), (int)count);
}

template <class Traits>
RStringBank<Traits>::~RStringBank()
{
  LogF("RStringBank destruct");
  ForEach(&ReportLateRelease<Traits>, nullptr);
  Clear(true);
}

template class RStringBank<RStringBankTraits>;
template class RStringBank<RStringBankTraitsCI>;

// --- The global pools ---

namespace
{
// Set when the pools are being destroyed at exit; a banked handle released
// after that point is released as a plain string.
std::atomic<bool> GPoolsDestroyed{false};

// Both banks are built here, the case-sensitive one first, whatever the link
// order of the users. The first banked string anywhere (empty or not) builds
// them, so they outlive every banked global; destruction runs in reverse,
// each bank printing its report and clearing itself. (The not-found slots
// and the global empty banked strings are empty strings that own nothing.)
struct StringPools
{
  RStringBankCS bank;
  RStringBankCI bankCI;

  StringPools()
  {
    // The empty entry that each bank's empty banked string keeps (the handle
    // itself holds no record).
    bank.FindOrAdd("");
    bankCI.FindOrAdd("");
  }
  ~StringPools() { GPoolsDestroyed.store(true, std::memory_order_release); }
};

StringPools &Pools()
{
  static StringPools pools;
  return pools;
}

template <class Traits>
RStringBank<Traits> *GlobalPool();

template <>
RStringBankCS *GlobalPool<RStringBankTraits>()
{
  if (GPoolsDestroyed.load(std::memory_order_acquire)) return nullptr;
  return &Pools().bank;
}

template <>
RStringBankCI *GlobalPool<RStringBankTraitsCI>()
{
  if (GPoolsDestroyed.load(std::memory_order_acquire)) return nullptr;
  return &Pools().bankCI;
}
} // namespace

RStringBankCS *GlobalRStringBank() { return GlobalPool<RStringBankTraits>(); }
RStringBankCI *GlobalRStringBankCI() { return GlobalPool<RStringBankTraitsCI>(); }
const RStringBanked &EmptyRStringBanked()
{
  static const RStringBanked empty("");
  return empty;
}

const RStringBankedCI &EmptyRStringBankedCI()
{
  static const RStringBankedCI empty("");
  return empty;
}

// --- Banked handles ---

template <class Traits>
static RStringData *ShareFromPool(const char *text)
{
  if (!text) return nullptr;
  RStringBank<Traits> *bank = GlobalPool<Traits>();
  if (!bank)
  {
    // The pool is gone (a string built during exit): a private record.
    RStringData *record = RStringData::Create(text);
    if (record) record->AddRef();
    return record;
  }
  return bank->Share(text);
}

template <class Traits>
RStringBankedT<Traits>::RStringBankedT()
{
  GlobalPool<Traits>();
}

template <class Traits>
RStringBankedT<Traits>::RStringBankedT(const char *text)
{
  _data = ShareFromPool<Traits>(text);
}

template <class Traits>
RStringBankedT<Traits>::RStringBankedT(const RString &string)
{
  _data = ShareFromPool<Traits>(string.Data());
}

template <class Traits>
RStringBankedT<Traits> &RStringBankedT<Traits>::operator=(const RStringBankedT &other)
{
  RStringData *copy = other._data;
  if (copy) copy->AddRef();
  Free();
  _data = copy;
  return *this;
}

template <class Traits>
void RStringBankedT<Traits>::SetData(const RString *slot)
{
  RStringData *record = nullptr;
  {
    RStringBank<Traits> *bank = GlobalPool<Traits>();
    std::unique_lock<std::recursive_mutex> guard;
    if (bank) guard = std::unique_lock<std::recursive_mutex>(bank->Lock());
    record = slot ? slot->GetData() : nullptr;
    if (record) record->AddRef();
  }
  Free();
  _data = record;
}

template <class Traits>
void RStringBankedT<Traits>::Free()
{
  if (!_data) return;
  RStringData *record = _data;
  _data = nullptr;
  if (RStringBank<Traits> *bank = GlobalPool<Traits>())
    bank->Release(record);
  else
    record->Release();
}

template class RStringBankedT<RStringBankTraits>;
template class RStringBankedT<RStringBankTraitsCI>;
