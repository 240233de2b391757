/*
 * Checks the rules that decide what a setup step copies, where it goes and how a finish line is
 * read. Most tests walk a table: a row's UTF-8 text is turned into CString by W, passed to one
 * rule, and the answer is turned back by U8 and compared. Rules that need to know whether a file
 * or folder is there get a lambda that answers from a set in the test, so a row describes its own
 * disk. The probe test differs in that its calls share one object, so their order matters and the
 * log of questions is the main result.
 */
#include "Setup/Setup/steps/setupStepRules.hpp"
#include "Setup/Setup/payload/setupCopy.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Both tables hold the languages in the same order, eight entries each, which is the count passed
// to ChooseLanguageVariant. English has no entry, so its rows pass an empty suffix.
const CString KLong[8] = {W(".french"), W(".spanish"), W(".italian"), W(".german"),
                          W(".polish"), W(".czech"),   W(".russian"), W(".hungarian")};
const CString KShort[8] = {W(".lng_fr"), W(".lng_sp"), W(".lng_it"), W(".lng_ge"),
                           W(".lng_pl"), W(".lng_cz"), W(".lng_ru"), W(".lng_hu")};

// One call of ChooseLanguageVariant with its expected answer. When copy is false the chosen names
// and looseFile are fillers that the loop does not compare.
struct VariantCase
{
  const char *source, *target, *language, *suffix;
  // Chooses which table counts as language suffixes: ".german" marks a variant under KLong but is
  // part of a plain name under KShort.
  bool shortTable;
  std::set<std::string> present; // files of the source folder
  bool copy;
  const char *chosenSource, *chosenTarget;
  // True in the rows where a variant found through the lookup replaces the requested source; false
  // when the requested source itself is taken, even if its own name carries a "#" tag.
  bool looseFile;
};

TEST(SetupStepRules, LanguageVariants)
{
  // A "#" tag is compared with the language without regard to case and is cut from the target,
  // while the source keeps it. For the suffix form, "Maps\intro.cfg.gz" with ".german" is looked
  // up as "Maps\intro.german.cfg.gz", and the target stays "Maps\intro.cfg".
  const VariantCase cases[] = {
    // "#" names the language of the file.
    {"Data\\speech.pak#German", "Data\\speech.pak#German", "German", ".german", false, {}, true,
     "Data\\speech.pak#German", "Data\\speech.pak", false},
    {"Data\\speech.pak#german", "Data\\speech.pak", "German", ".german", false, {}, true, "Data\\speech.pak#german",
     "Data\\speech.pak", false},
    {"Data\\speech.pak#German", "Data\\speech.pak#German", "French", ".french", false, {}, false, "", "", false},
    // A variant is never copied by itself, whatever the system's language.
    {"readme.german.txt", "readme.german.txt", "German", ".german", false, {}, false, "", "", false},
    {"README.GERMAN.txt", "README.GERMAN.txt", "English", "", false, {}, false, "", "", false},
    {"readme.lng_ge.txt", "readme.lng_ge.txt", "German", ".lng_ge", true, {}, false, "", "", false},
    // Only the active table counts: a long suffix under the short table is a plain name.
    {"readme.german.txt", "readme.german.txt", "English", "", true, {}, true, "readme.german.txt",
     "readme.german.txt", false},
    // The variant with the suffix at the first dot, then the "#" form.
    {"Maps\\intro.cfg.gz", "Maps\\intro.cfg", "German", ".german", false, {"Maps\\intro.german.cfg.gz"}, true,
     "Maps\\intro.german.cfg.gz", "Maps\\intro.cfg", true},
    {"Maps\\intro.cfg", "Maps\\intro.cfg", "German", ".german", false, {"Maps\\intro.cfg#German"}, true,
     "Maps\\intro.cfg#German", "Maps\\intro.cfg", true},
    {"Maps\\intro.cfg", "Maps\\intro.cfg", "German", ".german", false,
     {"Maps\\intro.german.cfg", "Maps\\intro.cfg#German"}, true, "Maps\\intro.german.cfg", "Maps\\intro.cfg", true},
    {"Maps\\intro.cfg", "Maps\\intro.cfg", "German", ".german", false, {"Maps\\intro.cfg"}, true, "Maps\\intro.cfg",
     "Maps\\intro.cfg", false},
    // A name without a dot gets the suffix at its end.
    {"LICENSE", "LICENSE", "Polish", ".polish", false, {"LICENSE.polish"}, true, "LICENSE.polish", "LICENSE", true},
    // No suffix for the language (English): only the "#" form is looked for.
    {"Maps\\intro.cfg", "Maps\\intro.cfg", "English", "", false, {"Maps\\intro.cfg#English"}, true,
     "Maps\\intro.cfg#English", "Maps\\intro.cfg", true},
    {"Maps\\intro.cfg", "Maps\\intro.cfg", "English", "", false, {"Maps\\intro.cfg#German", "Maps\\intro.cfg"},
     true, "Maps\\intro.cfg", "Maps\\intro.cfg", false},
    {"LICENSE", "LICENSE", "English", "", false, {"LICENSE", "LICENSE#English"}, true, "LICENSE#English", "LICENSE",
     true},
  };
  for (const VariantCase &c : cases)
  {
    SCOPED_TRACE(c.source);
    // The set compares exact bytes, so a row also fixes the spelling and case of the name that the
    // rule must build.
    auto exists = [&c](const CString &name) { return c.present.count(U8(name)) != 0; };
    LanguageVariantChoice choice = ChooseLanguageVariant(W(c.source), W(c.target), W(c.language), W(c.suffix),
                                                         c.shortTable ? KShort : KLong, 8, exists);
    EXPECT_EQ(c.copy, choice.copy);
    if (!c.copy) continue;
    EXPECT_EQ(c.chosenSource, U8(choice.source));
    EXPECT_EQ(c.chosenTarget, U8(choice.target));
    EXPECT_EQ(c.looseFile, choice.looseFile);
  }
}

// A folder that is not there is asked for once and none of its files; a
// folder that is there has each file asked for; another folder, or Forget
// (another disc), asks again.
TEST(SetupStepRules, SourceFileProbeAsksAMissingFolderOnce)
{
  std::set<std::string> folders = {"C:\\Setup", "C:\\Setup\\Data"};
  std::set<std::string> files = {"C:\\Setup\\Data\\a.pak#German"};
  // Records each question in order. It is declared before the probe because the lambdas hold it by
  // reference.
  std::vector<std::string> asked;
  SourceFileProbe probe(
    [&](const CString &path) {
      asked.push_back("file " + path.ToUtf8());
      return files.count(path.ToUtf8()) > 0;
    },
    [&](const CString &folder) {
      asked.push_back("folder " + folder.ToUtf8());
      return folders.count(folder.ToUtf8()) > 0;
    });
  EXPECT_FALSE(probe.Exists(W("C:\\Setup\\Game\\x.cfg#German")));
  // The folder differs from the previous one only in case, yet adds nothing to the log: the
  // remembered folder is matched without regard to case.
  EXPECT_FALSE(probe.Exists(W("C:\\Setup\\game\\y.cfg#German")));
  EXPECT_TRUE(probe.Exists(W("C:\\Setup\\Data\\a.pak#German")));
  // The folder is already known to be there, so only the file is asked for.
  EXPECT_FALSE(probe.Exists(W("C:\\Setup\\Data\\b.pak#German")));
  // Drops the remembered folder; without this the next call would log the file alone.
  probe.Forget();
  EXPECT_FALSE(probe.Exists(W("C:\\Setup\\Data\\b.pak#German")));
  // Five calls give six questions: one for the missing folder, none for its second file, two for
  // the first file in Data, one for the next, and two again after Forget.
  EXPECT_EQ((std::vector<std::string>{"folder C:\\Setup\\Game", "folder C:\\Setup\\Data",
                                      "file C:\\Setup\\Data\\a.pak#German", "file C:\\Setup\\Data\\b.pak#German",
                                      "folder C:\\Setup\\Data", "file C:\\Setup\\Data\\b.pak#German"}),
            asked);
}

// One separator joins base and target: it is added when neither side has one, and a doubled one is
// reduced, except after a drive root, where "C:\" and "\run.exe" keep both. A trailing "/" on the
// base counts as a separator and is kept as it is.
TEST(SetupStepRules, CopyTargets)
{
  const struct
  {
    const char *base, *target, *full;
  } cases[] = {
    {"C:\\Games\\Starfold", "bin\\run.exe", "C:\\Games\\Starfold\\bin\\run.exe"},
    {"C:\\Games\\Starfold\\", "bin\\run.exe", "C:\\Games\\Starfold\\bin\\run.exe"},
    {"C:\\Games\\Starfold/", "bin\\run.exe", "C:\\Games\\Starfold/bin\\run.exe"},
    {"C:\\Games\\Starfold", "\\bin\\run.exe", "C:\\Games\\Starfold\\bin\\run.exe"},
    {"C:\\Games\\Starfold\\", "\\bin\\run.exe", "C:\\Games\\Starfold\\bin\\run.exe"},
    {"C:\\", "\\run.exe", "C:\\\\run.exe"},
    {"C:\\", "run.exe", "C:\\run.exe"},
    {"D:", "run.exe", "D:\\run.exe"},
    {"", "run.exe", "\\run.exe"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.full, U8(BuildCopyTarget(W(c.base), W(c.target)))) << c.base << " + " << c.target;
}

// A line reads letter, sign, base and path, split by colons, then an optional label after the
// first "|". The colon after the sign is required, so "W:+" is unusable while "W:+:" is usable
// with everything after it empty. Later colons and bars belong to the text:
// "W:+:Q:tool.exe|Run|now" gives path "tool.exe" and label "Run|now".
TEST(SetupStepRules, FinishActionLines)
{
  const struct
  {
    const char *line;
    bool usable;
    // Expected in upper case whatever the line has. An unfamiliar letter such as X still leaves
    // the line usable.
    char letter;
    bool checked;
    // Both an absent base and an unknown one, such as Q, give None; the path after it is still
    // read.
    FinishBase base;
    const char *path, *label;
  } cases[] = {
    {"", false, 0, false, FinishBase::None, "", ""},
    {"W:+", false, 0, false, FinishBase::None, "", ""},
    {"W:+:", true, 'W', true, FinishBase::None, "", ""},
    {"o:-:D", true, 'O', false, FinishBase::InstallFolder, "", ""},
    {"e:+:s:", true, 'E', true, FinishBase::SourceFolder, "", ""},
    {"W:+:d:x", true, 'W', true, FinishBase::InstallFolder, "x", ""},
    {"E:+:A:createdesktop|Desktop icons", true, 'E', true, FinishBase::Absolute, "createdesktop", "Desktop icons"},
    {"O:-:a:C:\\Manual\\guide%L.pdf", true, 'O', false, FinishBase::Absolute, "C:\\Manual\\guide%L.pdf", ""},
    {"W:+:Q:tool.exe|Run|now", true, 'W', true, FinishBase::None, "tool.exe", "Run|now"},
    {"X:+:D:tool.exe", true, 'X', true, FinishBase::InstallFolder, "tool.exe", ""},
    {"W:+:D:|Only a label", true, 'W', true, FinishBase::InstallFolder, "", "Only a label"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.line);
    FinishAction action = ParseFinishAction(W(c.line));
    EXPECT_EQ(c.usable, action.usable);
    if (!c.usable) continue;
    EXPECT_EQ(CStringChar(c.letter), action.letter);
    EXPECT_EQ(c.checked, action.startsChecked);
    EXPECT_EQ(c.base, action.base);
    EXPECT_EQ(c.path, U8(action.path));
    EXPECT_EQ(c.label, U8(action.label));
  }
}

// Each %L is replaced by the suffix, and that name wins if it exists. Otherwise the name with %L
// removed is taken if it exists; if neither does, the suffixed name is returned, so the result may
// name a file that is not there. With ".german", "guide%L.pdf" becomes "guide.german.pdf" or falls
// back to "guide.pdf". A path without %L is left alone even when a German file lies beside it.
TEST(SetupStepRules, LanguageInFinishPaths)
{
  const struct
  {
    const char *path, *suffix;
    std::set<std::string> present;
    const char *resolved;
  } cases[] = {
    {"C:\\G\\guide%L.pdf", ".german", {"C:\\G\\guide.german.pdf"}, "C:\\G\\guide.german.pdf"},
    {"C:\\G\\guide%L.pdf", ".german", {"C:\\G\\guide.pdf"}, "C:\\G\\guide.pdf"},
    {"C:\\G\\guide%L.pdf", ".german", {}, "C:\\G\\guide.german.pdf"},
    {"C:\\G\\guide%L.pdf", "", {"C:\\G\\guide.pdf"}, "C:\\G\\guide.pdf"},
    {"C:\\G\\%L\\a%L.txt", ".czech", {"C:\\G\\.czech\\a.czech.txt"}, "C:\\G\\.czech\\a.czech.txt"},
    {"C:\\G\\guide.pdf", ".german", {"C:\\G\\guide.german.pdf"}, "C:\\G\\guide.pdf"},
  };
  for (const auto &c : cases)
  {
    auto exists = [&c](const CString &name) { return c.present.count(U8(name)) != 0; };
    EXPECT_EQ(c.resolved, U8(ResolveLanguagePath(W(c.path), W(c.suffix), exists))) << c.path;
  }
}
} // namespace
