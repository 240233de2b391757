#include "enginelib/DataSignatures/dataSignatures.hpp"

#include "enginelib/DataSignatures/dsFolder.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>
#include <string>

using DSCrypto::Handle;

static DSCryptoFunctions GDSCryptoDefault;
DSCryptoFunctions *GDSCryptoFunctions = &GDSCryptoDefault;

bool AcquireCryptContext(bool newKeySet, Handle &provider)
{
  uint32_t flags = newKeySet ? 0 : DSCrypto::CryptVerifyContext;
  uint32_t error = 0;
  if (GDSCryptoFunctions->AcquireContext(provider, flags, error)) return true;
  if (error != DSCrypto::NteBadKeySet) return false;
  return GDSCryptoFunctions->AcquireContext(provider, flags | DSCrypto::CryptNewKeySet, error);
}

// --- DSHash ----------------------------------------------------------------

DSHash::DSHash() : _provider(0), _hash(0), _valid(true)
{
  if (!AcquireCryptContext(false, _provider))
  {
    _provider = 0;
    LogF("AcquireContext failed");
    _valid = false;
    return;
  }
  Reset();
}

DSHash::~DSHash()
{
  GDSCryptoFunctions->DestroyHash(_hash);
  GDSCryptoFunctions->ReleaseContext(_provider);
}

void DSHash::Reset()
{
  if (!_provider) return;
  GDSCryptoFunctions->DestroyHash(_hash);
  _hash = 0;
  _valid = true;
  if (!GDSCryptoFunctions->CreateHash(_provider, DSCrypto::CalgSha1, _hash))
  {
    _hash = 0;
    LogF("CryptCreateHash failed");
    _valid = false;
  }
}

void DSHash::AddData(const void *data, int count)
{
  if (!_valid) return;
  if (count < 0 || !GDSCryptoFunctions->HashData(_hash, data, (uint32_t)count))
  {
    LogF("CryptHashData failed");
    _valid = false;
  }
}

bool DSReadHashValue(Handle hash, AutoArray<uint8_t> &result)
{
  uint32_t size = 0;
  if (!GDSCryptoFunctions->GetHashParam(hash, DSCrypto::HpHashVal, nullptr, size) || size == 0 || size > 1024)
  {
    result.Clear();
    return false;
  }
  result.Resize((int)size);
  if (!GDSCryptoFunctions->GetHashParam(hash, DSCrypto::HpHashVal, result.Data(), size) ||
      size > (uint32_t)result.Size())
  {
    result.Clear();
    return false;
  }
  result.Resize((int)size);
  return true;
}

bool DSHash::GetResult(AutoArray<uint8_t> &result)
{
  if (_valid && !DSReadHashValue(_hash, result))
  {
    LogF("CryptGetHashParam failed");
    _valid = false;
  }
  return _valid;
}

// --- File hashing ----------------------------------------------------------

// A stream that does not know its size (one that decodes as it goes) is
// taken byte by byte up to its end: a short Read would count as a failure.
static void HashSizeUnknownRest(QIStream &in, Handle hash, bool &ok)
{
  uint8_t block[DSPageSize];
  for (;;)
  {
    unsigned got = 0;
    int c;
    while (got < (unsigned)DSPageSize && (c = in.GetChar()) >= 0) block[got++] = (uint8_t)c;
    if (got > 0 && !GDSCryptoFunctions->HashData(hash, block, got)) ok = false;
    if (got < (unsigned)DSPageSize || in.Fail()) break;
  }
}

void HashStreamRest(QIStream &in, Handle hash, bool &ok)
{
  if (!in.Fail() && in.GetDataSize() <= 0)
  {
    HashSizeUnknownRest(in, hash, ok);
    return;
  }
  uint8_t block[DSPageSize];
  for (;;)
  {
    int size = in.GetDataSize();
    unsigned pos = in.TellG();
    if (in.Fail() || size <= 0 || pos >= (unsigned)size) break;
    // Ask for no more than the stream holds: the last read is short, which
    // is the end of the data and no failure.
    unsigned want = (unsigned)size - pos;
    if (want > (unsigned)DSPageSize) want = DSPageSize;
    unsigned got = in.Read(block, want);
    if (got > want) got = want;
    if (got > 0 && !GDSCryptoFunctions->HashData(hash, block, got)) ok = false;
    if (got < want)
    {
      // The stream held fewer bytes than it claimed: a read error.
      in.SetFail();
      break;
    }
  }
}

bool DSHashFile(AutoArray<uint8_t> &hash, const char *path)
{
  Handle provider = 0;
  if (!AcquireCryptContext(false, provider))
  {
    LogF("AcquireContext failed");
    return false;
  }
  Handle hashHandle = 0;
  bool result = false;
  if (!GDSCryptoFunctions->CreateHash(provider, DSCrypto::CalgSha1, hashHandle))
  {
    hashHandle = 0;
    LogF("CryptCreateHash failed");
  }
  else
  {
    QIFStream in;
    in.Open(RString(path ? path : ""));
    bool ok = true;
    if (!in.Fail()) HashStreamRest(in, hashHandle, ok);
    if (!ok || in.Fail())
      LogF("CryptHashData failed");
    else if (!DSReadHashValue(hashHandle, hash))
      LogF("CryptGetHashParam failed");
    else
      result = true;
  }
  GDSCryptoFunctions->DestroyHash(hashHandle);
  GDSCryptoFunctions->ReleaseContext(provider);
  return result;
}

// --- Key and signature files -----------------------------------------------

// Records are held to the form the writer gives them: every length is
// present, not negative and within the bytes left, and the name ends with
// its 0 byte. Anything else is refused (error 4) before anything is
// allocated for it.
static void RefuseRecord(SerializeBinStream &f)
{
  f.SetError(SerializeBinStream::ErrorFormat);
}

// A byte buffer: int32 length, then the bytes.
static void TransferBytes(SerializeBinStream &f, OwnedBuffer &buffer)
{
  if (f.IsSaving())
  {
    f.SaveInt(buffer.Size());
    if (buffer.Size() > 0) f.SaveRaw(buffer.Data(), buffer.Size());
    return;
  }
  buffer.Free();
  if (f.GetError() != LSNoError) return;
  if (f.BytesLeft() < 4) return RefuseRecord(f);
  int length = f.LoadInt();
  if (!f.CheckCount(length, 1) || length == 0) return;
  buffer.Init(length);
  f.LoadRaw(buffer.Data(), length);
}

// The signer's name: its bytes up to a 0 byte, which must be there.
static void TransferName(SerializeBinStream &f, RString &name)
{
  if (f.IsSaving())
  {
    f.Transfer(name);
    return;
  }
  std::string bytes;
  for (;;)
  {
    if (f.BytesLeft() == 0)
    {
      name = RString();
      return RefuseRecord(f);
    }
    uint8_t c = 0;
    f.Transfer(c);
    if (c == 0) break;
    bytes += (char)c;
  }
  name = RString(bytes.data(), (int)bytes.size());
}

// Loads a record (a key or a signature) from its file; whether the load
// left a usable record.
template <class Record>
static bool LoadRecord(Record &record, const char *path)
{
  QIFStream in;
  in.Open(RString(path ? path : ""));
  if (in.Fail()) return false;
  SerializeBinStream f(&in);
  record.Transfer(f);
  return !in.Fail() && f.GetError() == LSNoError;
}

void DSKey::Transfer(SerializeBinStream &f)
{
  TransferName(f, _name);
  TransferBytes(f, _blob);
}

bool DSKey::Load(const char *path)
{
  return LoadRecord(*this, path);
}

bool DSKey::operator==(const DSKey &other) const
{
  return _name == other._name && _blob.Size() == other._blob.Size() &&
         (_blob.Size() == 0 || memcmp(_blob.Data(), other._blob.Data(), (size_t)_blob.Size()) == 0);
}

void DSSignature::Transfer(SerializeBinStream &f)
{
  _key.Transfer(f);
  TransferBytes(f, _signature1);
  if (f.IsLoading())
  {
    _signature2.Free();
    _signature3.Free();
    // Version 1 is known by the position: its file ends right here. The
    // writer gives no other version 1 record, so a version field of 1 is
    // refused as a cut-off field is.
    if (f.GetError() != LSNoError || f.BytesLeft() == 0)
    {
      _version = 1;
      return;
    }
    _version = f.BytesLeft() < 4 ? 1 : f.LoadInt();
    if (_version == 1) return RefuseRecord(f);
  }
  else
  {
    if (_version == 1) return;
    f.SaveInt(_version);
  }
  TransferBytes(f, _signature2);
  TransferBytes(f, _signature3);
}

bool DSSignature::Load(const char *path)
{
  return LoadRecord(*this, path);
}

// --- Verification ----------------------------------------------------------

// Verifies one signature under a key blob against a 20-byte digest, with
// the step's LogF line on failure. Everything acquired is released.
static bool VerifyDigest(const uint8_t *hashValue, int hashSize, const OwnedBuffer &keyBlob,
                         const OwnedBuffer &signature)
{
  Handle provider = 0;
  if (!AcquireCryptContext(false, provider))
  {
    LogF("AcquireContext failed");
    return false;
  }
  Handle key = 0;
  Handle hash = 0;
  bool result = false;
  if (keyBlob.Size() <= 0 ||
      !GDSCryptoFunctions->ImportKey(provider, keyBlob.Data(), (uint32_t)keyBlob.Size(), key))
  {
    key = 0;
    LogF("CryptImportKey failed");
  }
  else if (!GDSCryptoFunctions->CreateHash(provider, DSCrypto::CalgSha1, hash))
  {
    hash = 0;
    LogF("CryptCreateHash failed");
  }
  else if (!hashValue || hashSize != DSCrypto::Sha1Size ||
           !GDSCryptoFunctions->SetHashParam(hash, DSCrypto::HpHashVal, hashValue))
  {
    LogF("CryptSetHashParam failed");
  }
  else if (signature.Size() > 0)
  {
    result = GDSCryptoFunctions->VerifySignature(hash, signature.Data(), (uint32_t)signature.Size(), key) == 1;
  }
  GDSCryptoFunctions->DestroyHash(hash);
  GDSCryptoFunctions->DestroyKey(key);
  GDSCryptoFunctions->ReleaseContext(provider);
  return result;
}

bool DSVerify(const uint8_t *hashValue, int hashSize, const DSSignature &signature, int level)
{
  const OwnedBuffer *which = nullptr;
  if (signature._version == 1)
    which = &signature._signature1;
  else if (signature._version == 2)
    which = level == 2 ? &signature._signature3 : &signature._signature2;
  else
    return false;
  return VerifyDigest(hashValue, hashSize, signature._key._blob, *which);
}

// --- Finding signatures ----------------------------------------------------

namespace
{
// A path split after its last backslash, and the pattern of its signature
// files.
struct SignaturePattern
{
  RString folder; // empty: the current folder
  FixedString<1024> pattern;

  explicit SignaturePattern(const char *path)
  {
    if (!path) path = "";
    const char *slash = strrchr(path, '\\');
    const char *name = slash ? slash + 1 : path;
    if (slash) folder = RString(path, (int)(slash - path));
    pattern.Copy(name);
    pattern.Append(".*.qzsign");
  }

  RString EntryPath(const char *name) const
  {
    return folder.IsEmpty() ? RString(name) : folder + "\\" + name;
  }
};
} // namespace

bool DSFindSignature(DSSignature &result, const char *path, const AutoArray<DSKey> &acceptedKeys, int minVersion)
{
  SignaturePattern files(path);
  return DSForEachFolderEntry(files.folder.Data(), files.pattern, [&](const char *name) {
    DSSignature signature;
    if (!signature.Load(files.EntryPath(name).Data())) return false;
    if (signature._version < minVersion) return false;
    for (int i = 0; i < acceptedKeys.Size(); i++)
    {
      if (signature._key == acceptedKeys[i])
      {
        result = signature;
        return true;
      }
    }
    return false;
  });
}

// --- Signer cache ----------------------------------------------------------

namespace
{
typedef MapStringToClass<DSFileSigners, AutoArray<DSFileSigners>, MapClassTraitsNoCase<DSFileSigners>> DSSignerCache;

// Built on first use, destroyed at exit.
DSSignerCache &SignerCache()
{
  static DSSignerCache cache;
  return cache;
}

// What the signature files beside a path prove: every key whose signature
// 1 verifies against the file's digest.
DSFileSigners FindSigners(const char *path)
{
  DSFileSigners record;
  record._path = RString(path ? path : "");
  SignaturePattern files(path);
  AutoArray<uint8_t> digest;
  bool hashed = false;
  bool hashFailed = false;
  DSForEachFolderEntry(files.folder.Data(), files.pattern, [&](const char *name) {
    DSSignature signature;
    if (!signature.Load(files.EntryPath(name).Data())) return false;
    for (int i = 0; i < record._keys.Size(); i++)
      if (record._keys[i] == signature._key) return false;
    if (!hashed && !hashFailed)
    {
      hashed = DSHashFile(digest, path);
      hashFailed = !hashed;
    }
    if (!hashed) return false;
    if (VerifyDigest(digest.Data(), digest.Size(), signature._key._blob, signature._signature1))
      record._keys.Add(signature._key);
    return false;
  });
  return record;
}
} // namespace

bool DSIsSignedBy(const char *path, const AutoArray<DSKey> &trustedKeys)
{
  DSSignerCache &cache = SignerCache();
  const char *key = path ? path : "";
  const DSFileSigners *record = cache.Find(key);
  if (DSSignerCache::IsNull(*record))
  {
    cache.Add(FindSigners(key));
    record = cache.Find(key);
  }
  for (int i = 0; i < trustedKeys.Size(); i++)
  {
    const DSKey &trusted = trustedKeys[i];
    for (int j = 0; j < record->_keys.Size(); j++)
    {
      const DSKey &signer = record->_keys[j];
      if (StrEqualCI(trusted._name.Data(), signer._name.Data()) && trusted._blob.Size() == signer._blob.Size() &&
          (trusted._blob.Size() == 0 || memcmp(trusted._blob.Data(), signer._blob.Data(), trusted._blob.Size()) == 0))
        return true;
    }
  }
  return false;
}
