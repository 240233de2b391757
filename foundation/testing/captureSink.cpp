/*
 * Records the messages that pass the application-frame functions so that a test can look at them
 * afterwards. Construction puts the object into GAppFrameFunctions and destruction puts the
 * earlier sink back, so nested instances have to end in reverse order. The overrides differ only
 * in the channel and code they hand to Add, which formats and appends; the readers return copies
 * made under the same mutex.
 */
#include "foundation/testing/captureSink.hpp"

#include <cstdio>

CaptureSink::CaptureSink() : _previous(GAppFrameFunctions) { GAppFrameFunctions = this; }
CaptureSink::~CaptureSink() { GAppFrameFunctions = _previous; }

void CaptureSink::Add(Channel channel, int code, const char *format, va_list args)
{
  // A longer message is cut to 4095 characters, as vsnprintf keeps room for the closing zero.
  // Formatting comes before the lock, so threads wait for each other only while appending.
  char buffer[4096];
  vsnprintf(buffer, sizeof buffer, format, args);
  std::lock_guard<std::mutex> guard(_lock);
  _messages.push_back(Message{channel, code, buffer});
}

void CaptureSink::LogF(const char *format, va_list args) { Add(Log, 0, format, args); }
void CaptureSink::ReportF(const char *format, va_list args) { Add(Report, 0, format, args); }
// Shares the channel Other with LogFExtra2, so a test cannot tell the two apart by channel.
void CaptureSink::LogFExtra1(const char *format, va_list args) { Add(Other, 0, format, args); }
void CaptureSink::ErrorF(const char *format, va_list args) { Add(Error, 0, format, args); }
void CaptureSink::LogFExtra2(const char *format, va_list args) { Add(Other, 0, format, args); }
void CaptureSink::WarningMessage(const char *format, va_list args) { Add(Warning, 0, format, args); }
void CaptureSink::ErrorMessageCode(int32_t code, const char *format, va_list args) { Add(ErrorCode, code, format, args); }
void CaptureSink::ErrorMessage(const char *format, va_list args) { Add(ErrorMsg, 0, format, args); }

std::vector<CaptureSink::Message> CaptureSink::Messages() const
{
  std::lock_guard<std::mutex> guard(_lock);
  return _messages;
}

std::vector<std::string> CaptureSink::Texts() const
{
  std::lock_guard<std::mutex> guard(_lock);
  std::vector<std::string> out;
  for (const Message &m : _messages) out.push_back(m.text);
  return out;
}

std::vector<std::string> CaptureSink::Texts(Channel channel) const
{
  std::lock_guard<std::mutex> guard(_lock);
  std::vector<std::string> out;
  for (const Message &m : _messages)
    if (m.channel == channel) out.push_back(m.text);
  return out;
}

// The fragment has to lie within one message; text spread over two is not found.
bool CaptureSink::Contains(const std::string &fragment) const
{
  std::lock_guard<std::mutex> guard(_lock);
  for (const Message &m : _messages)
    if (m.text.find(fragment) != std::string::npos) return true;
  return false;
}

void CaptureSink::Clear()
{
  std::lock_guard<std::mutex> guard(_lock);
  _messages.clear();
}
