#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "enginelib/Stringtable/tests/tableTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"

TEST_F(StringtableTest, LoadFromBank)
{
  const std::string csv = "LANGUAGE,English,German\nKEY1,Hello,Hallo\nURL,\"http://a/en\",http://a/de\n";
  const std::string bytes = BankWriter()
                              .Stored("tables\\setup.csv", csv)
                              .Packed("tables\\setup.bin", WriteBinarized({{"German"}, {"KEY1"}, {{"from bin"}}}))
                              .Stored("plain\\setup.csv", csv)
                              .Stored("plain.d\\setup", csv)
                              .Stored("plain.bin", "not a table")
                              .Stored("broken\\setup.bin", "not a table")
                              .Stored("fallback\\setup.bin", "not a table")
                              .Stored("fallback\\setup.csv", csv)
                              .Stored("hash.csv", "LANGUAGE,English,German\n#pragma once\n")
                              .Bytes();
  Ref<QFBank> bank(new QFBank);
  ASSERT_TRUE(bank->OpenFromBuffer(new FileBufferFromMemory(bytes.data(), (int)bytes.size())));

  CaptureSink sink;
  // The binarized sibling (a packed entry) wins.
  EXPECT_TRUE(LoadStringtableFromBank("global", *bank, "tables\\setup.csv", 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "from bin");

  // The CSV entry through the preprocessor; a dot in a folder name is no
  // extension.
  for (const char *name : {"plain\\setup.csv", "plain.d\\setup"})
  {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LoadStringtableFromBank("global", *bank, name, 0, true, nullptr));
    EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");
    EXPECT_STREQ(LocalizeString("URL").Data(), "http:");
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];

  // An existing sibling that is no table, with no CSV entry beside it: a
  // failure, and no table.
  EXPECT_FALSE(LoadStringtableFromBank("broken", *bank, "broken\\setup.csv", -1, true, nullptr));
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Invalid file type of binarized XML."});
  EXPECT_EQ(GStringtableList.FindTable("broken"), nullptr);
  // Named itself, a binarized entry that does not read is no CSV either.
  EXPECT_FALSE(LoadStringtableFromBank("broken", *bank, "plain.bin", -1, true, nullptr));
  EXPECT_EQ(GStringtableList.FindTable("broken"), nullptr);
  // With the CSV entry beside it, the CSV is read.
  EXPECT_TRUE(LoadStringtableFromBank("global", *bank, "tables\\setup.csv", 0, true, nullptr));
  EXPECT_TRUE(LoadStringtableFromBank("global", *bank, "fallback\\setup.csv", 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");

  sink.Clear();
  EXPECT_FALSE(LoadStringtableFromBank("global", *bank, "missing.csv", 0, true, nullptr));
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_FALSE(LoadStringtableFromBank("global", *bank, "hash.csv", 0, true, nullptr));
  EXPECT_EQ(sink.Texts(CaptureSink::Error), std::vector<std::string>{"Stringtable hash.csv: preprocessor error"});
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");
}
