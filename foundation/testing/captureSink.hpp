// Test helper: captures every message that passes the application-frame
// functions while an instance lives, and restores the previous sink after.
#pragma once

#include "foundation/Framework/appFrame.hpp"

#include <mutex>
#include <string>
#include <vector>

class CaptureSink : public AppFrameFunctions
{
public:
  enum Channel { Log, Report, Error, Warning, ErrorCode, ErrorMsg, Other };
  struct Message
  {
    Channel channel;
    int code;
    std::string text; // formatted, without the newline the default sink adds
  };

  CaptureSink();
  ~CaptureSink() override;
  CaptureSink(const CaptureSink &) = delete;
  CaptureSink &operator=(const CaptureSink &) = delete;

  void LogF(const char *format, va_list args) override;
  void ReportF(const char *format, va_list args) override;
  void LogFExtra1(const char *format, va_list args) override;
  void ErrorF(const char *format, va_list args) override;
  void LogFExtra2(const char *format, va_list args) override;
  void WarningMessage(const char *format, va_list args) override;
  void ErrorMessageCode(int32_t code, const char *format, va_list args) override;
  void ErrorMessage(const char *format, va_list args) override;

  std::vector<Message> Messages() const;
  // Texts only, in order, optionally of one channel.
  std::vector<std::string> Texts() const;
  std::vector<std::string> Texts(Channel channel) const;
  bool Contains(const std::string &fragment) const;
  void Clear();

private:
  void Add(Channel channel, int code, const char *format, va_list args);

  AppFrameFunctions *_previous;
  mutable std::mutex _lock;
  std::vector<Message> _messages;
};
