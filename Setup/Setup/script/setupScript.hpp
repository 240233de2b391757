// The install script setup.dat: its signature check and its lines.
//
// The script decides what the setup writes to the machine, so only a script
// signed with the key built into the program is used. The signature file
// (setup.dat.qzsign) carries a key of its own, which is ignored: the
// built-in key replaces it before the check. Until it is verified the
// script is outside input: every scan is bounded by the byte count (the
// bytes carry no terminator), and a line longer than ScriptMaxLineBytes
// fails the load instead of being cut.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "enginelib/DataSignatures/dataSignatures.hpp"

#include <cstdint>

// Results of VerifyScriptSignature.
enum ScriptSignatureResult
{
  ScriptSignatureValid = 0,
  ScriptSignatureNoProvider = 3,
  ScriptSignatureKeyRejected = 4,
  ScriptSignatureNoHash = 5,
  ScriptSignatureHashFailed = 6,
  ScriptSignatureMismatch = 7,
};

constexpr int ScriptMaxLineBytes = 999;

// The public key (a CryptoAPI public-key blob) that scripts must be signed
// with: the one the build put in (a build setting), unless a test replaced
// it.
struct ScriptKey
{
  const uint8_t *_blob;
  uint32_t _size;
};
const ScriptKey &GetScriptKey();
// Replaces the key; null puts the built-in one back. For tests.
void SetScriptKey(const ScriptKey *key);
// The key the build put in.
const ScriptKey &BuiltInScriptKey();

// A verify-only provider (PROV_RSA_FULL), retried with a new key set when
// the first attempt fails with NTE_BAD_KEYSET.
bool AcquireVerifyContext(DSCrypto::Handle &provider);
// Checks signature 1 of the record, under the record's key blob, against
// the SHA-1 of all count bytes.
ScriptSignatureResult VerifyScriptSignature(const void *bytes, uint32_t count, const DSSignature &signature);

// The whole check of a script: the record's key blob is replaced by the
// script key (GetScriptKey), the record must have version 2 or higher and
// its signature 1 must verify over all count bytes.
bool IsScriptSignatureAccepted(const void *bytes, uint32_t count, DSSignature &signature);

// Reads a signature record from bytes in memory; false when they do not
// hold a whole record.
bool ReadSignatureRecord(const void *bytes, uint32_t count, DSSignature &signature);

// Splits script bytes into lines: after a byte-order mark, a line ends at
// CR LF (a lone CR or LF stays in the line), is taken up to its first zero
// byte and decoded from UTF-8; empty lines are dropped. False, with lines
// holding those before it, when a line has more than ScriptMaxLineBytes
// bytes.
bool SplitScriptLines(const void *bytes, uint32_t count, CStringArray &lines);
