/*
 * Collects values and timings in counter slots and turns them into frame logs, captures and
 * reports. A handle registers its counter on first use; values are added to the slot directly,
 * while timed scopes go through AddCaptureItem into the capture table or, when short or without a
 * table, into the slot. FrameEnd must run once a frame: it logs the running values, advances the
 * capture state, then moves the values into the history and zeroes them. Running values are atomic
 * because other threads may add to them at the same time, and registration takes a lock.
 */
#include "foundation/Profiling/perfCounters.hpp"

#include "foundation/Containers/sortSearch.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/platform.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cmath>
#include <cstring>

namespace
{
// Makes a double fit before converting, since lround of a value outside the range of long has no
// defined result. NaN, the one value unequal to itself, becomes 0; larger values stop at the int32
// limits; halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt32(double value)
{
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return (int32_t)std::lround(value);
}

// The record fields are plain integers that other threads change through atomic builtins, so reads
// must be atomic as well. Relaxed order is enough for a single number but says nothing about other
// fields.
int32_t LoadValue(const int32_t &value)
{
  return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

// A line of text built bit by bit, for the logs and reports.
class TextLine
{
public:
  // Keeps one terminator at the end of the buffer. "abc" makes the size 4; adding "de" starts at
  // 3, over the old terminator, and makes it 6. The copy of length + 1 bytes brings the new
  // terminator along.
  void Append(const char *text)
  {
    int length = (int)strlen(text);
    int size = _chars.Size();
    if (size > 0) size--; // drop the terminator
    _chars.Resize(size + length + 1);
    memcpy(_chars.Data() + size, text, length + 1);
  }
  // The fragment holds 63 characters and a terminator; vsnprintf cuts longer output. The format
  // argument is number 2 because the implicit object argument is number 1.
  void AppendF(const char *format, ...) APPFRAME_PRINTF(2, 3)
  {
    char fragment[64];
    va_list args;
    va_start(args, format);
    vsnprintf(fragment, sizeof fragment, format, args);
    va_end(args);
    Append(fragment);
  }
  const char *Text() const { return _chars.Size() ? _chars.Data() : ""; }

private:
  AutoArray<char> _chars;
};

// One counter in a report table.
struct ReportEntry
{
  // Points into the counter's record, so an entry is valid just as long as the set's storage.
  const char *name;
  int32_t value;
  int32_t count;
  bool hasValue; // false for a counter with scale 0
};

// Compares instead of subtracting, since the difference of two int32 values can overflow. Entries
// without a value sort behind all others, even behind negative values.
int CompareEntriesDescending(const ReportEntry *a, const ReportEntry *b)
{
  if (a->hasValue != b->hasValue) return a->hasValue ? -1 : 1;
  if (a->value != b->value) return a->value > b->value ? -1 : 1;
  return 0;
}

// Sorts the entries by value, largest first, and formats at most rowCount of
// them as a names line, a values line and a counts line.
void FormatReport(AutoArray<ReportEntry> &entries, int rowCount, bool timeFlag, TextLine &names, TextLine &values,
                  TextLine &counts)
{
  // Reorders the caller's array. A rowCount of 0 or less leaves the three lines empty.
  QSort(entries.Data(), entries.Size(), CompareEntriesDescending);
  int rows = entries.Size() < rowCount ? entries.Size() : rowCount;
  for (int i = 0; i < rows; i++)
  {
    const ReportEntry &entry = entries[i];
    names.AppendF("%6s", entry.name);
    if (entry.hasValue)
    {
      char text[32];
      FormatPerfValue(text, entry.value, timeFlag);
      values.Append(text);
    }
    else
      values.Append("      ");
    counts.AppendF("%6d", (int)entry.count);
  }
}

// Gives 0 for scale 0 to avoid the division, so callers must carry scale != 0 separately to tell a
// missing value from a real zero. With scale 1024, a value of 1536 is 1.5 and rounds to 2.
int32_t ScaledValue(int32_t value, int32_t scale)
{
  return scale != 0 ? RoundToInt32((double)value / scale) : 0;
}
} // namespace

// Needs room for 16 characters in text. Times come in units of 0.00001 seconds: 99999 is printed
// as a plain number, while 123456 becomes " 1.23s". Both forms are six characters wide, to line up
// with the report columns.
void FormatPerfValue(char *text, int32_t value, bool timeFlag)
{
  if (timeFlag)
  {
    if (value > 99999)
      snprintf(text, 16, "%5.3gs", value * 0.00001);
    else
      snprintf(text, 16, "%6d", (int)value);
    return;
  }
  // Plain numbers switch to k above 99998 and to M above 999998: 123456 prints as "  123k" and
  // 2500000 as "  2.5M".
  if (value > 999998)
    snprintf(text, 16, "%5.3gM", value * 0.000001);
  else if (value > 99998)
    snprintf(text, 16, "%5.3gk", value * 0.001);
  else
    snprintf(text, 16, "%6d", (int)value);
}

uint64_t GetWorkingSetBytes()
{
  uint64_t workingSet, pagefile;
  Platform::GetProcessMemory(workingSet, pagefile);
  return workingSet;
}

uint64_t GetPagefileBytes()
{
  uint64_t workingSet, pagefile;
  Platform::GetProcessMemory(workingSet, pagefile);
  return pagefile;
}

// ---- Time base -------------------------------------------------------------

// The kept calibration; with the counter sets and the main-thread id in this
// file, so that whatever uses the counters links their start-up initialisers.
namespace
{
std::atomic<int32_t> GPerfTimerScale(0);
std::atomic<bool> GPerfUseTimeStamp(false);
// Not calibrated (or no performance counter: tried again at the next need),
// being calibrated by one thread, calibrated.
enum
{
  CalibrationNone,
  CalibrationRunning,
  CalibrationDone
};
std::atomic<int> GPerfCalibration(CalibrationNone);
} // namespace

// Runs a measurement on each call and keeps just the clock choice; InitPerfTimerScale keeps the
// scale and makes sure that one thread at a time gets here.
int32_t CalibratePerfTimer()
{
  PerfTimerCalibration calibration = CalibratePerfTimer(SystemPerfTimerSource());
  GPerfUseTimeStamp.store(calibration.useTimeStamp, std::memory_order_release);
  return calibration.scale;
}

int32_t InitPerfTimerScale()
{
  for (;;)
  {
    int state = GPerfCalibration.load(std::memory_order_acquire);
    if (state == CalibrationDone) return GPerfTimerScale.load(std::memory_order_acquire);
    // The exchange lets one thread move from none to running; the others sleep and look again. A
    // thread that loses the race reloads the state at the top of the loop.
    if (state == CalibrationNone &&
        GPerfCalibration.compare_exchange_strong(state, CalibrationRunning, std::memory_order_acq_rel))
    {
      int32_t scale = CalibratePerfTimer();
      GPerfTimerScale.store(scale, std::memory_order_release);
      // The state is stored last, with release order, so a thread that reads CalibrationDone also
      // sees the scale and the clock choice. A scale of 0 puts the state back to none, which frees
      // waiting threads to try for themselves.
      GPerfCalibration.store(scale != 0 ? CalibrationDone : CalibrationNone, std::memory_order_release);
      return scale;
    }
    // Another thread calibrates: a few tens of milliseconds.
    Platform::Sleep(1);
  }
}

int32_t GetPerfTimerScale()
{
  return InitPerfTimerScale();
}

bool PerfTimerCalibrated()
{
  return GPerfCalibration.load(std::memory_order_acquire) == CalibrationDone;
}

bool PerfTimerUsesTimeStamp()
{
  // Before calibration the flag is just its initial false, so the clock has to be chosen first.
  if (!PerfTimerCalibrated()) InitPerfTimerScale();
  return GPerfUseTimeStamp.load(std::memory_order_acquire);
}

int64_t QueryPerfTicks()
{
  // Calibrates before reading the clock, so the time this takes falls before the returned tick.
  // Once calibrated, the clock choice is fixed, which makes two ticks comparable. The relaxed load
  // is enough after the acquire load in PerfTimerCalibrated.
  if (!PerfTimerCalibrated()) InitPerfTimerScale();
  if (GPerfUseTimeStamp.load(std::memory_order_relaxed)) return (int64_t)Platform::ReadTimeStampCounter();
  return Platform::QueryPerfCounter();
}

// ---- PerfCounters ----------------------------------------------------------

PerfCounters::PerfCounters(bool timingSet, int capacity, PerfCounterRecord *counters, int captureCapacity,
                           PerfCaptureItem *capture)
  : _active(false), _logDelay(5), _logging(false), _timingSet(timingSet), _windowFrames(0), _framesSinceSlowest(0),
    _slowestDuration(0), _capacity(counters && capacity > 0 ? capacity : 0), _counters(counters), _registered(0),
    _lockReady(true), _capture(capture && captureCapacity > 0 ? capture : nullptr),
    _captureCapacity(capture && captureCapacity > 0 ? captureCapacity : 0), _captureCount(0), _frozenStart(0),
    _frozenEnd(0), _captureCountdown(0), _triggerThreshold(0), _triggerArmed(false), _capturing(false),
    _captureState(CaptureIdle), _captureStart(0), _lastFrameEnd(0), _previousFrameEnd(0), _logFile(nullptr),
    _logDebugOutput(false), _logWrites(0), _logLines(0), _logHeader(true), _logSeparator(false)
{
  // The set works in the caller's arrays without owning them, so they must outlive it. With no
  // array the capacity is 0 and these loops do nothing.
  for (int i = 0; i < _capacity; i++) ResetCounter(_counters[i]);
  for (int i = 0; i < _captureCapacity; i++)
  {
    PerfCaptureItem &item = _capture[i];
    item.start = item.duration = 0;
    item.counterIndex = -1;
    item.threadId = 0;
    item.name.Free();
  }
  ResetCapture();
  // Comes after the slots are reset and before the counters are added, because AddCounter refuses
  // to work on an inactive set.
  _active.store(true, std::memory_order_release);
  if (!timingSet)
  {
    AddCounter("mSize", "\"other\"", 1024);
    AddCounter("tHeap", "\"other\"", 1024);
    AddCounter("tGRAM", "\"other\"", 1024);
  }
}

PerfCounters::~PerfCounters()
{
  // Scopes that end after this (in other exit-time destructors) find the set
  // inactive and touch nothing.
  _active.store(false, std::memory_order_release);
  _capturing.store(false, std::memory_order_relaxed);
  CloseLog();
  // The capture array belongs to the caller, but the names in it were stored by this set and are
  // released here.
  for (int i = 0; i < _captureCapacity; i++) _capture[i].name.Free();
  _frozen.Clear();
  _reportRows.Clear();
  _triggerName.Free();
  // AddCaptureItem tests this before it takes the lock for the last slot.
  _lockReady = false;
}

void PerfCounters::ResetCounter(PerfCounterRecord &record)
{
  memset(&record, 0, sizeof record);
  // A slot starts with scale 1 so that dividing by it is harmless until AddCounter sets the real
  // one.
  record.scale = 1;
}

// Clears the statistics of every registered counter; names, categories,
// scales and flags stay, so that handles keep their slots.
void PerfCounters::ResetCounters()
{
  int count = GetCounterCount();
  for (int i = 0; i < count; i++)
  {
    PerfCounterRecord &record = _counters[i];
    // Just these two fields are written by other threads during a frame; the statistics below are
    // updated in FrameEnd and need no atomic store.
    __atomic_store_n(&record.value, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&record.count, 0, __ATOMIC_RELAXED);
    record.lastValue = record.lastCount = 0;
    record.lastFrameId = 0;
    record.windowAverage = 0;
    record.slowValue = record.slowCount = 0;
    record.windowSum = 0;
    memset(record.valueHistory, 0, sizeof record.valueHistory);
    memset(record.countHistory, 0, sizeof record.countHistory);
  }
  _windowFrames = 0;
  _framesSinceSlowest = 0;
  _slowestDuration = 0;
}

void PerfCounters::ResetCapture()
{
  int count = GetCaptureCount();
  // AddCaptureItem keeps counting after the table is full, so the count can pass the capacity and
  // has to be limited before it is used as an index.
  if (count > _captureCapacity) count = _captureCapacity;
  for (int i = 0; i < count; i++) _capture[i].name.Free();
  if (_captureCapacity > 0)
  {
    // The last slot is kept for the longest item that arrives once the others are taken. Duration
    // 0 lets any longer item replace it, and index -1 marks it as unused for the loops that read
    // the table.
    PerfCaptureItem &last = _capture[_captureCapacity - 1];
    last.name.Free();
    last.start = INT32_MAX;
    last.duration = 0;
    last.counterIndex = -1;
  }
  _captureCount.store(0, std::memory_order_relaxed);
}

int PerfCounters::GetCounterCount() const
{
  // The acquire load pairs with the release store in AddCounter: a slot below this count has its
  // name, category and scale filled in.
  int count = _registered.load(std::memory_order_acquire);
  return count < _capacity ? count : _capacity;
}

int PerfCounters::FindCounter(const char *name) const
{
  if (!name) return -1;
  int count = GetCounterCount();
  for (int i = 0; i < count; i++)
    if (strcmp(_counters[i].name, name) == 0) return i;
  return -1;
}

void PerfCounters::ResolveTimerScales() const
{
  // Timing counters may register before the time base is known and then carry a placeholder scale.
  // This must run before code divides by a scale, and the first placeholder found may start the
  // calibration.
  if (!_timingSet) return;
  int count = GetCounterCount();
  for (int i = 0; i < count; i++)
    if (_counters[i].scale == PendingTimerScale) _counters[i].scale = InitPerfTimerScale();
}

int PerfCounters::AddCounter(const char *name, const char *category, int scale)
{
  // A name that is already registered returns its old slot, and the category and scale passed now
  // are ignored.
  if (!IsActive() || !name) return -1;
  int index = FindCounter(name);
  if (index >= 0) return index;
  // Registrations are rare; the lock keeps two threads from taking two slots
  // for one name, and a slot is filled before the count shows it.
  Platform::CriticalSectionLock guard(_lock);
  // Looks again under the lock, because another thread may have registered the name since the
  // first search.
  index = FindCounter(name);
  if (index >= 0) return index;
  int count = _registered.load(std::memory_order_relaxed) + 1;
  if (count > _capacity)
  {
    ReportF("No more counters enabled %d/%d, %s ignored", count, (int)_capacity, name);
    return -1;
  }
  PerfCounterRecord &record = _counters[count - 1];
  ResetCounter(record);
  StrCopyBounded(record.name, name, sizeof record.name);
  StrCopyBounded(record.category, category ? category : "", sizeof record.category);
  record.scale = scale;
  // A category that starts with an asterisk has its counter enabled from registration on; others
  // wait for EnableCategory.
  record.enabled = record.category[0] == '*';
  record.lastFrameId = 0;
  _registered.store(count, std::memory_order_release);
  return count - 1;
}

bool PerfCounters::IsCounterEnabled(int index) const
{
  if (!IsActive() || index < 0 || index >= GetCounterCount()) return false;
  const PerfCounterRecord &record = _counters[index];
  return record.name[0] != 0 && __atomic_load_n(&record.enabled, __ATOMIC_RELAXED);
}

void PerfCounters::AddValue(int index, int32_t value)
{
  if (index < 0 || index >= GetCounterCount()) return;
  PerfCounterRecord &record = _counters[index];
  __atomic_fetch_add(&record.value, value, __ATOMIC_RELAXED);
  __atomic_fetch_add(&record.count, 1, __ATOMIC_RELAXED);
}

// Adds a duration and stops at INT32_MAX instead of wrapping: 2147483000 plus 1000 is stored as
// 2147483647. A plain atomic add cannot do this, hence the loop; a failed exchange, which the weak
// form allows even without a conflict, reloads old and computes the sum again.
void PerfCounters::FoldIntoCounter(int counterIndex, int64_t duration)
{
  PerfCounterRecord &record = _counters[counterIndex];
  if (duration < 0) duration = 0;
  int32_t old = __atomic_load_n(&record.value, __ATOMIC_RELAXED);
  for (;;)
  {
    int64_t sum = (int64_t)old + duration;
    int32_t updated = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
    if (__atomic_compare_exchange_n(&record.value, &old, updated, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) break;
  }
  __atomic_fetch_add(&record.count, 1, __ATOMIC_RELAXED);
}

// Stores one timed item of the current capture. Once the table is more than
// half full, items that are short for the time that has passed since the
// capture start are folded into their counters instead, so that the slots
// left go to the longer ones; with the table full, the last slot keeps the
// longest item seen.
void PerfCounters::AddCaptureItem(int64_t start, int64_t end, const RString &text, int counterIndex)
{
  if (!IsActive() || counterIndex < 0 || counterIndex >= GetCounterCount()) return;
  int64_t captureStart = _captureStart.load(std::memory_order_relaxed);
  // A scope counts just from the capture start. This also covers a scope that was inactive when it
  // began and has start 0: it is treated as having begun with the capture.
  if (start < captureStart) start = captureStart;
  // Stored times are in units of 16 ticks. All three values are shifted alike, so that offsets and
  // durations share one unit.
  start >>= 4;
  end >>= 4;
  captureStart >>= 4;
  int64_t duration = end - start;
  if (!_capture)
  {
    FoldIntoCounter(counterIndex, duration);
    return;
  }
  int64_t elapsed = end - captureStart;
  // Negative until half the table is used, so nothing is folded before that. With capacity 100000
  // and 75000 items stored, past is 25000; at elapsed 4000 the left side is 100000000, and items
  // shorter than 1000, a quarter of the elapsed time, are folded.
  int64_t past = (int64_t)GetCaptureCount() - _captureCapacity / 2;
  // past x elapsed > capacity x duration, in 64 bits; a product that does
  // not fit is compared in floating point.
  bool fold;
  int64_t left, right;
  if (!__builtin_mul_overflow(past, elapsed, &left) && !__builtin_mul_overflow((int64_t)_captureCapacity, duration, &right))
    fold = left > right;
  else
    fold = (double)past * (double)elapsed > (double)_captureCapacity * (double)duration;
  if (fold)
  {
    FoldIntoCounter(counterIndex, duration);
    return;
  }
  int32_t storedDuration = duration < 0 ? 0 : duration > INT32_MAX ? INT32_MAX : (int32_t)duration;
  int64_t offset = start - captureStart;
  int32_t storedStart = offset > INT32_MAX ? INT32_MAX : (int32_t)offset;
  // The atomic add gives each caller a slot of its own, so filling it needs no lock. Counts up to
  // capacity - 1 use slots 0 to capacity - 2; from then on callers compete for the last slot under
  // the lock.
  int count = _captureCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count < _captureCapacity)
  {
    PerfCaptureItem &item = _capture[count - 1];
    item.start = storedStart;
    item.duration = storedDuration;
    item.counterIndex = counterIndex;
    item.threadId = Platform::CurrentThreadId();
    item.name = text;
    return;
  }
  if (!_lockReady) return;
  Platform::CriticalSectionLock guard(_lock);
  PerfCaptureItem &last = _capture[_captureCapacity - 1];
  if (last.duration < storedDuration)
  {
    last.start = storedStart;
    last.duration = storedDuration;
    last.counterIndex = counterIndex;
    last.threadId = Platform::CurrentThreadId();
    last.name = text;
  }
}

void PerfCounters::FoldCaptureItems()
{
  // Adds the table's items to their counters and leaves the table as it is, so a second call
  // before ResetCapture would count them twice.
  int count = GetCaptureCount();
  if (count > _captureCapacity) count = _captureCapacity;
  int counters = GetCounterCount();
  for (int i = 0; i < count; i++)
  {
    const PerfCaptureItem &item = _capture[i];
    if (item.counterIndex < 0 || item.counterIndex >= counters) continue;
    FoldIntoCounter(item.counterIndex, item.duration);
  }
}

void PerfCounters::RequestCapture(int framesFromNow)
{
  if (!_capture) return;
  // Zero and negative requests become 1, because a countdown of 0 means that no request is
  // waiting. With 1, the next FrameEnd starts the capture and the one after it freezes the result.
  _captureCountdown = framesFromNow > 0 ? framesFromNow : 1;
}

// Keeps the capture running frame after frame until the named counter reaches the threshold.
// FrameEnd empties the table between those frames, so what gets frozen is the frame that reached
// it.
void PerfCounters::SetCaptureTrigger(const char *counterName, float thresholdSeconds)
{
  if (!_capture) return;
  _triggerName = RString(counterName);
  _triggerThreshold = thresholdSeconds;
  _triggerArmed = true;
}

void PerfCounters::FrameEnd(float framesPerSecond, float frameDuration, int windowLength)
{
  // Done first, since the log line, the trigger test and the window sums below divide by the
  // scales.
  ResolveTimerScales();
  int captured = GetCaptureCount();
  if (_capture && captured > _captureCapacity)
  {
    LogF("Capture overflow: too many items (%d>%d)", captured, (int)_captureCapacity);
    _captureCount.store(_captureCapacity, std::memory_order_relaxed);
    captured = _captureCapacity;
  }
  // Has to come before the loop at the end that zeroes the running values, or the line would show
  // zeros.
  WriteFrameLine(framesPerSecond);

  int64_t now = QueryPerfTicks();
  int counters = GetCounterCount();
  if (_capture)
  {
    bool wasCapturing = IsCapturing();
    if (_captureCountdown > 0)
    {
      if (--_captureCountdown == 0) _triggerArmed = true;
    }
    else if (_triggerArmed)
    {
      // Without a trigger counter one frame is captured.
      if (_triggerName.IsEmpty())
        _triggerArmed = false;
      else
      {
        int trigger = FindCounter(_triggerName.Data());
        if (trigger >= 0)
        {
          const PerfCounterRecord &record = _counters[trigger];
          // Value divided by scale is in units of 0.00001 seconds: a result of 3000 is 0.03 s and
          // meets a threshold of 0.02. Meeting it disarms the trigger, which ends the capture
          // below.
          if (record.scale != 0 &&
              (double)LoadValue(record.value) / record.scale * 0.00001 >= (double)_triggerThreshold)
            _triggerArmed = false;
        }
      }
    }
    bool capturingNext = _triggerArmed;

    int state = GetCaptureState();
    // The table was left untouched for one whole frame after the freeze and is copied out now,
    // before ResetCapture empties it.
    if (state == CaptureFrozen)
    {
      _frozen.Clear();
      for (int i = 0; i < captured; i++)
      {
        const PerfCaptureItem &item = _capture[i];
        if (item.counterIndex < 0) continue; // the unused last slot
        _frozen.Add(item);
      }
      _reportRows.Clear();
      for (int i = 0; i < counters; i++)
      {
        // The last values still come from the previous frame end, the one that froze the capture,
        // because the loop below has not replaced them yet. The factor 0.01 turns units of 0.00001
        // seconds into milliseconds: 250 becomes 2.5.
        const PerfCounterRecord &record = _counters[i];
        if (record.lastCount == 0 || record.scale == 0) continue;
        PerfReportRow row;
        StrCopyBounded(row.name, record.name, sizeof row.name);
        row.value = (float)(record.lastValue * 0.01 / record.scale);
        row.count = record.lastCount;
        _reportRows.Add(row);
      }
      state = CaptureReported;
    }
    // Capturing during the frame just ended but not in the next one means the capture is complete.
    // Its bounds are saved here, before the start time can move on.
    if (wasCapturing && !capturingNext)
    {
      state = CaptureFrozen;
      _frozenStart = _captureStart.load(std::memory_order_relaxed);
      _frozenEnd = now;
    }
    _captureState.store(state, std::memory_order_relaxed);
    // Each further captured frame starts with an empty table; a frozen one is kept until the next
    // FrameEnd has copied it.
    if (state != CaptureFrozen) ResetCapture();
    _capturing.store(capturingNext, std::memory_order_relaxed);
  }
  _previousFrameEnd = _lastFrameEnd;
  _lastFrameEnd = now;
  // While frozen the start stays put, because the offsets stored in the table are relative to it.
  if (GetCaptureState() != CaptureFrozen) _captureStart.store(now, std::memory_order_relaxed);

  _framesSinceSlowest++;
  _windowFrames++;
  // Remembers the counter values of the slowest frame. After more than 200 frames without a slower
  // one the current frame takes over, so that one old spike does not stay for good. The values are
  // read here because the loop below clears them.
  if (frameDuration > _slowestDuration || _framesSinceSlowest > 200)
  {
    for (int i = 0; i < counters; i++)
    {
      PerfCounterRecord &record = _counters[i];
      record.slowValue = LoadValue(record.value);
      record.slowCount = LoadValue(record.count);
    }
    _slowestDuration = frameDuration;
    _framesSinceSlowest = 0;
  }

  bool windowEnd = _windowFrames >= windowLength;
  int32_t frameId = GetFrameId();
  for (int i = 0; i < counters; i++)
  {
    PerfCounterRecord &record = _counters[i];
    // Reading and clearing in one step means that an addition from another thread lands either in
    // this frame or in the next and is not lost in between.
    int32_t value = __atomic_exchange_n(&record.value, 0, __ATOMIC_RELAXED);
    int32_t count = __atomic_exchange_n(&record.count, 0, __ATOMIC_RELAXED);
    if (value != 0)
    {
      record.lastFrameId = frameId;
      if (!record.hidden) record.shown = true;
    }
    // Shifts the history by one so that the oldest frame is at index 0 and the newest at the end,
    // the order DumpCounters expects.
    memmove(record.valueHistory, record.valueHistory + 1, sizeof record.valueHistory - sizeof(int32_t));
    memmove(record.countHistory, record.countHistory + 1, sizeof record.countHistory - sizeof(int32_t));
    record.valueHistory[PerfHistorySize - 1] = value;
    record.countHistory[PerfHistorySize - 1] = count;
    if (record.scale != 0) record.windowSum += (float)value / record.scale;
    if (windowEnd)
    {
      // The frame count was raised above, so it is at least 1 here. Ten frames with a scaled value
      // of 3 sum to 30 and average 3. The count is cleared only after the loop, because each
      // counter divides by it.
      record.windowAverage = RoundToInt32(record.windowSum / _windowFrames);
      record.windowSum = 0;
    }
    record.lastValue = value;
    record.lastCount = count;
  }
  if (windowEnd) _windowFrames = 0;
}

// ---- Logs ------------------------------------------------------------------

void PerfCounters::OpenLogs()
{
  events.OpenLog("events.spf");
  timing.OpenLog("timing.spf");
}

void PerfCounters::CloseLog()
{
  if (_logFile) fclose(_logFile);
  // Cleared so that closing twice, as when OpenLog is followed by the destructor, does no harm.
  _logFile = nullptr;
}

void PerfCounters::OpenLog(const char *fileName)
{
  // The old log is closed even when the new name is null or empty, so such a call just ends the
  // logging to a file. If the file cannot be opened the pointer stays null and WriteLog skips it.
  CloseLog();
  if (!fileName || !*fileName) return;
  _logFile = fopen(fileName, "w");
  // The buffer has to be set before anything else is done with the stream.
  if (_logFile) setvbuf(_logFile, nullptr, _IOFBF, 32768);
  _logWrites = 0;
  _logDelay = 3;
}

void PerfCounters::WriteLog(const char *text)
{
  if (_logFile)
  {
    fputs(text, _logFile);
    // With a large buffer, text can wait in memory for a long time; flushing on every 256th write
    // limits what is lost if the process dies.
    if (++_logWrites % 256 == 0) fflush(_logFile);
  }
  if (_logDebugOutput) Platform::DebugOutput(text);
}

void PerfCounters::WriteFrameLine(float framesPerSecond)
{
  if (!_logFile && !_logDebugOutput) return;
  // Skips the first frames after start-up or OpenLog, one per call. The delay does not run down
  // while there is no output at all.
  if (_logDelay > 0)
  {
    _logDelay--;
    return;
  }
  int counters = GetCounterCount();
  // The header is repeated every 30 lines. Its columns use the same shown and hidden test as the
  // values below; the two tests must stay alike or the headings no longer match.
  if (_logHeader || _logLines % 30 == 0)
  {
    TextLine header;
    header.Append("   fps  wset Alloc NFree");
    for (int i = 0; i < counters; i++)
    {
      const PerfCounterRecord &record = _counters[i];
      // Cuts the name to six characters, the width of a value column.
      if (record.shown && !record.hidden) header.AppendF("%6.6s", record.name);
    }
    header.Append("\n");
    WriteLog(header.Text());
    _logHeader = false;
  }
  if (_logSeparator)
  {
    // Room for 93 dashes, the newline and the terminator.
    char dashes[95];
    memset(dashes, '-', 93);
    dashes[93] = '\n';
    dashes[94] = 0;
    WriteLog(dashes);
    _logSeparator = false;
  }
  TextLine line;
  // The limit of 999 keeps the number within its six characters, as in 999.00.
  line.AppendF("%6.2f", framesPerSecond < 999 ? framesPerSecond : 999.0f);
  // Shifting by 20 turns bytes into units of 1048576: 157286400 bytes print as 150.
  line.AppendF("%6d", (int)(GetWorkingSetBytes() >> 20));
  line.AppendF("%6d%6d", 1, 1);
  for (int i = 0; i < counters; i++)
  {
    const PerfCounterRecord &record = _counters[i];
    if (!record.shown || record.hidden) continue;
    // A counter without a scale has no value to show; its column stays blank.
    if (record.scale != 0)
      line.AppendF("%6d", (int)ScaledValue(LoadValue(record.value), record.scale));
    else
      line.Append("      ");
  }
  line.Append("\n");
  WriteLog(line.Text());
  _logLines++;
}

// Acts only on a change, so repeated calls do not clear the counters again. The flag opens up
// TopCountersText and DumpCounters; the frame lines depend on the log outputs, not on it.
void PerfCounters::SetLogging(bool on)
{
  if (on && !_logging)
  {
    ResetCounters();
    _logLines = 0;
    _logHeader = true;
    _logSeparator = true;
  }
  else if (!on && _logging)
    _logHeader = true;
  _logging = on;
}

// ---- Counter settings ------------------------------------------------------

void PerfCounters::EnableCategory(const char *text, bool enable)
{
  int count = GetCounterCount();
  for (int i = 0; i < count; i++)
  {
    PerfCounterRecord &record = _counters[i];
    // Matches any part of the category. Counters without a category follow every call, and a null
    // or empty text matches all counters, because strstr finds an empty string everywhere.
    if (record.category[0] == 0 || strstr(record.category, text ? text : "") != nullptr)
      __atomic_store_n(&record.enabled, enable, __ATOMIC_RELAXED);
  }
}

void PerfCounters::ShowCounter(const char *name)
{
  int index = FindCounter(name);
  if (index >= 0) _counters[index].shown = true;
}

void PerfCounters::HideCounter(const char *name)
{
  int index = FindCounter(name);
  // Hidden wins over shown, so a later ShowCounter does not bring the column back.
  if (index >= 0) _counters[index].hidden = true;
}

void PerfCounters::SetCounterScale(const char *name, int scale)
{
  int index = FindCounter(name);
  if (index >= 0) _counters[index].scale = scale;
}

// ---- Reports ---------------------------------------------------------------

RString PerfCounters::TopCountersText(bool timeFlag, int rowCount) const
{
  // Reports the running values of the frame in progress, so it has to be called before FrameEnd,
  // which sets them to zero and would leave the report empty.
  if (!_logging) return RString();
  ResolveTimerScales();
  AutoArray<ReportEntry> entries;
  int count = GetCounterCount();
  for (int i = 0; i < count; i++)
  {
    const PerfCounterRecord &record = _counters[i];
    int32_t value = LoadValue(record.value);
    if (value == 0) continue;
    ReportEntry entry = {record.name, ScaledValue(value, record.scale), LoadValue(record.count), record.scale != 0};
    entries.Add(entry);
  }
  TextLine names, values, counts;
  FormatReport(entries, rowCount, timeFlag, names, values, counts);
  // The counts line is given for timing sets only.
  if (_timingSet) return Format("%s\n%s\n%s", names.Text(), values.Text(), counts.Text());
  return Format("%s\n%s", names.Text(), values.Text());
}

void PerfCounters::DumpCounters(int rowCount, bool timeFlag, bool force)
{
  if (!_logging && !force) return;
  ResolveTimerScales();
  int count = GetCounterCount();

  // The history slot in which one counter had its largest value.
  int slot = PerfHistorySize - 1;
  // A forced dump takes the newest frame and skips the search. Otherwise the frame with the
  // largest single scaled value is used; on a tie the oldest one stays, as only a larger value
  // replaces it.
  if (!force)
  {
    int32_t best = INT32_MIN;
    for (int s = 0; s < PerfHistorySize; s++)
      for (int i = 0; i < count; i++)
      {
        const PerfCounterRecord &record = _counters[i];
        if (record.scale == 0) continue;
        int32_t value = ScaledValue(record.valueHistory[s], record.scale);
        if (value > best)
        {
          best = value;
          slot = s;
        }
      }
  }

  AutoArray<ReportEntry> entries;
  for (int i = 0; i < count; i++)
  {
    const PerfCounterRecord &record = _counters[i];
    ReportEntry entry = {record.name, ScaledValue(record.valueHistory[slot], record.scale),
                         record.countHistory[slot], record.scale != 0};
    entries.Add(entry);
  }
  TextLine names, values, counts;
  FormatReport(entries, rowCount, timeFlag, names, values, counts);
  LogF("%s", names.Text());
  LogF("%s", values.Text());
  LogF("%s", counts.Text());

  // Averages over the history slots in which any counter had a value.
  bool active[PerfHistorySize] = {};
  // Slots in which no counter had a value are left out, so that idle frames or an unfilled history
  // do not pull the averages down. A value of 30 in each of three active slots gives 90 / 3 = 30,
  // however long the history is.
  int activeSlots = 0;
  for (int s = 0; s < PerfHistorySize; s++)
  {
    for (int i = 0; i < count && !active[s]; i++)
      if (_counters[i].valueHistory[s] != 0) active[s] = true;
    if (active[s]) activeSlots++;
  }
  entries.Clear();
  for (int i = 0; i < count; i++)
  {
    const PerfCounterRecord &record = _counters[i];
    double valueSum = 0, countSum = 0;
    for (int s = 0; s < PerfHistorySize; s++)
    {
      if (!active[s]) continue;
      if (record.scale != 0) valueSum += (double)record.valueHistory[s] / record.scale;
      countSum += record.countHistory[s];
    }
    // Without an active slot the averages are 0, which avoids dividing by zero.
    ReportEntry entry = {record.name, activeSlots ? RoundToInt32(valueSum / activeSlots) : 0,
                         activeSlots ? RoundToInt32(countSum / activeSlots) : 0, record.scale != 0};
    entries.Add(entry);
  }
  TextLine averageNames, averageValues, averageCounts;
  FormatReport(entries, rowCount, timeFlag, averageNames, averageValues, averageCounts);
  LogF("%s", averageNames.Text());
  LogF("%s", averageValues.Text());
  LogF("%s", averageCounts.Text());
}

// ---- Handles and scopes ----------------------------------------------------

namespace
{
// A handle whose set was full: it does not ask again.
constexpr int32_t RegistrationRefused = -2;
} // namespace

int PerfCounter::Register()
{
  int index = _index.load(std::memory_order_acquire);
  // The index is -1 before registration, -2 after a refusal, and otherwise the slot. Callers
  // therefore have to test for index >= 0, not for -1.
  if (index != -1) return index;
  if (!_set->IsActive()) return -1; // not built yet, or already gone: ask later
  // A timing counter takes the timer scale; before the time base is
  // calibrated it is left to be filled in when the scale is first read, so
  // that registering a counter never calibrates.
  int scale = !_set->IsTimingSet()     ? _scale
              : PerfTimerCalibrated() ? GetPerfTimerScale()
                                      : PerfCounters::PendingTimerScale;
  // Two threads may both get this far with one handle; AddCounter gives them the same slot for the
  // same name, so both store the same index.
  index = _set->AddCounter(_name, _category, scale);
  _index.store(index >= 0 ? index : RegistrationRefused, std::memory_order_release);
  return index;
}

bool PerfCounter::IsEnabled()
{
  int index = Register();
  return index >= 0 && _set->IsCounterEnabled(index);
}

void PerfCounter::Add(int32_t value)
{
  int index = Register();
  if (index >= 0) _set->AddValue(index, value);
}

namespace
{
uint32_t GPerfMainThreadId = 0;
}

uint32_t GetPerfMainThreadId()
{
  return GPerfMainThreadId;
}

PerfScope::PerfScope(PerfCounter &counter, bool mainThreadOnly)
  : _start(0), _counter(&counter), _active(false)
{
  // Measures when the set is capturing, on any thread, or when the flag is set and this is the
  // main thread. Nothing starts while a capture is frozen, so its table stays as it was. An
  // inactive scope avoids the cost of reading the clock.
  PerfCounters *set = counter.GetSet();
  if (set->GetCaptureState() != PerfCounters::CaptureFrozen &&
      (set->IsCapturing() || (mainThreadOnly && Platform::CurrentThreadId() == GPerfMainThreadId)))
    _active = true;
  // Read last, so that the checks above are not part of the measured time.
  if (_active) _start = QueryPerfTicks();
}

PerfScope::~PerfScope()
{
  PerfCounters *set = _counter->GetSet();
  // A capture may have begun while the scope was open. Its start is then still 0, which
  // AddCaptureItem raises to the capture start. A counter that was never registered has a negative
  // index, and its item is dropped there.
  if (_active || set->IsCapturing())
  {
    int64_t end = QueryPerfTicks();
    set->AddCaptureItem(_start, end, _text, _counter->GetIndex());
  }
}

// ---- Start-up --------------------------------------------------------------

// Built in this order by the start-up initialisers, destroyed in reverse at
// exit. None of them allocates or can fail. The time base is not calibrated
// here but on its first need (InitPerfTimerScale).
namespace
{
[[maybe_unused]] bool GMemoryInfoLoaded = Platform::LoadProcessMemoryInfo();
// Defined before the set that uses it, so it is destroyed after it; the set's destructor can still
// work in its storage. The capacity passed to the set must equal the array length, here and for
// the timing arrays below.
PerfCounterRecord GEventRecords[150];
} // namespace
PerfCounters PerfCounters::events(false, 150, GEventRecords, 0, nullptr);
namespace
{
PerfCounterRecord GTimingRecords[640];
PerfCaptureItem GTimingCapture[100000];
} // namespace
PerfCounters PerfCounters::timing(true, 640, GTimingRecords, 100000, GTimingCapture);
namespace
{
struct MainThreadRecorder
{
  // Start-up initialisers run on the thread that goes on to call main, which is how the main
  // thread is recognised. Until this one runs the stored id is 0.
  MainThreadRecorder() { GPerfMainThreadId = Platform::CurrentThreadId(); }
} GMainThreadRecorder;
} // namespace
