// Helpers of the string-table tests: a fixture that sets the language and
// leaves the global list empty, parsing from text, a binarized-table writer
// through the serializer, and a scratch folder.
#pragma once

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

class StringtableTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    _savedLanguage = GLanguage;
    GLanguage = "German";
    ClearStringtables();
  }
  void TearDown() override
  {
    ClearStringtables();
    GLanguage = _savedLanguage;
  }

  // The text of the key in the table, or "<none>".
  static std::string TextOf(const Stringtable &table, const char *key)
  {
    const StringtableItem *item = table.Find(key);
    return item ? item->_text.Data() : "<none>";
  }

private:
  RString _savedLanguage;
};

inline void ParseCsvText(Stringtable &table, const std::string &text)
{
  QIStrStream in(text.data(), (int)text.size());
  table.Parse(in, StringtableCsv);
}

inline void ParseBinarizedBytes(Stringtable &table, const std::string &bytes)
{
  QIStrStream in(bytes.data(), (int)bytes.size());
  table.Parse(in, StringtableBinarized);
}

// A binarized table: translations[i] holds language i's texts in key order.
struct BinarizedTable
{
  std::vector<std::string> languages;
  std::vector<std::string> keys;
  std::vector<std::vector<std::string>> translations;
};

// Writes the table through the serializer: tag, language names, one offset
// placeholder per language, keys, then each language's block (its offset
// filled in when the block starts).
inline std::string WriteBinarized(const BinarizedTable &table)
{
  QOStrStream out;
  SerializeBinStream f(&out);
  f.Version(0x584D4C42);
  auto strings = [&f](const std::vector<std::string> &list) {
    f.SaveInt((int)list.size());
    for (const std::string &s : list)
    {
      RString text(s.c_str());
      f.Transfer(text);
    }
  };
  strings(table.languages);
  f.SaveInt((int)table.languages.size());
  std::vector<int> placeholders;
  for (size_t i = 0; i < table.languages.size(); i++) placeholders.push_back(f.ReserveOffset());
  strings(table.keys);
  for (size_t i = 0; i < table.translations.size() && i < placeholders.size(); i++)
  {
    f.FillOffset(placeholders[i]);
    strings(table.translations[i]);
  }
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

