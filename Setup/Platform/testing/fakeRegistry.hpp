// The fake system's registry: three roots, keys with subkeys, typed values
// and last write times from the fake's clock. Key paths are
// case-insensitive and listed in sorted order; the calls answer as the
// registry calls of ISystem do (an error code, the thread's last error set
// on failure). All calls are safe from several threads (the part's own
// lock; it calls no other part).
#pragma once

#include "Setup/Platform/testing/fakeCommon.hpp"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeRegistry
{
public:
  explicit FakeRegistry(FakeCounters &counters) : _counters(counters) {}

  // The part's lock, for a caller that makes several calls in one step.
  std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock<std::recursive_mutex>(_lock); }

  // --- setting up ---
  void SetKeyLastWriteTime(RegRoot root, const CString &key, uint64_t time);
  // Keys at or below this one can be read but not changed.
  void DenyRegistryWrite(RegRoot root, const CString &key);
  // QueryRegKeyInfo of exactly this key fails (ErrorAccessDenied).
  void FailKeyInfo(RegRoot root, const CString &key);
  // The whole registry as text, for comparing before and after: one line
  // per key ("HKLM\<path>", as created, sorted) and below it one line per
  // value ("  <name>=<type>:<data>", strings as text, other types in hex).
  std::string RegistryText() const;

  // --- the system's calls ---
  uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew = nullptr);
  uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access = SysConst::KeyRead);
  uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                         uint64_t *lastWriteTime = nullptr);
  uint32_t QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info);
  // Values in the order of their lower-case names.
  uint32_t EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name);
  uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type, std::string &data);
  uint32_t SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                       const std::string &data);
  uint32_t DeleteRegValue(RegRoot root, const CString &key, const CString &name);
  uint32_t DeleteRegKey(RegRoot root, const CString &key);
  bool HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access);

private:
  struct RegValueData
  {
    CString name;
    uint32_t type = 0;
    std::string data;
  };
  struct RegKey
  {
    CString name;
    uint64_t lastWriteTime = 0;
    std::map<CString, RegKey> subKeys;      // by lower-case name
    std::map<CString, RegValueData> values; // by lower-case name
  };

  bool SplitKey(const CString &key, std::vector<CString> &parts, uint32_t &error) const;
  // The key, or null (error set to the reason).
  RegKey *FindKey(RegRoot root, const CString &key, uint32_t &error);
  bool IsWriteDenied(RegRoot root, const CString &key) const;

  FakeCounters &_counters;
  mutable std::recursive_mutex _lock;
  RegKey _roots[3];
  std::vector<std::pair<RegRoot, CString>> _denyRegistryWrite;
  std::vector<std::pair<RegRoot, CString>> _failKeyInfo;
};
