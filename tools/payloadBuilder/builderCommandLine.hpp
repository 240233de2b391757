// The payload builder's command line: the options into PayloadBuildOptions,
// and for a wrong one a message that names the option that is wrong or
// missing and how to get help.
#pragma once

#include "tools/payloadBuilder/payloadBuild.hpp"

#include <string>
#include <vector>

enum BuilderCommand
{
  BuilderBuild, // build with the options
  BuilderHelp,  // print the help
  BuilderWrong, // a wrong command line: print the message, exit code 2
};

// The arguments after the program name.
BuilderCommand ParseBuilderCommandLine(const std::vector<std::string> &args, PayloadBuildOptions &options,
                                       std::string &message);

extern const char BuilderUsageText[];
extern const char BuilderHelpText[];
