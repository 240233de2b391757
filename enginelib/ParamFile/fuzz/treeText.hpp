// What the configuration fuzz targets compare trees by: the text form, and
// each class's base told apart by its context name (the text names a base
// only by its own name, which may stand for several classes).
#pragma once

#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"

#include <string>

inline std::string Written(const ParamFile &file)
{
  QOStrStream out;
  file.WriteText(out, 0, "\n");
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

inline void AddBases(const ParamClass &cls, std::string &bases)
{
  if (const ParamClass *base = cls.GetBaseClass())
    bases += std::string(GetContext(cls).Data()) + " : " + GetContext(*base).Data() + "\n";
  if (!cls.IsDefined()) return;
  for (int i = 0; i < cls.GetEntryCount(); i++)
    if (const ParamClass *member = cls.GetMemberSlot(i)->GetClass()) AddBases(*member, bases);
}

inline std::string Bases(const ParamFile &file)
{
  std::string bases;
  AddBases(file, bases);
  return bases;
}

// The tree as the text form gives it, with each base told apart.
inline std::string Tree(const ParamFile &file) { return Written(file) + "--\n" + Bases(file); }
