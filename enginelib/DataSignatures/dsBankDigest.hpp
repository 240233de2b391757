// A bank's SHA-1 digest for a signature version and level, and the routine
// that gathers a bank's stored digest with two computed ones.
//
// Version 1: the digest stored after the bank's data. Version 2, levels 0
// and 1: SHA-1 of the stored digest, the digest of the entry names and the
// bank's prefix; level 2: the same with the digest of the entries' contents
// in place of the stored digest. Other versions and levels give false.
#pragma once

#include "foundation/Containers/autoArray.hpp"

#include <cstdint>

class QFBank;

bool BankGetHash(QFBank &bank, AutoArray<uint8_t> &digest, int version, int level);

// SHA-1 of the names of the entries that hold data, lower-cased (A-Z only),
// sorted bytewise and hashed one after another without terminators.
bool BankNamesDigest(QFBank &bank, AutoArray<uint8_t> &digest);
// SHA-1 of the stored bytes of the entries that hold data, in data order,
// leaving out the extensions that do not count ("p3d", "paa", ...); the
// seven bytes "nothing" when no entry counts.
bool BankContentDigest(QFBank &bank, AutoArray<uint8_t> &digest);

// The bank's last 20 bytes, then version 2 at levels 0 and 2. Each failure
// calls the report with its text; true when all three succeed.
typedef void (*BankHashReport)(const char *text, void *context);
bool BankGetHashes(QFBank &bank, AutoArray<uint8_t> &stored, AutoArray<uint8_t> &digestA,
                   AutoArray<uint8_t> &digestB, BankHashReport report, void *context);
