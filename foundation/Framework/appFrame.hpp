// Application-frame functions: every log line, report, warning, error and
// failed assertion of the libraries passes through the object behind
// GAppFrameFunctions, so that a host can route messages where it wants.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstddef>

class RString;

class AppFrameFunctions
{
public:
  virtual ~AppFrameFunctions() {}
  virtual void LogF(const char *format, va_list args);
  virtual void ReportF(const char *format, va_list args);
  virtual void LogFExtra1(const char *format, va_list args);
  virtual void ErrorF(const char *format, va_list args);
  virtual void LogFExtra2(const char *format, va_list args);
  virtual void WarningMessage(const char *format, va_list args);
  virtual void ErrorMessageCode(int32_t code, const char *format, va_list args);
  virtual void ErrorMessage(const char *format, va_list args);
  virtual void NotifyF(int32_t value, const char *text);
  virtual void TextLineF(int32_t row, int32_t value1, int32_t value2, const char *text);
  virtual int32_t GetFrameId();
  virtual RString GetExtraText();
  virtual int32_t GetExtraValue2(int32_t a, int32_t b);
  virtual int32_t GetExtraValue();
  virtual bool IsMainThread();
  virtual bool IsMainThreadId(int32_t id);
  virtual bool CheckSameThread(int32_t &owner);
  virtual void SetMainThread();
  virtual int32_t GetMainThreadId();
};

// The current instance; points at the built-in default. Only tests replace it.
extern AppFrameFunctions *GAppFrameFunctions;

#if defined(__clang__)
#define APPFRAME_PRINTF(f, a) __attribute__((format(printf, f, a)))
#elif defined(__GNUC__)
#define APPFRAME_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define APPFRAME_PRINTF(f, a)
#endif

void LogF(const char *format, ...) APPFRAME_PRINTF(1, 2);
void LogFV(const char *format, va_list args);
void ReportF(const char *format, ...) APPFRAME_PRINTF(1, 2);
void ReportFV(const char *format, va_list args);
void ErrorF(const char *format, ...) APPFRAME_PRINTF(1, 2);
void ErrorFV(const char *format, va_list args);
void LogFExtra2(const char *format, ...) APPFRAME_PRINTF(1, 2);
void WarningMessage(const char *format, ...) APPFRAME_PRINTF(1, 2);
void ErrorMessageCode(int32_t code, const char *format, ...) APPFRAME_PRINTF(2, 3);
void ErrorMessage(const char *format, ...) APPFRAME_PRINTF(1, 2);
int32_t GetFrameId();
bool IsMainThread();
bool IsMainThreadId(int32_t id);
bool CheckSameThread(int32_t &owner);
void NotifyF(int32_t value, const char *format, ...) APPFRAME_PRINTF(2, 3);
void TextLineF(int32_t row, int32_t value1, int32_t value2, const char *format, ...) APPFRAME_PRINTF(4, 5);
void TextLinesF(int32_t value2, const char *text, int32_t row, int32_t count);

// The default sink's line: the message cut to DebugLineSize - 1 characters,
// followed by "\n" when there is room for it.
constexpr size_t DebugLineSize = 512;
void FormatDebugLine(char (&line)[DebugLineSize], const char *format, va_list args);

// Error and assertion reports in the engine's formats. The source path is the
// path relative to the project root (the build maps the prefix away).
#define FOUNDATION_ERROR(text) ::ErrorF("%s(%d) : %s", __FILE__, __LINE__, (text))
#define FOUNDATION_ASSERT(expr) \
  ((expr) ? (void)0 : (void)::ErrorF("%s(%d) : Assertion failed '%s'", __FILE__, __LINE__, #expr))
// The same, printing the given text in place of the expression (where the
// report's words are fixed and the code's expression reads otherwise).
#define FOUNDATION_ASSERT_TEXT(expr, text) \
  ((expr) ? (void)0 : (void)::ErrorF("%s(%d) : Assertion failed '%s'", __FILE__, __LINE__, (text)))
