/*
 * Routes printf-style logging, error, notification and text-line calls to the virtual methods of
 * the object behind GAppFrameFunctions. The built-in object formats each message into one bounded
 * line for the debugger output, and discards notifications and text lines. The file also remembers
 * the main thread's id, which a static object records during start-up and the thread checks
 * compare against. TextLinesF sits on top of TextLineF and wraps long text into rows.
 */
#include "foundation/Framework/appFrame.hpp"

#include "foundation/Framework/platform.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

// Written once, by the start-up thread, before any other thread exists.
static int32_t GMainThreadId = 0;

// Ids above 0x7FFFFFFF turn negative in the cast, which does no harm because they are only
// compared for equality and against 0.
static int32_t CallingThreadId()
{
  return (int32_t)Platform::CurrentThreadId();
}

void FormatDebugLine(char (&line)[DebugLineSize], const char *format, va_list args)
{
  // The buffer starts as a valid empty string and its last byte is already a terminator. A message
  // of 510 characters still gets its newline; one of 511 fills the line.
  line[0] = 0;
  line[DebugLineSize - 1] = 0;
  // At most DebugLineSize - 1 characters; a longer message is cut and then
  // has no room left for the newline.
  vsnprintf(line, DebugLineSize, format, args);
  StrAppendBounded(line, "\n", DebugLineSize);
}

static void WriteDebugLine(const char *format, va_list args)
{
  // The buffer lives on the stack, so threads that log at the same time do not share it.
  char line[DebugLineSize];
  FormatDebugLine(line, format, args);
  Platform::DebugOutput(line);
}

void AppFrameFunctions::LogF(const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::ReportF(const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::LogFExtra1(const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::ErrorF(const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::LogFExtra2(const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::WarningMessage(const char *format, va_list args) { WriteDebugLine(format, args); }
// The code is dropped here; a replacement object has to override this method to see it.
void AppFrameFunctions::ErrorMessageCode(int32_t, const char *format, va_list args) { WriteDebugLine(format, args); }
void AppFrameFunctions::ErrorMessage(const char *format, va_list args) { WriteDebugLine(format, args); }
// The text arrives already formatted, so the free function does its formatting work even though
// this default ignores the result.
void AppFrameFunctions::NotifyF(int32_t, const char *) {}
void AppFrameFunctions::TextLineF(int32_t, int32_t, int32_t, const char *) {}
int32_t AppFrameFunctions::GetFrameId() { return 0; }
RString AppFrameFunctions::GetExtraText() { return RString(); }
int32_t AppFrameFunctions::GetExtraValue2(int32_t, int32_t) { return 0; }
int32_t AppFrameFunctions::GetExtraValue() { return 0; }

bool AppFrameFunctions::IsMainThread()
{
  // An id of 0 means that no main thread is recorded yet, and until then every thread passes as
  // the main one. This relies on real thread ids never being 0.
  return GMainThreadId == 0 || GMainThreadId == CallingThreadId();
}

// Unlike IsMainThread, this makes no exception before the id is recorded: at that point only an id
// of 0 matches.
bool AppFrameFunctions::IsMainThreadId(int32_t id) { return id == GMainThreadId; }

bool AppFrameFunctions::CheckSameThread(int32_t &owner)
{
  int32_t self = CallingThreadId();
  // An owner of 0 is unclaimed: the first caller becomes the owner, and later calls succeed only
  // on that same thread.
  if (owner == 0)
  {
    owner = self;
    return true;
  }
  return owner == self;
}

void AppFrameFunctions::SetMainThread() { GMainThreadId = CallingThreadId(); }
int32_t AppFrameFunctions::GetMainThreadId() { return GMainThreadId; }

// Constant-initialised and never destroyed (the union's destructor leaves
// the member alone): usable by any static initialiser, and by any destructor
// that runs at exit, whatever the order.
namespace
{
union DefaultAppFrameFunctions
{
  AppFrameFunctions functions;
  constexpr DefaultAppFrameFunctions() : functions() {}
  // The empty body is required: the member's destructor is not trivial, so without it the union's
  // own destructor would be deleted and the global could not be defined.
  ~DefaultAppFrameFunctions() {}
};
DefaultAppFrameFunctions GDefaultAppFrameFunctions;
} // namespace
// Initialised with a constant address, so it is valid before any constructor runs. The functions
// below use it without a null check, so a replacement must be a live object.
AppFrameFunctions *GAppFrameFunctions = &GDefaultAppFrameFunctions.functions;

namespace
{
// Records the start-up thread as the main thread.
struct RecordMainThread
{
  RecordMainThread() { GAppFrameFunctions->SetMainThread(); }
} GRecordMainThread;
} // namespace

// Expects the enclosing function to name its last fixed parameter format. It expands to several
// statements, so it must stand inside a braced body.
#define APPFRAME_FORWARD(method)     \
  va_list args;                      \
  va_start(args, format);            \
  GAppFrameFunctions->method(format, args); \
  va_end(args)

void LogF(const char *format, ...) { APPFRAME_FORWARD(LogF); }
// The caller keeps the duty to call va_end, and must not read further arguments from args
// afterwards, since formatting may have consumed them.
void LogFV(const char *format, va_list args) { GAppFrameFunctions->LogF(format, args); }
void ReportF(const char *format, ...) { APPFRAME_FORWARD(ReportF); }
void ReportFV(const char *format, va_list args) { GAppFrameFunctions->ReportF(format, args); }
void ErrorF(const char *format, ...) { APPFRAME_FORWARD(ErrorF); }
void ErrorFV(const char *format, va_list args) { GAppFrameFunctions->ErrorF(format, args); }
void LogFExtra2(const char *format, ...) { APPFRAME_FORWARD(LogFExtra2); }
void WarningMessage(const char *format, ...) { APPFRAME_FORWARD(WarningMessage); }
void ErrorMessage(const char *format, ...) { APPFRAME_FORWARD(ErrorMessage); }

#undef APPFRAME_FORWARD

void ErrorMessageCode(int32_t code, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  GAppFrameFunctions->ErrorMessageCode(code, format, args);
  va_end(args);
}

int32_t GetFrameId() { return GAppFrameFunctions->GetFrameId(); }
bool IsMainThread() { return GAppFrameFunctions->IsMainThread(); }
bool IsMainThreadId(int32_t id) { return GAppFrameFunctions->IsMainThreadId(id); }
bool CheckSameThread(int32_t &owner) { return GAppFrameFunctions->CheckSameThread(owner); }

void NotifyF(int32_t value, const char *format, ...)
{
  // The virtual method takes finished text, so the arguments are formatted here. The buffer ends
  // with this call, and a replacement that keeps the text must copy it.
  FixedString<DebugLineSize> text;
  va_list args;
  va_start(args, format);
  text.PrintV(format, args);
  va_end(args);
  GAppFrameFunctions->NotifyF(value, text.Data());
}

void TextLineF(int32_t row, int32_t value1, int32_t value2, const char *format, ...)
{
  FixedString<DebugLineSize> text;
  va_list args;
  va_start(args, format);
  text.PrintV(format, args);
  va_end(args);
  GAppFrameFunctions->TextLineF(row, value1, value2, text.Data());
}

// Splits text into lines of at most 80 characters, 4 row units apart. With row 10 and count 3, the
// lines go to rows 10, 14 and 18, and further ones stay on 18.
void TextLinesF(int32_t value2, const char *text, int32_t row, int32_t count)
{
  const size_t Width = 80;
  if (!text) return;
  const int32_t lastRow = row + 4 * (count - 1);
  int32_t sent = 0;
  char line[Width + 1];
  while (*text)
  {
    // Looking one character past the width is enough to tell text that fits (up to 80) from longer
    // text (81), without measuring the whole string.
    size_t length = strnlen(text, Width + 1);
    const char *newline = static_cast<const char *>(memchr(text, '\n', length < Width ? length : Width));
    const char *next;
    size_t lineLength;
    if (newline)
    {
      lineLength = newline - text;
      next = newline + 1;
    }
    else if (length <= Width)
    {
      // The remainder fits and has no newline, so it goes to the last row, however many lines came
      // before it.
      TextLineF(lastRow, 0, value2, "%s", text);
      return;
    }
    else
    {
      // Searches backwards for a blank to break at, which is then dropped. Index 0 is not
      // accepted, since breaking there would give an empty line. A run of 80 characters without a
      // usable blank is cut at 80.
      size_t blank = Width - 1;
      while (blank >= 1 && !isspace((unsigned char)text[blank])) --blank;
      if (blank >= 1)
      {
        lineLength = blank;
        next = text + blank + 1;
      }
      else
      {
        lineLength = Width;
        next = text + Width;
      }
    }
    memcpy(line, text, lineLength);
    line[lineLength] = 0;
    TextLineF(row, 0, value2, "%s", line);
    // The row stops advancing once count lines are out, so row never passes lastRow when count is
    // at least 1.
    if (++sent < count) row += 4;
    text = next;
  }
}
