/*
 * Adds a program to the Windows Firewall's authorised applications, or removes it, through COM.
 * Both public operations pass a lambda to RunWithProfile, which brackets it with COM
 * initialisation and the fetch of the current profile, then turns the HRESULT into a bool. The
 * steps get from the profile to its application list, and strings cross into COM as BSTRs held by
 * BstrHolder. COM entry points are reached through the global GFirewallComFunctions. A call that
 * succeeds but yields a null object is turned into a failure code, so callers need to test only
 * the HRESULT.
 */
#include "enginelib/WindowsFirewall/windowsFirewall.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <cstring>

using namespace FwCom;

namespace FwCom
{
bool operator==(const Guid &a, const Guid &b)
{
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && memcmp(a.data4, b.data4, 8) == 0;
}

// {304CE942-6E39-40D8-943A-B913C40C9CD4}
const Guid ClsidNetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
// {F7898AF5-CAC4-4632-A2EC-DA06E5111AF2}
const Guid IidINetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
// {EC9846B3-2762-4A6B-A214-6ACB603462D2}
const Guid ClsidNetFwAuthorizedApplication = {0xEC9846B3, 0x2762, 0x4A6B,
                                              {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
// {B5E64FFA-C2C5-444E-A301-FB5E00018050}
const Guid IidINetFwAuthorizedApplication = {0xB5E64FFA, 0xC2C5, 0x444E,
                                             {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};
} // namespace FwCom

static FirewallComFunctions GFirewallComDefault;
// BstrHolder reads this pointer both when it makes a string and when it frees it, so it must not
// be switched while a holder is alive, or a string would be freed by a different object than the
// one that made it.
FirewallComFunctions *GFirewallComFunctions = &GFirewallComDefault;

namespace
{
// The HRESULT as the log prints it: its 32 bits, whatever the width of long.
unsigned long Hex(HResult hr)
{
  // The step through uint32_t prevents sign extension where long has 64 bits: 0x80004005 would
  // otherwise print as 0xffffffff80004005.
  return (unsigned long)(uint32_t)hr;
}

template <class Interface>
void SafeRelease(Interface *&object)
{
  // Clearing the caller's pointer makes a second call harmless, which lets cleanup code run the
  // same releases whichever step failed.
  if (object)
  {
    object->Release();
    object = nullptr;
  }
}

// A string made by the COM functions, freed when the holder goes.
class BstrHolder
{
public:
  explicit BstrHolder(const char16_t *text) : _text(GFirewallComFunctions->SysAllocString(text)) {}
  ~BstrHolder()
  {
    if (_text) GFirewallComFunctions->SysFreeString(_text);
  }
  // Not copyable, since two holders of one string would both free it.
  BstrHolder(const BstrHolder &) = delete;
  BstrHolder &operator=(const BstrHolder &) = delete;

  Bstr Get() const { return _text; }
  // True for a failed allocation as well as for a zero-length string; Get() tells the two apart.
  bool IsEmpty() const { return !_text || !_text[0]; }

private:
  Bstr _text;
};

// The profile's list of authorised applications, with its log line on failure.
HResult GetAuthorizedApplications(INetFwProfile *fwProfile, INetFwAuthorizedApplications **fwApps)
{
  HResult hr = fwProfile->get_AuthorizedApplications(fwApps);
  if (Failed(hr) || !*fwApps)
  {
    if (Succeeded(hr)) hr = ResultPointer;
    LogF("get_AuthorizedApplications failed: 0x%08lx\n", Hex(hr));
  }
  return hr;
}

// The result of a string that could not be made, logged.
HResult StringFailed()
{
  HResult hr = ResultOutOfMemory;
  LogF("SysAllocString failed: 0x%08lx\n", Hex(hr));
  return hr;
}

// Runs step on the profile's authorised applications and the image path
// made a COM string; both are released again.
template <class Step>
HResult WithApplications(INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName, Step step)
{
  INetFwAuthorizedApplications *fwApps = nullptr;
  HResult hr = GetAuthorizedApplications(fwProfile, &fwApps);
  if (Failed(hr)) return hr;
  BstrHolder path(fwProcessImageFileName);
  // The step runs only with a non-null string. Its own result is passed on unlogged, so logging is
  // left to the step or to the caller.
  hr = path.Get() ? step(fwApps, path.Get()) : StringFailed();
  SafeRelease(fwApps);
  return hr;
}
} // namespace

HResult WindowsFirewallInitialize(INetFwProfile **fwProfile)
{
  FOUNDATION_ASSERT(fwProfile != 0);
  if (!fwProfile) return ResultPointer;
  *fwProfile = nullptr;

  INetFwMgr *fwMgr = nullptr;
  INetFwPolicy *fwPolicy = nullptr;
  HResult hr = GFirewallComFunctions->CoCreateInstance(ClsidNetFwMgr, nullptr, ClsCtxInprocServer, IidINetFwMgr,
                                                        reinterpret_cast<void **>(&fwMgr));
  // Each stage runs only if the one before gave an object. All paths meet at the releases below,
  // where pointers that were never filled are still null and are skipped.
  if (Failed(hr) || !fwMgr)
  {
    if (Succeeded(hr)) hr = ResultNoInterface;
    LogF("CoCreateInstance failed: 0x%08lx\n", Hex(hr));
  }
  else
  {
    hr = fwMgr->get_LocalPolicy(&fwPolicy);
    if (Failed(hr) || !fwPolicy)
    {
      if (Succeeded(hr)) hr = ResultPointer;
      LogF("get_LocalPolicy failed: 0x%08lx\n", Hex(hr));
    }
    else
    {
      hr = fwPolicy->get_CurrentProfile(fwProfile);
      if (Failed(hr) || !*fwProfile)
      {
        if (Succeeded(hr)) hr = ResultPointer;
        // Keeps the promise that the caller sees null on failure, even if the call left an object
        // behind along with its error code.
        SafeRelease(*fwProfile);
        LogF("get_CurrentProfile failed: 0x%08lx\n", Hex(hr));
      }
    }
  }
  // The profile holds its own reference, so the policy and the manager it came from can be
  // released while the caller goes on using it.
  SafeRelease(fwPolicy);
  SafeRelease(fwMgr);
  return hr;
}

void WindowsFirewallCleanup(INetFwProfile *fwProfile)
{
  if (fwProfile) fwProfile->Release();
}

HResult WindowsFirewallAppIsEnabled(INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName,
                                    bool *fwAppEnabled)
{
  FOUNDATION_ASSERT(fwProfile != 0);
  FOUNDATION_ASSERT(fwProcessImageFileName != 0);
  FOUNDATION_ASSERT(fwAppEnabled != 0);
  // Set before the null checks return, so the output is defined even when another argument is
  // null.
  if (fwAppEnabled) *fwAppEnabled = false;
  if (!fwProfile || !fwProcessImageFileName || !fwAppEnabled) return ResultPointer;

  return WithApplications(fwProfile, fwProcessImageFileName, [&](INetFwAuthorizedApplications *fwApps, Bstr path) {
    HResult hr = ResultOk;
    INetFwAuthorizedApplication *fwApp = nullptr;
    // A failing lookup means that there is no entry: no error, not enabled.
    if (Succeeded(fwApps->Item(path, &fwApp)) && fwApp)
    {
      VariantBool enabled = VariantFalse;
      hr = fwApp->get_Enabled(&enabled);
      // Any value other than VariantFalse counts as enabled; COM's usual true is -1, so a
      // comparison with 1 would miss it.
      if (Failed(hr)) LogF("get_Enabled failed: 0x%08lx\n", Hex(hr));
      else if (enabled != VariantFalse) *fwAppEnabled = true;
    }
    SafeRelease(fwApp);
    if (Succeeded(hr))
    {
      RString text = NarrowForLog(fwProcessImageFileName);
      // The disabled message also covers a program with no entry at all, because the flag is false
      // in both cases.
      if (*fwAppEnabled)
        LogF("Authorized application %s is enabled in the firewall.\n", text.Data());
      else
        LogF("Authorized application %s is disabled in the firewall.\n", text.Data());
    }
    return hr;
  });
}

HResult WindowsFirewallAddApp(INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName, const char16_t *fwName)
{
  FOUNDATION_ASSERT(fwProfile != 0);
  FOUNDATION_ASSERT(fwProcessImageFileName != 0);
  FOUNDATION_ASSERT(fwName != 0);
  if (!fwProfile || !fwProcessImageFileName || !fwName) return ResultPointer;

  bool fwAppEnabled = false;
  HResult hr = WindowsFirewallAppIsEnabled(fwProfile, fwProcessImageFileName, &fwAppEnabled);
  if (Failed(hr))
  {
    LogF("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", Hex(hr));
    return hr;
  }
  // The existing entry keeps its name; fwName is not compared with it. An entry that exists but is
  // disabled goes on through the full add below.
  if (fwAppEnabled) return ResultOk;

  INetFwAuthorizedApplications *fwApps = nullptr;
  INetFwAuthorizedApplication *fwApp = nullptr;
  hr = GetAuthorizedApplications(fwProfile, &fwApps);
  if (Failed(hr)) return hr;

  hr = GFirewallComFunctions->CoCreateInstance(ClsidNetFwAuthorizedApplication, nullptr, ClsCtxInprocServer,
                                               IidINetFwAuthorizedApplication, reinterpret_cast<void **>(&fwApp));
  if (Failed(hr) || !fwApp)
  {
    if (Succeeded(hr)) hr = ResultNoInterface;
    LogF("CoCreateInstance failed: 0x%08lx\n", Hex(hr));
  }
  else
  {
    BstrHolder path(fwProcessImageFileName);
    BstrHolder name(fwName);
    // The order matters: each branch assigns hr and the first failure ends the chain. The new
    // object joins the list only in Add, the last call, so an earlier failure leaves the list as
    // it was.
    if (!path.Get())
    {
      hr = StringFailed();
    }
    else if (Failed(hr = fwApp->put_ProcessImageFileName(path.Get())))
    {
      LogF("put_ProcessImageFileName failed: 0x%08lx\n", Hex(hr));
    }
    else if (name.IsEmpty())
    {
      // An empty name is refused like a string that could not be made.
      hr = StringFailed();
    }
    else if (Failed(hr = fwApp->put_Name(name.Get())))
    {
      LogF("put_Name failed: 0x%08lx\n", Hex(hr));
    }
    else if (Failed(hr = fwApps->Add(fwApp)))
    {
      LogF("Add failed: 0x%08lx\n", Hex(hr));
    }
    else
    {
      LogF("Authorized application %s is now enabled in the firewall.\n",
           NarrowForLog(fwProcessImageFileName).Data());
    }
  }
  SafeRelease(fwApp);
  SafeRelease(fwApps);
  return hr;
}

HResult WindowsFirewallRemoveApp(INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName)
{
  FOUNDATION_ASSERT(fwProfile != 0);
  FOUNDATION_ASSERT(fwProcessImageFileName != 0);
  if (!fwProfile || !fwProcessImageFileName) return ResultPointer;

  return WithApplications(fwProfile, fwProcessImageFileName,
                          [](INetFwAuthorizedApplications *fwApps, Bstr path) { return fwApps->Remove(path); });
}

namespace
{
// The frame of both public operations: COM initialised for the call, the
// step run on the current profile, everything released again.
template <class Step>
bool RunWithProfile(Step step, const char *stepName)
{
  // Kept in a local so that CoUninitialize goes to the same object as CoInitializeEx, even if the
  // global pointer changes in between.
  FirewallComFunctions *com = GFirewallComFunctions;
  HResult comInit = com->CoInitializeEx(nullptr, CoInitApartmentThreaded | CoInitDisableOle1Dde);
  HResult hr = comInit;
  INetFwProfile *fwProfile = nullptr;
  // RPC_E_CHANGED_MODE: COM is initialised in another mode on this thread
  // already; the work can go on, but the initialisation is not ours to undo.
  if (Succeeded(comInit) || comInit == ResultChangedMode)
  {
    hr = WindowsFirewallInitialize(&fwProfile);
    if (Failed(hr))
    {
      LogF("WindowsFirewallInitialize failed: 0x%08lx\n", Hex(hr));
    }
    else
    {
      hr = step(fwProfile);
      if (Failed(hr)) LogF("%s failed: 0x%08lx\n", stepName, Hex(hr));
    }
  }
  else
  {
    LogF("CoInitializeEx failed: 0x%08lx\n", Hex(comInit));
  }
  // The profile has to be released while COM is still initialised, hence before CoUninitialize.
  WindowsFirewallCleanup(fwProfile);
  // Tests comInit, not hr, which by now holds the result of the work. With ResultChangedMode and a
  // successful step, hr is a success and the function returns true, yet nothing is uninitialised.
  if (Succeeded(comInit)) com->CoUninitialize();
  return Succeeded(hr);
}
} // namespace

bool AddApplicationToFirewall(const char16_t *imagePath, const char16_t *name)
{
  // Capturing by reference is enough, as the lambda runs before RunWithProfile returns. Null
  // arguments are caught in WindowsFirewallAddApp and come back as false.
  return RunWithProfile([&](INetFwProfile *fwProfile) { return WindowsFirewallAddApp(fwProfile, imagePath, name); },
                        "WindowsFirewallAddApp");
}

bool RemoveApplicationFromFirewall(const char16_t *imagePath)
{
  return RunWithProfile([&](INetFwProfile *fwProfile) { return WindowsFirewallRemoveApp(fwProfile, imagePath); },
                        "WindowsFirewallRemoveApp");
}
