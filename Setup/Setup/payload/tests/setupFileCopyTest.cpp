// The copy of one file on its own, without a setup object or a worker
// thread: what it reports to the progress chunk by chunk, and where a stop
// at any chunk leaves it.
#include "Setup/Setup/payload/setupFileCopy.hpp"

#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/packers.hpp"
#include "enginelib/QStream/testing/streamBytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{
const char *Table = "LANGUAGE,English\r\n"
                    "SETUP_STR_ERR_FILE_READ,READ %1\r\n"
                    "SETUP_STR_ERR_CREATE_FILE,CREATE %1\r\n"
                    "SETUP_STR_ERR_FILE_WRITE,WRITE %1\r\n"
                    "SETUP_STR_ERR_FILE_CRC,CRC %1\r\n";

const std::string Target = "C:\\Games\\Prod\\out.bin";
const int64_t Chunk = 0x40000;

// Records every progress report; asks the copy to stop at a given report.
class RecordingHost : public FileCopyHost
{
public:
  bool Progress(int64_t bytes) override
  {
    steps.push_back(bytes);
    return stopAt == 0 || (int)steps.size() < stopAt;
  }

  std::vector<int64_t> steps;
  int stopAt = 0; // the report (1-based) that answers stop; 0: none
  // The payload's resources by name (upper case, UTF-8).
  std::map<std::string, std::string> resources;
};

class SetupFileCopyTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    ASSERT_TRUE(LoadSetupTableFromMemory(Table, (uint32_t)strlen(Table)));
    scope.fake.AddFolder(W("C:\\Games\\Prod"));
  }

  // A request for the source, as a plain file (part -1) or a resource (0).
  FileCopyRequest Request(const std::string &name, const std::string &installed, int part)
  {
    FileCopyRequest request;
    request.target = W(Target);
    request.source = W("C:\\Setup\\" + name);
    request.entry = W(name);
    request.part = part;
    request.hasCrc = true;
    request.expectedCrc = CCrc32::Compute(installed.data(), installed.size());
    // A resource is looked up before the copy, as the setup does.
    CString upper = W(name);
    upper.MakeUpper();
    auto found = host.resources.find(upper.ToUtf8());
    if (part == 0 && found != host.resources.end())
    {
      request.stored.resource = found->second.data();
      request.stored.resourceSize = (uint32_t)found->second.size();
    }
    return request;
  }

  FakeSystemScope scope;
  FileCopyCache cache;
  RecordingHost host;
};

int64_t Sum(const std::vector<int64_t> &steps)
{
  int64_t sum = 0;
  for (int64_t step : steps) sum += step;
  return sum;
}
} // namespace

// The progress moves once per 256 KB chunk, whatever the file comes from
// and however it is packed; a wrong CRC takes each attempt's bytes off
// again (a plain file is read ten times, a stored one once).
TEST_F(SetupFileCopyTest, TheProgressStepsByChunk)
{
  const std::string content = Random(600000, 21);
  const std::vector<int64_t> chunks = {Chunk, Chunk, 600000 - 2 * Chunk};
  struct Case
  {
    const char *what;
    std::string name;
    std::string stored; // the source's bytes
    int part;
  } cases[] = {
    {"plain file", "plain.bin", content, -1},
    {"plain gzip file", "plain.bin.gz", GzipBytes(content), -1},
    {"plain xz file", "plain.bin.xz", XzBytes(content), -1},
    {"resource", "res.bin", content, 0},
    {"gzip resource", "res.bin.gz", GzipBytes(content), 0},
    {"xz resource", "res.bin.xz", XzBytes(content), 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CString upper = W(c.name);
    upper.MakeUpper();
    host.resources[upper.ToUtf8()] = c.stored;
    scope.fake.AddFile(W("C:\\Setup\\" + c.name), c.stored);

    host.steps.clear();
    FileCopyOutcome outcome = CopyPayloadFile(Request(c.name, content, c.part), cache, host);
    EXPECT_EQ("", outcome.error.ToUtf8());
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(600000, outcome.bytes);
    EXPECT_EQ(chunks, host.steps);
    EXPECT_TRUE(content == scope.fake.FileData(W(Target)));

    host.steps.clear();
    outcome = CopyPayloadFile(Request(c.name, "other bytes", c.part), cache, host);
    EXPECT_EQ("CRC " + Target, outcome.error.ToUtf8());
    EXPECT_TRUE(outcome.retry);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(0, outcome.bytes);
    std::vector<int64_t> attempt = chunks;
    attempt.push_back(-600000);
    std::vector<int64_t> expected;
    for (int i = 0; i < (c.part < 0 ? 10 : 1); i++) expected.insert(expected.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(expected, host.steps);
    EXPECT_TRUE(content == scope.fake.FileData(W(Target))) << "the file installed before stays";
  }
}

// A stop answered at any chunk ends the file there: no error, no further
// attempt, its bytes off the progress, neither the target nor the partial
// file left.
TEST_F(SetupFileCopyTest, AStopAtAnyChunkLeavesNothing)
{
  const std::string content = Random(3 * Chunk, 22);
  host.resources["RES.BIN"] = content;
  scope.fake.AddFile(W("C:\\Setup\\plain.bin"), content);
  for (int part : {-1, 0})
    for (int stopAt = 1; stopAt <= 3; stopAt++)
    {
      SCOPED_TRACE(std::to_string(part) + " stopped at " + std::to_string(stopAt));
      host.steps.clear();
      host.stopAt = stopAt;
      FileCopyOutcome outcome = CopyPayloadFile(Request(part < 0 ? "plain.bin" : "res.bin", content, part), cache, host);
      EXPECT_TRUE(outcome.stopped);
      EXPECT_FALSE(outcome.done);
      EXPECT_EQ("", outcome.error.ToUtf8());
      EXPECT_EQ(0, outcome.bytes);
      ASSERT_EQ((size_t)stopAt + 1, host.steps.size());
      EXPECT_EQ(-Chunk * stopAt, host.steps.back());
      EXPECT_EQ(0, Sum(host.steps));
      EXPECT_FALSE(scope.fake.Exists(W(Target)));
      EXPECT_FALSE(scope.fake.Exists(W(Target) + PartialSuffix));
    }
}
