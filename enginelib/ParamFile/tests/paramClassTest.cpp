// Classes: lookups through bases, parents and paths, visibility, access
// modes and editing, the error entry, and locks that keep classes alive.
#include "enginelib/ParamFile/paramSources.hpp"
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Hides members whose name starts with "secret" and, optionally, the root.
class HideSecrets : public IParamVisibleTest
{
public:
  bool hideRoot = false;
  bool IsVisible(const ParamClass &, const ParamEntry &entry) const override
  {
    return std::string(entry.GetName().Data()).rfind("secret", 0) != 0;
  }
  bool IsVisible(const ParamClass &) const override { return !hideRoot; }
};

std::string Found(const ParamEntryHandle &h)
{
  if (!h) return "<none>";
  if (h->IsError()) return "<error>";
  return h->IsClass() ? std::string("class ") + h->GetName().Data() : Str(h->GetValueText());
}
} // namespace

TEST(ParamClassTest, LookupsThroughBasesParentsAndPaths)
{
  ParamFile file;
  BuildFleet(file);
  ParamClassPtr vehicle = file.GetSection("Vehicle");
  ParamClassPtr truck = file.GetSection("Truck");
  vehicle->AddString("colour", "grey");
  truck->AddString("colour", "red");
  ParamClassPtr engine = file.FindClassPath("Vehicle/Engine")->GetClass();
  engine->AddString("fuel", "diesel");

  struct Case
  {
    const ParamClass *from;
    const char *name;
    bool parents, bases;
    const char *found;
  } cases[] = {
    {truck.GetRef(), "colour", false, true, "red"},       // own member wins over the base's
    {truck.GetRef(), "wheels", false, true, "4"},         // from the base
    {truck.GetRef(), "WHEELS", false, false, "<none>"},   // bases not searched
    {truck.GetRef(), "Engine", false, true, "class Engine"},
    {engine.GetRef(), "title", false, true, "<none>"},    // parents not searched
    {engine.GetRef(), "title", true, true, "Orbital Haulers"},
    {engine.GetRef(), "wheels", true, false, "4"},        // the parent's own member
    {&file, "Title", false, false, "Orbital Haulers"},    // names fold case
  };
  for (const Case &tc : cases)
    EXPECT_EQ(Found(tc.from->Find(tc.name, tc.parents, tc.bases)), tc.found) << tc.name;

  struct PathCase
  {
    const char *path;
    const char *reached;
  } paths[] = {{"Vehicle/Engine", "Engine"}, {"Truck/Engine", "Engine"}, {"Vehicle/", "Vehicle"},
               {"Vehicle/wheels", "Vehicle"}, {"Vehicle/missing/Engine", "Vehicle"}, {"/Vehicle", "cfg"},
               {"", "cfg"}, {"title", "cfg"}, {"truck", "Truck"}};
  for (const PathCase &tc : paths) EXPECT_STREQ(file.FindClassPath(tc.path)->GetName().Data(), tc.reached) << tc.path;

  CaptureSink sink;
  EXPECT_EQ(Found(engine->LookupEntry("title")), "<error>");
  EXPECT_EQ(Str(file.LookupEntry("nothing")->GetValueText()), "");
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorCode),
            (std::vector<std::string>{"No entry 'cfg/Vehicle/Engine.title'.", "No entry 'cfg.nothing'.",
                                      "'/' is not a value"}));
  EXPECT_TRUE(truck->IsDerivedFrom(vehicle.GetRef()));
  EXPECT_FALSE(vehicle->IsDerivedFrom(truck.GetRef()));
  EXPECT_EQ(truck->GetBase()->GetClass(), vehicle.GetRef());
  EXPECT_EQ(engine->GetParent()->GetClass(), vehicle.GetRef());
  EXPECT_TRUE(file.GetParent().IsNull());
}

TEST(ParamClassTest, VisibilityHidesMembersAndWholeTrees)
{
  ParamFile file;
  BuildFleet(file);
  ParamClassPtr truck = file.GetSection("Truck");
  truck->AddInt("secretCode", 7);
  file.GetSection("Vehicle")->AddInt("secretCode", 8);
  HideSecrets hide;
  CaptureSink sink;
  EXPECT_FALSE(truck->FindEntry("secretCode", hide));
  EXPECT_TRUE(truck->FindEntry("load", hide));
  EXPECT_FALSE(truck->CheckVisible("secretCode", hide));
  EXPECT_TRUE(truck->CheckVisible("wheels", hide));       // through the base
  EXPECT_TRUE(file.GetSection("Vehicle")->FindClassPath("Engine")->CheckVisible("title", hide)); // parent
  EXPECT_TRUE(sink.Contains("Entry secretCode in Truck is not visible"));
  EXPECT_TRUE(truck->IsVisible(hide));
  hide.hideRoot = true;
  EXPECT_FALSE(truck->IsVisible(hide));
}

TEST(ParamClassTest, AccessModesDecideWhatEditsDo)
{
  struct Case
  {
    int32_t mode;
    const char *text;      // the text value after AddString over it
    bool newClass;         // AddClass gives a class
    bool newArray;
    const char *log;       // what CheckAccess logs
  } cases[] = {
    {PADefault, "new", true, true, nullptr},
    {PAReadWrite, "new", true, true, nullptr},
    {PAAddOnly, "old", true, true, "Trying to modify add-only entry cfg/C.t"},
    {PAReadOnly, "old", false, false, "Trying to modify read-only entry cfg/C.t"},
    {PAReadOnlyHashed, "old", false, false, "Trying to modify read-only entry cfg/C.t"},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.mode);
    ParamFile file;
    file.SetName("cfg");
    ParamClassPtr c = file.AddClass("C");
    c->AddString("t", "old");
    c->SetAccessMode(tc.mode);
    CaptureSink sink;
    c->AddString("t", "new");
    EXPECT_EQ(Str(c->LookupEntry("t")->GetValueText()), tc.text);
    EXPECT_EQ(c->AddClass("D").NotNull(), tc.newClass);
    EXPECT_EQ(c->AddArray("arr").NotNull(), tc.newArray);
    if (tc.log)
    {
      ASSERT_FALSE(sink.Texts(CaptureSink::Log).empty());
      EXPECT_EQ(sink.Texts(CaptureSink::Log)[0], tc.log);
    }
    else
    {
      EXPECT_TRUE(sink.Messages().empty());
    }
    c->AddInt("t", 5); // integers and floats are set without a check
    EXPECT_EQ(Str(c->LookupEntry("t")->GetRawText()), "5");
  }
}

TEST(ParamClassTest, AccessIsResolvedFromTheBaseThenTheEnclosingClasses)
{
  struct Case
  {
    int32_t baseMode, outerMode, outerBaseMode;
    int32_t resolved;
  } cases[] = {{2, 1, 0, 2}, {-1, 1, 0, 1}, {-1, -1, 3, 3}, {-1, -1, -1, -1}};
  for (const Case &tc : cases)
  {
    ParamFile file;
    ParamClassPtr outerBase = file.AddClass("OuterBase");
    outerBase->SetAccessMode(tc.outerBaseMode);
    ParamClassPtr outer = file.AddClass("Outer");
    outer->SetBase(outerBase.GetRef());
    outer->SetAccessMode(tc.outerMode);
    ParamClassPtr base = outer->AddClass("Base");
    base->SetAccessMode(tc.baseMode);
    ParamClassPtr inner = outer->AddClass("Inner");
    inner->SetBase(base.GetRef());
    inner->ResolveAccessMode();
    EXPECT_EQ(inner->GetAccessMode(), tc.resolved);
  }
}

TEST(ParamClassTest, EditsReplaceRemoveAndKeepTheIndexRight)
{
  ParamFile file;
  file.SetName("cfg");
  ParamClassPtr c = file.AddClass("C");
  for (const char *name : {"a", "b", "c", "d"}) c->AddString(name, name);
  c->OptimizeFind();
  c->Delete("B");
  for (const char *name : {"a", "c", "d"}) EXPECT_EQ(Str(c->LookupEntry(name)->GetValueText()), name);
  EXPECT_EQ(c->IndexOf("d"), 2);
  c->AddString("e", "e");
  EXPECT_EQ(c->IndexOf("E"), 3);

  c->AddFloat("a", 1.5f); // replaces the text value by a float
  EXPECT_TRUE(c->LookupEntry("a")->IsFloatValue());
  EXPECT_EQ(c->IndexOf("a"), 3);
  c->AddInt("c", 9); // sets the text value's text
  EXPECT_TRUE(c->LookupEntry("c")->IsTextValue());
  EXPECT_EQ(Str(c->LookupEntry("c")->GetRawText()), "9");

  CaptureSink sink;
  ParamEntry *replaced = c->AddEntry(new ParamValueInt("d"));
  EXPECT_TRUE(replaced->IsIntValue());
  EXPECT_EQ(sink.Texts(CaptureSink::Warning), (std::vector<std::string>{"Config: 'd' already defined in 'C'."}));
  EXPECT_EQ(c->GetEntryCount(), 4);
  EXPECT_EQ(c->GetContentsMemory(), 4 * 32 + 16 + 12 + 16 + 12); // c, d, e, a
}

TEST(ParamClassTest, TheErrorEntryRefusesEdits)
{
  ParamFile file;
  ParamEntryHandle missing = file.LookupEntry("nothing");
  ASSERT_TRUE(missing->IsError());
  ParamEntry &error = *missing;
  CaptureSink sink;
  error.AddInt("x", 1);
  error.AddFloat("x", 1.0f);
  error.AddString("x", "y");
  EXPECT_TRUE(error.AddClass("x").IsNull());
  EXPECT_TRUE(error.AddArray("x").IsNull());
  error.Delete("x");
  error.SetAccessMode(PAReadWrite);
  error.SetSource(nullptr, true);
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorCode).size(), 7u);
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorCode)[0], "'/' is not a class ('x' accessed)");
  // Still empty: later failed lookups find no members in it.
  EXPECT_EQ(error.GetEntryCount(), 0);
  EXPECT_EQ(error.GetAccessMode(), PADefault);
  EXPECT_TRUE(missing->LookupEntry("x")->IsError());
}

TEST(ParamClassTest, ALockedClassSurvivesDeleteAndReplacement)
{
  ParamFile file;
  BuildFleet(file);
  CaptureSink sink;
  {
    ParamEntryHandle power = file.FindClassPath("Vehicle/Engine")->LookupEntry("power");
    file.Delete("Vehicle"); // Truck uses it as a base, and a handle holds Engine
    EXPECT_TRUE(file.FindEntry("Vehicle"));
    EXPECT_EQ(power->GetInt(), 90);
    file.Delete("Truck"); // held by nothing outside itself
    EXPECT_FALSE(file.FindEntry("Truck"));
    file.AddEntry(new ParamClass("Vehicle")); // the handle still holds Engine
    EXPECT_TRUE(file.FindClassPath("Vehicle/Engine"));
  }
  const std::string refused = "Cannot delete class Vehicle, it is referenced somewhere (used as a base class probably).";
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{refused, "Config: 'Vehicle' already defined in 'cfg'.", refused}));
  ParamClassPtr vehicle = file.GetSection("Vehicle");
  EXPECT_EQ(vehicle->GetLockCount(), 2); // this reference and the parent link of Engine
  vehicle.Free();
  file.Delete("Vehicle");
  EXPECT_FALSE(file.FindEntry("Vehicle"));
  EXPECT_FALSE(sink.Contains("still locked"));
}

TEST(ParamClassTest, LinksAndReferencesAreCounted)
{
  ParamFile file;
  BuildFleet(file);
  ParamClass *vehicle = file.GetSection("Vehicle").GetRef();
  ParamClass *engine = vehicle->FindEntry("Engine")->GetClass();
  EXPECT_EQ(vehicle->GetLockCount(), 2); // Engine's parent link and Truck's base link
  EXPECT_EQ(file.CountReferences(vehicle), 2);
  EXPECT_EQ(file.CountReferences(engine), 0);
  EXPECT_EQ(file.GetLockCount(), 2); // the parent links of Vehicle and Truck
  file.ClearLinks();
  EXPECT_EQ(vehicle->GetLockCount(), 0);
  EXPECT_EQ(file.GetLockCount(), 0);
  EXPECT_TRUE(file.GetSection("Truck")->GetBase().IsNull());
}

TEST(ParamClassTest, BaseResolutionByName)
{
  ParamFile file;
  file.SetName("cfg");
  ParamClassPtr a = file.AddClass("A");
  ParamClassPtr outer = file.AddClass("Outer");
  ParamClassPtr early = outer->AddClass("Early");
  ParamClassPtr c = outer->AddClass("C");
  ParamClassPtr late = outer->AddClass("Late");
  CaptureSink sink;
  c->SetBaseByName("Early");
  EXPECT_EQ(c->GetBaseClass(), early.GetRef());
  c->SetBaseByName("A"); // not a member of Outer: searched upwards
  EXPECT_EQ(c->GetBaseClass(), a.GetRef());
  c->SetBaseByName("Late"); // stands after the class: skipped, then not found above
  EXPECT_EQ(c->GetBaseClass(), nullptr);
  EXPECT_EQ(sink.Texts(CaptureSink::Report), (std::vector<std::string>{"Cannot find base Late for cfg/Outer/C/"}));
  c->SetBaseByName("");
  EXPECT_EQ(c->GetBaseClass(), nullptr);

  // A base that would make a class its own ancestor is refused.
  early->SetBase(c.GetRef());
  EXPECT_FALSE(c->SetBase(early.GetRef()));
  EXPECT_FALSE(c->SetBase(c.GetRef()));
  EXPECT_EQ(c->GetBaseClass(), nullptr);
}

TEST(ParamClassTest, ContextNames)
{
  ParamFile file;
  BuildFleet(file);
  ParamClassPtr engine = file.FindClassPath("Vehicle/Engine")->GetClass();
  EXPECT_EQ(Str(GetContext(*engine)), "cfg/Vehicle/Engine/");
  EXPECT_EQ(Str(GetContext(*engine, "x")), "cfg/Vehicle/Engine.x");
  EXPECT_EQ(Str(GetContext(*engine->LookupEntry("power"))), "power/");
  ParamFile unnamed;
  EXPECT_EQ(Str(GetContext(*unnamed.AddClass("A"))), "/A/");
  ParamValueInt noName("");
  EXPECT_EQ(Str(GetContext(noName)), "/");
  EXPECT_TRUE(noName.GetName().GetData() == nullptr);
  std::string longName(600, 'n');
  EXPECT_EQ(GetContext(*engine, longName.c_str()).GetLength(), 511);
}

// A class with many members finds them through its index; the members keep
// their order, a later definition of a name takes the first one's slot, and
// a name that two slots hold is found at the first.
TEST(ParamClassTest, ManyMembersKeepTheirOrderAndLookupRules)
{
  ParamFile file;
  file.SetName("cfg");
  ParamClassPtr c = file.AddClass("Wide");
  const int n = 200;
  for (int i = 0; i < n; i++) c->AddInt(("m" + std::to_string(i)).c_str(), i);
  ASSERT_EQ(c->GetEntryCount(), n);
  for (int i = 0; i < n; i++)
  {
    EXPECT_EQ(Str(c->GetEntry(i)->GetName()), "m" + std::to_string(i));
    EXPECT_EQ(c->IndexOf(("M" + std::to_string(i)).c_str()), i);
  }
  EXPECT_EQ(c->IndexOf("m200"), -1);

  CaptureSink sink;
  c->AddEntry(new ParamValueText("M7"));
  EXPECT_EQ(c->IndexOf("m7"), 7);
  EXPECT_TRUE(c->LookupEntry("m7")->IsTextValue());
  c->Delete("m3");
  EXPECT_EQ(c->IndexOf("m4"), 3);
  EXPECT_EQ(c->IndexOf("m199"), n - 2);
  EXPECT_EQ(c->IndexOf("m3"), -1);

  // Two slots of one name (only a slot replaced by hand makes them): the
  // first is found, and after it goes, the other.
  ParamEntry *old = c->GetMemberSlot(100);
  c->ReplaceMemberSlot(100, new ParamValueInt("m10"));
  delete old;
  EXPECT_EQ(c->IndexOf("m10"), 9);
  c->OptimizeFind();
  EXPECT_EQ(c->IndexOf("m10"), 9);
  c->Delete("m10");
  EXPECT_EQ(c->IndexOf("m10"), 99);

  // The parser keeps the first of two definitions among many members.
  std::string text;
  for (int i = 0; i < n; i++) text += "v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "V150=\"again\";";
  ParamFile parsed;
  ASSERT_EQ(ParseText(parsed, text), LSNoError);
  EXPECT_EQ(parsed.GetEntryCount(), n);
  EXPECT_EQ(parsed.LookupEntry("v150")->GetInt(), 150);
  EXPECT_TRUE(sink.Contains("cfg.V150: Member already defined."));
}

// A long chain of bases resolves, and a base that would close the chain into
// a loop is still refused.
TEST(ParamClassTest, LongBaseChainsAndLoops)
{
  std::string text = "class c0 { depth=0; };";
  for (int i = 1; i < 300; i++) text += "class c" + std::to_string(i) + ": c" + std::to_string(i - 1) + " {};";
  ParamFile file;
  ASSERT_EQ(ParseText(file, text), LSNoError);
  EXPECT_EQ(file.LookupEntry("c299")->LookupEntry("depth")->GetInt(), 0);
  Ref<ParamClass> first = file.GetSection("c0");
  Ref<ParamClass> last = file.GetSection("c299");
  EXPECT_TRUE(last->IsDerivedFrom(first.GetRef()));
  CaptureSink sink;
  EXPECT_FALSE(first->SetBase(last.GetRef()));
  EXPECT_FALSE(first->SetBase(first.GetRef()));
  EXPECT_EQ(first->GetBaseClass(), nullptr);
  EXPECT_TRUE(sink.Contains("would derive the class from itself"));
}

// A value found through a base is held by a lock on the class it was looked
// up on; a class found is its own owner.
TEST(ParamClassTest, LookupLocksTheClassAskedOnForAValue)
{
  ParamFile file;
  BuildFleet(file);
  ParamClassPtr truck = file.GetSection("Truck");
  ParamClassPtr vehicle = file.GetSection("Vehicle");
  struct Case
  {
    const char *name;
    const ParamClass *owner;
  };
  const Case cases[] = {{"load", truck.GetRef()},
                        {"wheels", truck.GetRef()},
                        {"Engine", vehicle->GetSection("Engine").GetRef()}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ParamEntryHandle found = truck->LookupEntry(c.name);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->IsError());
    EXPECT_EQ(found.GetOwner(), c.owner);
  }
}

// Broken invariants are reported with the assertion's fixed words.
TEST(ParamClassTest, AssertionReportsUseTheirFixedTexts)
{
  ParamFile file;
  BuildFleet(file);
  Ref<IParamClassSource> source(new ParamClassOwnerFilename(RStringBanked("cfg"), &file, "no such file.bin"));
  struct Case
  {
    const char *what, *text;
    std::function<void()> run;
  };
  const Case cases[] = {
    {"a class added over a value", "entry->IsClass()", [&] { file.AddClass("title"); }},
    {"an array added over a value", "entry->IsArray()", [&] { file.AddArray("title"); }},
    {"a placeholder without an offset loaded", "cls->_sourceOffset>=0",
     [&] {
       ParamClassPtr holder = file.AddClass("Holder");
       holder->AppendNewEntry(new ParamClassPlaceholder(RStringBanked("Lost"), nullptr, -1, 0));
       holder->GetEntry(0);
     }},
    {"an unloadable class without an offset asked about", "_sourceOffset>=0",
     [&] {
       ParamClassPtr streamed = file.AddClass("Streamed");
       streamed->SetSource(source.GetRef(), false);
       streamed->IsHeldOnlyByItsTree();
       streamed->DisableStreaming(false);
     }},
    {"an unloadable class without an offset unloaded", "cls->_sourceOffset>=0",
     [&] {
       file.AddClass("Kept")->SetSource(source.GetRef(), false);
       file.Unload(file.IndexOf("Kept"));
       EXPECT_TRUE(file.GetMemberSlot(file.IndexOf("Kept"))->GetClass());
       file.GetSection("Kept")->DisableStreaming(false);
     }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CaptureSink sink;
    c.run();
    bool found = false;
    for (const std::string &text : sink.Texts(CaptureSink::Error))
      found = found || text.find(std::string(") : Assertion failed '") + c.text + "'") != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(sink.Texts());
  }
}
