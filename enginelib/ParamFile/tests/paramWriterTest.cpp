// The text writer: a small tree byte for byte (the same bytes on every
// target), value and array forms, and saving to a file.
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

TEST(ParamWriterTest, SmallTreeByteForByte)
{
  ParamFile file;
  ParamClassPtr a = file.AddClass("A");
  // Added with these flags the class is only declared, and is written without a body.
  a->AddClass("Later", false, true);
  ParamClassPtr b = file.AddClass("B");
  b->SetBase(a.GetRef());
  b->AddInt("x", 1);
  // Quotes are doubled inside the text, and the CR LF pair closes the quoted part, becomes one \n
  // mark and opens a new part.
  b->AddString("t", "say \"hi\"\r\nbye");
  b->AddFloat("f", 0.1f);
  b->AddFloat("big", 1e20f);
  b->AddFloat("tiny", -2.5e-7f);
  ParamEntryHandle arr = b->AddArray("arr");
  // Numbers alone stay on one line as {1,2.5,-3}; the next array, with a text and a nested array,
  // puts each item on its own line.
  arr->AddArrayValue(1);
  arr->AddArrayValue(2.5f);
  arr->AddArrayValue(-3);
  ParamEntryHandle mixed = b->AddArray("mixed");
  mixed->AddArrayValue(RStringBanked("abc"));
  IParamArrayValue *nested = mixed->AddArrayArray();
  nested->AddValue(4);
  nested->AddValue(RStringBanked(""));
  ParamEntryHandle empty = b->AddArray("none");
  b->AddEntry(new ParamClassDelete("Old"));
  ParamValueExpression *e = new ParamValueExpression("e");
  e->_value = "2*x";
  b->AddEntry(e);

  const char *expected = "class A\r\n"
                         "{\r\n"
                         "\tclass Later;\r\n"
                         "};\r\n"
                         "class B: A\r\n"
                         "{\r\n"
                         "\tx=1;\r\n"
                         "\tt=\"say \"\"hi\"\"\" \\n \"bye\";\r\n"
                         "\tf=0.1;\r\n"
                         "\tbig=1e+20;\r\n"
                         "\ttiny=-2.5e-07;\r\n"
                         "\tarr[]={1,2.5,-3};\r\n"
                         "\tmixed[]=\r\n"
                         "\t{\r\n"
                         "\t\t\"abc\",\r\n"
                         "\t\t\r\n"
                         "\t\t{\r\n"
                         "\t\t\t4,\r\n"
                         "\t\t\t\"\"\r\n"
                         "\t\t}\r\n"
                         "\t};\r\n"
                         "\tnone[]={};\r\n"
                         "\tdelete Old;\r\n"
                         "\te=@\"2*x\";\r\n"
                         "};\r\n";
  // The line end is an argument, given here as the pair that Save writes; calls that leave it out
  // get a plain \n.
  EXPECT_EQ(TextOf(file, 0, "\r\n"), expected);
}

TEST(ParamWriterTest, ClassesAtDeeperLevelsAndFloatForms)
{
  ParamFile file;
  ParamClassPtr base = file.AddClass("B");
  ParamClassPtr c = file.AddClass("C");
  c->SetBase(base.GetRef());
  // Level 1 indents the header and the braces by one tab, and the base is written by its name
  // alone.
  EXPECT_EQ(TextOf(*c, 1), "\tclass C: B\n\t{\n\t};\n");

  // Enough digits are written to read the same float back: 123456789 is held as 123456792, which
  // 1.2345679e+08 identifies. Negative zero keeps its sign.
  struct Case
  {
    float value;
    const char *text;
  } cases[] = {{0.1f, "0.1"}, {1.0f, "1"}, {123456789.0f, "1.2345679e+08"}, {-0.0f, "-0"},
               {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"}, {3.4028235e38f, "3.4028235e+38"}};
  for (const Case &tc : cases)
  {
    ParamValueFloat f("f");
    f._value = tc.value;
    EXPECT_EQ(TextOf(f), std::string("f=") + tc.text + ";\n");
  }
  ParamValueFloat g("g");
  g._value = 1e-5f;
  EXPECT_EQ(Str(g.GetValueText()), "1e-05");
}

TEST(ParamWriterTest, SaveWritesTheTextFileAndReportsFailure)
{
  ScratchFolder folder("param");
  ParamFile empty;
  // A tree without entries still saves successfully, as an empty file.
  EXPECT_EQ(empty.Save(folder.Path("out.cpp").c_str()), LSNoError);
  EXPECT_EQ(folder.Read("out.cpp"), "");

  ParamFile file;
  BuildFleet(file);
  EXPECT_EQ(file.Save(folder.Path("out.cpp").c_str()), LSNoError);
  EXPECT_EQ(folder.Read("out.cpp"), TextOf(file, 0, "\r\n"));
  // Save does not create a missing folder; it returns an error.
  EXPECT_NE(file.Save(folder.Path("no-such-folder/out.cpp").c_str()), LSNoError);
}
