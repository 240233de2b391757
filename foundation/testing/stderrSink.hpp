// Test helper: errors to stderr while it lives, where a death test sees them
// on every target (the default output is the debugger's on Windows).
#pragma once

#include "foundation/Framework/appFrame.hpp"

#include <cstdarg>
#include <cstdio>

class StderrSink : public AppFrameFunctions
{
public:
  StderrSink() : _previous(GAppFrameFunctions) { GAppFrameFunctions = this; }
  ~StderrSink() override { GAppFrameFunctions = _previous; }
  StderrSink(const StderrSink &) = delete;
  StderrSink &operator=(const StderrSink &) = delete;

  void ErrorF(const char *format, va_list args) override
  {
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
  }

private:
  AppFrameFunctions *_previous;
};
