// Classes read on demand from a binary file: loading, locks, the release
// list, unloading and loading again, deep locks, and the file's memory
// release through the registry.
#include "enginelib/ParamFile/paramSources.hpp"
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/Memory/memFreeOnDemand.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace
{
int Placeholders(const ParamClass &cls)
{
  int n = 0;
  for (int i = 0; i < cls.GetEntryCount(); i++)
    if (cls.GetMemberSlot(i)->GetPlaceholder()) n++;
  return n;
}

// A binary file of
//   class Tank { fuel=40; class Valve { open=1; }; };
//   class Truck: Tank { load=12; };  class Boat { hull="wood"; };
// read with its classes left on the file until used.
class OnDemandTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string text = "class Tank { fuel=40; class Valve { open=1; }; };"
                       "class Truck: Tank { load=12; }; class Boat { hull=\"wood\"; };";
    ParamFile built;
    QIPreprocessedStream in(new QIStrStream(text.data(), (int)text.size()));
    ASSERT_EQ(built.ParseStreamNamed(in, "fleet", nullptr, nullptr, nullptr), LSNoError);
    _path = _folder.Path("fleet.bin");
    ASSERT_TRUE(built.SaveBinary(_path.c_str()));

    _source = new ParamClassOwnerFilename(RStringBanked("Fleet"), &_file, _path.c_str());
    QIFStreamB file;
    file.AutoOpen(_path.c_str());
    ParamFileContext context;
    context._loadAll = false;
    _file.SetName(_path.c_str());
    SerializeBinStream s(&file);
    _file.SerializeBin(s, _source.GetRef(), context);
    ASSERT_EQ(s.GetError(), LSNoError);
    _file.SetFile(&_file);
  }

  ScratchFolder _folder{"param"};
  std::string _path;
  ParamFile _file;
  Ref<IParamClassSource> _source;
};
} // namespace

TEST_F(OnDemandTest, LoadLockUnloadAndReloadCycles)
{
  CaptureSink sink;
  EXPECT_EQ(Placeholders(_file), 3);
  EXPECT_EQ(_file.GetReleaseListSize(), 0);
  EXPECT_TRUE(_file.IsRegistered());
  EXPECT_EQ(Str(_file.GetSourceDescription()), "fleet:" + _path);

  struct Step
  {
    const char *what;
    int placeholders;  // at the root
    int released;      // classes in the release list
  };
  auto check = [&](const Step &step) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Placeholders(_file), step.placeholders);
    EXPECT_EQ(_file.GetReleaseListSize(), step.released);
    EXPECT_EQ(_file.GetHeldSize(), (size_t)step.released * 200);
  };
  {
    ParamEntryHandle hull = _file.FindClassPath("Boat")->LookupEntry("hull");
    check({"a handle on a member keeps Boat loaded and locked", 2, 0});
    EXPECT_EQ(Str(hull->GetValueText()), "wood");
  }
  check({"released, Boat waits in the list", 2, 1});
  EXPECT_EQ(_file.ReleaseOne(), 200u);
  check({"Boat unloaded", 3, 0});
  EXPECT_EQ(_file.ReleaseOne(), 0u);
  EXPECT_EQ(Str(_file.FindClassPath("Boat")->LookupEntry("hull")->GetValueText()), "wood");
  check({"read again from the same place", 2, 1});

  {
    ParamEntryHandle load = _file.FindClassPath("Truck")->LookupEntry("load");
    // Truck's base Tank is loaded and locked by the base link.
    EXPECT_EQ(load->GetInt(), 12);
    EXPECT_EQ(_file.FindClassPath("Truck")->LookupEntry("fuel")->GetInt(), 40);
    check({"Truck and its base loaded", 0, 1});
  }
  ParamClass *tank = _file.FindClassPath("Tank")->GetClass();
  EXPECT_EQ(tank->GetLockCount(), 1); // Truck's base link
  check({"Truck released: Boat, then Truck", 0, 2});
  EXPECT_EQ(_file.GetFirstReleasable()->GetName(), RStringBanked("Boat"));

  // Valve, inside Tank, is loaded by a lookup and released into the list.
  EXPECT_EQ(_file.FindClassPath("Tank/Valve")->LookupEntry("open")->GetInt(), 1);
  check({"Valve waits too", 0, 3});
  EXPECT_EQ(tank->GetLockCount(), 2);
  _file.FindClassPath("Boat")->GetClass()->Touch(); // Boat to the tail
  EXPECT_EQ(_file.GetFirstReleasable()->GetName(), RStringBanked("Truck"));

  // Releasing everything: Truck goes, and its base link with it (200);
  // Valve goes, which unlocks Tank, so Tank takes its place in the list (1);
  // then Boat and Tank (200 each).
  EXPECT_EQ(GMemoryFreeOnDemandList().Release(100000), 601u);
  check({"everything unloaded", 3, 0});
  EXPECT_FALSE(sink.Contains("Cannot unload"));
  EXPECT_EQ(_file.FindClassPath("Truck")->LookupEntry("fuel")->GetInt(), 40);
}

TEST_F(OnDemandTest, HeldClassesStayLoaded)
{
  CaptureSink sink;
  ParamEntryHandle valve = _file.FindClassPath("Tank/Valve");
  int tank = _file.IndexOf("Tank");
  _file.Unload(tank); // a handle holds Valve inside Tank
  EXPECT_FALSE(_file.GetMemberSlot(tank)->GetPlaceholder());
  EXPECT_TRUE(sink.Contains("Error: Cannot unload " + _path + "/Tank/"));
  EXPECT_EQ(valve->GetParent()->GetClass(), _file.FindClassPath("Tank")->GetClass()); // links kept
  valve.Free();
  _file.Unload(tank);
  EXPECT_TRUE(_file.GetMemberSlot(tank)->GetPlaceholder());

  // A source that refuses unloading keeps its classes out of the list.
  ParamFile text;
  std::string body = "class A { x=1; };";
  QIPreprocessedStream in(new QIStrStream(body.data(), (int)body.size()));
  ASSERT_EQ(text.ParseStreamNamed(in, "t", new ParamClassOwnerNoUnload(RStringBanked("T")), nullptr, nullptr), LSNoError);
  text.FindClassPath("A")->LookupEntry("x");
  EXPECT_EQ(text.GetReleaseListSize(), 0);
  EXPECT_FALSE(text.IsRegistered());
  EXPECT_EQ(Str(text.FindClassPath("A")->GetSourceDescription()), "t:(no unload)");
}

TEST_F(OnDemandTest, DeepLocksBalanceAndStreamingReadiness)
{
  EXPECT_TRUE(_file.RequestLoad("Truck", true));
  EXPECT_EQ(Placeholders(_file), 1); // Truck and its base Tank; Boat stays
  ParamClass *truck = _file.FindClassPath("Truck")->GetClass();
  ParamClass *tank = _file.FindClassPath("Tank")->GetClass();
  truck->LockDeep(); // loads Valve inside the base on the way
  EXPECT_EQ(_file.GetReleaseListSize(), 0);
  truck->UnlockDeep();
  EXPECT_EQ(_file.GetReleaseListSize(), 2); // Truck and Valve
  int truckLocks = truck->GetLockCount(), tankLocks = tank->GetLockCount();
  truck->LockDeep();
  EXPECT_EQ(tank->GetLockCount(), tankLocks + 1);
  truck->UnlockDeep();
  EXPECT_EQ(truck->GetLockCount(), truckLocks);
  EXPECT_EQ(tank->GetLockCount(), tankLocks);
  EXPECT_TRUE(_file.IsLoadReady(true));
  EXPECT_TRUE(_file.RequestLoad("NoSuchClass", false));
}

TEST(ParamLockTest, DeepLocksStopAtABaseThatEnclosesTheClass)
{
  ParamFile file;
  ParamClassPtr outer = file.AddClass("Outer");
  ParamClassPtr inner = outer->AddClass("Inner");
  inner->SetBase(outer.GetRef()); // the base encloses the class
  int outerLocks = outer->GetLockCount(), innerLocks = inner->GetLockCount();
  outer->LockDeep();
  outer->UnlockDeep();
  EXPECT_EQ(outer->GetLockCount(), outerLocks);
  EXPECT_EQ(inner->GetLockCount(), innerLocks);
}

TEST(ParamHashTest, ReadOnlyHashedClassesFeedTheirContents)
{
  struct Bytes : IParamHash
  {
    std::string bytes;
    void Add(const void *data, int32_t size) override { bytes.append(static_cast<const char *>(data), (size_t)size); }
  };
  ParamFile file;
  ParamClassPtr c = file.AddClass("C");
  c->AddInt("five", 5);
  c->SetAccessMode(PAReadOnlyHashed);
  ParamClassPtr plain = file.AddClass("Plain");
  plain->AddString("t", "ignored");
  ParamClassPtr h = plain->AddClass("H");
  h->SetBase(c.GetRef());
  h->AddString("t", "ab");
  h->AddFloat("f", 1.0f);
  h->SetAccessMode(PAReadOnlyHashed);
  Bytes fed;
  c->AddToHash(fed);
  EXPECT_EQ(fed.bytes, std::string("\x05\0\0\0C", 5));
  fed.bytes.clear();
  file.AddToHash(fed);
  EXPECT_EQ(fed.bytes, std::string("\x05\0\0\0C", 5) + "ab" + std::string("\0\0\x80\x3f", 4) + "HC");
  EXPECT_TRUE(file.NeedsHash());
  EXPECT_FALSE(file.FindClassPath("Plain")->LookupEntry("t")->NeedsHash());
  EXPECT_EQ(file.CountHashedClasses(), 4); // C, H, Plain (holds H), the file
  const char *order[] = {"C", "H", "Plain", ""};
  for (int n = 0; n < 4; n++) EXPECT_STREQ(file.GetHashedClass(n)->GetName().Data(), order[n]) << n;
  EXPECT_EQ(file.GetHashedClass(4), nullptr);
  EXPECT_EQ(file.GetHashedClass(-1), nullptr);
}

// A soft link names its class by parent and name: it resolves to the class
// while it is loaded, to the class read again after it was unloaded, and to
// nothing once the class is deleted.
TEST_F(OnDemandTest, SoftLinksFollowUnloadingAndReadAsGoneAfterDelete)
{
  CaptureSink sink;
  ParamClass *boat = _file.FindClassPath("Boat")->GetClass();
  ASSERT_NE(boat, nullptr);
  char address[32];
  snprintf(address, sizeof(address), "%" PRIxPTR, (uintptr_t)boat);
  EXPECT_EQ(Str(boat->GetDebugName()), address);
  ParamClassId id = boat->GetId();
  EXPECT_EQ(id._parent.GetRef(), &_file);
  EXPECT_EQ(id._source.GetRef(), _source.GetRef());
  EXPECT_EQ(Str(id.GetDebugText()), _path + "/Boat");
  id = ParamClassId();

  {
    ParamClassSoftLink link(boat);
    ParamClassSoftLink again(boat);
    EXPECT_NE(boat->GetSoftLinkRecord(), nullptr); // one record for both links
    EXPECT_TRUE(link.IsReady());
    ParamClass *found = link.Lock();
    EXPECT_EQ(found, boat);
    found->ReleaseLock();

    // Unloaded: the placeholder stands in its slot and the record forgets it.
    _file.Unload(_file.IndexOf("Boat"));
    ASSERT_TRUE(_file.GetMemberSlot(_file.IndexOf("Boat"))->GetPlaceholder());
    EXPECT_TRUE(link.IsReady());
    ParamClass *reloaded = link.Lock(true);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(_file.GetMemberSlot(_file.IndexOf("Boat"))->GetPlaceholder());
    EXPECT_EQ(Str(reloaded->LookupEntry("hull")->GetValueText()), "wood");
    EXPECT_EQ(again.Lock(), reloaded); // the second link finds it as well
    reloaded->ReleaseLock();
    reloaded->UnlockDeep();

    // Deleted: gone for every link.
    _file.Delete("Boat");
    EXPECT_EQ(link.Lock(), nullptr);
    EXPECT_EQ(again.Lock(true), nullptr);
    EXPECT_EQ(Str(link.GetDebugText()), _path + "/Boat");
  }
  EXPECT_FALSE(sink.Contains("still locked"));
  EXPECT_EQ(ParamClassSoftLink().Lock(), nullptr);

  // A file's debug name is its file name.
  ParamFile named;
  named.SetName("C:\\Games\\Quarry\\quarry.cfg");
  EXPECT_EQ(Str(named.GetDebugName()), "quarry.cfg");
  named.SetName("C:quarry.cfg");
  EXPECT_EQ(Str(named.GetDebugName()), "quarry.cfg");
}

// The binary file source keeps the version and the two values beside it and
// hands them on; a class's base chain is asked for up to a miss anywhere.
TEST_F(OnDemandTest, StreamContextsAndBaseChains)
{
  ParamFileContext context;
  ASSERT_TRUE(_source->GetStreamContext(context));
  EXPECT_EQ(context._version, 8);
  EXPECT_TRUE(context._flag);
  EXPECT_EQ(context._extra, 0);
  context._flag = false;
  context._extra = 7;
  _source->SetStreamContext(context);
  ParamFileContext copy;
  ASSERT_TRUE(_source->GetStreamContext(copy));
  EXPECT_FALSE(copy._flag);
  EXPECT_EQ(copy._extra, 7);
  EXPECT_EQ(copy._source.GetRef(), _source.GetRef());
  context._version = 7;
  _source->SetStreamContext(context);
  EXPECT_FALSE(_source->GetStreamContext(copy));

  CaptureSink sink;
  EXPECT_TRUE(_file.RequestBaseChain("Boat"));
  EXPECT_FALSE(sink.Contains("Base class requested not found"));
  EXPECT_TRUE(_file.RequestBaseChain("Missing"));
  EXPECT_TRUE(sink.Contains("Base class requested not found"));
}

TEST(ParamSourceTest, AnEntrySourceNamesItsEntry)
{
  class EntrySource : public ParamClassOwnerEntry
  {
  public:
    using ParamClassOwnerEntry::ParamClassOwnerEntry;
    bool RequestData(int32_t, int32_t) override { return true; }
    bool ReadBaseName(RString &, ParamClass &) override { return true; }
    ParamFile *GetFile() const override { return nullptr; }
    bool GetStreamContext(ParamFileContext &) const override { return false; }
    void SetStreamContext(const ParamFileContext &) override {}
  };
  ParamFile file;
  file.SetName("cfg");
  ParamClassPtr holder = file.AddClass("Holder");
  ParamClassPtr held = holder->AddClass("Held");
  Ref<IParamClassSource> source(new EntrySource(RStringBanked("Mixed"), holder.GetRef()));
  EXPECT_EQ(Str(source->GetName()), "mixed");
  EXPECT_EQ(Str(source->GetKindText()), "entry-cfg/Holder/");
  EXPECT_EQ(Str(source->GetDescription()), "mixed:entry-cfg/Holder/");
  EXPECT_FALSE(source->CanUnload());
  held->SetSource(source.GetRef(), false);
  EXPECT_EQ(file.GetReleaseListSize(), 0);
  CaptureSink sink;
  source->LoadClass(*held, "Held");
  EXPECT_TRUE(sink.Contains("Not implemented"));
  held->DisableStreaming(false);
}
