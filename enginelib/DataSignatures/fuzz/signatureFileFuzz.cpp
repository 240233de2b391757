// Signature files from arbitrary bytes: the reader never reads past the
// data nor allocates more than it holds, and it accepts only the form the
// writer gives a record: a record that loads, written again, gives the
// very bytes it was read from, and loads again to the same record.
#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdlib>
#include <cstring>

namespace
{
bool Same(const OwnedBuffer &a, const OwnedBuffer &b)
{
  return a.Size() == b.Size() && (a.Size() == 0 || memcmp(a.Data(), b.Data(), (size_t)a.Size()) == 0);
}

void Check(bool condition)
{
  if (!condition) abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size > 1 << 20) return 0;

  QIStrStream in(data, (int)size);
  SerializeBinStream f(&in);
  DSSignature signature;
  signature.Transfer(f);
  bool loaded = !in.Fail() && f.GetError() == LSNoError;
  const size_t consumed = size - f.BytesLeft();
  int total = signature._key._blob.Size() + signature._signature1.Size() + signature._signature2.Size() +
              signature._signature3.Size();
  Check(total <= (int)size);
  if (!loaded) return 0;

  QOStrStream out;
  {
    SerializeBinStream save(&out);
    signature.Transfer(save);
  }
  Check((size_t)out.GetTotalSize() == consumed && (consumed == 0 || memcmp(out.Data(), data, consumed) == 0));
  QIStrStream again(out.Data(), out.GetTotalSize());
  SerializeBinStream reload(&again);
  DSSignature back;
  back.Transfer(reload);
  Check(!again.Fail() && reload.GetError() == LSNoError);
  Check(back._key == signature._key);
  Check(back._version == signature._version);
  Check(Same(back._signature1, signature._signature1));
  if (signature._version != 1)
  {
    Check(Same(back._signature2, signature._signature2));
    Check(Same(back._signature3, signature._signature3));
  }

  // The key reader reads the same key from the same bytes.
  QIStrStream keyIn(data, (int)size);
  SerializeBinStream keyLoad(&keyIn);
  DSKey key;
  key.Transfer(keyLoad);
  Check(key == signature._key);

  // Verification of whatever the blob holds fails cleanly (or succeeds).
  if (signature._key._blob.Size() <= 2100)
  {
    static const uint8_t digest[20] = {1, 2, 3};
    for (int level : {0, 2}) DSVerify(digest, 20, signature, level);
  }
  return 0;
}
