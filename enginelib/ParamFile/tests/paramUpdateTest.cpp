// Update: merging one tree into another member by member, with access
// modes, bases and delete statements; and reloading a file from its text.
#include "enginelib/ParamFile/paramSources.hpp"
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// One merge and its expected outcome. The target text is parsed as "cfg" and the source text as
// "src", so those names lead the paths in the expected messages.
struct Case
{
  const char *what;
  const char *target;
  const char *source;
  // Passed to Update as its third argument. When true, the access modes of the target's classes
  // limit what the merge may write into them.
  bool protect;
  // Not a plain success flag. The "unprotected" row gets v=2 as the source asks and still expects
  // false, while the row with an undefined class logs a refusal and expects true.
  bool result;
  // False does not mean that the text stayed the same: in the "class V: V" row x goes from 1 to 2
  // inside O, and this is still false.
  bool changed;
  const char *written; // the target afterwards
  // Null means that messages are not checked, not that none are expected.
  const char *message; // a fragment of some message, or null
};

// In the texts access=1 makes a class add-only and access=2 read-only. Parsed text is written with
// classes ahead of values, while members added by a merge go to the end: that is why a=1 follows
// class K in the first row, yet class D follows arr in the add-only row. Values and arrays obey
// the access mode only with protect set, but a base change in an add-only class is refused even
// without it, as the two "keeps" rows about bases show.
const Case Cases[] = {
  {"added, changed and removed members", "a=1; b=2; class K { x=1; }; class Gone {};",
   "a=1; b=3; c=4; class K { x=2; y=1; }; delete Gone;", false, true, true,
   "class K\n{\n\tx=2;\n\ty=1;\n};\na=1;\nb=3;\nc=4;\n", nullptr},
  {"nothing to change", "a=1; class K { x=1; };", "a=1; class K { x=1; };", false, true, false,
   "class K\n{\n\tx=1;\n};\na=1;\n", nullptr},
  {"a declaration of an existing member is skipped", "class K { class Inner { v=1; }; x=1; };",
   "class K { class Inner; x=1; };", false, false, false, "class K\n{\n\tclass Inner\n\t{\n\t\tv=1;\n\t};\n\tx=1;\n};\n",
   nullptr},
  {"a declaration found nowhere makes an empty class", "class K {};", "class K { class Fresh; };", false, false,
   false, "class K\n{\n\tclass Fresh\n\t{\n\t};\n};\n",
   "Note: 'Fresh' is declared, but definition was not found. Creating empty class (source: src)"},
  {"a new base", "class A {}; class B {}; class C: A {};", "class A {}; class B {}; class C: B {};", false, true,
   false, "class A\n{\n};\nclass B\n{\n};\nclass C: B\n{\n};\n", "Updating base class A->B, by src/C/"},
  {"the base dropped", "class A {}; class C: A {};", "class A {}; class C {};", false, true, false,
   "class A\n{\n};\nclass C\n{\n};\n", "Updating base class A->, by src/C/"},
  {"a base named like the class is found above it", "class V { w=4; }; class O { class V: V { x=1; }; };",
   "class V { w=4; }; class O { class V: V { x=2; }; };", false, true, false,
   "class V\n{\n\tw=4;\n};\nclass O\n{\n\tclass V: V\n\t{\n\t\tx=2;\n\t};\n};\n", nullptr},
  {"an add-only class takes new classes and arrays only", "class C { access=1; v=1; arr[]={1}; };",
   "class C { v=2; w=3; class D {}; arr2[]={2}; };", true, false, false,
   "class C\n{\n\taccess=1;\n\tv=1;\n\tarr[]={1};\n\tclass D\n\t{\n\t};\n\tarr2[]={2};\n};\n",
   "Trying to modify add-only entry cfg/C.**Update** entryv"},
  {"an add-only class keeps a value it lacks out", "class C { access=1; };", "class C { w=3; };", true, false,
   false, "class C\n{\n\taccess=1;\n};\n", "Trying to modify add-only entry cfg/C.**Update**"},
  {"an existing array in an add-only class ends the update", "class C { access=1; arr[]={1}; };",
   "class C { arr[]={5}; x=1; };", true, false, false, "class C\n{\n\taccess=1;\n\tarr[]={1};\n};\n",
   "Trying to modify add-only entry cfg/C.**Update** entryarr"},
  {"unprotected, access modes do not count", "class C { access=2; v=1; };", "class C { v=2; };", false, false,
   false, "class C\n{\n\taccess=2;\n\tv=2;\n};\n", nullptr},
  {"a read-only class refuses", "class C { access=2; v=1; };", "class C { v=2; };", true, false, false,
   "class C\n{\n\taccess=2;\n\tv=1;\n};\n", "Trying to modify read-only entry cfg/C.** Update **, by src/C/"},
  {"a value cannot become a class", "K=1;", "class K {};", false, false, false, "K=1;\n",
   "Cannot update non class from class src/K/"},
  {"a value cannot become an array", "K=1;", "K[]={1};", false, false, false, "K=1;\n",
   "src.K: Cannot update non array from array"},
  {"an add-only class keeps its base", "class A {}; class B {}; class C: A { access=1; };",
   "class A {}; class B {}; class C: B { access=1; };", false, false, false,
   "class A\n{\n};\nclass B\n{\n};\nclass C: A\n{\n\taccess=1;\n};\n",
   "Trying to modify add-only entry cfg/C.** Update base A->B **, by src/C/"},
  {"an add-only class keeps the base the source drops", "class A {}; class C: A { access=1; };",
   "class A {}; class C { access=1; };", false, false, false,
   "class A\n{\n};\nclass C: A\n{\n\taccess=1;\n};\n",
   "Trying to modify add-only entry cfg/C.** Update base A-><null> **, by src/C/"},
  {"a declared class takes the definition's members", "class K;", "class K { x=1; };", false, true, false,
   "class K;\n", "Cannot update undefined class K"},
};
} // namespace

TEST(ParamUpdateTest, MergesTreesAsTheRulesSay)
{
  // Every row gets a fresh pair of files, so no row depends on the one before it.
  for (const Case &tc : Cases)
  {
    SCOPED_TRACE(tc.what);
    ParamFile target, source;
    // A text that does not parse ends the whole test here, and the rows after it are not run.
    ASSERT_EQ(ParseText(target, tc.target), LSNoError);
    ASSERT_EQ(ParseText(source, tc.source, "src"), LSNoError);
    // Created after both parses, so messages from parsing cannot satisfy a row's expected
    // fragment.
    CaptureSink sink;
    // Starts false in each row, so a row that expects true needs Update to raise it.
    bool changed = false;
    EXPECT_EQ(target.Update(source, changed, tc.protect, false), tc.result);
    EXPECT_EQ(changed, tc.changed);
    EXPECT_EQ(TextOf(target), tc.written);
    if (tc.message)
    {
      EXPECT_TRUE(sink.Contains(tc.message));
      if (!sink.Contains(tc.message))
      {
        // The fragment was not found: list everything captured, so that the real wording shows in
        // the log.
        for (const std::string &t : sink.Texts()) ADD_FAILURE() << t;
      }
    }
  }
}

// The target has B deriving from A, and the source asks for A deriving from B. A is merged first,
// while the target's B still derives from A, so the new link would close the loop A, B, A and is
// refused. The merge then goes on to B and drops its base, which leaves both classes without one.
TEST(ParamUpdateTest, ABaseThatWouldCloseACycleIsRefused)
{
  ParamFile target, source;
  ASSERT_EQ(ParseText(target, "class A {}; class B: A {};"), 0);
  ParamClassPtr a = source.AddClass("A");
  ParamClassPtr b = source.AddClass("B");
  // Set through the editing call because A comes ahead of B in the source, and that order is what
  // makes the cycle appear during the merge.
  a->SetBase(b.GetRef());
  CaptureSink sink;
  EXPECT_FALSE(target.Update(source));
  EXPECT_TRUE(sink.Contains("base class 'B' would derive the class from itself"));
  EXPECT_EQ(target.FindClassPath("A")->GetBase().GetEntry(), nullptr);
  EXPECT_EQ(target.FindClassPath("B")->GetBase().GetEntry(), nullptr); // the source's B has no base
}

TEST(ParamUpdateTest, ABaseFoundNowhereEndsTheUpdate)
{
  ParamFile target, source;
  ASSERT_EQ(ParseText(target, "class O { class C { x=1; }; };"), LSNoError);
  ASSERT_EQ(ParseText(source, "class X {}; class C: X { x=2; };", "src"), LSNoError);
  CaptureSink sink;
  // Update is called on the inner class, not on the file. A merge of the whole file would have
  // brought X into the target first; here neither O nor the root of the target has an X.
  EXPECT_FALSE(target.FindClassPath("O/C")->GetClass()->Update(*source.FindClassPath("C")->GetClass()));
  // The whole list is compared, so a second report would fail the test. The text checked next
  // therefore arrives outside the Report channel.
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"Error updating 'cfg/O/C/' by 'src/C/', base 'X'"}));
  EXPECT_TRUE(sink.Contains("cfg/O/C/: Cannot find base class 'X'"));
  // x is still 1 and not 2: the base is settled before any member is merged.
  EXPECT_EQ(TextOf(target), "class O\n{\n\tclass C\n\t{\n\t\tx=1;\n\t};\n};\n"); // nothing merged
}

// A class merged from another file takes that file's source when it matched
// it: when it was empty or new, or when both had members and the merge
// changed nothing.
TEST(ParamUpdateTest, MergedClassesTakeTheSourceTheyMatch)
{
  ParamFile target, source;
  // The two sources serve as identity marks. These references also keep them alive for the pointer
  // comparisons at the end.
  Ref<IParamClassSource> first(new ParamClassOwnerNoUnload(RStringBanked("first")));
  Ref<IParamClassSource> second(new ParamClassOwnerNoUnload(RStringBanked("second")));
  // Each class stands for one case: same members on both sides, a deletion inside, empty before
  // the merge, a member missing from the source, and, in the second text, a class that is new.
  const std::string before =
    "class Same { x=1; }; class Changed { x=1; class In {}; }; class Empty {}; class Kept { x=1; };";
  const std::string after =
    "class Same { x=1; }; class Changed { x=1; delete In; }; class Empty { y=1; }; class Kept {}; class New { z=1; };";
  {
    QIPreprocessedStream in(new QIStrStream(before.data(), (int)before.size()));
    ASSERT_EQ(target.ParseStreamNamed(in, "cfg", first.GetRef(), nullptr, nullptr), LSNoError);
  }
  {
    QIPreprocessedStream in(new QIStrStream(after.data(), (int)after.size()));
    ASSERT_EQ(source.ParseStreamNamed(in, "src", second.GetRef(), nullptr, nullptr), LSNoError);
  }
  bool changed = false;
  EXPECT_FALSE(target.Update(source, changed, false, true)); // Kept keeps its x
  EXPECT_TRUE(changed);
  const struct
  {
    const char *path;
    IParamClassSource *source;
  } expected[] = {{"Same", second.GetRef()},
                  {"Changed", nullptr}, // a deletion in it stops its streaming
                  {"Empty", second.GetRef()},
                  {"Kept", first.GetRef()},
                  {"New", second.GetRef()}};
  for (const auto &e : expected)
  {
    SCOPED_TRACE(e.path);
    // Compares the source objects themselves, not their names or descriptions.
    EXPECT_EQ(target.FindClassPath(e.path)->GetSource(), e.source);
  }
}

// A merge that fails halfway leaves a class of both files: one that could be
// unloaded is put on a source that never unloads it.
TEST(ParamUpdateTest, AFailedMergeIsNeverUnloaded)
{
  ScratchFolder folder("param");
  const std::string path = folder.Path("fleet.bin");
  {
    ParamFile built;
    ASSERT_EQ(ParseText(built, "class K { x=1; class In {}; }; class L { x=1; };", "fleet"), LSNoError);
    ASSERT_TRUE(built.SaveBinary(path.c_str()));
  }
  ParamFile target, source;
  // The file name source is what makes the loaded classes unloadable, which the parsed files of
  // the other tests do not give.
  ASSERT_EQ(target.LoadBinary(path.c_str(), new ParamClassOwnerFilename(RStringBanked("fleet"), &target, path.c_str())),
            LSNoError);
  // Precondition of the test: if L could not be unloaded to begin with, the check after the merge
  // would prove nothing.
  ASSERT_TRUE(target.FindClassPath("L")->GetClass()->IsUnloadable());
  // K is identical in both files, while L has a class x where the target has a value x, so the
  // merge fails inside L only.
  ASSERT_EQ(ParseText(source, "class K { x=1; class In {}; }; class L { class x {}; };", "src"), LSNoError);
  CaptureSink sink;
  EXPECT_FALSE(target.Update(source));
  EXPECT_TRUE(sink.Contains("Cannot update non class from class src/L/x/"));
  ParamClass *l = target.FindClassPath("L")->GetClass();
  // Unloading L and reading it again would bring back just what the binary file holds and lose
  // anything merged before the failure. The switch happens even here, where the member that failed
  // is the only one.
  EXPECT_FALSE(l->IsUnloadable());
  EXPECT_EQ(Str(l->GetSource()->GetKindText()), "(" + path + " - no unload)");
  EXPECT_EQ(target.FindClassPath("K")->GetSource(), nullptr); // matched: the source's (none)
}

// Three deletions with three outcomes: Q is the base of C and stays with a report, Free goes
// together with its Inner, and Absent is passed over silently. The changed flag comes from Free,
// the false result from Q.
TEST(ParamUpdateTest, DeletingAClassThatIsABase)
{
  ParamFile target, source;
  ASSERT_EQ(ParseText(target, "class Q { v=1; }; class C: Q {}; class Free { class Inner {}; };"), 0);
  source.AddEntry(new ParamClassDelete("Q"));
  source.AddEntry(new ParamClassDelete("Free"));
  source.AddEntry(new ParamClassDelete("Absent"));
  CaptureSink sink;
  bool changed = false;
  EXPECT_FALSE(target.Update(source, changed, false, false)); // Q stays, not taken over
  EXPECT_TRUE(changed);
  EXPECT_EQ(TextOf(target), "class Q\n{\n\tv=1;\n};\nclass C: Q\n{\n};\n");
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{
              "Cannot delete class Q, it is referenced somewhere (used as a base class probably)."}));
}

TEST(ParamUpdateTest, ReloadMergesTheChangedFile)
{
  ScratchFolder folder("param");
  std::filesystem::path previous = std::filesystem::current_path();
  // The file is parsed under a bare name, so the working directory has to be the scratch folder
  // for as long as the test parses and reloads.
  std::filesystem::current_path(folder.Root());
  folder.Write("cfg.cpp", "speed=1; list[]={@\"a\"}; class K { x=1; };");
  ParamFile file;
  ASSERT_EQ(file.Parse("cfg.cpp"), LSNoError);
  folder.Write("cfg.cpp", "speed=2; list[]={@\"b\"}; class K { x=1; y=2; };");
  EXPECT_EQ(file.Reload(), 0);
  EXPECT_EQ(file.LookupEntry("speed")->GetInt(), 2);
  EXPECT_EQ(file.FindClassPath("K")->LookupEntry("y")->GetInt(), 2);
  EXPECT_EQ(Str(file.LookupEntry("list")->operator[](0).GetValue()), "b"); // evaluated through this file
  folder.Write("cfg.cpp", "speed=");
  // The text breaks off before the value, so Reload returns the parser's error.
  EXPECT_EQ(file.Reload(), LSBadFileStructure);
  folder.Write("cfg.cpp", "class speed {};");
  CaptureSink sink;
  // This parses well but fails in the merge, because a value cannot become a class. It also shows
  // that the failed reload before it left speed in the tree: with speed gone, the class would
  // simply have been added.
  EXPECT_EQ(file.Reload(), LSUnknownError);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  std::filesystem::current_path(previous);
}
