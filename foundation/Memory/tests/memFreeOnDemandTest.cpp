// Memory release on demand: the registry's order, the balancing steps, and
// the request's local room for 128 objects.
#include "foundation/Memory/memFreeOnDemand.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Holds items of one size; each ReleaseOne frees one and logs the name.
class Holder : public MemoryFreeOnDemandHelper
{
public:
  // Keeps the name and log pointers without copying, so both must outlive the holder; the tests
  // pass string literals and declare the log first.
  Holder(const char *name, int items, float priority, std::string *log, bool refuses = false)
    : _name(name), _items(items), _priority(priority), _log(log), _refuses(refuses)
  {
  }
  // A return of 0 means nothing was released and leaves the log alone, so the log spells the exact
  // order of successful releases. The 200 bytes match what GetHeldSize counts per item.
  size_t ReleaseOne() override
  {
    if (_items == 0 || _refuses) return 0;
    _items--;
    *_log += _name;
    return 200;
  }
  float GetReleasePriority() const override { return _priority; }
  RString GetDebugName() const override { return RString(_name); }
  // A refusing holder still reports its items: 5 of them show as 1000 bytes although ReleaseOne
  // gives up none, which is what the refusal cases rely on.
  size_t GetHeldSize() const override { return (size_t)_items * 200; }
  int Items() const { return _items; }

private:
  const char *_name;
  int _items;
  float _priority;
  std::string *_log;
  bool _refuses;
};

// One holder of a table row, kept as plain data because a real Holder needs the log of the case
// being run.
struct HolderSpec
{
  const char *name;
  int items;
  float priority;
  bool refuses;
};

// Counts the blocks taken through the allocator interface.
class CountingMem : public MemFunctions
{
public:
  int blocks = 0;
  // Member initialisers run before the constructor body, so this saves the old allocator before
  // the body installs the new one. The destructor puts it back.
  MemFunctions *previous = GMemFunctions;
  CountingMem() { GMemFunctions = this; }
  ~CountingMem() { GMemFunctions = previous; }
  void *New(size_t size) override
  {
    // Counts blocks taken, not blocks outstanding: Delete leaves the number alone, and Realloc and
    // NewPage are not overridden and so are not counted.
    blocks++;
    return previous->New(size);
  }
  void *New(size_t size, const char *file, int line) override
  {
    blocks++;
    return previous->New(size, file, line);
  }
  void Delete(void *block) override { previous->Delete(block); }
  void Delete(void *block, const char *file, int line) override { previous->Delete(block, file, line); }
};
} // namespace

TEST(MemFreeOnDemandTest, BalancingSteps)
{
  // Items are 200 bytes each, so a request of 400 needs two releases. In the weighted case the
  // order BBBA leaves A with 3 items and B with 1, near the 4 to 1 ratio of their priorities.
  struct Case
  {
    const char *what;
    std::vector<HolderSpec> holders;
    int64_t request;
    const char *released; // the holders in release order
    int64_t bytes;
  } cases[] = {
    {"5 and 1 classes, 400 bytes", {{"A", 5, 0.2f, false}, {"B", 1, 0.2f, false}}, 400, "AA", 400},
    {"more than everything held", {{"A", 2, 0.2f, false}, {"B", 1, 0.2f, false}}, 100000, "AAB", 600},
    {"priorities weigh the shares", {{"A", 4, 1.0f, false}, {"B", 4, 0.25f, false}}, 800, "BBBA", 800},
    {"a refusing holder drops out", {{"R", 5, 0.2f, true}, {"B", 3, 0.2f, false}}, 400, "BB", 400},
    {"everyone refuses", {{"R", 5, 0.2f, true}}, 400, "", 0},
    {"priority 0 goes first", {{"A", 3, 0.2f, false}, {"Z", 1, 0.0f, false}}, 200, "Z", 200},
    {"all priorities 0", {{"Y", 2, 0.0f, false}, {"Z", 2, 0.0f, false}}, 400, "YZ", 400},
    {"nothing asked", {{"A", 2, 0.2f, false}}, 0, "", 0},
    {"negative request", {{"A", 2, 0.2f, false}}, -300, "", 0},
    {"nothing held", {{"A", 0, 0.2f, false}}, 100, "", 0},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.what);
    std::string log;
    std::vector<std::unique_ptr<Holder>> holders;
    std::vector<MemoryFreeOnDemandItem> items;
    for (const HolderSpec &h : tc.holders)
    {
      holders.emplace_back(new Holder(h.name, h.items, h.priority, &log, h.refuses));
      // The last field is false just for holders named B; the check on counted below depends on
      // it.
      items.push_back(MemoryFreeOnDemandItem{holders.back().get(), 0, false, h.name[0] != 'B'});
    }
    // Starts at -1 so that a call which never writes the count fails even where 0 is expected.
    int64_t counted = -1;
    EXPECT_EQ(BalanceFreeOnDemand(tc.request, items.data(), (int)items.size(), nullptr, &counted), tc.bytes);
    EXPECT_EQ(log, tc.released);
    // Bytes released by B are left out of the count: AAB releases 600 bytes in all, of which 600 -
    // 200 = 400 are counted.
    EXPECT_EQ(counted, tc.bytes - 200 * (int64_t)std::count(log.begin(), log.end(), 'B'));
  }
  EXPECT_EQ(BalanceFreeOnDemand(100, nullptr, 0), 0);
}

TEST(MemFreeOnDemandTest, OthersRaiseTheRequestUpToTwoMegabytes)
{
  std::string log;
  Holder big("A", 20000, 0.2f, &log);  // 4 000 000 bytes
  Holder small("O", 10, 0.2f, &log);   // an outside object holding 2000
  MemoryFreeOnDemandItem item{&big, 0, false, true};
  IMemoryFreeOnDemand *outside[] = {&small};
  // The request becomes 200 + 2097152 = 2097352 bytes, or 10486.76 items; rounded up to 10487
  // items this gives 2097400.
  MemoryFreeOnDemandOthers others{outside, 1};
  // The outside object should grow to the items' pressure: far beyond 2 MB,
  // so the request grows by 2 MB.
  EXPECT_EQ(BalanceFreeOnDemand(200, &item, 1, &others), 2097400); // whole items of 200 bytes
}

TEST(MemFreeOnDemandTest, RegistryOrderAndLifetime)
{
  std::string log;
  MemoryFreeOnDemandList list;
  // Declared after the list, so the holders are destroyed first and unregister from a list that
  // still exists.
  Holder p("P", 1, 0.5f, &log), q("Q", 1, 0.2f, &log), r("R", 1, 0.5f, &log), s("S", 1, 0.1f, &log);
  for (Holder *h : {&p, &q, &r, &s}) list.Register(h);
  list.Register(&q); // already registered: stays where it is
  std::string order;
  for (IMemoryFreeOnDemand *o = list.First(); o; o = list.Next(o)) order += o->GetDebugName().Data();
  // Ascending priority, 0.1 then 0.2 then 0.5; P and R tie and keep the order in which they were
  // registered.
  EXPECT_EQ(order, "SQPR");
  EXPECT_EQ(list.Size(), 4);
  {
    Holder t("T", 1, 0.3f, &log);
    list.Register(&t);
    EXPECT_EQ(list.Size(), 5);
  } // destroying a registered object unregisters it
  EXPECT_EQ(list.Size(), 4);
  list.Frame();
  EXPECT_EQ(list.FrameCount(), 1);
  EXPECT_EQ(list.ReleaseAll(), 800u);
  EXPECT_EQ(log, "SQPR");
  auto inner = std::make_unique<MemoryFreeOnDemandList>();
  Holder u("U", 1, 0.3f, &log);
  inner->Register(&u);
  inner.reset(); // the list goes first: its objects are left unregistered
  EXPECT_FALSE(u.IsRegistered());
}

TEST(MemFreeOnDemandTest, ARequestOf128ObjectsStaysOffTheHeap)
{
  // One count at the limit of the local room and one just past it, so that a changed limit fails
  // on one side.
  for (int objects : {128, 129})
  {
    std::string log;
    std::vector<std::unique_ptr<Holder>> holders;
    MemoryFreeOnDemandList list;
    for (int i = 0; i < objects; i++)
    {
      holders.emplace_back(new Holder("H", 1, 0.2f, &log));
      list.Register(holders.back().get());
    }
    EXPECT_EQ(list.Release(200), 200u); // the first request registers its counters
    // Created after the registrations and the first request, so that it sees just the blocks of
    // the second request.
    CountingMem counting;
    EXPECT_EQ(list.Release(400), 400u);
    EXPECT_EQ(counting.blocks, objects <= MemoryFreeOnDemandList::LocalItems ? 0 : 1) << objects;
  }
}
