// Line reading, line skipping, text decoding and line-sized chunks over
// arbitrary bytes cut into windows of random sizes (some starting before the
// asked position): every reader must give what it gives over one whole
// block, and never read outside a window.
//
// Input: byte 0 picks the largest window (1-16), bytes 1-4 the window
// seed, byte 5 the line buffer size (0-39; below 1 skips lines); the rest
// is the text.
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Lines
{
  std::vector<std::string> _lines;
  std::vector<bool> _results;
  bool operator==(const Lines &other) const { return _lines == other._lines && _results == other._results; }
};

// Every line of a stream or a memory reader, read into a buffer of size bytes.
template <class Reader> Lines ReadLines(Reader &in, int size)
{
  Lines lines;
  std::vector<char> buffer((size_t)(size > 0 ? size : 1), 0);
  for (;;)
  {
    bool more = in.ReadLine(buffer.data(), size);
    lines._lines.push_back(size > 0 ? std::string(buffer.data()) : std::string());
    lines._results.push_back(more);
    if (!more) break;
  }
  return lines;
}

int SkipAll(QIStream &in)
{
  int count = 0;
  while (in.SkipLine()) count++;
  return count;
}

std::string ReadAll(QIStream &in)
{
  std::string out;
  for (int c; (c = in.GetChar()) >= 0;) out.push_back((char)c);
  return out;
}

std::string Decoded(QIStream &source)
{
  QITextDecoder decoder(&source);
  QIStrStream target;
  QIStream *in = decoder.Decode(&target);
  if (in->GetError() != LSNoError) abort();
  return ReadAll(*in);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 6) return 0;
  int maxLen = 1 + data[0] % 16;
  uint32_t seed = (uint32_t)data[1] | (uint32_t)data[2] << 8 | (uint32_t)data[3] << 16 | (uint32_t)data[4] << 24;
  int lineSize = data[5] % 40;
  std::string text(reinterpret_cast<const char *>(data) + 6, size - 6);

  {
    QIStrStream whole(text.data(), (int)text.size());
    Lines expected = ReadLines(whole, lineSize);
    std::unique_ptr<QIStreamDataSource> tiny(NewTinyWindowStream(text, seed, maxLen));
    if (!(ReadLines(*tiny, lineSize) == expected)) abort();
    if (tiny->GetError() != LSNoError) abort();
    MemLineReader memory(text.data(), (int)text.size());
    if (!(ReadLines(memory, lineSize) == expected)) abort();

    QIPreprocessedStream chunks(NewTinyWindowStream(text, seed, maxLen));
    if (!(ReadLines(chunks, lineSize) == expected)) abort();
    RString file;
    int line = 0;
    chunks.GetSourceLocation(file, line);
    int feeds = 0;
    for (char c : text) feeds += c == '\n';
    if (line != feeds + 1) abort();
  }
  {
    QIStrStream whole(text.data(), (int)text.size());
    std::unique_ptr<QIStreamDataSource> tiny(NewTinyWindowStream(text, seed, maxLen));
    if (SkipAll(*tiny) != SkipAll(whole)) abort();
  }
  {
    QIStrStream whole(text.data(), (int)text.size());
    std::unique_ptr<QIStreamDataSource> tiny(NewTinyWindowStream(text, seed, maxLen));
    if (Decoded(*tiny) != Decoded(whole)) abort();
  }
  return 0;
}
