// Test helper for fuzz targets and other runs that produce many reports on
// purpose: drops every message that passes the application-frame functions.
#pragma once

#include "foundation/Framework/appFrame.hpp"

class SilentSink : public AppFrameFunctions
{
public:
  void LogF(const char *, va_list) override {}
  void ReportF(const char *, va_list) override {}
  void LogFExtra1(const char *, va_list) override {}
  void ErrorF(const char *, va_list) override {}
  void LogFExtra2(const char *, va_list) override {}
  void WarningMessage(const char *, va_list) override {}
  void ErrorMessageCode(int32_t, const char *, va_list) override {}
  void ErrorMessage(const char *, va_list) override {}
};

// Installs one silent sink for the rest of the process.
inline void InstallSilentSink()
{
  static SilentSink sink;
  GAppFrameFunctions = &sink;
}
