// Helpers of the configuration tests: the text form of an entry, and a
// small tree built through the editing operations.
#pragma once

#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"

#include <string>

inline std::string TextOf(const ParamEntry &entry, int indent = 0, const char *eol = "\n")
{
  QOStrStream out;
  entry.WriteText(out, indent, eol);
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

inline std::string Str(const RString &text) { return text.Data(); }

// The same test file from test to test: "cfg" holding
//   class Vehicle { wheels=4; class Engine { power=90; }; };
//   class Truck: Vehicle { load=12.5; };
// and a text value "title" at the root.
inline void BuildFleet(ParamFile &file)
{
  file.SetName("cfg");
  ParamClassPtr vehicle = file.AddClass("Vehicle");
  vehicle->AddInt("wheels", 4);
  ParamClassPtr engine = vehicle->AddClass("Engine");
  engine->AddInt("power", 90);
  ParamClassPtr truck = file.AddClass("Truck");
  truck->SetBase(vehicle.GetRef());
  truck->AddFloat("load", 12.5f);
  file.AddString("title", "Orbital Haulers");
}


// Parses text into the file as the file "cfg".
inline int ParseText(ParamFile &file, const std::string &text, const char *name = "cfg")
{
  QIPreprocessedStream in(new QIStrStream(text.data(), (int)text.size()));
  return file.ParseStreamNamed(in, name, nullptr, nullptr, nullptr);
}

// A few hundred bytes of text whose macros expand to 2^(levels+1) array
// items: "pad[]={1,1,1,...};" after a text member.
inline std::string ExpandingText(int levels)
{
  std::string text = "#define B0 1,1\n";
  for (int i = 1; i < levels; i++)
    text += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + ",B" + std::to_string(i - 1) + "\n";
  text += "profileFolder=\"Quarry Tale\";\npad[]={B" + std::to_string(levels - 1) + "};\n";
  return text;
}
