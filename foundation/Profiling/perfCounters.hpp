// Performance counters: named counters grouped by category, timed scopes
// that add the time spent in a block to a counter, per-frame statistics with
// a short history, an optional capture of single timed items for one frame,
// and text logs.
//
// Two sets exist: PerfCounters::events (counted quantities) and
// PerfCounters::timing (timed scopes). Typical use around a block:
//
//   PERF_SCOPE(qfAOp, "file");
//
// A scope measures only when its counter is enabled (its category begins
// with '*') on the main thread, or while the timing set captures a frame.
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/platformSync.hpp"
#include "foundation/Strings/rString.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>

// ---- Time base -------------------------------------------------------------

// Where calibration reads its clocks; tests drive it with recorded samples.
class PerfTimerSource
{
public:
  virtual ~PerfTimerSource() {}
  // False (or a frequency of 0) when there is no performance counter.
  virtual bool QueryFrequency(int64_t &frequency) = 0;
  virtual int64_t QueryCounter() = 0;
  virtual int64_t ReadTimeStamp() = 0;
  virtual uint64_t GetProcessAffinity() = 0;
  virtual void SetThreadAffinity(uint64_t mask) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  virtual bool HasInvariantTimeStamp() = 0;
};

// The platform's clocks.
PerfTimerSource &SystemPerfTimerSource();

struct PerfTimerCalibration
{
  int32_t scale;     // tick frequency / 100000 / 16; 0 without a counter
  bool useTimeStamp; // ticks come from the time-stamp counter
  int64_t frequency; // ticks per second
};

// Measures the tick source against the performance counter.
PerfTimerCalibration CalibratePerfTimer(PerfTimerSource &source);
// Calibrates with the platform's clocks, sets the global time-stamp flag and
// returns the timer scale (0 when there is no performance counter).
int32_t CalibratePerfTimer();
// The time base is calibrated when it is first needed, never at start-up:
// the calibration binds a thread to every processor in turn, which costs a
// program start a tenth of a second and more on a busy machine, and most
// runs never time anything. Whatever reads a tick, the timer scale or the
// time-stamp flag calibrates first (once, whichever thread comes first; the
// others wait for it).
//
// Calibrates once, when the kept scale is still 0; returns the kept scale.
int32_t InitPerfTimerScale();
int32_t GetPerfTimerScale();
bool PerfTimerUsesTimeStamp();
// Whether the time base has been calibrated (with a performance counter).
bool PerfTimerCalibrated();

// One tick of the time base (time-stamp counter or performance counter).
int64_t QueryPerfTicks();

// ---- Counter sets ----------------------------------------------------------

constexpr int PerfNameSize = 32;
constexpr int PerfCategorySize = 16;
constexpr int PerfHistorySize = 16;

// One counter slot. Values are changed atomically where scopes of several
// threads meet; the rest belongs to the thread that ends the frames.
struct PerfCounterRecord
{
  char name[PerfNameSize]; // empty in a free slot
  char category[PerfCategorySize];
  int32_t value; // current frame
  int32_t count;
  int32_t lastValue; // previous frame
  int32_t lastCount;
  int32_t scale;
  int32_t lastFrameId; // last frame whose value was not 0
  bool hidden;
  bool shown;
  bool enabled;
  int32_t windowAverage;
  int32_t slowValue; // in the slowest frame of the last 200 frames
  int32_t slowCount;
  float windowSum;
  int32_t valueHistory[PerfHistorySize]; // newest last
  int32_t countHistory[PerfHistorySize];
};

struct PerfCaptureItem
{
  int32_t start;    // ticks / 16 after the capture start
  int32_t duration; // ticks / 16
  int32_t counterIndex;
  uint32_t threadId;
  RString name;
};
DECLARE_BITWISE_RELOCATABLE(PerfCaptureItem);

struct PerfReportRow
{
  char name[PerfNameSize];
  float value;
  int32_t count;
};

class PerfCounters
{
public:
  enum CaptureState
  {
    CaptureIdle = 0,
    CaptureFrozen = 1,
    CaptureReported = 2
  };

  // counters: capacity records; capture: captureCapacity items (may be null).
  // Both stay owned by the caller and must outlive the set.
  PerfCounters(bool timingSet, int capacity, PerfCounterRecord *counters, int captureCapacity,
               PerfCaptureItem *capture);
  ~PerfCounters();
  PerfCounters(const PerfCounters &) = delete;
  PerfCounters &operator=(const PerfCounters &) = delete;

  static PerfCounters events;
  static PerfCounters timing;

  // Index of the counter, registering it when it is new; -1 when the set is
  // not active or full. Safe from any thread.
  int AddCounter(const char *name, const char *category, int scale);
  int FindCounter(const char *name) const;

  bool IsActive() const { return _active.load(std::memory_order_acquire); }
  bool IsTimingSet() const { return _timingSet; }
  // Whether this frame is being captured.
  bool IsCapturing() const { return _capturing.load(std::memory_order_relaxed); }
  int GetCaptureState() const { return _captureState.load(std::memory_order_relaxed); }

  // Counters registered (never above the capacity) and their slots.
  int GetCounterCount() const;
  int GetCapacity() const { return _capacity; }
  const PerfCounterRecord &GetCounter(int index) const
  {
    ResolveTimerScales();
    return _counters[index];
  }
  bool IsCounterEnabled(int index) const;

  // Adds to the current frame's value and count of one counter.
  void AddValue(int index, int32_t value);
  // Times in ticks; see the capture rules in the source. Safe from any thread.
  void AddCaptureItem(int64_t start, int64_t end, const RString &text, int counterIndex);
  void FoldCaptureItems();

  // Capture requests: capture the frame that begins at the given frame end
  // from now (1: the next frame), or capture every frame until the named
  // counter reaches the threshold (in seconds) in one, which is then kept.
  void RequestCapture(int framesFromNow);
  void SetCaptureTrigger(const char *counterName, float thresholdSeconds);
  // Items stored in the current capture (may exceed the capacity until the
  // frame ends).
  int GetCaptureCount() const { return _captureCount.load(std::memory_order_relaxed); }
  const PerfCaptureItem &GetCaptureItem(int index) const { return _capture[index]; }
  int GetCaptureCapacity() const { return _captureCapacity; }
  // The items and the per-counter rows of the last frozen capture.
  const AutoArray<PerfCaptureItem> &GetFrozenCapture() const { return _frozen; }
  const AutoArray<PerfReportRow> &GetReportRows() const { return _reportRows; }
  // Start of the current capture in ticks: the end of the last frame.
  int64_t GetCaptureStart() const { return _captureStart.load(std::memory_order_relaxed); }
  int64_t GetFrozenStart() const { return _frozenStart; }
  int64_t GetFrozenEnd() const { return _frozenEnd; }

  // Ends a frame on the thread that drives the frames.
  void FrameEnd(float framesPerSecond, float frameDuration, int windowLength);

  // Opens "events.spf" and "timing.spf" for the two global sets.
  static void OpenLogs();
  // Closes the current log; an empty or null name leaves it closed.
  void OpenLog(const char *fileName);
  void SetLogDebugOutput(bool on) { _logDebugOutput = on; }
  void SetLogging(bool on);
  bool IsLogging() const { return _logging; }

  void EnableCategory(const char *text, bool enable);
  void ShowCounter(const char *name);
  void HideCounter(const char *name);
  void SetCounterScale(const char *name, int scale);

  void DumpCounters(int rowCount, bool timeFlag, bool force);
  RString TopCountersText(bool timeFlag, int rowCount) const;

  // The scale a timing counter registered before the time base was
  // calibrated carries until its scale is read (see ResolveTimerScales).
  static constexpr int32_t PendingTimerScale = INT32_MIN;

private:
  // Gives the counters that carry PendingTimerScale the timer scale (which
  // calibrates the time base). Everything that reads a counter's scale calls
  // it first: the frame's end, the reports and GetCounter.
  void ResolveTimerScales() const;
  void ResetCounters();
  void ResetCounter(PerfCounterRecord &record);
  void ResetCapture();
  void FoldIntoCounter(int counterIndex, int64_t duration);
  void WriteFrameLine(float framesPerSecond);
  void WriteLog(const char *text);
  void CloseLog();

  std::atomic<bool> _active;
  int32_t _logDelay;
  bool _logging;
  bool _timingSet;
  int32_t _windowFrames;
  int32_t _framesSinceSlowest;
  float _slowestDuration;
  int32_t _capacity;
  PerfCounterRecord *_counters;
  std::atomic<int32_t> _registered;
  Platform::CriticalSection _lock;
  bool _lockReady;
  PerfCaptureItem *_capture;
  int32_t _captureCapacity;
  std::atomic<int32_t> _captureCount;
  AutoArray<PerfCaptureItem> _frozen;
  AutoArray<PerfReportRow> _reportRows;
  int64_t _frozenStart;
  int64_t _frozenEnd;
  int32_t _captureCountdown;
  RString _triggerName;
  float _triggerThreshold;
  bool _triggerArmed;
  std::atomic<bool> _capturing;
  std::atomic<int32_t> _captureState;
  std::atomic<int64_t> _captureStart;
  int64_t _lastFrameEnd;
  int64_t _previousFrameEnd;
  FILE *_logFile;
  bool _logDebugOutput;
  int32_t _logWrites;
  int32_t _logLines;
  bool _logHeader;
  bool _logSeparator;
};

// ---- Handles and scopes ----------------------------------------------------

// A counter handle, usually a function-local static; registers its counter on
// first use. Constant-initialised, so it costs nothing at start-up.
class PerfCounter
{
public:
  constexpr PerfCounter(PerfCounters *set, const char *name, const char *category, int scale = 1)
    : _set(set), _name(name), _category(category), _index(-1), _scale(scale)
  {
  }

  // Registered, the set active and the counter enabled. Registers the
  // counter when that has not happened yet.
  bool IsEnabled();
  // Registers on first use, then adds the value and 1 to the frame's count.
  void Add(int32_t value);
  // -1 until registered.
  int GetIndex() const
  {
    int32_t index = _index.load(std::memory_order_acquire);
    return index < 0 ? -1 : index;
  }
  PerfCounters *GetSet() const { return _set; }

private:
  int Register();

  PerfCounters *_set;
  const char *_name;
  const char *_category;
  std::atomic<int32_t> _index;
  int32_t _scale;
};

// Times the enclosing block into its counter's set.
class PerfScope
{
public:
  // Pass the counter's IsEnabled() as mainThreadOnly: the scope then measures
  // for an enabled counter on the main thread, or during a capture.
  PerfScope(PerfCounter &counter, bool mainThreadOnly);
  ~PerfScope();
  PerfScope(const PerfScope &) = delete;
  PerfScope &operator=(const PerfScope &) = delete;

  bool IsActive() const { return _active; }
  // Whether the counter's set captures this frame (then a text is worth it).
  bool IsCapturing() const { return _counter->GetSet()->IsCapturing(); }
  void SetText(const RString &text) { _text = text; }

private:
  int64_t _start;
  PerfCounter *_counter;
  bool _active;
  RString _text;
};

// Id of the thread that ran the start-up initialisers.
uint32_t GetPerfMainThreadId();

#define PERF_COUNTER_NAME(name) perfCounter_##name
#define PERF_SCOPE_NAME(name) perfScope_##name
// A scope timing the rest of the block into the timing counter "name" of the
// category; PERF_SCOPE_NAME(name) is the scope object.
#define PERF_SCOPE(name, category)                                                    \
  static PerfCounter PERF_COUNTER_NAME(name)(&PerfCounters::timing, #name, category); \
  PerfScope PERF_SCOPE_NAME(name)(PERF_COUNTER_NAME(name), PERF_COUNTER_NAME(name).IsEnabled())

// Process memory figures for the frame logs; 0 when the system cannot tell.
uint64_t GetWorkingSetBytes();
uint64_t GetPagefileBytes();

// Formats a counter value for the reports into a buffer of at least 16
// characters: seconds for large times, k and M for large counts.
void FormatPerfValue(char *text, int32_t value, bool timeFlag);
