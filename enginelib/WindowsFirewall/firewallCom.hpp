// The Windows Firewall's COM objects as the firewall helper sees them.
//
// The helper (windowsFirewall.hpp) talks only to the interfaces below and
// to the object behind GFirewallComFunctions, never to COM itself. On
// Windows the default object initialises COM, creates the real firewall
// objects and wraps each in one of these interfaces; elsewhere it has no
// firewall to offer (CoCreateInstance reports the class as not registered),
// so every public operation of the helper reports false. Tests put an object
// of their own behind the pointer and hand out fakes.
//
// The interfaces carry only the methods the helper calls, with the names,
// argument order and results of the Windows interfaces of the same names.
// Every object handed out belongs to the receiver, who calls Release once.
#pragma once

#include "foundation/Strings/rString.hpp"

#include <cstdint>

namespace FwCom
{
typedef int32_t HResult;
// A string made by FirewallComFunctions::SysAllocString (UTF-16).
typedef char16_t *Bstr;
typedef int16_t VariantBool;

constexpr HResult ResultOk = 0;
constexpr HResult ResultFalse = 1;
constexpr HResult ResultOutOfMemory = (HResult)0x8007000E;
constexpr HResult ResultPointer = (HResult)0x80004003;
constexpr HResult ResultNoInterface = (HResult)0x80004002;
constexpr HResult ResultInvalidArg = (HResult)0x80070057;
constexpr HResult ResultChangedMode = (HResult)0x80010106;
constexpr HResult ResultClassNotRegistered = (HResult)0x80040154;
constexpr HResult ResultFileNotFound = (HResult)0x80070002;

inline bool Succeeded(HResult hr) { return hr >= 0; }
inline bool Failed(HResult hr) { return hr < 0; }

constexpr uint32_t CoInitApartmentThreaded = 2;
constexpr uint32_t CoInitDisableOle1Dde = 4;
constexpr uint32_t ClsCtxInprocServer = 1;

constexpr VariantBool VariantFalse = 0;
constexpr VariantBool VariantTrue = -1;

// Same layout as the Windows GUID.
struct Guid
{
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
bool operator==(const Guid &a, const Guid &b);
inline bool operator!=(const Guid &a, const Guid &b) { return !(a == b); }

// Class NetFwMgr and its interface INetFwMgr.
extern const Guid ClsidNetFwMgr;
extern const Guid IidINetFwMgr;
// Class NetFwAuthorizedApplication and its interface INetFwAuthorizedApplication.
extern const Guid ClsidNetFwAuthorizedApplication;
extern const Guid IidINetFwAuthorizedApplication;

class INetFwAuthorizedApplication
{
public:
  virtual unsigned long Release() = 0;
  virtual HResult put_Name(Bstr name) = 0;
  virtual HResult put_ProcessImageFileName(Bstr imageFileName) = 0;
  virtual HResult get_Enabled(VariantBool *enabled) = 0;

protected:
  virtual ~INetFwAuthorizedApplication() {}
};

class INetFwAuthorizedApplications
{
public:
  virtual unsigned long Release() = 0;
  virtual HResult Add(INetFwAuthorizedApplication *app) = 0;
  virtual HResult Remove(Bstr imageFileName) = 0;
  // Fails when the collection has no entry for the image path.
  virtual HResult Item(Bstr imageFileName, INetFwAuthorizedApplication **app) = 0;

protected:
  virtual ~INetFwAuthorizedApplications() {}
};

class INetFwProfile
{
public:
  virtual unsigned long Release() = 0;
  virtual HResult get_AuthorizedApplications(INetFwAuthorizedApplications **apps) = 0;

protected:
  virtual ~INetFwProfile() {}
};

class INetFwPolicy
{
public:
  virtual unsigned long Release() = 0;
  virtual HResult get_CurrentProfile(INetFwProfile **profile) = 0;

protected:
  virtual ~INetFwPolicy() {}
};

class INetFwMgr
{
public:
  virtual unsigned long Release() = 0;
  virtual HResult get_LocalPolicy(INetFwPolicy **policy) = 0;

protected:
  virtual ~INetFwMgr() {}
};

// A UTF-16 text in the 8-bit form of the log: the ANSI code page on Windows
// (the form the debugger output converts back; characters that have no form
// there become '?'), UTF-8 elsewhere (Utf16ToUtf8Text: a lone surrogate
// becomes U+FFFD).
RString NarrowForLog(const char16_t *text);
} // namespace FwCom

// The COM functions the helper calls. The default bodies are the platform's
// (firewallComWin32.cpp, firewallComPosix.cpp).
class FirewallComFunctions
{
public:
  virtual ~FirewallComFunctions() {}
  virtual FwCom::HResult CoInitializeEx(void *reserved, uint32_t coInit);
  virtual void CoUninitialize();
  // Hands out an object of one of the interfaces above, chosen by the
  // interface id (INetFwMgr or INetFwAuthorizedApplication).
  virtual FwCom::HResult CoCreateInstance(const FwCom::Guid &clsid, void *outer, uint32_t context,
                                          const FwCom::Guid &iid, void **object);
  // Null when the string cannot be made (out of memory, or a null text).
  virtual FwCom::Bstr SysAllocString(const char16_t *text);
  virtual void SysFreeString(FwCom::Bstr text);
};

// The current instance; points at the built-in default. Only tests replace it.
extern FirewallComFunctions *GFirewallComFunctions;
