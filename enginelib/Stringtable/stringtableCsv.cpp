// CSV tables: the cell scanner over a stream and the row walk.
#include "enginelib/Stringtable/stringtable.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

namespace
{
// Reads one cell at a time. A cell ends at a "," (more cells follow in the
// row), at a line end (CR, LF or CR LF; consumed) or at the end of the data.
// Nothing is ever read past the row end a cell stopped at, so the caller
// decides when the next row starts; a row end inside quotes is cell text.
class CsvCells
{
public:
  enum End
  {
    EndCell,
    EndRow,
    EndData,
  };
  enum { MaxCell = 4095 };

  explicit CsvCells(QIStream &in) : _in(in), _peek(NoPeek) {}

  bool AtEnd() { return Peek() < 0; }

  // Where the last cell read began and how its quote ended.
  int CellLine() const { return _cellLine; }
  bool Quoted() const { return _quoted; }
  bool Closed() const { return _closed; }

  // Reads the next cell of the current row into text (when given; at most
  // MaxCell characters are kept, the rest is read and dropped).
  End Read(RString *text)
  {
    _length = 0;
    int c = Get();
    while (c == ' ' || c == '\t') c = Get();
    _cellLine = _line;
    _quoted = c == '"';
    _closed = false;
    End end;
    if (c == '"')
    {
      for (;;)
      {
        c = Get();
        if (c < 0) break;
        if (c == '"')
        {
          if (Peek() != '"')
          {
            _closed = true;
            c = Get();
            break;
          }
          Get();
        }
        Put(c);
      }
      // Whatever follows the closing quote is dropped up to the cell's end.
      while (!IsCellEnd(c, end)) c = Get();
    }
    else
    {
      while (!IsCellEnd(c, end))
      {
        Put(c);
        c = Get();
      }
    }
    if (text) *text = RString(_cell, _length);
    return end;
  }

  // Passes over the rest of a row whose last cell ended as given.
  End SkipRow(End last)
  {
    while (last == EndCell) last = Read(nullptr);
    return last;
  }

private:
  enum { NoPeek = -2 };

  int Get()
  {
    int c;
    if (_peek != NoPeek)
    {
      c = _peek;
      _peek = NoPeek;
    }
    else
      c = _in.GetChar();
    // A CR ends a line unless a LF follows, which ends it then.
    if (c == '\n' || (c == '\r' && Peek() != '\n')) _line++;
    return c;
  }
  int Peek()
  {
    if (_peek == NoPeek) _peek = _in.GetChar();
    return _peek;
  }
  void Put(int c)
  {
    if (_length < MaxCell) _cell[_length++] = (char)c;
  }
  // True when c ends the cell; a CR takes a following LF with it.
  bool IsCellEnd(int c, End &end)
  {
    if (c < 0)
      end = EndData;
    else if (c == ',')
      end = EndCell;
    else if (c == '\n')
      end = EndRow;
    else if (c == '\r')
    {
      if (Peek() == '\n') Get();
      end = EndRow;
    }
    else
      return false;
    return true;
  }

  QIStream &_in;
  int _peek;
  int _length = 0;
  int _line = 1, _cellLine = 1;
  bool _quoted = false, _closed = false;
  char _cell[MaxCell];
};
} // namespace

void Stringtable::ParseCsv(QIStream &in)
{
  CsvCells cells(in);
  if (cells.AtEnd()) return;

  // Rows up to and including the one that names the languages.
  RString cell;
  CsvCells::End end = CsvCells::EndData;
  bool found = false;
  while (!found)
  {
    end = cells.Read(&cell);
    if (StrEqualCI(cell.Data(), "LANGUAGE"))
      found = true;
    else if (end == CsvCells::EndData)
      break;
    else
      end = cells.SkipRow(end);
  }

  // The language cells, up to the first empty one or the row's end.
  int column = 0;
  bool matched = false;
  while (found && end == CsvCells::EndCell)
  {
    end = cells.Read(&cell);
    if (cell.IsEmpty()) break;
    if (StrEqualCI(cell.Data(), GLanguage.Data()))
    {
      matched = true;
      break;
    }
    column++;
  }
  if (!matched)
  {
    ReportF("Unsupported language %s in stringtable", GLanguage.Data());
    column = 0;
  }
  end = cells.SkipRow(end);

  RString key;
  while (end != CsvCells::EndData)
  {
    end = cells.Read(&key);
    if (key.IsEmpty() || StrEqualCI(key.Data(), "COMMENT"))
    {
      end = cells.SkipRow(end);
      continue;
    }
    RString text;
    for (int i = 0; i < column && end == CsvCells::EndCell; i++) end = cells.Read(nullptr);
    if (end == CsvCells::EndCell) end = cells.Read(&text);
    AddItem(key, text);
    end = cells.SkipRow(end);
  }
}

void SplitStringtableCsv(QIStream &in, AutoArray<StringtableCsvCell> &cells)
{
  CsvCells reader(in);
  if (reader.AtEnd()) return;
  for (;;)
  {
    RString text;
    CsvCells::End end = reader.Read(&text);
    StringtableCsvCell cell;
    cell._text = text;
    cell._line = reader.CellLine();
    cell._quoted = reader.Quoted();
    cell._closed = reader.Closed();
    cell._endsRow = end != CsvCells::EndCell;
    cells.Add(cell);
    if (end == CsvCells::EndData || reader.AtEnd()) return;
  }
}
