#include "Setup/Setup/steps/setupGameExplorer.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Common/removalGuards.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/WindowsFirewall/windowsFirewall.hpp"
#include "foundation/Framework/appFrame.hpp"

namespace
{
CString WithSeparator(const CString &folder)
{
  CString result;
  AssignWithTrailingSlash(result, folder);
  return result;
}

const char16_t *Utf16(const CString &text)
{
  static_assert(sizeof(CStringChar) == sizeof(char16_t), "UTF-16 units");
  return reinterpret_cast<const char16_t *>(text.GetString());
}

void AddIntegrationLine(CSetupObject &setup, char letter, const CString &text)
{
  for (int i = 0; i < setup._integrationLogs.GetSize(); i++) setup.AddLogEntry(setup._integrationLogs[i], letter, text);
}

// The library takes ANSI texts: false when the code page cannot hold the
// text, which would reach the library with characters replaced.
bool ToAnsiWhole(const CString &text, std::string &ansi)
{
  bool lossy = false;
  ansi = text.ToAnsi(&lossy);
  return !lossy;
}

constexpr int32_t KScopeCurrentUser = 2;
constexpr int32_t KScopeAllUsers = 3;

// Adds the tasks of one list; an item without a colon keeps its index.
void CreateTasks(CreateTaskFunction createTask, int32_t scope, GameExplorerGuid &guid, int32_t support,
                 const CStringArray &tasks, const CString &installFolder)
{
  for (int i = 0; i < tasks.GetSize(); i++)
  {
    CString name, rest, program, arguments;
    if (!SplitAtColon(tasks[i], name, rest)) continue;
    if (!SplitAtColon(rest, program, arguments)) program = rest;
    std::string nameText, launch, argumentText;
    // A task that the library's texts cannot carry is left out, as a task
    // the library fails to create is.
    if (!ToAnsiWhole(name, nameText) || !AnsiPathOf(installFolder + program, launch) ||
        !ToAnsiWhole(arguments, argumentText))
    {
      LogF("Game Explorer: the task %d is left out: its texts do not fit the ANSI code page", i);
      continue;
    }
    createTask(scope, &guid, support, i, nameText.c_str(), launch.c_str(), argumentText.c_str());
  }
}
} // namespace

void AddFirewallExceptions(CSetupObject &setup)
{
  const CString installFolder = WithSeparator(setup._installDir);
  for (int i = 0; i < setup._firewallEntries.GetSize(); i++)
  {
    CString name, program;
    if (!SplitAtColon(setup._firewallEntries[i], name, program)) continue;
    const CString path = installFolder + program;
    if (AddApplicationToFirewall(Utf16(path), Utf16(name))) AddIntegrationLine(setup, 'W', path);
  }
}

void RegisterGameExplorer(CSetupObject &setup)
{
  if (setup._gameExplorer.IsEmpty()) return;
  // Only the library in the install folder: never one found along a search
  // path.
  CString library;
  if (!IsFullPath(setup._installDir) ||
      !Sys().FullPath(WithSeparator(setup._installDir) + GameExplorerLibraryName, library))
  {
    setup._result = ResultError;
    return;
  }
  const CString installFolder = WithSeparator(setup._installDir);
  std::string gdf, install;
  // A path that the code page cannot hold goes by its short form.
  if (!AnsiPathOf(installFolder + setup._gameExplorer, gdf) || !AnsiPathOf(setup._installDir, install))
  {
    // The game cannot be registered under its own paths.
    LogF("Game Explorer: the install folder or the game's definition file has no form in the ANSI code page");
    setup._result = ResultError;
    return;
  }
  SysHandle handle = Sys().LoadLibraryByPath(library);
  if (!handle)
  {
    setup._result = ResultError;
    return;
  }
  auto addToGameExplorer = reinterpret_cast<AddToGameExplorerFunction>(Sys().ProcAddress(handle, "AddToGameExplorerA"));
  auto createTask = reinterpret_cast<CreateTaskFunction>(Sys().ProcAddress(handle, "CreateTaskA"));
  if (!addToGameExplorer || !createTask)
  {
    if (!addToGameExplorer) setup._result = ResultError;
    Sys().UnloadLibrary(handle);
    return;
  }
  const int32_t scope = setup._installForAllUsers ? KScopeAllUsers : KScopeCurrentUser;
  GameExplorerGuid guid = {};
  if (addToGameExplorer(gdf.c_str(), install.c_str(), scope, &guid) < 0)
  {
    setup._result = ResultError;
    Sys().UnloadLibrary(handle);
    return;
  }
  CreateTasks(createTask, scope, guid, 0, setup._gePlayTasks, installFolder);
  CreateTasks(createTask, scope, guid, 1, setup._geSupportTasks, installFolder);
  AddIntegrationLine(setup, 'G', CString::FromUtf8(FormatGameExplorerGuid(guid)) + CSTR(":") + library);
  Sys().UnloadLibrary(handle);
}
