// The text parser over arbitrary text, whole and through windows of a few
// bytes: both must give the same result and tree. A text that parses is
// written back; the written text must parse, and from there on writing and
// parsing must keep the text (the first round may turn a value's kind, as
// 1e5 into the integer 100000). A parsed tree passes the text writer's base
// check (the parser finds each base again). It is saved in binary form,
// which must load again to the same tree, bases included, or be refused for
// a base the binary loader would not find again (the binary form looks a
// base up otherwise than the text parser does). A text with a zero byte is
// also read as two texts, the second an update of the first: what the
// update makes (bases among it) must, when a writer takes it at all, read
// again the same.
#include "enginelib/ParamFile/fuzz/treeText.hpp"
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/captureSink.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
int Parse(ParamFile &file, QIStream *source)
{
  QIPreprocessedStream in(source);
  return file.ParseStreamNamed(in, "fuzz", nullptr, nullptr, nullptr);
}

// The binary form of the tree must load again to the same tree; a save may
// only be refused, with nothing written, for one of the writer's reasons: a
// base that the binary loader would not find again, or nesting too deep.
void CheckBinaryRoundTrip(ParamFile &file)
{
  QOStrStream saved;
  bool written;
  bool refusedWithItsReason;
  {
    CaptureSink sink;
    written = file.SaveBinaryStream(saved);
    refusedWithItsReason = sink.Contains("would not be found again on loading") || sink.Contains("nest deeper than");
  }
  if (!written)
  {
    if (!refusedWithItsReason || saved.GetTotalSize() != 0) abort();
    return;
  }
  ParamFile back;
  QIStrStream bytes(saved.Data(), saved.GetTotalSize());
  if (back.LoadBinaryStream(bytes) != LSNoError) abort();
  back.SetName(file.GetName().Data()); // the contexts begin with it
  if (Tree(back) != Tree(file)) abort();
}

// The update's tree through both forms: a tree that the text writer takes
// must parse again with the same bases (its values may change kind in the
// first round, as in the whole text's check below).
void CheckUpdatedRoundTrip(const std::string &text)
{
  size_t zero = text.find('\0');
  if (zero == std::string::npos) return;
  ParamFile target, source;
  std::string first = text.substr(0, zero), second = text.substr(zero + 1);
  if (Parse(target, new QIStrStream(first.data(), (int)first.size())) != LSNoError) return;
  if (Parse(source, new QIStrStream(second.data(), (int)second.size())) != LSNoError) return;
  target.Update(source);
  CheckBinaryRoundTrip(target);
  if (!target.BasesFoundByName(true)) return;
  std::string written = Written(target);
  ParamFile again;
  if (Parse(again, new QIStrStream(written.data(), (int)written.size())) != LSNoError) abort();
  if (Bases(again) != Bases(target)) abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  std::string text(reinterpret_cast<const char *>(data), size);
  CheckUpdatedRoundTrip(text);

  ParamFile whole;
  int result = Parse(whole, new QIStrStream(text.data(), (int)text.size()));
  ParamFile windows;
  int windowed = Parse(windows, NewTinyWindowStream(text, (uint32_t)size, 4));
  if (result != windowed) abort();
  std::string written = Written(whole);
  if (written != Written(windows)) abort();
  if (result != LSNoError) return 0;

  if (!whole.BasesFoundByName(true)) abort();
  CheckBinaryRoundTrip(whole);

  ParamFile again;
  if (Parse(again, new QIStrStream(written.data(), (int)written.size())) != LSNoError) abort();
  if (Bases(again) != Bases(whole)) abort();
  std::string second = Written(again);
  ParamFile third;
  if (Parse(third, new QIStrStream(second.data(), (int)second.size())) != LSNoError) abort();
  if (Tree(third) != Tree(again)) abort();
  return 0;
}
