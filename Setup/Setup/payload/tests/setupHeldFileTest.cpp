#include "Setup/Setup/payload/setupHeldFile.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Pattern(size_t size)
{
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++) bytes[i] = (char)(i * 7 + i / 251);
  return bytes;
}

// The bytes of the window at pos, checked against the file's.
void ExpectWindow(const PosQIStreamBuffer &window, unsigned pos, const std::string &file)
{
  ASSERT_TRUE(window.GetBuffer());
  ASSERT_LE(window._start, (int64_t)pos);
  ASSERT_GT(window._start + window._len, (int64_t)pos);
  EXPECT_EQ(file.substr((size_t)window._start, (size_t)window._len), std::string(window.Data(), (size_t)window._len));
}
} // namespace

// The small entries of a bank lie one after another: the window read for
// one serves those after it, and a window elsewhere is read anew (and
// replaces the kept one).
TEST(SetupHeldFile, TheLastWindowServesTheReadsWithinIt)
{
  FakeSystemScope scope;
  const std::string file = Pattern(700000);
  scope.fake.AddFile(W("C:\\Setup\\setup01.bin"), file);
  Ref<IFileBuffer> held = new HeldFileBuffer(HoldFileForReading(W("C:\\Setup\\setup01.bin")));
  ASSERT_FALSE(held->IsError());

  Ref<RefCount> request;
  PosQIStreamBuffer current, first, next, far, back;
  held->ReadBuffer(first, request, current, 10);
  ExpectWindow(first, 10, file);
  held->ReadBuffer(next, request, current, 70000);
  ExpectWindow(next, 70000, file);
  EXPECT_EQ(first.GetBuffer(), next.GetBuffer());

  held->ReadBuffer(far, request, current, 600000);
  ExpectWindow(far, 600000, file);
  EXPECT_NE(first.GetBuffer(), far.GetBuffer());
  // The end of the file ends the window.
  EXPECT_EQ((int64_t)file.size(), far._start + far._len);

  held->ReadBuffer(back, request, current, 20);
  ExpectWindow(back, 20, file);
  EXPECT_NE(far.GetBuffer(), back.GetBuffer());

  // Past the end: no data.
  PosQIStreamBuffer none;
  held->ReadBuffer(none, request, current, (unsigned)file.size());
  EXPECT_EQ(0, none._len);
}
