// The log reader and the line splitter over arbitrary bytes: every line that
// is kept must be the bytes of the file between two line ends (never cut),
// and the strict conversion must give back the same bytes.
#include "Setup/UnInstall/logLines.hpp"
#include "Setup/UnInstall/uninstallLog.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  const char *bytes = reinterpret_cast<const char *>(data);
  UninstallLogContent log;
  ParseUninstallLog(bytes, size, log);
  std::string whole(bytes, size);
  for (const RString &line : log._lines)
  {
    if (line.IsEmpty() || whole.find(line.Data()) == std::string::npos) abort();
    if (strchr(line.Data(), '\n')) abort();
    CString wide;
    if (LogLineText(line, wide))
    {
      if (wide.ToUtf8() != line.Data()) abort();
      CStringChar letter;
      CString argument;
      for (UninstallVariant variant : {UninstallVariant::Current, UninstallVariant::Earlier})
        if (SplitLogLine(wide, variant, letter, argument) && argument.GetLength() + 2 != wide.GetLength()) abort();
    }
  }
  (void)UninstallLogName(log);
  return 0;
}
