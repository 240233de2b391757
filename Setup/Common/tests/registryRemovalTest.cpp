/*
 * Checks how registry keys are deleted and how one application's share in a file type is taken
 * back while keys and values of other programs stay. The two table runners reach the registry
 * through Sys(), so the same cases run on the fake and, under _WIN32, on the machine's registry.
 * For the file type, SeedFileType first lays out the extension, its ProgID and the AppsTable
 * entries. RemoveFileTypeApp then gets an extension and an application name joined by a colon, and
 * the tests read back which keys are left.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/registryRemoval.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{
const RegRoot Hklm = RegRoot::LocalMachine;
const RegRoot Hkcr = RegRoot::ClassesRoot;

// Makes _fake the system in use for each test of the fixture, so that what is done through Sys()
// shows in the helpers, which ask _fake directly.
class RegistryRemoval : public testing::Test
{
protected:

  bool Exists(RegRoot root, const CStringChar *key) { return _fake.OpenRegKey(root, key) == SysConst::ErrorSuccess; }
  CString String(RegRoot root, const CStringChar *key, const CStringChar *name)
  {
    CString text;
    _fake.QueryRegString(root, key, name, text);
    return text;
  }
  uint32_t Dword(RegRoot root, const CStringChar *key, const CStringChar *name)
  {
    // An answer of 0xDEAD means that the query wrote nothing, which a start of zero could not tell
    // from a stored zero.
    uint32_t value = 0xDEAD;
    _fake.QueryRegDword(root, key, name, value);
    return value;
  }

  // Must be declared before _system: members are destroyed in reverse order, so the replacement
  // ends while the fake it points to still exists.
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
};
} // namespace

namespace
{
// The table runs on the system in use, each case in a key of its own below
// base.
void RunDeleteRegistryKeyTable(RegRoot root, const CString &base)
{
  // Without the all flag, a subkey named expansions, in any letter case, goes along with the key,
  // and any other subkey refuses the deletion with ErrorDirNotEmpty. Order matters: with alpha
  // ahead of expansions, expansions\a must still be there after the refusal. With zeta behind
  // expansions, the table asks only that zeta and the key stay.
  const struct
  {
    const char *title;
    std::vector<const CStringChar *> subKeys; // below the key
    bool all;
    uint32_t result;
    bool keyStays;
    std::vector<const CStringChar *> staying; // below the key
  } cases[] = {
    {"no subkeys", {}, false, SysConst::ErrorSuccess, false, {}},
    {"only expansions, with keys below it", {CSTR("expansions\\a\\b"), CSTR("expansions\\c")}, false,
     SysConst::ErrorSuccess, false, {}},
    {"Expansions in another letter case", {CSTR("EXPANSIONS\\x")}, false, SysConst::ErrorSuccess, false, {}},
    {"expansions before another subkey", {CSTR("expansions\\a"), CSTR("zeta")}, false, SysConst::ErrorDirNotEmpty,
     true, {CSTR("zeta")}},
    {"another subkey before expansions", {CSTR("alpha"), CSTR("expansions\\a")}, false,
     SysConst::ErrorDirNotEmpty, true, {CSTR("alpha"), CSTR("expansions\\a")}},
    {"all subkeys when asked", {CSTR("alpha\\deep\\deeper"), CSTR("expansions")}, true, SysConst::ErrorSuccess,
     false, {}},
  };
  int number = 0;
  for (const auto &c : cases)
  {
    // A parent of its own for each case (Product1, Product2 and so on) keeps leftovers of a
    // refused deletion out of the next case, and lets the loop check that the parent is not
    // deleted along with the key.
    CString product = base + CSTR("\\Product") + CString::FromInt(++number);
    CString key = product + CSTR("\\Vexa 2");
    ASSERT_EQ(Sys().CreateRegKey(root, key), SysConst::ErrorSuccess) << c.title;
    Sys().SetRegString(root, key, CSTR("MAIN"), CSTR("C:\\Games\\Vexa 2"));
    for (const CStringChar *sub : c.subKeys)
      ASSERT_EQ(Sys().CreateRegKey(root, key + CSTR("\\") + sub), SysConst::ErrorSuccess) << c.title;
    EXPECT_EQ(DeleteRegistryKey(root, key, c.all), c.result) << c.title;
    EXPECT_EQ(Sys().OpenRegKey(root, key) == SysConst::ErrorSuccess, c.keyStays) << c.title;
    for (const CStringChar *sub : c.staying)
      EXPECT_EQ(Sys().OpenRegKey(root, key + CSTR("\\") + sub), SysConst::ErrorSuccess) << c.title;
    EXPECT_EQ(Sys().OpenRegKey(root, product), SysConst::ErrorSuccess) << "the parent stays: " << c.title;
  }
  // An empty path is refused with an error of its own, distinct from that of a key that does not
  // exist.
  EXPECT_EQ(DeleteRegistryKey(root, CString(), false), ErrorBadKey);
  EXPECT_EQ(DeleteRegistryKey(root, base + CSTR("\\Nobody"), false), SysConst::ErrorFileNotFound);
}
} // namespace

TEST_F(RegistryRemoval, DeleteRegistryKeyTable)
{
  RunDeleteRegistryKeyTable(Hklm, CSTR("Software\\Velmora Interactive Studio"));
}

#ifdef _WIN32
// The same table on the registry of the machine (under wine, the throwaway
// prefix's), below a key of the current user's that is removed again.
TEST(RegistryRemovalOnTheSystem, DeleteRegistryKeyTable)
{
  // Null puts the real system behind Sys() until this object goes. The base key carries the
  // process id, so that runs side by side do not share keys.
  ScopedReplacement<ISystem> system(SetSystem, nullptr);
  const CString base = CString(CSTR("Software\\Velmora Test Registry ")) + CString::FromUnsigned(GetCurrentProcessId());
  RunDeleteRegistryKeyTable(RegRoot::CurrentUser, base);
  // The table leaves its Product keys behind, so only a deletion with the all flag can succeed
  // here. Without it their names would refuse it.
  EXPECT_EQ(DeleteRegistryKey(RegRoot::CurrentUser, base, true), SysConst::ErrorSuccess);
}
#endif

TEST_F(RegistryRemoval, DeleteEmptyRegistryKeyKeepsEveryKeyWithSubkeys)
{
  _fake.CreateRegKey(Hklm, CSTR("Software\\Vexa\\expansions"));
  _fake.CreateRegKey(Hklm, CSTR("Software\\Lone"));
  // Unlike in DeleteRegistryKey, a subkey named expansions is no exception here: it refuses the
  // deletion too.
  EXPECT_EQ(DeleteEmptyRegistryKey(Hklm, CSTR("Software\\Vexa")), SysConst::ErrorDirNotEmpty);
  EXPECT_TRUE(Exists(Hklm, CSTR("Software\\Vexa\\expansions")));
  EXPECT_EQ(DeleteEmptyRegistryKey(Hklm, CSTR("Software\\Lone")), SysConst::ErrorSuccess);
  EXPECT_FALSE(Exists(Hklm, CSTR("Software\\Lone")));
  EXPECT_NE(DeleteEmptyRegistryKey(Hklm, CSTR("Software\\Nobody")), SysConst::ErrorSuccess);
  EXPECT_EQ(DeleteEmptyRegistryKey(Hklm, CString()), ErrorBadKey);
}

namespace
{
// One application registered for an extension. The name serves both as its key below AppsTable and
// as its program's file name; written is a time that only the fake can be given, and icon tells
// whether the entry gets a defaultIcon value.
struct AppEntry
{
  const CStringChar *name;
  uint32_t version;
  uint64_t written;
  bool icon;
};

// Creates the key before writing, so the text also lands in a key that was not there yet. An empty
// name means the key's default value.
void SeedString(const CString &key, const CString &name, const CString &text)
{
  Sys().CreateRegKey(Hkcr, key);
  Sys().SetRegString(Hkcr, key, name, text);
}

// An extension with its ProgID and the AppsTable entries, in the system in
// use. The write times come from the fake when one is given; on the real
// registry the entries are written in order, a little apart.
void SeedFileType(FakeSystem *fake, const CString &ext, const CString &progId, bool withDefault,
                  const std::vector<AppEntry> &apps)
{
  if (withDefault)
    SeedString(ext, CString(), progId);
  else
    Sys().CreateRegKey(Hkcr, ext);
  // No application in the tables has version 9, so a 9 read back later proves that the extension's
  // version was not rewritten.
  Sys().SetRegDword(Hkcr, ext, CSTR("fileVersion"), 9);
  // The first application's registration opens the type.
  CString owner = CString(CSTR("C:\\Games\\")) + apps[0].name + CSTR(".exe");
  // Gives a command such as "C:\Games\Editor.exe" "%1". The list of applications must not be
  // empty, since its first entry is read without a check.
  SeedString(progId + CSTR("\\shell\\open\\command"), CString(), CSTR("\"") + owner + CSTR("\" \"%1\""));
  SeedString(progId + CSTR("\\DefaultIcon"), CString(), owner + CSTR(",1"));
  for (const AppEntry &app : apps)
  {
    CString entry = ext + CSTR("\\AppsTable\\") + app.name;
    CString program = CString(CSTR("C:\\Games\\")) + app.name + CSTR(".exe");
    SeedString(entry, CString(), program);
    Sys().SetRegDword(Hkcr, entry, CSTR("fileVersion"), app.version);
    if (app.icon) Sys().SetRegString(Hkcr, entry, CSTR("defaultIcon"), program + CSTR(",1"));
    // The time is set after the entry's values, so that those writes cannot supersede it. The real
    // registry stamps its own times, so there the list order decides: entries of equal version
    // must be listed from the earliest to the latest.
    if (fake)
      fake->SetKeyLastWriteTime(Hkcr, entry, app.written);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// The table on a fresh fake for each case, or (useFake false) on the system
// in use with names of its own for each case.
void RunRemoveFileTypeAppTable(bool useFake, const CString &tag)
{
  // Among the remaining entries the highest version takes over: Five wins with 5 over 3 although
  // Three was written later (50 against 20), and the extension's version goes from 9 to 5. Equal
  // versions are settled by the write time, 200 over 100. An extension without a default value
  // does not lead to its ProgID, so the Editor's command stays. If the successor has no
  // defaultIcon, the version stays 9 and the command stays the Editor's.
  const struct
  {
    const char *title;
    bool withDefault;
    std::vector<AppEntry> apps; // the first is the one removed
    bool extensionStays;
    uint32_t version;         // of the extension afterwards
    const CStringChar *owner; // program of the command afterwards, or null: the ProgID is gone
  } cases[] = {
    {"the last application leaves", true, {{CSTR("Editor"), 4, 10, true}}, false, 0, nullptr},
    {"versions 3 and 5 remain",
     true,
     {{CSTR("Editor"), 7, 10, true}, {CSTR("Three"), 3, 50, true}, {CSTR("Five"), 5, 20, true}},
     true,
     5,
     CSTR("C:\\Games\\Five.exe")},
    {"equal versions: the later write wins",
     true,
     {{CSTR("Editor"), 7, 10, true}, {CSTR("Early"), 5, 100, true}, {CSTR("Late"), 5, 200, true}},
     true,
     5,
     CSTR("C:\\Games\\Late.exe")},
    {"no default value: the extension is only removed", false, {{CSTR("Editor"), 4, 10, true}}, false, 0,
     CSTR("C:\\Games\\Editor.exe")},
    {"the remaining entry has no defaultIcon: nothing is written back",
     true,
     {{CSTR("Editor"), 7, 10, true}, {CSTR("NoIcon"), 5, 20, false}},
     true,
     9,
     CSTR("C:\\Games\\Editor.exe")},
  };
  int number = 0;
  for (const auto &c : cases)
  {
    FakeSystem fake;
    std::optional<ScopedReplacement<ISystem>> system;
    // Declared after fake, so it is undone before fake goes. Left empty on the real registry,
    // where the caller's replacement stays in force.
    if (useFake) system.emplace(SetSystem, &fake);
    CString n = tag + CString::FromInt(++number);
    // The number keeps the cases apart on a shared registry: with an empty tag, the second case
    // uses .vxs2 and Vexa2.Save.
    CString ext = CString(CSTR(".vxs")) + n;
    CString progId = CString(CSTR("Vexa")) + n + CSTR(".Save");
    SeedFileType(useFake ? &fake : nullptr, ext, progId, c.withDefault, c.apps);
    RemoveFileTypeApp(ext + CSTR(":") + c.apps[0].name);
    EXPECT_NE(Sys().OpenRegKey(Hkcr, ext + CSTR("\\AppsTable\\") + c.apps[0].name), SysConst::ErrorSuccess)
      << c.title;
    EXPECT_EQ(Sys().OpenRegKey(Hkcr, ext) == SysConst::ErrorSuccess, c.extensionStays) << c.title;
    if (c.extensionStays)
    {
      uint32_t version = 0xDEAD;
      Sys().QueryRegDword(Hkcr, ext, CSTR("fileVersion"), version);
      EXPECT_EQ(version, c.version) << c.title;
      CString stored;
      Sys().QueryRegString(Hkcr, ext, CString(), stored);
      EXPECT_EQ(stored, progId) << "the ProgID stays: " << c.title;
    }
    CString command;
    // The command is the deepest key of the ProgID, so reading it shows both whether the ProgID is
    // still there and which program opens the type.
    bool progIdStays = Sys().QueryRegString(Hkcr, progId + CSTR("\\shell\\open\\command"), CString(), command) ==
                       SysConst::ErrorSuccess;
    EXPECT_EQ(progIdStays, c.owner != nullptr) << c.title;
    if (c.owner)
    {
      EXPECT_EQ(command, CString(CSTR("\"")) + c.owner + CSTR("\" \"%1\"")) << c.title;
    }
    else
    {
      EXPECT_NE(Sys().OpenRegKey(Hkcr, progId), SysConst::ErrorSuccess) << c.title;
    }
    // A fake takes its keys with it, but the real registry has to be cleared by hand. The results
    // are not checked, because either key may be gone already.
    if (!useFake)
    {
      DeleteRegistryKey(Hkcr, ext, true);
      DeleteRegistryKey(Hkcr, progId, true);
    }
  }
}
} // namespace

TEST_F(RegistryRemoval, RemoveFileTypeAppTable)
{
  RunRemoveFileTypeAppTable(true, CString());
}

#ifdef _WIN32
TEST(RegistryRemovalOnTheSystem, RemoveFileTypeAppTable)
{
  ScopedReplacement<ISystem> system(SetSystem, nullptr);
  // The n parts the process id from the case number: process 12 in case 3 gives t12n3, which
  // process 1 in case 23 cannot produce.
  RunRemoveFileTypeAppTable(false, CString(CSTR("t")) + CString::FromUnsigned(GetCurrentProcessId()) + CSTR("n"));
}
#endif

TEST_F(RegistryRemoval, RemoveFileTypeAppLeavesWhatIsNotItsOwn)
{
  // Another program's key below the ProgID keeps it; an argument without a
  // colon or with empty parts touches nothing.
  SeedFileType(&_fake, CSTR(".vxs"), CSTR("Vexa.Save"), true, {{CSTR("Editor"), 4, 10, true}});
  // This key hangs below shell, so shell and the ProgID above it have to stay when open is removed
  // from beside it.
  _fake.CreateRegKey(Hkcr, CSTR("Vexa.Save\\shell\\print\\command"));
  for (const CStringChar *text : {CSTR(".vxs"), CSTR(":Editor"), CSTR(".vxs:")})
  {
    RemoveFileTypeApp(text);
    EXPECT_TRUE(Exists(Hkcr, CSTR(".vxs\\AppsTable\\Editor")));
  }
  RemoveFileTypeApp(CSTR(".vxs:Editor"));
  EXPECT_FALSE(Exists(Hkcr, CSTR(".vxs")));
  EXPECT_FALSE(Exists(Hkcr, CSTR("Vexa.Save\\shell\\open")));
  EXPECT_FALSE(Exists(Hkcr, CSTR("Vexa.Save\\DefaultIcon")));
  EXPECT_TRUE(Exists(Hkcr, CSTR("Vexa.Save\\shell\\print\\command")));
}

// Keys that hold something the file type did not write stay, with what they
// hold; what the file type alone wrote goes around them.
TEST_F(RegistryRemoval, RemoveFileTypeAppKeepsKeysHoldingOtherValues)
{
  const CStringChar *const ext = CSTR(".vxs");
  const CStringChar *const progId = CSTR("Vexa.Save");
  const CStringChar *const command = CSTR("Vexa.Save\\shell\\open\\command");
  const CStringChar *const icon = CSTR("Vexa.Save\\DefaultIcon");
  // A key counts as the file type's own only while it holds nothing but what the registration
  // wrote; one foreign or changed value keeps that key, while its unaffected neighbours still go.
  // Two cases spare the ProgID altogether: an extension without fileVersion, which was not taken
  // over by the registration, and one without a default value, which names no ProgID.
  const struct
  {
    const char *title;
    std::function<void(FakeSystem &)> seed; // after the Editor's registration
    std::vector<const CStringChar *> staying;
    std::vector<const CStringChar *> gone;
  } cases[] = {
    {"another program's value in the extension key",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, ext, CSTR("Content Type"), CSTR("application/x-vexa")); },
     {ext},
     {command, icon, progId}},
    {"another program's value in the ProgID key",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, progId, CString(), CSTR("Vexa saved game")); },
     {progId},
     {ext, command, icon}},
    {"another program's value in the command key",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, command, CSTR("DelegateExecute"), CSTR("{0}")); },
     {command},
     {ext, icon}},
    {"another program now opens the type",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, command, CString(), CSTR("\"C:\\Tools\\viewer.exe\" \"%1\"")); },
     {command},
     {ext, icon}},
    {"another program's icon",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, icon, CString(), CSTR("C:\\Tools\\viewer.exe,2")); },
     {icon},
     {ext, command}},
    {"the extension named another program's type before the Editor came",
     [&](FakeSystem &f) { f.DeleteRegValue(Hkcr, ext, CSTR("fileVersion")); },
     {ext, command, icon, progId},
     {}},
    {"no default value, but another program's value",
     [&](FakeSystem &f)
     {
       f.DeleteRegValue(Hkcr, ext, CString());
       f.SetRegString(Hkcr, ext, CSTR("PerceivedType"), CSTR("document"));
     },
     {ext, command, icon},
     {}},
    {"another program's value in the table key",
     [&](FakeSystem &f) { f.SetRegString(Hkcr, CSTR(".vxs\\AppsTable"), CSTR("Order"), CSTR("x")); },
     {CSTR(".vxs\\AppsTable")},
     {command, icon}},
  };
  for (const auto &c : cases)
  {
    // Each case gets a fresh fake, since the seeds change the same keys in conflicting ways.
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    // What the Editor's registration leaves: it owns the extension.
    SeedFileType(&fake, ext, progId, true, {{CSTR("Editor"), 4, 10, true}});
    c.seed(fake);
    // Taken after the seed and before the removal, so that it includes the foreign value. A kept
    // key must keep the Editor's values as well: with Content Type added, the extension key has
    // three values before and after.
    std::map<std::string, RegKeyInfo> before;
    for (const CStringChar *key : c.staying) fake.QueryRegKeyInfo(Hkcr, key, before[CString(key).ToUtf8()]);
    RemoveFileTypeApp(CSTR(".vxs:Editor"));
    EXPECT_FALSE(fake.OpenRegKey(Hkcr, CSTR(".vxs\\AppsTable\\Editor")) == SysConst::ErrorSuccess) << c.title;
    for (const CStringChar *key : c.staying)
    {
      RegKeyInfo info;
      EXPECT_EQ(fake.QueryRegKeyInfo(Hkcr, key, info), SysConst::ErrorSuccess) << c.title << ": " << CString(key).ToUtf8();
      EXPECT_EQ(info.values, before[CString(key).ToUtf8()].values) << "its values stay: " << c.title;
    }
    for (const CStringChar *key : c.gone)
      EXPECT_NE(fake.OpenRegKey(Hkcr, key), SysConst::ErrorSuccess) << c.title << ": " << CString(key).ToUtf8();
  }
}
