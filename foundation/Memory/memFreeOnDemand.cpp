// Memory release on demand: the registry and the balancing rule.
#include "foundation/Memory/memFreeOnDemand.hpp"

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Profiling/perfCounters.hpp"

#include <cfloat>
#include <cmath>

DECLARE_BITWISE_RELOCATABLE(MemoryFreeOnDemandItem);

IMemoryFreeOnDemand::~IMemoryFreeOnDemand()
{
  // Unregister calls no virtual method of the object, which matters because its derived parts are
  // already gone here.
  if (_registry) _registry->Unregister(this);
}

size_t MemoryFreeOnDemandHelper::ReleaseAtLeast(size_t bytes)
{
  size_t sum = 0;
  // May overshoot: asked for 10 with items of 4 bytes, it stops at 12.
  while (sum < bytes)
  {
    size_t released = ReleaseOne();
    if (released == 0) break;
    sum += released;
  }
  return sum;
}

namespace
{
// held / priority; a priority of 0 or less keeps nothing.
double Pressure(double held, double priority)
{
  if (priority > 0) return held / priority;
  return held > 0 ? DBL_MAX : 0.0;
}
} // namespace

// Sizes up every item, may raise the request when the others are under less pressure, then
// releases step by step until the total falls to keep. A request of zero or less can still release
// if that raise makes it positive.
int64_t BalanceFreeOnDemand(int64_t request, MemoryFreeOnDemandItem *items, int count,
                            const MemoryFreeOnDemandOthers *others, int64_t *released)
{
  if (released) *released = 0;
  if (count <= 0 || !items) return 0;
  int64_t total = 0;
  double prioritySum = 0;
  double maxPressure = 0;
  for (int i = 0; i < count; i++)
  {
    MemoryFreeOnDemandItem &item = items[i];
    size_t held = item._object->GetHeldSize();
    item._held = held > UINT32_MAX ? UINT32_MAX : (uint32_t)held;
    item._active = item._held != 0;
    total += item._held;
    float priority = item._object->GetReleasePriority();
    prioritySum += priority;
    double pressure = Pressure(item._held, priority);
    if (pressure > maxPressure) maxPressure = pressure;
  }
  if (others && others->_objects)
  {
    IMemoryFreeOnDemand *best = nullptr;
    double bestPressure = -1, bestSize = 0;
    for (int i = 0; i < others->_count; i++)
    {
      IMemoryFreeOnDemand *object = others->_objects[i];
      if (!object) continue;
      double adjusted = (double)object->GetHeldSize() + (request < 0 ? (double)request : 0.0);
      double pressure = Pressure(adjusted, object->GetReleasePriority());
      if (pressure > bestPressure)
      {
        best = object;
        bestPressure = pressure;
        bestSize = adjusted;
      }
    }
    if (best && bestPressure > 0 && maxPressure > bestPressure && maxPressure < DBL_MAX)
    {
      // Scales the best other object up to the items' highest pressure: 1000 bytes at pressure 100
      // against 200 gives a target of 2000, so the request rises by 1000. The DBL_MAX test above
      // keeps the ratio finite.
      double target = bestSize * (maxPressure / bestPressure);
      if (target > bestSize)
      {
        double grow = std::nearbyint(target - bestSize);
        if (grow > 2097152.0) grow = 2097152.0;
        request += (int64_t)grow;
      }
    }
  }
  if (request <= 0) return 0;
  // At least 1 byte is kept, because with 0 every share would be 0 and the first active item would
  // win each turn. A total of 1000 and a request of 300 keep 700.
  int64_t keep = request >= total ? 1 : total - request;
  if (keep >= total) return 0;

  PERF_SCOPE(gbFre, "mem");
  if (PERF_SCOPE_NAME(gbFre).IsCapturing())
    PERF_SCOPE_NAME(gbFre).SetText(Format("Total %d, releasing %d", (int)total, (int)(total - keep)));
  int64_t sum = 0;
  do
  {
    // The item most over its fair share of the bytes to keep.
    int chosen = -1;
    double bestScore = -1;
    for (int i = 0; i < count; i++)
    {
      const MemoryFreeOnDemandItem &item = items[i];
      if (!item._active) continue;
      double priority = item._object->GetReleasePriority();
      // Keeping 700 with priorities 1 and 3 gives shares of 175 and 525; held sizes 400 and 600
      // score about 2.3 and 1.1, so the first releases.
      double share = prioritySum > 0 ? (double)keep * priority / prioritySum : (double)keep / count;
      double score = share > 0 ? item._held / share : DBL_MAX;
      if (score > bestScore)
      {
        bestScore = score;
        chosen = i;
      }
    }
    if (chosen < 0) break;
    MemoryFreeOnDemandItem &item = items[chosen];
    size_t n;
    {
      PERF_SCOPE(gbFr1, "mem");
      // Asks for the least, so the scores are worked out again after each release. Each turn
      // lowers the total or retires an item, so the loop ends.
      n = item._object->ReleaseAtLeast(1);
    }
    if (n > 0)
    {
      item._held = n >= item._held ? 0 : item._held - (uint32_t)n;
      total -= (int64_t)n;
      sum += (int64_t)n;
      if (item._counted && released) *released += (int64_t)n;
    }
    else
      item._active = false;
  } while (total > keep);
  return sum;
}

// Clears each object's registry pointer, so an object that outlives the list does not call into
// it.
MemoryFreeOnDemandList::~MemoryFreeOnDemandList()
{
  while (IMemoryFreeOnDemand *o = _list.First()) Unregister(o);
}

void MemoryFreeOnDemandList::Register(IMemoryFreeOnDemand *object)
{
  if (!object || object->_registry) return;
  object->_registry = this;
  // Read once here: a priority that changes later does not move the object.
  float priority = object->GetReleasePriority();
  for (IMemoryFreeOnDemand *o = _list.First(); o; o = _list.Next(o))
    if (o->GetReleasePriority() > priority)
    {
      _list.InsertBefore(object, o);
      return;
    }
  _list.InsertLast(object);
}

void MemoryFreeOnDemandList::Unregister(IMemoryFreeOnDemand *object)
{
  if (!object || object->_registry != this) return;
  _list.Remove(object);
  object->_registry = nullptr;
}

size_t MemoryFreeOnDemandList::Release(size_t bytes)
{
  AutoArray<MemoryFreeOnDemandItem, MemAllocInline<LocalItems * sizeof(MemoryFreeOnDemandItem)>> items;
  items.Realloc(_list.Size());
  for (IMemoryFreeOnDemand *o = _list.First(); o; o = _list.Next(o))
    items.Add(MemoryFreeOnDemandItem{o, 0, false, true});
  // Without the clamp, SIZE_MAX would turn into -1 on 64-bit and nothing would be released.
  int64_t request = bytes > (size_t)INT64_MAX ? INT64_MAX : (int64_t)bytes;
  return (size_t)BalanceFreeOnDemand(request, items.Data(), items.Size());
}

size_t MemoryFreeOnDemandList::ReleaseAll()
{
  size_t sum = 0;
  for (IMemoryFreeOnDemand *o = _list.First(); o;)
  {
    // Read first, in case ReleaseAll takes the object out of the list.
    IMemoryFreeOnDemand *next = _list.Next(o);
    sum += o->ReleaseAll();
    o = next;
  }
  return sum;
}

void MemoryFreeOnDemandList::Frame()
{
  _frames++;
  // Next is read after OnFrame, so the object must still be listed when OnFrame returns.
  for (IMemoryFreeOnDemand *o = _list.First(); o; o = _list.Next(o)) o->OnFrame();
}

MemoryFreeOnDemandList &GMemoryFreeOnDemandList()
{
  static MemoryFreeOnDemandList list;
  return list;
}

uint32_t MemoryFreeOnDemand(size_t bytes) { return (uint32_t)GMemoryFreeOnDemandList().Release(bytes); }
