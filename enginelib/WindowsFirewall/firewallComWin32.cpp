// The firewall COM functions over the real Windows Firewall: COM itself,
// and the firewall's objects each wrapped in the helper's interface of the
// same name.
#include <windows.h>
#include <ole2.h>
#include <netfw.h>

#include "enginelib/WindowsFirewall/firewallCom.hpp"

#include <cstddef>
#include <cstring>
#include <new>

// The types and constants that the portable side spells out are the SDK's.
static_assert(sizeof(FwCom::Guid) == sizeof(GUID), "GUID layout");
// Together with the size check this pins the layout, so ToGuid can copy the bytes of one struct
// into the other.
static_assert(offsetof(FwCom::Guid, data4) == offsetof(GUID, Data4), "GUID layout");
// Text pointers are cast between char16_t and OLECHAR without conversion, which works only while
// both units have the same width.
static_assert(sizeof(char16_t) == sizeof(OLECHAR), "BSTR unit size");
static_assert(sizeof(FwCom::HResult) == sizeof(HRESULT), "HRESULT size");
// get_Enabled hands the Windows value on unchanged, so both size and values of the two boolean
// types have to agree.
static_assert(sizeof(FwCom::VariantBool) == sizeof(VARIANT_BOOL), "VARIANT_BOOL size");
static_assert(FwCom::ResultOk == S_OK, "S_OK");
static_assert(FwCom::ResultFalse == S_FALSE, "S_FALSE");
static_assert(FwCom::ResultOutOfMemory == E_OUTOFMEMORY, "E_OUTOFMEMORY");
static_assert(FwCom::ResultPointer == E_POINTER, "E_POINTER");
static_assert(FwCom::ResultNoInterface == E_NOINTERFACE, "E_NOINTERFACE");
static_assert(FwCom::ResultInvalidArg == E_INVALIDARG, "E_INVALIDARG");
static_assert(FwCom::ResultChangedMode == RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE");
static_assert(FwCom::ResultClassNotRegistered == REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG");
static_assert(FwCom::ResultFileNotFound == __HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "file-not-found HRESULT");
static_assert(FwCom::CoInitApartmentThreaded == COINIT_APARTMENTTHREADED, "COINIT_APARTMENTTHREADED");
static_assert(FwCom::CoInitDisableOle1Dde == COINIT_DISABLE_OLE1DDE, "COINIT_DISABLE_OLE1DDE");
static_assert(FwCom::ClsCtxInprocServer == CLSCTX_INPROC_SERVER, "CLSCTX_INPROC_SERVER");
static_assert(FwCom::VariantFalse == VARIANT_FALSE, "VARIANT_FALSE");
static_assert(FwCom::VariantTrue == VARIANT_TRUE, "VARIANT_TRUE");

namespace
{
// Copies byte for byte instead of casting the reference, so the two unrelated struct types never
// alias; the asserts above make the copy exact.
GUID ToGuid(const FwCom::Guid &guid)
{
  GUID result;
  memcpy(&result, &guid, sizeof result);
  return result;
}

// Reinterprets the pointer and copies nothing. The text must come from
// FirewallComFunctions::SysAllocString, because a BSTR carries its length in front of the first
// character and a plain char16_t array has none.
BSTR ToBstr(FwCom::Bstr text)
{
  return reinterpret_cast<BSTR>(text);
}

// The one holder of a firewall object: the helper's interface over the
// Windows one, which it releases when the helper releases the wrapper.
template <class Interface, class Com>
class Wrapper : public Interface
{
public:
  explicit Wrapper(Com *com) : _com(com) {}
  // The wrapper takes over the reference it was constructed with and adds none of its own, so
  // exactly one Release balances it.
  ~Wrapper() override { _com->Release(); }
  // There is no reference count here: the first call destroys the wrapper, and the pointer must
  // not be used again. The 0 tells the caller that nothing is left.
  unsigned long Release() override
  {
    delete this;
    return 0;
  }
  // Lends the pointer without adding a reference; it is valid only as long as the wrapper lives.
  Com *GetCom() const { return _com; }

protected:
  // Not null: both places that construct wrappers check the pointer first, so the methods use it
  // unchecked.
  Com *_com;
};

// Runs a getter of a wrapped object and hands out the object it gives in
// its wrapper; a getter that succeeds without an object fails with
// E_POINTER.
template <class Wrapped, class Com, class Out, class Getter>
HRESULT GetWrapped(Out **out, Getter getter)
{
  // Only the pointer to the result is checked here; it is then cleared before the getter runs, so
  // the caller finds null after any failure.
  if (!out) return E_POINTER;
  *out = nullptr;
  Com *com = nullptr;
  HRESULT hr = getter(&com);
  if (FAILED(hr) || !com) return FAILED(hr) ? hr : E_POINTER;
  *out = new Wrapped(com);
  // Returns the getter's own code rather than S_OK, so another success code such as S_FALSE
  // reaches the caller.
  return hr;
}

class AppWrapper : public Wrapper<FwCom::INetFwAuthorizedApplication, ::INetFwAuthorizedApplication>
{
public:
  using Wrapper::Wrapper;
  FwCom::HResult put_Name(FwCom::Bstr name) override { return _com->put_Name(ToBstr(name)); }
  FwCom::HResult put_ProcessImageFileName(FwCom::Bstr imageFileName) override
  {
    return _com->put_ProcessImageFileName(ToBstr(imageFileName));
  }
  FwCom::HResult get_Enabled(FwCom::VariantBool *enabled) override
  {
    // Starting from false means a getter that fails without writing a value reads as disabled. The
    // result is written even on failure, so callers must look at the returned code.
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT hr = _com->get_Enabled(&value);
    if (enabled) *enabled = value;
    return hr;
  }
};

class AppsWrapper : public Wrapper<FwCom::INetFwAuthorizedApplications, ::INetFwAuthorizedApplications>
{
public:
  using Wrapper::Wrapper;
  FwCom::HResult Add(FwCom::INetFwAuthorizedApplication *app) override
  {
    // Windows needs its own object, not the wrapper, so the wrapper type has to be recovered
    // first. A null pointer or another implementation of the interface gives null here and is
    // refused with E_INVALIDARG.
    AppWrapper *wrapper = dynamic_cast<AppWrapper *>(app);
    if (!wrapper) return E_INVALIDARG;
    // Passes the native object on loan; the caller still owns app and has to release it
    // afterwards.
    return _com->Add(wrapper->GetCom());
  }
  FwCom::HResult Remove(FwCom::Bstr imageFileName) override { return _com->Remove(ToBstr(imageFileName)); }
  FwCom::HResult Item(FwCom::Bstr imageFileName, FwCom::INetFwAuthorizedApplication **app) override
  {
    // The lambda captures by reference, which is fine because GetWrapped runs it before Item
    // returns.
    return GetWrapped<AppWrapper, ::INetFwAuthorizedApplication>(
      app, [&](::INetFwAuthorizedApplication **com) { return _com->Item(ToBstr(imageFileName), com); });
  }
};

// One link of the chain from manager to policy to profile to application list. Each wrapper holds
// its own COM reference, so a parent can be released while its child is still in use.
class ProfileWrapper : public Wrapper<FwCom::INetFwProfile, ::INetFwProfile>
{
public:
  using Wrapper::Wrapper;
  FwCom::HResult get_AuthorizedApplications(FwCom::INetFwAuthorizedApplications **apps) override
  {
    return GetWrapped<AppsWrapper, ::INetFwAuthorizedApplications>(
      apps, [&](::INetFwAuthorizedApplications **com) { return _com->get_AuthorizedApplications(com); });
  }
};

class PolicyWrapper : public Wrapper<FwCom::INetFwPolicy, ::INetFwPolicy>
{
public:
  using Wrapper::Wrapper;
  FwCom::HResult get_CurrentProfile(FwCom::INetFwProfile **profile) override
  {
    return GetWrapped<ProfileWrapper, ::INetFwProfile>(
      profile, [&](::INetFwProfile **com) { return _com->get_CurrentProfile(com); });
  }
};

class MgrWrapper : public Wrapper<FwCom::INetFwMgr, ::INetFwMgr>
{
public:
  using Wrapper::Wrapper;
  FwCom::HResult get_LocalPolicy(FwCom::INetFwPolicy **policy) override
  {
    return GetWrapped<PolicyWrapper, ::INetFwPolicy>(policy,
                                                     [&](::INetFwPolicy **com) { return _com->get_LocalPolicy(com); });
  }
};
} // namespace

FwCom::HResult FirewallComFunctions::CoInitializeEx(void *reserved, uint32_t coInit)
{
  // The code is passed on unchanged: S_FALSE (COM already initialised on this thread) is a success
  // that still needs its CoUninitialize, while RPC_E_CHANGED_MODE is a failure that must not get
  // one.
  return ::CoInitializeEx(reserved, (DWORD)coInit);
}

void FirewallComFunctions::CoUninitialize()
{
  ::CoUninitialize();
}

// Creates the native object and picks the wrapper by interface id. The wrapper is cast to its
// FwCom interface before it becomes a void pointer, because the caller turns that pointer straight
// back into the interface.
FwCom::HResult FirewallComFunctions::CoCreateInstance(const FwCom::Guid &clsid, void *outer, uint32_t context,
                                                      const FwCom::Guid &iid, void **object)
{
  if (!object) return E_POINTER;
  *object = nullptr;
  GUID classId = ToGuid(clsid);
  GUID interfaceId = ToGuid(iid);
  IUnknown *com = nullptr;
  HRESULT hr = ::CoCreateInstance(classId, static_cast<IUnknown *>(outer), (DWORD)context, interfaceId,
                                  reinterpret_cast<void **>(&com));
  if (FAILED(hr)) return hr;
  if (!com) return E_POINTER;
  // The object was requested with this same id, so the downcast from IUnknown matches the
  // interface that COM returned.
  if (iid == FwCom::IidINetFwMgr)
  {
    *object = static_cast<FwCom::INetFwMgr *>(new MgrWrapper(static_cast<::INetFwMgr *>(com)));
  }
  else if (iid == FwCom::IidINetFwAuthorizedApplication)
  {
    *object = static_cast<FwCom::INetFwAuthorizedApplication *>(
      new AppWrapper(static_cast<::INetFwAuthorizedApplication *>(com)));
  }
  else
  {
    // No wrapper takes over this reference, so it has to be dropped here.
    com->Release();
    return E_NOINTERFACE;
  }
  return hr;
}

FwCom::Bstr FirewallComFunctions::SysAllocString(const char16_t *text)
{
  if (!text) return nullptr;
  // The result is a genuine BSTR and goes back only through SysFreeString, not through delete or
  // the engine's allocator.
  return reinterpret_cast<FwCom::Bstr>(::SysAllocString(reinterpret_cast<const OLECHAR *>(text)));
}

void FirewallComFunctions::SysFreeString(FwCom::Bstr text)
{
  ::SysFreeString(reinterpret_cast<BSTR>(text));
}

namespace FwCom
{
RString NarrowForLog(const char16_t *text)
{
  if (!text || !text[0]) return RString();
  const wchar_t *wide = reinterpret_cast<const wchar_t *>(text);
  // With length -1 the count includes the terminator: the ASCII text "demo" needs 5 bytes. This
  // call only measures; the second one converts.
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, "?", nullptr);
  // Text that is not empty needs at least 2 bytes with its terminator, so a smaller count means
  // the conversion failed.
  if (bytes <= 1) return RString("?");
  RString result(nullptr, bytes);
  char *out = result.MutableData();
  if (!out) return RString();
  // If the second conversion fails the text becomes empty, and the last byte is zeroed in either
  // case so the result is terminated.
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, out, bytes, "?", nullptr) <= 0) out[0] = 0;
  out[bytes - 1] = 0;
  return result;
}
} // namespace FwCom
