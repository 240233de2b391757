// The file preprocessors over arbitrary bytes: byte 0 chooses line marks
// (bit 0) and packed entries (bit 1); the rest is split at its zero bytes
// into the entries "data\main.h", "data\1.h", "data\sub\2.h", "data\3.h",
// ... (at most 8) of a bank, which can include each other by relative,
// rooted or folder names, in any text encoding. Every run must end with its
// result named, whatever the input.
#include "enginelib/PreprocC/filePreprocessor.hpp"
#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/silentSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char *EntryName(int file)
{
  static const char *const names[] = {"data\\main.h", "data\\1.h", "data\\sub\\2.h", "data\\3.h",
                                      "data\\sub\\4.h", "5.h", "data\\6.h", "data\\sub\\7.h"};
  return names[file];
}

class Preprocessor : public BankPreprocessor
{
public:
  Preprocessor(QFBank &bank, const PreprocParams &params) : BankPreprocessor(bank, params)
  {
    SetExpansionLimit(1 << 20);
    SetWorkLimit(1 << 22);
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size < 1 || size > 1 << 16) return 0;
  const bool lineMarks = (data[0] & 1) != 0;
  const bool packed = (data[0] & 2) != 0;
  const char *bytes = reinterpret_cast<const char *>(data + 1);
  const char *end = reinterpret_cast<const char *>(data + size);

  BankWriter writer;
  for (int file = 0; file < 8; file++)
  {
    const char *split = static_cast<const char *>(memchr(bytes, 0, end - bytes));
    const char *stop = split ? split : end;
    std::string text(bytes, stop);
    if (packed)
      writer.Packed(EntryName(file), text);
    else
      writer.Stored(EntryName(file), text);
    if (!split) break;
    bytes = split + 1;
  }
  std::string image = writer.Bytes();
  FileBufferMemory *buffer = new FileBufferMemory((int)image.size());
  memcpy(buffer->GetWritableData(), image.data(), image.size());
  Ref<QFBank> bank(new QFBank);
  if (!bank->OpenFromBuffer(Ref<IFileBuffer>(buffer)) || !bank->Load()) abort();

  const PreprocDefine defines[] = {{"FUZZ", "1"}, {nullptr, nullptr}};
  Preprocessor preprocessor(*bank, PreprocParams(defines, lineMarks));
  QOStrStream output;
  bool result = preprocessor.IncludeFile(output, EntryName(0));
  int error = preprocessor.GetError();
  // Directive failures always name their error, and every file opened is
  // closed again.
  if (!result && error == PreprocOK) abort();
  if (error < 0 || error > 12) abort();
  if (preprocessor.GetIncludeStack().Size() != 0) abort();
  return 0;
}
