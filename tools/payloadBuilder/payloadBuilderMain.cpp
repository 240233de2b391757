// payloadBuilder: makes a ready setup from a product folder (see
// payloadBuild.hpp; the options in builderCommandLine.cpp).
#include "tools/payloadBuilder/builderCommandLine.hpp"
#include "tools/payloadBuilder/payloadBuild.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <iostream>

namespace
{
// The libraries' debug log ("RStringBank destruct" as the program ends)
// tells a publisher nothing: the builder's own report and its errors are
// what it prints. Errors and warnings of the libraries still go to stderr.
class QuietDebugLog : public AppFrameFunctions
{
public:
  void LogF(const char *, va_list) override {}
};
} // namespace

int main(int argc, char **argv)
{
  // Never freed: the string banks log as the static objects are destroyed.
  GAppFrameFunctions = new QuietDebugLog;
  PayloadBuildOptions options;
  std::string message;
  switch (ParseBuilderCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, message))
  {
  case BuilderHelp: std::cout << BuilderUsageText << "\n" << BuilderHelpText; return 0;
  case BuilderWrong: std::cerr << message << "\n"; return 2;
  case BuilderBuild: break;
  }
  std::string error;
  if (!BuildPayload(options, std::cout, error))
  {
    std::cerr << "payloadBuilder: " << error << "\n";
    return 1;
  }
  return 0;
}
