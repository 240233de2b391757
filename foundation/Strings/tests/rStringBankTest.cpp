#include "foundation/Strings/rStringBank.hpp"

#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
int32_t Count(const RString &s) { return s.GetData() ? s.GetData()->RefCount() : 0; }

uint32_t Hash(const char *text)
{
  uint32_t h = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) h = h * 33 + *p;
  return h;
}

std::string Name(int i) { return "name" + std::to_string(i); }

// Built by the static initialisers, in whatever order the linker chose: the
// pool it needs is built first, even for a global that starts out empty and
// is given its text later.
RStringBanked GAssignedLater;
RStringBanked GBankedGlobal("banked global");
} // namespace

TEST(RStringBankedTest, GlobalsBuiltAtStartUpArePooled)
{
  ASSERT_NE(GlobalRStringBank(), nullptr);
  EXPECT_EQ(GlobalRStringBank()->Find("banked global")->GetData(), GBankedGlobal.GetData());
  EXPECT_EQ(Count(GBankedGlobal), 2);
}

TEST(RStringBankTest, FindAddRemove)
{
  RStringBankCS bank;
  EXPECT_EQ(bank.Find("abc"), RStringBankCS::NotFound());
  EXPECT_EQ(bank.Find(nullptr), RStringBankCS::NotFound());
  EXPECT_FALSE(bank.Remove("abc"));
  EXPECT_EQ(bank.StringCount(), 0);
  EXPECT_EQ(bank.BucketCount(), 15);

  RString abc("abc");
  EXPECT_EQ(bank.Add(abc), (int)(Hash("abc") % 15));
  EXPECT_EQ(Count(abc), 2);
  const RString *slot = bank.Find("abc");
  ASSERT_NE(slot, RStringBankCS::NotFound());
  EXPECT_EQ(slot->GetData(), abc.GetData());
  EXPECT_EQ(bank.Find("ABC"), RStringBankCS::NotFound());
  EXPECT_TRUE(RStringBankCS::NotFound()->IsEmpty());

  // An equal text takes over the slot; the count stays.
  RString again("abc");
  bank.Add(again);
  EXPECT_EQ(bank.StringCount(), 1);
  EXPECT_EQ(bank.Find("abc")->GetData(), again.GetData());
  EXPECT_EQ(Count(abc), 1);

  const RString *added = bank.FindOrAdd("xyz");
  ASSERT_NE(added, RStringBankCS::NotFound());
  EXPECT_STREQ(added->Data(), "xyz");
  EXPECT_EQ(Count(*added), 1);
  EXPECT_EQ(bank.FindOrAdd("xyz"), added);
  EXPECT_EQ(bank.StringCount(), 2);

  EXPECT_TRUE(bank.Remove("xyz"));
  EXPECT_FALSE(bank.Remove("xyz"));
  EXPECT_EQ(bank.Find("xyz"), RStringBankCS::NotFound());
  EXPECT_EQ(bank.StringCount(), 1);

  // The empty text (or a null one) is stored as one empty entry.
  const RString *empty = bank.FindOrAdd(nullptr);
  EXPECT_NE(empty, RStringBankCS::NotFound());
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(bank.Find(""), empty);
  EXPECT_EQ(bank.StringCount(), 2);
}

TEST(RStringBankTest, CaseInsensitiveBankFoldsCase)
{
  RStringBankCI bank;
  RString lower("data\\a.txt");
  bank.Add(lower);
  EXPECT_EQ(bank.Find("DATA\\A.TXT")->GetData(), lower.GetData());
  EXPECT_EQ(bank.Find("Data\\A.txt")->GetData(), lower.GetData());
  EXPECT_EQ(bank.Find("data\\b.txt"), RStringBankCI::NotFound());
  EXPECT_EQ(bank.FindOrAdd("DATA\\a.TXT")->GetData(), lower.GetData());
  EXPECT_EQ(bank.StringCount(), 1);

  // Adding a text that differs only in case replaces the stored one.
  RString upper("DATA\\A.TXT");
  EXPECT_EQ(bank.Add(upper), (int)(Hash("data\\a.txt") % 15));
  EXPECT_EQ(bank.StringCount(), 1);
  EXPECT_STREQ(bank.Find("data\\a.txt")->Data(), "DATA\\A.TXT");
  EXPECT_TRUE(bank.Remove("Data\\a.Txt"));
  EXPECT_EQ(bank.StringCount(), 0);
}

TEST(RStringBankTest, GrowsAt241StringsAndShrinksBackWhenEmptied)
{
  RStringBankCS bank;
  for (int i = 0; i < 240; ++i) bank.FindOrAdd(Name(i).c_str());
  EXPECT_EQ(bank.StringCount(), 240);
  EXPECT_EQ(bank.BucketCount(), 15);
  bank.FindOrAdd(Name(240).c_str());
  EXPECT_EQ(bank.BucketCount(), 31);
  for (int i = 0; i <= 240; ++i)
  {
    const RString *slot = bank.Find(Name(i).c_str());
    ASSERT_NE(slot, RStringBankCS::NotFound()) << i;
    EXPECT_STREQ(slot->Data(), Name(i).c_str());
    EXPECT_EQ(Count(*slot), 1) << "a rebuild must not leave extra references";
  }
  EXPECT_EQ(bank.Find("absent"), RStringBankCS::NotFound());

  for (int i = 241; i < 496; ++i) bank.FindOrAdd(Name(i).c_str());
  EXPECT_EQ(bank.BucketCount(), 31);
  bank.FindOrAdd(Name(496).c_str());
  EXPECT_EQ(bank.BucketCount(), 63);

  // Removing the last string frees the table and returns to 15 buckets.
  for (int i = 0; i <= 496; ++i) ASSERT_TRUE(bank.Remove(Name(i).c_str())) << i;
  EXPECT_EQ(bank.StringCount(), 0);
  EXPECT_EQ(bank.BucketCount(), 15);
  EXPECT_EQ(bank.Find(Name(1).c_str()), RStringBankCS::NotFound());
}

TEST(RStringBankTest, RebuildClearAndZeroBuckets)
{
  RStringBankCS bank;
  bank.FindOrAdd("one");
  bank.FindOrAdd("two");
  bank.Rebuild(7);
  EXPECT_EQ(bank.BucketCount(), 7);
  EXPECT_STREQ(bank.Find("one")->Data(), "one");
  EXPECT_STREQ(bank.Find("two")->Data(), "two");

  RString held = *bank.Find("one");
  bank.Clear(false);
  EXPECT_EQ(bank.StringCount(), 0);
  EXPECT_EQ(bank.BucketCount(), 7);
  EXPECT_EQ(Count(held), 1);
  EXPECT_EQ(bank.Find("one"), RStringBankCS::NotFound());
  bank.Clear(true);
  EXPECT_EQ(bank.BucketCount(), 15);

  // Without a table only the count changes; a bank of 0 buckets grows to
  // one bucket on its first string.
  bank.Rebuild(0);
  EXPECT_EQ(bank.BucketCount(), 0);
  EXPECT_EQ(bank.Add(RString("x")), 0);
  EXPECT_EQ(bank.BucketCount(), 1);
  EXPECT_STREQ(bank.Find("x")->Data(), "x");
}

namespace
{
struct Visit
{
  std::vector<std::string> seen;
  int removeFrom = -1; // remove every visited text once this many were seen
  int addAt = -1;      // add 300 texts when this many were seen (forces a rebuild)
};

void VisitSlot(const RString *slot, RStringBankCS *bank, void *context)
{
  Visit &v = *static_cast<Visit *>(context);
  v.seen.push_back(slot->Data());
  if ((int)v.seen.size() == v.addAt)
    for (int i = 0; i < 300; ++i) bank->FindOrAdd(("extra" + std::to_string(i)).c_str());
  if (v.removeFrom >= 0 && (int)v.seen.size() > v.removeFrom) bank->Remove(v.seen.back().c_str());
}
} // namespace

TEST(RStringBankTest, ForEachVisitsEverySlotAndRestartsOnChanges)
{
  RStringBankCS bank;
  for (int i = 0; i < 40; ++i) bank.FindOrAdd(Name(i).c_str());

  Visit plain;
  bank.ForEach(&VisitSlot, &plain);
  EXPECT_EQ(plain.seen.size(), 40u);
  EXPECT_EQ(std::set<std::string>(plain.seen.begin(), plain.seen.end()).size(), 40u);

  // Removing the visited slot restarts its bucket: every string is still
  // visited once and the bank ends empty.
  Visit removing;
  removing.removeFrom = 0;
  bank.ForEach(&VisitSlot, &removing);
  EXPECT_EQ(removing.seen.size(), 40u);
  EXPECT_EQ(std::set<std::string>(removing.seen.begin(), removing.seen.end()).size(), 40u);
  EXPECT_EQ(bank.StringCount(), 0);

  // A rebuild during the walk restarts it from the first bucket.
  for (int i = 0; i < 40; ++i) bank.FindOrAdd(Name(i).c_str());
  Visit growing;
  growing.addAt = 3;
  bank.ForEach(&VisitSlot, &growing);
  EXPECT_EQ(bank.BucketCount(), 31);
  std::set<std::string> distinct(growing.seen.begin(), growing.seen.end());
  EXPECT_EQ(distinct.size(), 340u);
  EXPECT_GE(growing.seen.size(), 343u);
}

TEST(RStringBankTest, DestructionReportsStringsStillHeld)
{
  RString held;
  std::vector<std::string> texts;
  {
    CaptureSink sink;
    {
      RStringBankCS bank;
      bank.FindOrAdd("kept");
      bank.FindOrAdd("released");
      bank.FindOrAdd("");
      held = *bank.Find("kept");
      RString twice = held;
      (void)twice;
      held = *bank.Find("kept");
    }
    texts = sink.Texts(CaptureSink::Log);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "RStringBank destruct");
  EXPECT_EQ(texts[1], "Error: String kept late release (2)");
  EXPECT_STREQ(held.Data(), "kept");
  EXPECT_EQ(Count(held), 1);
}

TEST(RStringBankedTest, EqualTextsShareOneRecordThatLeavesWithItsLastUser)
{
  RStringBankCS &bank = *GlobalRStringBank();
  const int before = bank.StringCount();
  RStringData *record;
  {
    RStringBanked a("banked text");
    RStringBanked b(RString("banked text"));
    record = a.GetData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(b.GetData(), record);
    EXPECT_EQ(record->RefCount(), 3);
    EXPECT_EQ(bank.StringCount(), before + 1);
    EXPECT_EQ(bank.Find("banked text")->GetData(), record);
    {
      RStringBanked c = a; // a copy shares the record
      EXPECT_EQ(c.GetData(), record);
      EXPECT_EQ(record->RefCount(), 4);
    }
    a.Free();
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(record->RefCount(), 2);
    EXPECT_EQ(bank.Find("banked text")->GetData(), record);
  }
  EXPECT_EQ(bank.Find("banked text"), RStringBankCS::NotFound());
  EXPECT_EQ(bank.StringCount(), before);

  // A plain copy keeps the text pooled after its banked users let go.
  RString plain;
  {
    RStringBanked d("kept by a plain copy");
    plain = d;
  }
  EXPECT_EQ(bank.Find("kept by a plain copy")->GetData(), plain.GetData());
  EXPECT_EQ(Count(plain), 2);
  {
    RStringBanked e("kept by a plain copy");
    EXPECT_EQ(e.GetData(), plain.GetData());
    plain.Free();
  }
  EXPECT_EQ(bank.StringCount(), before);
}

TEST(RStringBankedTest, EmptyForms)
{
  EXPECT_EQ(EmptyRStringBanked().GetData(), nullptr);
  EXPECT_EQ(EmptyRStringBankedCI().GetData(), nullptr);
  EXPECT_STREQ(EmptyRStringBanked().Data(), "");
  // The empty banked strings keep one empty entry in each bank.
  EXPECT_NE(GlobalRStringBank()->Find(""), RStringBankCS::NotFound());
  EXPECT_NE(GlobalRStringBankCI()->Find(""), RStringBankCI::NotFound());

  const int before = GlobalRStringBank()->StringCount();
  {
    RStringBanked fromNull(static_cast<const char *>(nullptr));
    RStringBanked fromEmpty("");
    RStringBanked fromEmptyString{RString()};
    RStringBanked byDefault;
    EXPECT_EQ(fromNull.GetData(), nullptr);
    EXPECT_EQ(fromEmpty.GetData(), nullptr);
    EXPECT_EQ(fromEmptyString.GetData(), nullptr);
    EXPECT_TRUE(byDefault.IsEmpty());
  }
  EXPECT_EQ(GlobalRStringBank()->StringCount(), before);
}

TEST(RStringBankedTest, CaseInsensitiveHandlesShareTheFirstSpelling)
{
  RStringBankCI &bank = *GlobalRStringBankCI();
  const int before = bank.StringCount();
  {
    RStringBankedCI lower("abc");
    RStringBankedCI upper("ABC");
    EXPECT_EQ(upper.GetData(), lower.GetData());
    EXPECT_STREQ(upper.Data(), "abc");
    EXPECT_EQ(Count(lower), 3);
    // The case-sensitive pool keeps the spellings apart.
    RStringBanked a("abc"), b("ABC");
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_NE(a.GetData(), lower.GetData());
  }
  EXPECT_EQ(bank.Find("abc"), RStringBankCI::NotFound());
  EXPECT_EQ(bank.StringCount(), before);
}

TEST(RStringBankedTest, AssignmentAndSetData)
{
  RStringBankCS &bank = *GlobalRStringBank();
  const int before = bank.StringCount();
  {
    RStringBanked a("first"), b("second");
    a = b; // "first" had its last user in a: it leaves the pool
    EXPECT_EQ(bank.Find("first"), RStringBankCS::NotFound());
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(Count(b), 3);

    a = a;
    EXPECT_EQ(Count(b), 3);
    EXPECT_STREQ(a.Data(), "second");

    RStringBanked c;
    c.SetData(bank.Find("second"));
    EXPECT_EQ(c.GetData(), b.GetData());
    EXPECT_EQ(Count(b), 4);
    c.SetData(RStringBankCS::NotFound());
    EXPECT_EQ(c.GetData(), nullptr);
    EXPECT_EQ(Count(b), 3);

    std::vector<RStringBanked> many(5, a);
    EXPECT_EQ(Count(b), 8);

    // Texts and plain strings are assigned through the pool.
    c = "third";
    EXPECT_EQ(bank.Find("third")->GetData(), c.GetData());
    RStringBanked d("unused");
    d = RString("third");
    EXPECT_EQ(d.GetData(), c.GetData());
    EXPECT_EQ(bank.Find("unused"), RStringBankCS::NotFound());
  }
  EXPECT_EQ(bank.Find("second"), RStringBankCS::NotFound());
  EXPECT_EQ(bank.StringCount(), before);
}

TEST(RStringBankedTest, CopiedAndReleasedFromManyThreads)
{
  RStringBankCS &bank = *GlobalRStringBank();
  RStringBankCI &bankCI = *GlobalRStringBankCI();
  const int before = bank.StringCount();
  const int beforeCI = bankCI.StringCount();
  RStringBanked shared("shared by every thread");

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &shared] {
      std::vector<RStringBanked> held;
      for (int round = 0; round < 300; ++round)
      {
        // A few texts that every thread builds and drops, so handles meet
        // the pool's add and remove on other threads.
        std::string text = "text" + std::to_string(round % 7);
        RStringBanked a(text.c_str());
        RStringBanked b = a;
        RStringBankedCI ci(round % 2 ? "MiXeD" : "mixed");
        held.push_back(b);
        held.push_back(shared);
        RStringBanked c;
        c = held[(round * 31 + t) % held.size()];
        RString plain = c;
        if (held.size() > 20) held.clear();
      }
    });
  for (std::thread &thread : threads) thread.join();

  EXPECT_EQ(Count(shared), 2);
  EXPECT_EQ(bank.StringCount(), before + 1);
  shared.Free();
  EXPECT_EQ(bank.StringCount(), before);
  EXPECT_EQ(bankCI.StringCount(), beforeCI);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(bank.Find(("text" + std::to_string(i)).c_str()), RStringBankCS::NotFound()) << i;
}

#if GTEST_HAS_DEATH_TEST
namespace
{
// Never destroyed, so it sees every line of the exit reports; a late-release
// line ends the process with code 3.
struct ExitOnLateRelease : AppFrameFunctions
{
  void LogF(const char *format, va_list args) override
  {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    if (strstr(line, "late release")) std::_Exit(3);
  }
};
} // namespace

// A global that was built empty and given its text after start-up is
// destroyed before the pools, so its text leaves the pool without a report.
TEST(RStringBankedDeathTest, GlobalAssignedLaterIsNotALateRelease)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      GAssignedLater = "assigned after start-up";
      GAppFrameFunctions = new ExitOnLateRelease;
      std::exit(0);
    },
    testing::ExitedWithCode(0), "");
}
#endif

#if GTEST_HAS_DEATH_TEST && GTEST_USES_POSIX_RE
// A banked string that is still held when the program ends is reported by
// the global pool's destruction, through the application-frame functions,
// after every other static has gone.
TEST(RStringBankedDeathTest, GlobalPoolReportsLateReleaseAtExit)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      static RStringBanked *neverReleased = new RStringBanked("never released");
      (void)neverReleased;
      std::exit(0);
    },
    testing::ExitedWithCode(0), "RStringBank destruct\n(.*\n)*Error: String never released late release \\(2\\)");
}
#endif
