/*
 * Plays the COM side of the firewall in memory. CoCreateInstance hands out a manager, from which
 * policy, profile and application list follow in turn, or a blank application to be filled in and
 * passed to Add. The objects keep no results of their own: they refer back to the FakeFirewall for
 * the failure to report, the counters and the entries, so it has to outlive them. A failure set by
 * the test is returned before the entries or the add and remove counts change.
 */
#include "enginelib/WindowsFirewall/testing/fakeFirewall.hpp"

#include <algorithm>

using namespace FwCom;

HResult FakeFirewall::CoInitializeEx(void *reserved, uint32_t coInit)
{
  coInitCalls++;
  // The two flags are 2 and 4, so any value but 6 counts as a bad call; the call still goes on to
  // return the set result.
  if (reserved != nullptr || coInit != (CoInitApartmentThreaded | CoInitDisableOle1Dde)) badCalls++;
  // The parameter hides the member of the same name, so this-> is needed to return the test's
  // result and not the flags.
  return this->coInit;
}

void FakeFirewall::CoUninitialize() { coUninitCalls++; }

Bstr FakeFirewall::SysAllocString(const char16_t *text)
{
  if (failAlloc || !text) return nullptr;
  std::u16string s(text);
  // One unit more for the terminator: an empty text still yields a real, counted string of one
  // unit.
  char16_t *copy = new char16_t[s.size() + 1];
  std::copy(s.c_str(), s.c_str() + s.size() + 1, copy);
  liveStrings++;
  return copy;
}

void FakeFirewall::SysFreeString(Bstr text)
{
  liveStrings--;
  delete[] text;
}

namespace
{
// An object of the fake behind one of the interfaces: counted while it
// lives, gone with its one Release.
template <class Interface>
class FakeObject : public Interface
{
public:
  explicit FakeObject(FakeFirewall &fw) : _fw(fw) { _fw.liveObjects++; }
  ~FakeObject() override { _fw.liveObjects--; }
  unsigned long Release() override
  {
    delete this;
    return 0;
  }

protected:
  FakeFirewall &_fw;
};

// A getter of the fake: a new Object, or none and the failure the test set.
template <class Object, class Interface>
HResult HandOut(FakeFirewall &fw, HResult result, Interface **object)
{
  *object = nullptr;
  // Only failure codes stop the getter; a success code such as ResultFalse counts as working
  // normally and comes back as ResultOk.
  if (Failed(result)) return result;
  *object = new Object(fw);
  return ResultOk;
}

class FakeApp : public FakeObject<INetFwAuthorizedApplication>
{
public:
  // Holds copies of path and state, so changing an application found by Item does not touch the
  // stored entry until it is passed to Add.
  FakeApp(FakeFirewall &fw, std::u16string path, bool enabled) : FakeObject(fw), path(path), enabled(enabled) {}
  HResult put_Name(Bstr value) override
  {
    if (Failed(_fw.putName)) return _fw.putName;
    name = value;
    return ResultOk;
  }
  HResult put_ProcessImageFileName(Bstr value) override
  {
    if (Failed(_fw.putPath)) return _fw.putPath;
    path = value;
    return ResultOk;
  }
  HResult get_Enabled(VariantBool *value) override
  {
    if (Failed(_fw.getEnabled)) return _fw.getEnabled;
    *value = enabled ? VariantTrue : VariantFalse;
    return ResultOk;
  }

  std::u16string path;
  std::u16string name;
  bool enabled;
};

class FakeApps : public FakeObject<INetFwAuthorizedApplications>
{
public:
  using FakeObject::FakeObject;
  HResult Add(INetFwAuthorizedApplication *app) override
  {
    if (Failed(_fw.add)) return _fw.add;
    // Unchecked cast: the application must come from this fake, which makes no other kind.
    FakeApp *fake = static_cast<FakeApp *>(app);
    _fw.adds++;
    // A new entry is enabled unless told otherwise.
    _fw.entries[fake->path] = FakeFirewall::Entry{fake->name, true};
    return ResultOk;
  }
  HResult Remove(Bstr path) override
  {
    if (Failed(_fw.remove)) return _fw.remove;
    // Counts calls that were not set to fail, including those whose path has no entry and which
    // then return ResultFileNotFound.
    _fw.removes++;
    return _fw.entries.erase(path) ? ResultOk : ResultFileNotFound;
  }
  HResult Item(Bstr path, INetFwAuthorizedApplication **app) override
  {
    *app = nullptr;
    if (Failed(_fw.item)) return _fw.item;
    auto found = _fw.entries.find(path);
    if (found == _fw.entries.end()) return ResultFileNotFound;
    *app = new FakeApp(_fw, found->first, found->second.enabled);
    return ResultOk;
  }
};

class FakeProfile : public FakeObject<INetFwProfile>
{
public:
  using FakeObject::FakeObject;
  HResult get_AuthorizedApplications(INetFwAuthorizedApplications **apps) override
  {
    return HandOut<FakeApps>(_fw, _fw.authorizedApps, apps);
  }
};

class FakePolicy : public FakeObject<INetFwPolicy>
{
public:
  using FakeObject::FakeObject;
  HResult get_CurrentProfile(INetFwProfile **profile) override
  {
    return HandOut<FakeProfile>(_fw, _fw.currentProfile, profile);
  }
};

class FakeMgr : public FakeObject<INetFwMgr>
{
public:
  using FakeObject::FakeObject;
  HResult get_LocalPolicy(INetFwPolicy **policy) override
  {
    return HandOut<FakePolicy>(_fw, _fw.localPolicy, policy);
  }
};

} // namespace

HResult FakeFirewall::CoCreateInstance(const Guid &clsid, void *outer, uint32_t context, const Guid &iid, void **object)
{
  *object = nullptr;
  if (outer != nullptr || context != ClsCtxInprocServer) badCalls++;
  // Class and interface have to match as a pair; a manager class with the application's interface
  // id ends up as "unknown".
  if (clsid == ClsidNetFwMgr && iid == IidINetFwMgr)
  {
    // Recorded before the failure check, so a test sees the attempt even when creation is set to
    // fail.
    created.push_back("mgr");
    if (Failed(createMgr)) return createMgr;
    *object = static_cast<INetFwMgr *>(new FakeMgr(*this));
    return ResultOk;
  }
  if (clsid == ClsidNetFwAuthorizedApplication && iid == IidINetFwAuthorizedApplication)
  {
    created.push_back("app");
    if (Failed(createApp)) return createApp;
    *object = static_cast<INetFwAuthorizedApplication *>(new FakeApp(*this, u"", false));
    return ResultOk;
  }
  created.push_back("unknown");
  return ResultClassNotRegistered;
}

