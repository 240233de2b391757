/*
 * Runs the firewall helper against the in-memory FakeFirewall and compares the stored entries, the
 * captured log lines and the counters with what each call should leave behind. A test constructs
 * the fake, sets its entries or failure results, and only then calls the helper. Most checks come
 * in pairs: the outcome of the operation, and the proof that objects, strings and COM
 * initialisation were balanced. The last part differs by platform and uses the default COM
 * functions without a fake.
 */
#include "enginelib/WindowsFirewall/windowsFirewall.hpp"

#include "enginelib/WindowsFirewall/testing/fakeFirewall.hpp"

#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace FwCom;

namespace
{
// The fake never returns these two codes by itself, so finding one in a log line proves that the
// result set by the test was passed through.
constexpr HResult AccessDenied = (HResult)0x80070005;
constexpr HResult Fail = (HResult)0x80004005;

const char16_t *const GamePath = u"C:\\Games\\Demo\\demo.exe";
// The same path in 8-bit form. It is pure ASCII, so the expected log text is the same in a Windows
// code page and in UTF-8.
const char *const GamePathText = "C:\\Games\\Demo\\demo.exe";

// Fills the single %s of an expected log line; anything beyond 511 characters would be cut off.
std::string Line(const char *format, const char *text)
{
  char line[512];
  snprintf(line, sizeof line, format, text);
  return line;
}

// Checks the same three counters as AllReleased, but one by one, so a failure shows which of them
// is off. Call it while the fake is alive and after the helper has returned.
void ExpectAllReleased(const FakeFirewall &fw)
{
  EXPECT_EQ(fw.liveObjects, 0);
  EXPECT_EQ(fw.liveStrings, 0);
  EXPECT_EQ(fw.badCalls, 0);
}
} // namespace

TEST(WindowsFirewall, AddsAnAbsentEntryWithPathAndName)
{
  FakeFirewall fw;
  CaptureSink sink;
  EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Demo"));
  ASSERT_EQ(fw.entries.count(GamePath), 1u);
  EXPECT_EQ(fw.entries[GamePath].name, u"Demo");
  EXPECT_EQ(fw.adds, 1);
  // The order matters: the manager leads to the lookup, and an application object is created only
  // once the entry turns out not to be enabled.
  EXPECT_EQ(fw.created, (std::vector<std::string>{"mgr", "app"}));
  // The first line comes from the lookup before the add, where an absent entry is reported as
  // disabled; the second follows the successful add.
  EXPECT_EQ(sink.Texts(CaptureSink::Log),
            (std::vector<std::string>{Line("Authorized application %s is disabled in the firewall.\n", GamePathText),
                                      Line("Authorized application %s is now enabled in the firewall.\n", GamePathText)}));
  EXPECT_EQ(fw.coInitCalls, 1);
  EXPECT_EQ(fw.coUninitCalls, 1);
  ExpectAllReleased(fw);
}

TEST(WindowsFirewall, AnEnabledEntryIsLeftAloneAndASecondAddChangesNothing)
{
  FakeFirewall fw;
  CaptureSink sink;
  EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Demo"));
  // Drops the two lines of the first add, so the check below sees only what the second call logs.
  sink.Clear();
  EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Other name"));
  // Still 1 from the first call. The name also stays "Demo", which shows that an enabled entry is
  // not rewritten with the new name.
  EXPECT_EQ(fw.adds, 1);
  EXPECT_EQ(fw.entries[GamePath].name, u"Demo");
  EXPECT_EQ(sink.Texts(CaptureSink::Log),
            (std::vector<std::string>{Line("Authorized application %s is enabled in the firewall.\n", GamePathText)}));
  ExpectAllReleased(fw);
}

TEST(WindowsFirewall, ADisabledEntryOrAFailingLookupIsAddedAgain)
{
  {
    FakeFirewall fw;
    // Here the lookup succeeds and finds the entry switched off; adding under the same path
    // replaces it, so both name and state change.
    fw.entries[GamePath] = FakeFirewall::Entry{u"Old", false};
    CaptureSink sink;
    EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Demo"));
    EXPECT_EQ(fw.adds, 1);
    EXPECT_TRUE(fw.entries[GamePath].enabled);
    EXPECT_EQ(fw.entries[GamePath].name, u"Demo");
    ExpectAllReleased(fw);
  }
  {
    // Item failing is taken as "no entry", not as an error.
    FakeFirewall fw;
    // The stored entry is enabled, but the failing lookup hides it; that is why it is added again
    // and logged as disabled.
    fw.entries[GamePath] = FakeFirewall::Entry{u"Old", true};
    fw.item = AccessDenied;
    CaptureSink sink;
    EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Demo"));
    EXPECT_EQ(fw.adds, 1);
    EXPECT_TRUE(sink.Contains("is disabled in the firewall."));
    ExpectAllReleased(fw);
  }
}

TEST(WindowsFirewall, ChangedModeStillDoesTheWorkButLeavesComInitialised)
{
  FakeFirewall fw;
  // This is a failure code, yet the helper is expected to carry on, since COM is already running
  // on the thread in another mode.
  fw.coInit = ResultChangedMode;
  CaptureSink sink;
  EXPECT_TRUE(AddApplicationToFirewall(GamePath, u"Demo"));
  EXPECT_EQ(fw.adds, 1);
  // An initialisation that failed must not be balanced, or the helper would undo one that belongs
  // to somebody else.
  EXPECT_EQ(fw.coUninitCalls, 0);
  EXPECT_TRUE(RemoveApplicationFromFirewall(GamePath));
  EXPECT_EQ(fw.removes, 1);
  EXPECT_EQ(fw.coUninitCalls, 0);
  ExpectAllReleased(fw);
}

TEST(WindowsFirewall, AFailingCoInitializeDoesNothing)
{
  FakeFirewall fw;
  // Unlike the changed mode, this failure ends the operation before any object is requested, so
  // created stays empty.
  fw.coInit = ResultOutOfMemory;
  CaptureSink sink;
  EXPECT_FALSE(AddApplicationToFirewall(GamePath, u"Demo"));
  EXPECT_FALSE(RemoveApplicationFromFirewall(GamePath));
  EXPECT_TRUE(fw.created.empty());
  EXPECT_EQ(fw.coUninitCalls, 0);
  // One line per call, for the add and for the remove, with no line from an enclosing step.
  EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"CoInitializeEx failed: 0x8007000e\n",
                                                                     "CoInitializeEx failed: 0x8007000e\n"}));
}

TEST(WindowsFirewall, AnEmptyNameAddsNothing)
{
  FakeFirewall fw;
  CaptureSink sink;
  // The fake would make a string even for an empty text, as failAlloc is off, so the out-of-memory
  // code logged here is the helper's own answer to an empty name.
  EXPECT_FALSE(AddApplicationToFirewall(GamePath, u""));
  EXPECT_EQ(fw.adds, 0);
  EXPECT_TRUE(fw.entries.empty());
  EXPECT_TRUE(sink.Contains("SysAllocString failed: 0x8007000e\n"));
  EXPECT_TRUE(sink.Contains("WindowsFirewallAddApp failed: 0x8007000e\n"));
  // Initialisation succeeded before the name was refused, so it still has to be balanced.
  EXPECT_EQ(fw.coUninitCalls, 1);
  ExpectAllReleased(fw);
}

// Every failing step of an add: the step's own line, then the frame's line,
// false, nothing added and everything released.
TEST(WindowsFirewall, EveryFailingStepOfAnAddIsLoggedAndReleased)
{
  struct Case
  {
    // Points to the result field of the fake that is to fail; null in the allocation case, which
    // uses failAlloc instead.
    HResult FakeFirewall::*step;
    bool failAlloc;
    std::vector<std::string> lines;
    // Needed for the get_Enabled case: the state is asked for only when the lookup finds an entry.
    bool disabledEntry = false; // the firewall holds a disabled entry for the path
  };
  // The lines also show how far the add came: failures up to the lookup lack the "is disabled"
  // line, while those from creating the application onwards start with it. Lookup failures pass
  // through two frames and so log three lines.
  const Case cases[] = {
    {&FakeFirewall::createMgr, false,
     {"CoCreateInstance failed: 0x80070005\n", "WindowsFirewallInitialize failed: 0x80070005\n"}},
    {&FakeFirewall::localPolicy, false,
     {"get_LocalPolicy failed: 0x80070005\n", "WindowsFirewallInitialize failed: 0x80070005\n"}},
    {&FakeFirewall::currentProfile, false,
     {"get_CurrentProfile failed: 0x80070005\n", "WindowsFirewallInitialize failed: 0x80070005\n"}},
    {&FakeFirewall::authorizedApps, false,
     {"get_AuthorizedApplications failed: 0x80070005\n", "WindowsFirewallAppIsEnabled failed: 0x80070005\n",
      "WindowsFirewallAddApp failed: 0x80070005\n"}},
    {&FakeFirewall::getEnabled, false,
     {"get_Enabled failed: 0x80070005\n", "WindowsFirewallAppIsEnabled failed: 0x80070005\n",
      "WindowsFirewallAddApp failed: 0x80070005\n"},
     true},
    {nullptr, true,
     {"SysAllocString failed: 0x8007000e\n", "WindowsFirewallAppIsEnabled failed: 0x8007000e\n",
      "WindowsFirewallAddApp failed: 0x8007000e\n"}},
    {&FakeFirewall::createApp, false,
     {Line("Authorized application %s is disabled in the firewall.\n", GamePathText),
      "CoCreateInstance failed: 0x80070005\n", "WindowsFirewallAddApp failed: 0x80070005\n"}},
    {&FakeFirewall::putPath, false,
     {Line("Authorized application %s is disabled in the firewall.\n", GamePathText),
      "put_ProcessImageFileName failed: 0x80070005\n", "WindowsFirewallAddApp failed: 0x80070005\n"}},
    {&FakeFirewall::putName, false,
     {Line("Authorized application %s is disabled in the firewall.\n", GamePathText),
      "put_Name failed: 0x80070005\n", "WindowsFirewallAddApp failed: 0x80070005\n"}},
    {&FakeFirewall::add, false,
     {Line("Authorized application %s is disabled in the firewall.\n", GamePathText), "Add failed: 0x80070005\n",
      "WindowsFirewallAddApp failed: 0x80070005\n"}},
  };
  for (const Case &c : cases)
  {
    // Labels the case with the line before the last, for instance "CoCreateInstance failed:
    // 0x80070005" for createMgr. Each case therefore needs at least two lines.
    SCOPED_TRACE(c.lines[c.lines.size() - 2]);
    // A new fake for every case, so counters start at zero and no failure carries over to the
    // next.
    FakeFirewall fw;
    if (c.step) fw.*c.step = AccessDenied;
    fw.failAlloc = c.failAlloc;
    if (c.disabledEntry) fw.entries[GamePath] = FakeFirewall::Entry{u"Old", false};
    CaptureSink sink;
    EXPECT_FALSE(AddApplicationToFirewall(GamePath, u"Demo"));
    // The fake counts an add only after its failure check, so this is 0 even in the case where Add
    // itself fails.
    EXPECT_EQ(fw.adds, 0);
    // A disabled entry that was there before must survive the failed add; otherwise the firewall
    // stays empty.
    EXPECT_EQ(fw.entries.size(), c.disabledEntry ? 1u : 0u);
    EXPECT_EQ(sink.Texts(CaptureSink::Log), c.lines);
    EXPECT_EQ(fw.coUninitCalls, 1);
    ExpectAllReleased(fw);
  }
}

TEST(WindowsFirewall, RemovePassesOnWhatTheFirewallReturns)
{
  FakeFirewall fw;
  fw.entries[GamePath] = FakeFirewall::Entry{u"Demo", true};
  {
    CaptureSink sink;
    EXPECT_TRUE(RemoveApplicationFromFirewall(GamePath));
    EXPECT_TRUE(fw.entries.empty());
    // Looks at the whole output, not only the log: a successful removal is silent.
    EXPECT_TRUE(sink.Texts().empty());
  }
  {
    CaptureSink sink;
    // Remove has no line of its own for the failing step, so only the enclosing function's line is
    // expected.
    fw.remove = Fail;
    EXPECT_FALSE(RemoveApplicationFromFirewall(GamePath));
    EXPECT_EQ(sink.Texts(CaptureSink::Log),
              (std::vector<std::string>{"WindowsFirewallRemoveApp failed: 0x80004005\n"}));
  }
  {
    CaptureSink sink;
    fw.remove = ResultOk;
    // Now the path string cannot be made, so the failure comes before the firewall is asked to
    // remove anything.
    fw.failAlloc = true;
    EXPECT_FALSE(RemoveApplicationFromFirewall(GamePath));
    EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"SysAllocString failed: 0x8007000e\n",
                                                                       "WindowsFirewallRemoveApp failed: 0x8007000e\n"}));
  }
  // One initialisation for each of the three removals, each balanced even though two of them
  // failed.
  EXPECT_EQ(fw.coInitCalls, 3);
  EXPECT_EQ(fw.coUninitCalls, 3);
  ExpectAllReleased(fw);
}

TEST(WindowsFirewall, NullArgumentsAreReportedAndRefused)
{
  FakeFirewall fw;
  CaptureSink sink;
  // Starts as true so that the check below proves the helper cleared it despite the null profile.
  bool enabled = true;
  EXPECT_EQ(WindowsFirewallInitialize(nullptr), ResultPointer);
  EXPECT_EQ(WindowsFirewallAppIsEnabled(nullptr, GamePath, &enabled), ResultPointer);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(WindowsFirewallAddApp(nullptr, GamePath, u"Demo"), ResultPointer);
  EXPECT_EQ(WindowsFirewallRemoveApp(nullptr, GamePath), ResultPointer);
  // Cleanup accepts null quietly: the four errors counted below belong to the four calls before
  // it.
  WindowsFirewallCleanup(nullptr);
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 4u);
  for (const std::string &e : errors) EXPECT_NE(e.find(": Assertion failed 'fwProfile != 0'"), std::string::npos) << e;
  // Position 0 means the message begins with the source file's path, followed by the line number
  // in parentheses.
  EXPECT_EQ(errors[0].find("enginelib/WindowsFirewall/windowsFirewall.cpp("), 0u) << errors[0];

  sink.Clear();
  INetFwProfile *profile = nullptr;
  // Calls the lower-level functions directly. The profile belongs to the test until
  // WindowsFirewallCleanup, and without that the release check at the end would fail.
  ASSERT_EQ(WindowsFirewallInitialize(&profile), ResultOk);
  // Both null arguments are reported, not just the first, so this call yields two of the three
  // errors and the next one the third.
  EXPECT_EQ(WindowsFirewallAddApp(profile, nullptr, nullptr), ResultPointer);
  EXPECT_EQ(WindowsFirewallAppIsEnabled(profile, GamePath, nullptr), ResultPointer);
  WindowsFirewallCleanup(profile);
  errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("'fwProcessImageFileName != 0'"), std::string::npos);
  EXPECT_NE(errors[1].find("'fwName != 0'"), std::string::npos);
  EXPECT_NE(errors[2].find("'fwAppEnabled != 0'"), std::string::npos);
  EXPECT_TRUE(fw.entries.empty());
  ExpectAllReleased(fw);
}

TEST(WindowsFirewall, PathsInTheLogAreNarrowText)
{
  EXPECT_EQ(std::string(NarrowForLog(u"C:\\a b\\x.exe").Data()), "C:\\a b\\x.exe");
  EXPECT_EQ(std::string(NarrowForLog(u"").Data()), "");
  EXPECT_EQ(std::string(NarrowForLog(nullptr).Data()), "");
#ifndef _WIN32
  // UTF-8 outside Windows; a lone surrogate is U+FFFD, as in every UTF-8
  // text the engine makes.
  EXPECT_EQ(std::string(NarrowForLog(u"Spi\u00e9l\u20ac\U0001F600").Data()), "Spi\xc3\xa9l\xe2\x82\xac\xf0\x9f\x98\x80");
  // 0xD800 opens a surrogate pair but is followed by a plain letter, so it stands alone. The array
  // needs its explicit 0, since the text is read up to the terminator.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  EXPECT_EQ(std::string(NarrowForLog(lone).Data()), "a\xef\xbf\xbd" "b");
#endif
}

#ifdef _WIN32
namespace
{
// Wine's ntdll exports wine_get_version and the Windows one does not, so finding the function
// identifies wine.
bool RunningUnderWine()
{
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
} // namespace

// The real COM objects. Only under wine, whose firewall accepts everything
// and stores nothing; a real Windows firewall is never touched by the tests.
TEST(WindowsFirewallSmoke, RealObjectsUnderWine)
{
  // Has to come before the first helper call, since no fake is in place here and the calls reach
  // the system's firewall objects.
  if (!RunningUnderWine()) GTEST_SKIP() << "only under wine";
  const char16_t *path = u"C:\\Games\\Smoke\\smoke.exe";
  CaptureSink sink;
  EXPECT_TRUE(AddApplicationToFirewall(path, u"Smoke test"));
  EXPECT_TRUE(RemoveApplicationFromFirewall(path));
  // The empty name is refused only after the lookup, hence a third "is disabled" line before the
  // two failure lines.
  EXPECT_FALSE(AddApplicationToFirewall(path, u""));
  // Nothing is stored, so every lookup finds the entry absent.
  EXPECT_EQ(sink.Texts(CaptureSink::Log),
            (std::vector<std::string>{"Authorized application C:\\Games\\Smoke\\smoke.exe is disabled in the firewall.\n",
                                      "Authorized application C:\\Games\\Smoke\\smoke.exe is now enabled in the firewall.\n",
                                      "Authorized application C:\\Games\\Smoke\\smoke.exe is disabled in the firewall.\n",
                                      "SysAllocString failed: 0x8007000e\n", "WindowsFirewallAddApp failed: 0x8007000e\n"}));
}
#else
// With no fake constructed, the default functions answer: COM initialises, then creating the
// manager fails with 0x80040154, the code for a class that is not registered. Each operation logs
// the failing step and its enclosing function, giving four lines.
TEST(WindowsFirewall, WithoutAFirewallBothOperationsReportFalse)
{
  CaptureSink sink;
  EXPECT_FALSE(AddApplicationToFirewall(GamePath, u"Demo"));
  EXPECT_FALSE(RemoveApplicationFromFirewall(GamePath));
  EXPECT_EQ(sink.Texts(CaptureSink::Log),
            (std::vector<std::string>{"CoCreateInstance failed: 0x80040154\n", "WindowsFirewallInitialize failed: 0x80040154\n",
                                      "CoCreateInstance failed: 0x80040154\n", "WindowsFirewallInitialize failed: 0x80040154\n"}));
}
#endif
