/*
 * Turns the builder's argument list into PayloadBuildOptions and holds its usage and help texts.
 * Options that only store a string or set a flag are rows of two tables, which point at the member
 * to write; the few whose value is split, converted or collected have branches of their own in
 * ParseBuilderCommandLine. The result tells the caller to build, to show the help or to report a
 * wrong command line, with the message built by Wrong. Values are judged here by their form, and
 * required ones by being non-empty.
 */
#include "tools/payloadBuilder/builderCommandLine.hpp"

#include "tools/payloadBuilder/scriptCheck.hpp"

#include <algorithm>

// Neither this text nor the help below is generated from the option tables, so a new or renamed
// option has to be changed in both by hand.
const char BuilderUsageText[] =
  "usage: payloadBuilder --program setup.exe --script setup.dat --strings SETUP.CSV --key key.pem\n"
  "                      --out FOLDER [--product FOLDER] [--module NAME.dll] [--part-files]\n"
  "                      [--data FOLDER] [--directx FOLDER] [--first-disc FOLDER] [--key-name NAME]\n"
  "                      [--code-page CP]\n"
  "                      [--place PATTERN=PART]... [--default-part PART] [--disc LABEL=FOLDER]... [--any-key]\n"
  "                      [--strict [--allow-warning NAME]...] [--allow-test-product] [--quiet]\n"
  "       payloadBuilder --help\n";

// The defaults named here, such as part 1 and code page 1252, are not set by the parser: it leaves
// a member alone when its option is absent, so the text has to agree with the initial values in
// PayloadBuildOptions.
const char BuilderHelpText[] =
  "Makes a ready setup from a product folder, an install script and a string table.\n"
  "The script and the table are checked first, as the setup will read them: a refused\n"
  "line is printed with its file and line number and nothing is written.\n"
  "\n"
  "  --program FILE     the setup.exe of this project's Windows build (build/windows/\n"
  "                     Setup/Setup/program/setup.exe); its built-in key must match --key\n"
  "  --script FILE      the install script (docs/script.md); UTF-8, any line ends (the\n"
  "                     builder writes CR LF); with no L line, or \"L:\" alone, the builder\n"
  "                     counts the bytes to install\n"
  "  --strings FILE     the setup's string table SETUP.CSV (UTF-8; LANGUAGE row first)\n"
  "  --key FILE         the PEM private RSA key that signs the script: the key pair whose\n"
  "                     public half the setup was built with (SETUP_SCRIPT_KEY, or the\n"
  "                     build's demoKey/demoScriptKey.pem)\n"
  "  --key-name NAME    the name written into the signature record (not checked)\n"
  "  --out FOLDER       where the setup is written (created): setup.exe, its part files\n"
  "                     or appended parts, the plain files and setup.crc\n"
  "  --product FOLDER   the files the script installs, in their folders; every file is a\n"
  "                     payload file named by its path with backslashes (data\\maps\\a.map)\n"
  "  --data FOLDER      the wizard's data bank: data\\info, data\\license, the pictures\n"
  "                     (setup.bmp, data\\setupWelcome.bmp, the slides), data\\setup.wav,\n"
  "                     OpenALwEAX.exe\n"
  "  --directx FOLDER   the DirectX bank: DirectX\\DXSETUP.exe and its files\n"
  "  --first-disc DIR   the first disc's own files beside setup.exe, as it ships them\n"
  "                     (DirectX\\DXSETUP.exe with the DirectX files, DirectX\\dsetup.dll,\n"
  "                     OpenALwEAX.exe): copied into --out, and their digests go into the\n"
  "                     signed digest list; the setup starts or loads nothing from a disc\n"
  "                     that the list does not name\n"
  "  --module NAME      put the payload into a resource-only module NAME beside the program\n"
  "                     (the setup is then started with NAME as its argument)\n"
  "  --part-files       write the numbered parts as files <program>01.bin, ... instead of\n"
  "                     appending them to the program (or module) behind a part index\n"
  "  --place PAT=PART   put product files matching PAT (any case, ? and *, / or \\) into\n"
  "                     PART: plain (a file beside setup.exe), resource (a resource of its\n"
  "                     own) or a bank part 1 to 127; the first matching pattern wins.\n"
  "                     Language variants (manual.lng_ge.txt) must be plain\n"
  "  --default-part P   the part of every other file (1)\n"
  "  --disc LABEL=DIR   a later disc (the script's C line of that label) as it ships: the\n"
  "                     digests of all its files go into the signed digest list, and the\n"
  "                     setup copies nothing from that disc that does not match them\n"
  "  --code-page CP     the ANSI code page of the players' Windows (1252): file names are\n"
  "                     stored in its 8-bit form; a name it cannot hold is refused\n"
  "  --any-key          sign even when --program carries another key (to test the setup's\n"
  "                     refusal; such a setup never installs)\n"
  "  --strict           refuse the build on any warning (for a build server)\n"
  "  --allow-warning NAME\n"
  "                     under --strict, accept the warnings of that name (each warning\n"
  "                     ends with its name in brackets: [setup-mode-box]); repeatable\n"
  "  --allow-test-product\n"
  "                     a test product, not one to ship: an uninstaller that no line\n"
  "                     installs, the A line before the first U line and setup texts the\n"
  "                     table lacks are warnings, not refusals\n"
  "  --quiet            print only the warnings, the refusals and the summary\n"
  "  --help             this text\n"
  "\n"
  "A name ending .gz or .xz is stored in that form (compressed here unless it already is)\n"
  "and installed without the ending. Exit code 0: built; 1: refused or failed (the reason\n"
  "on stderr); 2: a wrong command line.\n";

namespace
{
// Starts with a line break, so the hint stands on a line of its own below the reason.
const char HelpHint[] = "\n(payloadBuilder --help lists every option)";

// An option whose value goes unchanged into a string member. The pointer to member lets one
// statement in the parser serve every row.
struct ValueOption
{
  const char *name;
  const char *value; // what the value is, for the message
  std::string PayloadBuildOptions::*field;
};

const ValueOption ValueOptions[] = {
  {"--program", "the setup.exe", &PayloadBuildOptions::program},
  {"--module", "the module's file name", &PayloadBuildOptions::module},
  {"--script", "the install script", &PayloadBuildOptions::script},
  {"--strings", "the string table", &PayloadBuildOptions::strings},
  {"--key", "the PEM key that signs the script", &PayloadBuildOptions::key},
  {"--key-name", "a name", &PayloadBuildOptions::keyName},
  {"--product", "the product folder", &PayloadBuildOptions::product},
  {"--data", "the wizard's data folder", &PayloadBuildOptions::data},
  {"--directx", "the DirectX folder", &PayloadBuildOptions::directx},
  {"--first-disc", "the first disc's own files", &PayloadBuildOptions::firstDisc},
  {"--out", "the output folder", &PayloadBuildOptions::out},
  {"--code-page", "a code page such as 1252", &PayloadBuildOptions::codePage},
};

// Options without a value: naming one sets its member to true, and no option sets it back to
// false.
const struct
{
  const char *name;
  bool PayloadBuildOptions::*field;
} SwitchOptions[] = {
  {"--part-files", &PayloadBuildOptions::partFiles},
  {"--any-key", &PayloadBuildOptions::anyKey},
  {"--strict", &PayloadBuildOptions::strict},
  {"--allow-test-product", &PayloadBuildOptions::testProduct},
  {"--quiet", &PayloadBuildOptions::quiet},
};

// Shared by the refusals of --default-part and --place, so both describe a part in the same words.
const char PartWords[] = "PART: plain, resource or a bank part 1 to 127";

// The option nearest to a misspelt one, or "".
std::string NearestOption(const std::string &arg)
{
  // The options that stand in neither table are listed by hand; one added to the parser's own
  // branches has to be added here too, or it is never suggested.
  std::vector<std::string> names = {"--default-part", "--place", "--disc", "--allow-warning", "--help"};
  for (const ValueOption &o : ValueOptions) names.push_back(o.name);
  for (const auto &o : SwitchOptions) names.push_back(o.name);
  std::string best;
  // Starting at 3 admits only names at distance 1 or 2, so an argument unlike every option gets no
  // suggestion. "--scrpt" lacks one letter of "--script" and is matched to it.
  size_t bestDistance = 3;
  for (const std::string &name : names)
  {
    size_t d = EditDistance(arg, name);
    // The strict comparison keeps the earlier name when two are equally near.
    if (d < bestDistance) best = name, bestDistance = d;
  }
  return best;
}

// Fills the message and returns BuilderWrong, so that a caller can refuse in a single return
// statement. The text comes without the program's name, which is added here.
BuilderCommand Wrong(std::string &message, const std::string &text)
{
  message = "payloadBuilder: " + text + HelpHint;
  return BuilderWrong;
}
} // namespace

// Reads the arguments from left to right and stops at the first wrong one. The list must not begin
// with the program's own name, since element 0 is already taken as an option. Options are written
// as they are met, so they may be half filled unless the result is BuilderBuild; message is set
// only for BuilderWrong.
BuilderCommand ParseBuilderCommandLine(const std::vector<std::string> &args, PayloadBuildOptions &options,
                                       std::string &message)
{
  for (size_t i = 0; i < args.size(); i++)
  {
    const std::string &arg = args[i];
    // Returns before the check for required options, so --help works alone. A mistake further left
    // on the line is still reported first.
    if (arg == "--help" || arg == "-h") return BuilderHelp;
    bool known = false;
    // The chained assignment sets the switch and marks the argument as dealt with.
    for (const auto &o : SwitchOptions)
      if (arg == o.name) options.*o.field = known = true;
    if (known) continue;
    const ValueOption *valueOption = nullptr;
    for (const ValueOption &o : ValueOptions)
      if (arg == o.name) valueOption = &o;
    const bool place = arg == "--place", defaultPart = arg == "--default-part", disc = arg == "--disc";
    const bool allow = arg == "--allow-warning";
    if (!valueOption && !place && !defaultPart && !disc && !allow)
    {
      std::string nearest = NearestOption(arg);
      return Wrong(message, "unknown option " + arg + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
    }
    // The last case may use valueOption, because the check above has already returned when it is
    // null and none of the four flags is set. For --key the form reads "--key <the PEM key that
    // signs the script>".
    const std::string form = place         ? arg + " PATTERN=PART"
                             : defaultPart ? arg + " PART"
                             : disc        ? arg + " LABEL=FOLDER"
                             : allow       ? arg + " NAME"
                                           : arg + " <" + valueOption->value + ">";
    // A following argument that begins with "--" and has more to it is taken as the next option,
    // not as a value: "--out --quiet" is refused instead of naming a folder "--quiet". A value
    // with a single dash passes.
    if (i + 1 >= args.size() || (args[i + 1].size() > 2 && args[i + 1].compare(0, 2, "--") == 0))
      return Wrong(message, arg + " needs a value: " + form);
    // Steps over the value, so the loop does not read it as an option. A plain option given twice
    // keeps its last value, while --allow-warning, --disc and --place add to their lists.
    const std::string &value = args[++i];
    if (valueOption)
      options.*valueOption->field = value;
    else if (allow)
      options.allowedWarnings.push_back(value);
    else if (disc)
    {
      // Splits at the first '=', so the folder may contain one but the label may not: "TWO=cd=2"
      // gives the label "TWO" and the folder "cd=2". Both sides must be non-empty.
      size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        return Wrong(message, "--disc " + value + ": write --disc LABEL=FOLDER");
      options.discs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    else if (defaultPart)
    {
      // ParsePlacePart both judges the word and delivers the part number, here straight into the
      // options.
      if (!ParsePlacePart(value, options.defaultPart))
        return Wrong(message, "--default-part " + value + ": " + PartWords);
    }
    else
    {
      // Splits at the last '=', unlike --disc, because here the left side is the one that may
      // contain it: "a=b*.txt=plain" gives the pattern "a=b*.txt" and the part "plain".
      size_t equals = value.rfind('=');
      int part = 0;
      if (equals == std::string::npos)
        return Wrong(message, "--place " + value + " says no part: write --place " + value + "=PART (" + PartWords +
                                ")");
      if (!ParsePlacePart(value.substr(equals + 1), part))
        return Wrong(message, "--place " + value + ": the part \"" + value.substr(equals + 1) + "\" is none (" +
                                PartWords + ")");
      // Command-line order is kept because it matters: as the help says, the first matching
      // pattern wins. With "*.txt=plain" before "readme.txt=3", readme.txt stays a plain file.
      options.places.emplace_back(value.substr(0, equals), part);
    }
  }
  // Checked after the loop, so the options may come in any order. The rows refer to the members
  // themselves, and an option given with an empty value counts as missing.
  const struct
  {
    const std::string &value;
    const char *name, *what;
  } needed[] = {
    {options.program, "--program", "the setup.exe to carry the payload"},
    {options.script, "--script", "the install script"},
    {options.strings, "--strings", "the string table SETUP.CSV"},
    {options.key, "--key", "the PEM key that signs the script"},
    {options.out, "--out", "the folder to write the setup into"},
  };
  // Gathers every gap before refusing, so one run names them all, as in "missing --script (the
  // install script); --out (the folder to write the setup into)".
  std::string missing;
  for (const auto &n : needed)
    if (n.value.empty()) missing += std::string(missing.empty() ? "" : "; ") + n.name + " (" + n.what + ")";
  if (!missing.empty()) return Wrong(message, "missing " + missing);
  return BuilderBuild;
}
