/*
 * Pins the byte format of signature files and of the key at their start. SigFileBytes builds the
 * bytes by hand, DSSignature and DSKey read them through Load or Transfer, and the fields are
 * compared. A record holds a name ended by a 0 byte, then the key blob and signature 1, both
 * preceded by their length, then optionally a version number with signatures 2 and 3. Data that
 * ends after signature 1 is version 1. Transfer both reads and writes, the stream given to
 * SerializeBinStream setting the direction.
 */
#include "enginelib/DataSignatures/tests/dsTestSupport.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/captureSink.hpp"

#include <cstring>

using namespace dstest;

namespace
{
Bytes Sig(const uint8_t (&bytes)[128])
{
  return ToBytes(bytes);
}

// Writes the bytes as a signature file and loads it.
bool LoadSignature(const Bytes &bytes, DSSignature &signature)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  return signature.Load(folder.Write("x.qzsign", bytes).c_str());
}

// Reads a record from the bytes in memory, as Load reads it from a file.
template <class Record>
bool ReadsFromMemory(const Bytes &bytes, Record &record)
{
  // No file is involved, which keeps the loop over hundreds of cut positions cheap. Both the
  // stream and the serializer must be free of errors for the record to count as read.
  QIStrStream in(bytes.data(), (int)bytes.size());
  SerializeBinStream f(&in);
  record.Transfer(f);
  return !in.Fail() && f.GetError() == LSNoError;
}

// The key is expected to be the one SigFileBytes::TestKey writes; the caller gives what varies.
void ExpectSignature(const DSSignature &s, int version, const Bytes &sig1, const Bytes &sig2, const Bytes &sig3)
{
  EXPECT_STREQ(s._key._name.Data(), "Test authority");
  EXPECT_EQ(ToBytes(s._key._blob), ToBytes(TestKeyBlob));
  EXPECT_EQ(s._version, version);
  EXPECT_EQ(ToBytes(s._signature1), sig1);
  EXPECT_EQ(ToBytes(s._signature2), sig2);
  EXPECT_EQ(ToBytes(s._signature3), sig3);
}

// Returns the builder rather than its bytes, so that a caller can take the whole file with Get or
// a prefix of it with Cut.
const SigFileBytes Version2File()
{
  return SigFileBytes()
    .TestKey()
    .Field(Sig(MessageASignature))
    .Int(2)
    .Field(Sig(MessageBSignature))
    .Field(Sig(MessageCSignature));
}
} // namespace

TEST(DSSignatureFile, Versions)
{
  DSSignature s;
  // Version 1 ends right after signature 1.
  ASSERT_TRUE(LoadSignature(SigFileBytes().TestKey().Field(Sig(MessageASignature)).Get(), s));
  ExpectSignature(s, 1, Sig(MessageASignature), {}, {});
  // Level 2 asks for signature 3 in a version 2 record, but version 1 answers with signature 1 at
  // any level.
  EXPECT_TRUE(DSVerify(MessageASha1, 20, s, 2));

  // Version 2 with three signatures, as the setup carries them.
  ASSERT_TRUE(LoadSignature(Version2File().Get(), s));
  ExpectSignature(s, 2, Sig(MessageASignature), Sig(MessageBSignature), Sig(MessageCSignature));

  // Version 2 as the payload builder writes it: signatures 2 and 3 empty.
  ASSERT_TRUE(LoadSignature(SigFileBytes().TestKey().Field(Sig(MessageASignature)).Int(2).Int(0).Int(0).Get(), s));
  ExpectSignature(s, 2, Sig(MessageASignature), {}, {});
  // At level 0 a version 2 record is checked with signature 2, which is empty here, so the check
  // fails although signature 1 is present.
  EXPECT_FALSE(DSVerify(MessageBSha1, 20, s, 0));

  // Version 3 loads; it verifies nothing.
  ASSERT_TRUE(LoadSignature(SigFileBytes().TestKey().Field(Sig(MessageASignature)).Int(3).Field({1, 2}).Field({3}).Get(), s));
  ExpectSignature(s, 3, Sig(MessageASignature), {1, 2}, {3});
  EXPECT_FALSE(DSVerify(MessageASha1, 20, s, 0));
}

// Only the form the writer gives a record loads: a length that is cut off,
// negative or beyond the bytes left, a name not ended by its 0 byte, or a
// version field of 1 (which the writer never writes) is refused.
TEST(DSSignatureFile, RecordsOutsideTheWrittenFormAreRefused)
{
  struct Case
  {
    const char *what;
    Bytes bytes;
    bool loads;
  };
  const Bytes sig = Sig(MessageASignature);
  // The key reader's loop below picks entries by index (2, 8, 12 and 13), so new cases belong at
  // the end. The limit on a length is the bytes left: 128 before 128 bytes loads, 129 does not.
  const std::vector<Case> cases = {
    {"empty fields", SigFileBytes().Text("").Int(0).Int(0).Int(2).Int(0).Int(0).Get(), true},
    {"exactly the bytes left", SigFileBytes().TestKey().Int(128).Raw(sig).Get(), true},
    {"negative blob length", SigFileBytes().Text("k").Int(-5).Field(sig).Get(), false},
    {"negative signature 1", SigFileBytes().TestKey().Int(-1).Get(), false},
    {"signature 2 length FFFFFFFF", SigFileBytes().TestKey().Field(sig).Int(2).Int(-1).Int(0).Get(), false},
    {"signature 3 length INT32_MIN", SigFileBytes().TestKey().Field(sig).Int(2).Int(0).Int(INT32_MIN).Get(), false},
    {"signatures 2 and 3 cut off", SigFileBytes().TestKey().Field(sig).Int(2).Get(), false},
    {"signature 3 cut off", SigFileBytes().TestKey().Field(sig).Int(2).Field(sig).Get(), false},
    {"huge blob length", SigFileBytes().Text("k").Int(INT32_MAX).Raw(sig).Get(), false},
    {"huge signature 1", SigFileBytes().TestKey().Int(0x10000000).Raw(sig).Get(), false},
    {"huge signature 3", SigFileBytes().TestKey().Field(sig).Int(2).Field(sig).Int(0x7FFFFFF0).Get(), false},
    {"one byte too long", SigFileBytes().TestKey().Int(129).Raw(sig).Get(), false},
    {"name ended by 0xFF", SigFileBytes().Raw({'k', 0xFF}).Field(ToBytes(TestKeyBlob)).Field(sig).Get(), false},
    {"name without its end", SigFileBytes().Raw({'k', 'e', 'y'}).Get(), false},
    {"empty file", {}, false},
    {"a version field of 1", SigFileBytes().TestKey().Field({9}).Int(1).Field({1}).Field({2}).Get(), false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DSSignature s;
    EXPECT_EQ(LoadSignature(c.bytes, s), c.loads);
  }
  // The key reader holds the key's fields to the same form.
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  // These are cases broken within the name or the blob. A fault further on, such as a negative
  // length of signature 1, would not show here, since a key is complete once its blob is read.
  for (const Bytes &bytes : {cases[2].bytes, cases[8].bytes, cases[12].bytes, cases[13].bytes})
  {
    DSKey key;
    EXPECT_FALSE(key.Load(folder.Write("k.qzsign", bytes).c_str()));
  }
}

TEST(DSSignatureFile, CutFiles)
{
  // Cut anywhere, a version 2 file does not load, except right after
  // signature 1, where a version 1 record ends.
  const SigFileBytes file = Version2File();
  const size_t keyEnd = 15 + 4 + 148; // "Test authority\0", blob length, blob
  // keyEnd is 167 and version1End 299, in a whole file of 567 bytes. The loop stops at 566, so the
  // complete file is not among the cuts.
  const size_t version1End = keyEnd + 4 + 128;
  for (size_t cut = 0; cut < file.Get().size(); cut++)
  {
    DSSignature s;
    ASSERT_EQ(ReadsFromMemory(file.Cut(cut), s), cut == version1End) << cut;
    DSKey key;
    // A key needs just the first 167 bytes and ignores whatever follows, so later cuts do not
    // matter to it.
    ASSERT_EQ(ReadsFromMemory(file.Cut(cut), key), cut >= keyEnd) << cut;
  }
  DSSignature s;
  EXPECT_TRUE(LoadSignature(file.Cut(version1End), s));
  // Three of the version number's four bytes are there. The record must be refused, not taken for
  // a version 1 record with something left over.
  EXPECT_FALSE(LoadSignature(file.Cut(version1End + 3), s));
  EXPECT_FALSE(DSSignature().Load("no such folder\\no such file.qzsign"));
  EXPECT_FALSE(DSKey().Load("no such folder\\no such file.qzsign"));
}

TEST(DSSignatureFile, TheKeyReaderReadsASignatureFilesKey)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string path = folder.Write("a.qzsign", Version2File().Get());
  DSKey key;
  ASSERT_TRUE(key.Load(path.c_str()));
  EXPECT_STREQ(key._name.Data(), "Test authority");
  EXPECT_EQ(ToBytes(key._blob), ToBytes(TestKeyBlob));

  DSKey same = key;
  EXPECT_TRUE(same == key);
  // Keys compare their names with regard to letter case.
  same._name = "test authority";
  EXPECT_FALSE(same == key);
  same = key;
  same._blob.Data()[100] ^= 1;
  EXPECT_FALSE(same == key);
  // All remaining bytes agree with the original, so this pair differs in blob length alone.
  Bytes shorter = ToBytes(TestKeyBlob);
  shorter.pop_back();
  same._blob = Owned(shorter);
  EXPECT_FALSE(same == key);
}

TEST(DSSignatureFile, RoundTripsThroughTransfer)
{
  // Version 0 is included because the writer treats every version but 1 alike: the number is
  // written and signatures 2 and 3 follow.
  for (int version : {1, 2, 3, 0})
  {
    SCOPED_TRACE(version);
    DSSignature s;
    s._key._name = "Authority";
    s._key._blob = Owned(ToBytes(TestKeyBlob));
    s._signature1 = Owned({1, 2, 3});
    s._version = version;
    if (version != 1)
    {
      // Left empty for version 1, which has no place for them in the file; filled in, they would
      // be lost and the comparison below would fail.
      s._signature2 = Owned({4});
      s._signature3 = Owned(Sig(MessageCSignature));
    }
    QOStrStream out;
    {
      SerializeBinStream f(&out);
      s.Transfer(f);
      EXPECT_EQ(f.GetError(), LSNoError);
    }
    // The size is 10 ("Authority" and its 0 byte) + 152 for the blob + 7 for signature 1 = 169
    // bytes for version 1. The other versions add 4 + 5 + 132, which makes 310.
    Bytes bytes = ToBytes(out.Data(), (size_t)out.GetTotalSize());
    // Version 1 ends after signature 1.
    EXPECT_EQ(bytes.size(), 10 + 4 + 148 + 4 + 3 + (version == 1 ? 0 : 4 + 4 + 1 + 4 + 128));

    QIStrStream in(bytes.data(), (int)bytes.size());
    SerializeBinStream f(&in);
    DSSignature back;
    back.Transfer(f);
    EXPECT_EQ(f.GetError(), LSNoError);
    EXPECT_FALSE(in.Fail());
    EXPECT_TRUE(back._key == s._key);
    EXPECT_EQ(back._version, version);
    EXPECT_EQ(ToBytes(back._signature1), ToBytes(s._signature1));
    EXPECT_EQ(ToBytes(back._signature2), ToBytes(s._signature2));
    EXPECT_EQ(ToBytes(back._signature3), ToBytes(s._signature3));

    // The key alone: the first fields.
    QOStrStream keyOut;
    SerializeBinStream k(&keyOut);
    s._key.Transfer(k);
    // The key's own output equals the first 162 bytes of the record. This is what lets DSKey::Load
    // read the key straight from a signature file.
    EXPECT_EQ(ToBytes(keyOut.Data(), (size_t)keyOut.GetTotalSize()), Bytes(bytes.begin(), bytes.begin() + 10 + 4 + 148));
  }
}

TEST(DSSignatureFile, CopiesOwnTheirBuffers)
{
  DSSignature s;
  ASSERT_TRUE(LoadSignature(Version2File().Get(), s));
  DSSignature copy = s;
  // XOR with 0xFF changes the byte whatever its value, so a buffer shared between the two records
  // would show up in the original. Tests that damage a copy and go on using the source depend on
  // this.
  copy._signature2.Data()[0] ^= 0xFF;
  copy._key._blob.Data()[0] ^= 0xFF;
  EXPECT_EQ(ToBytes(s._signature2), Sig(MessageBSignature));
  EXPECT_EQ(ToBytes(s._key._blob), ToBytes(TestKeyBlob));
}
