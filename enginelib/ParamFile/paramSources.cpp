// Class sources that refuse unloading, and the owner name rule.
#include "enginelib/ParamFile/paramSources.hpp"

#include "foundation/Strings/strHelpers.hpp"

// Owner names are kept in lower case: one already in that form is stored as it is, any other is
// lowered in a private copy first. The kind texts are built from the inner source's text or the
// entry's context.
void ParamClassOwner::SetOwnerName(const RStringBanked &name)
{
  if (name.IsLowerCase())
  {
    _name = name;
    return;
  }
  RString lower(name.Data(), name.GetLength());
  StrLower(lower.MutableData());
  _name = RStringBanked(lower);
}

RString ParamClassOwnerIndirectNoUnload::GetKindText() const
{
  RString inner = _inner ? _inner->GetKindText() : RString();
  return RString("(", inner.Data()) + " - no unload)";
}

void ParamClassOwnerIndirectNoUnload::SetOwnerName(const RStringBanked &)
{
  ErrorF("SetOwnerName should never be used on indirect classes");
}

RString ParamClassOwnerEntry::GetKindText() const
{
  return RString("entry-", _entry ? GetContext(*_entry).Data() : "");
}
