// Loading a table file: its binarized sibling, the external parser hook, or
// the CSV text through the preprocessor.
#include "enginelib/Stringtable/stringtable.hpp"

#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

namespace
{
// The name with ".bin" in place of its extension: the part after the last
// "." that follows the last separator. False when the name has none (a dot
// in a folder name does not count).
bool BinarizedName(const char *fileName, RString &binName)
{
  const char *dot = strrchr(fileName, '.');
  if (!dot) return false;
  const char *backslash = strrchr(fileName, '\\');
  const char *slash = strrchr(fileName, '/');
  if ((backslash && backslash > dot) || (slash && slash > dot)) return false;
  binName = RString(fileName, (int)(dot - fileName)) + ".bin";
  return true;
}

const PreprocParams &ParamsOf(const PreprocParams *defines)
{
  static const PreprocParams none;
  return defines ? *defines : none;
}

// Whether the file name is that of the binarized table itself.
bool NamesTheBinarizedTable(const char *fileName, const RString &binName)
{
  return binName.GetLength() > 0 && StrEqualCI(fileName, binName.Data());
}

// Parses what the preprocessor wrote as CSV.
void AddPreprocessed(const char *tableName, QOStrStream &text, float priority, bool clear)
{
  QIStrStream in;
  in.Init(text);
  GStringtableList.AddTable(tableName, in, priority, clear, StringtableCsv);
}
} // namespace

bool LoadStringtable(const char *tableName, const char *fileName, float priority, bool clear,
                     const PreprocParams *defines)
{
  if (!fileName) return false;
  RString binName;
  if (BinarizedName(fileName, binName) && QIFStreamB::FileExist(binName.Data()))
  {
    // A binarized table wins when it reads. One that cannot be opened or
    // read is no loaded table: the forms below still get their turn, so a
    // damaged ".bin" costs the player nothing while the CSV is there, and a
    // load with neither reports failure.
    QIFStreamB in;
    in.AutoOpen(binName.Data());
    if (!in.Fail() && GStringtableList.AddTable(tableName, in, priority, clear, StringtableBinarized)) return true;
  }

  QIFStreamB external;
  if (GStringtableExtParser->OpenFile(fileName, external))
  {
    GStringtableList.AddTable(tableName, external, priority, clear, StringtableExternal);
    return true;
  }

  // A binarized table named itself that did not read has no CSV to fall
  // back on: read as CSV text it would be an empty table.
  if (!QIFStreamB::FileExist(fileName) || NamesTheBinarizedTable(fileName, binName)) return false;
  QOStrStream text;
  if (!GPreprocessorFunctions->PreprocessFile(text, fileName, ParamsOf(defines)))
  {
    ErrorF("Stringtable %s: preprocessor error", fileName);
    return false;
  }
  AddPreprocessed(tableName, text, priority, clear);
  return true;
}

bool LoadStringtableFromBank(const char *tableName, QFBank &bank, const char *fileName, float priority, bool clear,
                             const PreprocParams *defines)
{
  if (!fileName) return false;
  RString binName;
  if (BinarizedName(fileName, binName) && bank.FileExists(binName.Data()))
  {
    // As in LoadStringtable: only a sibling that reads ends the search.
    QIFStreamB in;
    in.Open(bank, binName.Data());
    if (!in.Fail() && GStringtableList.AddTable(tableName, in, priority, clear, StringtableBinarized)) return true;
  }

  QIFStreamB external;
  if (GStringtableExtParser->OpenBankFile(bank, fileName, external))
  {
    GStringtableList.AddTable(tableName, external, priority, clear, StringtableExternal);
    return true;
  }

  if (!bank.FileExists(fileName) || NamesTheBinarizedTable(fileName, binName)) return false;
  QOStrStream text;
  if (!GPreprocessorFunctions->PreprocessBankFile(text, bank, fileName, ParamsOf(defines)))
  {
    ErrorF("Stringtable %s: preprocessor error", fileName);
    return false;
  }
  AddPreprocessed(tableName, text, priority, clear);
  return true;
}
