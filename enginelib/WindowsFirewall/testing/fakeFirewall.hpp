// FakeFirewall: a Windows Firewall held in memory behind the firewall
// helper's COM seam, for tests on every platform.
//
// While it lives it is GFirewallComFunctions. Its authorized applications
// are a map by image path; every object and string it hands out is
// counted, so a test can see that everything was released; each call's
// result can be set to a failure. Arguments other than the helper's fixed
// ones (COM as a single-threaded apartment, in-process objects, no outer
// object) are counted in badCalls.
#pragma once

#include "enginelib/WindowsFirewall/firewallCom.hpp"
#include "foundation/testing/scopedReplacement.hpp"

#include <map>
#include <string>
#include <vector>

class FakeFirewall : public FirewallComFunctions
{
public:
  struct Entry
  {
    std::u16string name;
    bool enabled;
  };

  // Results the fake gives for each call (ResultOk: work normally).
  FwCom::HResult coInit = FwCom::ResultOk;
  FwCom::HResult createMgr = FwCom::ResultOk;
  FwCom::HResult createApp = FwCom::ResultOk;
  FwCom::HResult localPolicy = FwCom::ResultOk;
  FwCom::HResult currentProfile = FwCom::ResultOk;
  FwCom::HResult authorizedApps = FwCom::ResultOk;
  FwCom::HResult item = FwCom::ResultOk;
  FwCom::HResult getEnabled = FwCom::ResultOk;
  FwCom::HResult putPath = FwCom::ResultOk;
  FwCom::HResult putName = FwCom::ResultOk;
  FwCom::HResult add = FwCom::ResultOk;
  FwCom::HResult remove = FwCom::ResultOk;
  bool failAlloc = false;

  std::map<std::u16string, Entry> entries;
  int coInitCalls = 0;
  int coUninitCalls = 0;
  int adds = 0;
  int removes = 0;
  int liveObjects = 0;
  int liveStrings = 0;
  int badCalls = 0;
  std::vector<std::string> created; // "mgr" / "app" with the right ids, else "unknown"

  FakeFirewall() = default;
  FakeFirewall(const FakeFirewall &) = delete;
  FakeFirewall &operator=(const FakeFirewall &) = delete;

  // Nothing handed out is still alive and every call had the fixed
  // arguments.
  bool AllReleased() const { return liveObjects == 0 && liveStrings == 0 && badCalls == 0; }

  FwCom::HResult CoInitializeEx(void *reserved, uint32_t coInit) override;
  void CoUninitialize() override;
  FwCom::HResult CoCreateInstance(const FwCom::Guid &clsid, void *outer, uint32_t context, const FwCom::Guid &iid,
                                  void **object) override;
  FwCom::Bstr SysAllocString(const char16_t *text) override;
  void SysFreeString(FwCom::Bstr text) override;

private:
  ScopedReplacement<FirewallComFunctions> _inPlace{GFirewallComFunctions, this};
};
