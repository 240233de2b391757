// Data signatures: a SHA-1 digest of some data, verified against an RSA
// signature made with a signing authority's key.
//
// Signature file (".qzsign"), written through SerializeBinStream, integers
// 32-bit little-endian:
//   1. key name: zero-terminated 8-bit text (the signing authority);
//   2. key blob: int32 length n, then n bytes: a CryptoAPI public-key blob
//      of an RSA signature key (148 bytes for a 1024-bit key);
//   3. signature 1: int32 length, then the bytes, least significant first
//      (128 bytes for a 1024-bit key);
//   4. version: int32. A file that ends right before this field has version
//      1 and ends there;
//   5. signature 2 and 6. signature 3: int32 length, then the bytes each.
// A record is read only in the form the writer gives it: a name ended by
// its 0 byte, every length present, not negative and within the bytes
// left, and a version field, when there is one, other than 1 (the writer
// ends a version 1 record after signature 1). Anything else does not load.
// A key file holds fields 1 and 2 alone, so the key-file reader applied to
// a signature file yields its key.
//
// Signature 1 covers the SHA-1 of the signed file's bytes. Signatures 2 and
// 3 of version 2 cover digests that the caller computes (see DSVerify).
//
// Every failure of the crypto backend (dsCrypto.hpp) is a LogF line naming
// the failed step and a false result; nothing is raised. No locks: each
// object is used by one thread at a time.
#pragma once

#include "enginelib/DataSignatures/dsCrypto.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/ownedBuffer.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class QIStream;
class SerializeBinStream;

// Hashing reads 4096 bytes at a time.
constexpr int DSPageSize = 4096;

// CryptAcquireContextW with no container, the default provider, PROV_RSA_FULL
// and CRYPT_VERIFYCONTEXT (0 when newKeySet is set); a failure with
// NTE_BAD_KEYSET is tried once more with CRYPT_NEWKEYSET added. Every caller
// passes false.
bool AcquireCryptContext(bool newKeySet, DSCrypto::Handle &provider);

// The value of a hash (the backend's HP_HASHVAL) in result; false, with
// result empty, when it cannot be read. No data can be added afterwards.
bool DSReadHashValue(DSCrypto::Handle hash, AutoArray<uint8_t> &result);

// A SHA-1 calculator. Once not valid it stays so until Reset.
class DSHash
{
public:
  // Acquires a provider ("AcquireContext failed": not valid) and creates
  // the hash.
  DSHash();
  ~DSHash();
  DSHash(const DSHash &) = delete;
  DSHash &operator=(const DSHash &) = delete;

  // With a provider: a fresh hash, valid again ("CryptCreateHash failed":
  // not valid).
  void Reset();
  // "CryptHashData failed": not valid.
  void AddData(const void *data, int count);
  // The 20-byte digest ("CryptGetHashParam failed": not valid); returns
  // whether the hash is valid. No data can be added afterwards.
  bool GetResult(AutoArray<uint8_t> &result);

  bool IsValid() const { return _valid; }
  DSCrypto::Handle GetHashHandle() const { return _hash; }

private:
  DSCrypto::Handle _provider;
  DSCrypto::Handle _hash;
  bool _valid;
};

// Hashes the rest of the stream, exactly the bytes it delivers, in reads of
// up to 4096 bytes, up to its end or a read error (the stream then fails).
// A failing CryptHashData clears ok; reading goes on.
void HashStreamRest(QIStream &in, DSCrypto::Handle hash, bool &ok);

// SHA-1 of a whole plain file. A file that cannot be opened or read gives
// "CryptHashData failed" and false.
bool DSHashFile(AutoArray<uint8_t> &hash, const char *path);

// One signing authority's public key.
class DSKey
{
public:
  RString _name;
  OwnedBuffer _blob;

  // Fields 1 and 2 of the signature file, read or written.
  void Transfer(SerializeBinStream &f);
  // False when the file is missing, cut inside a value or has a length
  // beyond its end.
  bool Load(const char *path);

  // Same name (case-sensitive) and the same blob bytes.
  bool operator==(const DSKey &other) const;
  bool operator!=(const DSKey &other) const { return !(*this == other); }
};
DECLARE_BITWISE_RELOCATABLE(DSKey);

class DSSignature
{
public:
  DSKey _key;
  OwnedBuffer _signature1;
  int32_t _version = 0;
  OwnedBuffer _signature2;
  OwnedBuffer _signature3;

  // The whole record, read or written; a version 1 record is written
  // without the fields after signature 1.
  void Transfer(SerializeBinStream &f);
  bool Load(const char *path);
};
DECLARE_BITWISE_RELOCATABLE(DSSignature);

// Verifies a 20-byte digest against one signature of the record: version 1
// checks signature 1; version 2 checks signature 3 at level 2 and signature
// 2 otherwise; any other version is false.
//
// The key is the blob inside the record, which comes with the file it
// signs: a record straight from a file proves nothing. The caller must
// first compare the record's key with a key it trusts or replace it with
// such a key (DSFindSignature compares; the setup puts its built-in key in).
bool DSVerify(const uint8_t *hashValue, int hashSize, const DSSignature &signature, int level);

// Searches the folder of a path (the part before its last backslash; the
// current folder without one) for "<file name>.*.qzsign" (any case). The
// first that loads, whose key equals one of the accepted keys (name and
// blob) and whose version is at least minVersion is copied to result.
// The signature itself is not verified here (see DSVerify).
bool DSFindSignature(DSSignature &result, const char *path, const AutoArray<DSKey> &acceptedKeys, int minVersion);

// Whether the file is signed by one of the trusted keys: a signature file
// "<file name>.*.qzsign" beside it whose key has a trusted key's blob and
// name (name in any case), and whose signature 1 verifies against the
// SHA-1 of the file's bytes. What a path's signature files prove is worked
// out once and kept for the life of the process (the signer cache):
// signature files added or removed later are not seen for that path.
bool DSIsSignedBy(const char *path, const AutoArray<DSKey> &trustedKeys);

// The signer cache's record of one file: the keys whose signatures verified.
class DSFileSigners
{
public:
  RString _path;
  AutoArray<DSKey> _keys;

  const char *GetKey() const { return _path.Data(); }
};
DECLARE_BITWISE_RELOCATABLE(DSFileSigners);
