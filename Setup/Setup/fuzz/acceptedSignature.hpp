// For fuzz targets that take a script through the setup's loading: the
// signature check passes for any bytes, against a record of version 2 that
// carries the program's key, as the builder writes it.
#pragma once

#include "Setup/Setup/base/setupSignature.hpp"
#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

#include <cstdint>
#include <string>

class AcceptingCrypto : public DSCryptoFunctions
{
public:
  int VerifySignature(Handle, const uint8_t *, uint32_t, Handle) override { return 1; }
};

// A signature record (setup.dat.qzsign) that the accepting check takes.
inline std::string AcceptedSignatureRecord()
{
  DSSignature signature;
  signature._key._name = RString("fuzz");
  const ScriptKey &key = GetScriptKey();
  signature._key._blob = OwnedBuffer(key._blob, (int32_t)key._size);
  signature._signature1 = OwnedBuffer("s", 1);
  signature._version = 2;
  QOStrStream out;
  SerializeBinStream f(&out);
  signature.Transfer(f);
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}
