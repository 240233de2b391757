// The text parser over arbitrary text, whole and through windows of a few
// bytes: both must give the same result and tree. A text that parses is
// written back; the written text must parse, and from there on writing and
// parsing must keep the text (the first round may turn a value's kind, as
// 1e5 into the integer 100000). A tree that parses is saved in binary form,
// which must load again to the same tree. A text with a zero byte is also
// read as two texts, the second an update of the first: what the update
// makes (bases among it) must, when it is saved at all, load again the same.
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string Written(const ParamFile &file)
{
  QOStrStream out;
  file.WriteText(out, 0, "\n");
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

int Parse(ParamFile &file, QIStream *source)
{
  QIPreprocessedStream in(source);
  return file.ParseStreamNamed(in, "fuzz", nullptr, nullptr, nullptr);
}

// The update's tree through the binary form: a save that is refused is
// fine, one that is written must read back to the same text (base names
// included).
void CheckUpdatedRoundTrip(const std::string &text)
{
  size_t zero = text.find('\0');
  if (zero == std::string::npos) return;
  ParamFile target, source;
  std::string first = text.substr(0, zero), second = text.substr(zero + 1);
  if (Parse(target, new QIStrStream(first.data(), (int)first.size())) != LSNoError) return;
  if (Parse(source, new QIStrStream(second.data(), (int)second.size())) != LSNoError) return;
  target.Update(source);
  QOStrStream saved;
  if (!target.SaveBinaryStream(saved)) return;
  ParamFile back;
  QIStrStream bytes(saved.Data(), saved.GetTotalSize());
  if (back.LoadBinaryStream(bytes) != LSNoError) abort();
  if (Written(back) != Written(target)) abort();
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

  QOStrStream saved;
  if (!whole.SaveBinaryStream(saved)) abort();
  ParamFile binary;
  QIStrStream bytes(saved.Data(), saved.GetTotalSize());
  if (binary.LoadBinaryStream(bytes) != LSNoError) abort();
  if (Written(binary) != written) abort();

  ParamFile again;
  if (Parse(again, new QIStrStream(written.data(), (int)written.size())) != LSNoError) abort();
  std::string second = Written(again);
  ParamFile third;
  if (Parse(third, new QIStrStream(second.data(), (int)second.size())) != LSNoError) abort();
  if (Written(third) != second) abort();
  return 0;
}
