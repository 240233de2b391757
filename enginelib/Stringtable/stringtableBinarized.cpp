// Binarized tables: the language names, their block offsets and the keys,
// then one block of translations per language; only the current language's
// block is read.
#include "enginelib/Stringtable/stringtable.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

namespace
{
const int BinarizedTag = 0x584D4C42; // "BLMX" on disk

// A count is checked against the bytes left before anything is read for it.
bool LoadCount(SerializeBinStream &f, int minBytesPerItem, int &count)
{
  count = f.LoadInt();
  if (f.CheckCount(count, minBytesPerItem)) return true;
  ReportF("Error in binarized stringtable: count %d does not fit in the data left.", count);
  return false;
}

bool LoadStrings(SerializeBinStream &f, AutoArray<RString> &strings)
{
  int count;
  if (!LoadCount(f, 1, count)) return false;
  strings.Resize(count);
  for (int i = 0; i < count; i++) f.Transfer(strings[i]);
  return true;
}

// Strings that ran into the end of the data: the file is cut short.
bool Truncated(QIStream &in)
{
  if (!in.Eof() && !in.Fail()) return false;
  ReportF("Error in binarized stringtable: unexpected end of data.");
  return true;
}
} // namespace

bool Stringtable::ParseBinarized(QIStream &in)
{
  SerializeBinStream f(&in);
  if (!f.Version(BinarizedTag))
  {
    ReportF("Invalid file type of binarized XML.");
    return false;
  }

  AutoArray<RString> languages;
  if (!LoadStrings(f, languages) || Truncated(in)) return false;
  AutoArray<int> offsets;
  int count;
  if (!LoadCount(f, 4, count)) return false;
  offsets.Resize(count);
  for (int i = 0; i < count; i++) offsets[i] = f.LoadInt();
  if (languages.Size() != offsets.Size())
  {
    FOUNDATION_ASSERT(languages.Size() == offsets.Size());
    ReportF("Error in binarized stringtable: mismatch of number of languages and offsets.");
    return false;
  }

  int languageIndex = -1;
  for (int i = 0; i < languages.Size(); i++)
    if (StrEqualCI(languages[i].Data(), GLanguage.Data()))
    {
      languageIndex = i;
      break;
    }
  if (languageIndex == -1)
  {
    FOUNDATION_ASSERT(languageIndex != -1);
    ReportF("Cannot find requested language \"%s\" in binarized stringtable.", GLanguage.Data());
    return false;
  }

  AutoArray<RString> keys;
  if (!LoadStrings(f, keys) || Truncated(in)) return false;
  f.SeekG((unsigned)offsets[languageIndex]);
  AutoArray<RString> translations;
  if (!LoadStrings(f, translations) || Truncated(in)) return false;
  if (translations.Size() != keys.Size())
  {
    FOUNDATION_ASSERT(translations.Size() == keys.Size());
    ReportF("Error in binarized stringtable: mismatch of number of keys and translations.");
    return false;
  }

  for (int i = 0; i < keys.Size(); i++) AddItem(keys[i], translations[i]);
  return true;
}
