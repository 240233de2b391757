// Run by tools/wine-links (tree) under wine, over links it planted from
// Linux; skipped elsewhere.
#include "Setup/Common/paths.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

namespace
{
// Empty when the variable is not set, which makes both tests skip.
CString Root()
{
  const char *root = getenv("SETUP_TREE_ROOT");
  return root ? CString::FromUtf8(root) : CString();
}

bool Exists(const CString &path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

TEST(WineTreeLinks, LinkedFoldersAreLeftInPlace)
{
  CString root = Root();
  if (root.IsEmpty()) GTEST_SKIP() << "run by tools/wine-links tree";
  CString tree = root + L"\\tree";
  // A read-only file and a read-only folder among the rest.
  ASSERT_TRUE(CreateDirectoryW(tree + L"\\locked", nullptr));
  HANDLE f = CreateFileW(tree + L"\\locked\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The handle shares nothing, so left open it would keep the file from being deleted below.
  CloseHandle(f);
  ASSERT_TRUE(SetFileAttributesW(tree + L"\\locked\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(tree + L"\\a.txt", FILE_ATTRIBUTE_READONLY));
  uint32_t link = GetFileAttributesW(tree + L"\\link");
  // INVALID_FILE_ATTRIBUTES has every bit set, so without this stop a missing link would pass the
  // reparse point check.
  ASSERT_NE(link, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(link & FILE_ATTRIBUTE_REPARSE_POINT) << "wine shows a folder link as a reparse point";

  // This test goes through the narrow-text form; the other one uses the wide form.
  DeleteDirectoryTree(tree.ToAnsi().c_str(), true);
  EXPECT_FALSE(Exists(tree + L"\\a.txt"));
  EXPECT_FALSE(Exists(tree + L"\\locked"));
  EXPECT_FALSE(Exists(tree + L"\\nested"));
  EXPECT_TRUE(Exists(tree + L"\\link"));
  EXPECT_TRUE(Exists(tree)) << "the folder holding the link stays";
  // These files lie outside the tree, so they could vanish only if the deletion had gone through a
  // link.
  EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
  EXPECT_TRUE(Exists(root + L"\\outside\\inner\\keep2.txt"));
}

TEST(WineTreeLinks, TheFolderGivenIsALink)
{
  CString root = Root();
  if (root.IsEmpty()) GTEST_SKIP() << "run by tools/wine-links tree";
  // The link must survive either value of the flag. The second call is a real check only because
  // the first one left the link there.
  DeleteDirectoryTreeW(root + L"\\rootlink", true);
  DeleteDirectoryTreeW(root + L"\\rootlink", false);
  EXPECT_TRUE(Exists(root + L"\\rootlink"));
  EXPECT_TRUE(Exists(root + L"\\outside2\\keep3.txt"));
}
} // namespace
#endif
