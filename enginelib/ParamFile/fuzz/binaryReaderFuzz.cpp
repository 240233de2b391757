// The binary reader over arbitrary bytes (most inputs get the magic and a
// version in front, so that the fuzzer reaches the class bodies), whole and
// through windows of a few bytes. A file that loads is saved and must load
// back to the same tree, bases included; written as text, when the text
// writer takes it and the text parses back to itself, the bases must be the
// same there too.
#include "enginelib/ParamFile/fuzz/treeText.hpp"
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
const int32_t Versions[] = {2, 3, 4, 7, 8, 8, 8, 8};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] & 0x80)
  {
    int32_t version = Versions[data[0] & 7];
    int32_t header[3] = {0x50617200, version == 8 ? 0 : version, 8};
    bytes = std::string(reinterpret_cast<const char *>(header), version == 8 ? 12 : 8) + bytes;
  }

  ParamFile whole;
  QIStrStream in(bytes.data(), (int)bytes.size());
  int result = whole.LoadBinaryStream(in);
  ParamFile windows;
  std::unique_ptr<QIStream> tiny(NewTinyWindowStream(bytes, (uint32_t)size, 5));
  int windowed = windows.LoadBinaryStream(*tiny);
  if (result != windowed) abort();
  std::string written = Written(whole);
  if (written != Written(windows)) abort();
  if (result != LSNoError) return 0;

  QOStrStream saved;
  if (!whole.SaveBinaryStream(saved)) abort();
  ParamFile back;
  QIStrStream again(saved.Data(), saved.GetTotalSize());
  if (back.LoadBinaryStream(again) != LSNoError) abort();
  if (Tree(back) != Tree(whole)) abort();

  // A tree the text writer takes and whose text parses to the same text
  // has the same bases there (the binary form can hold trees the parser
  // never builds, and names the text form cannot give).
  if (!whole.BasesFoundByName(true)) return 0;
  ParamFile text;
  QIPreprocessedStream source(new QIStrStream(written.data(), (int)written.size()));
  if (text.ParseStream(source) != LSNoError || Written(text) != written) return 0;
  if (Bases(text) != Bases(whole)) abort();
  return 0;
}
