// The earlier uninstaller build's reference counts: linked as that program
// links the uninstaller's logic (foundation_plain_counts ahead of the
// libraries), every counted object and shared string counts plainly.
#include "Setup/UnInstall/uninstallVariant.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/counts.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <gtest/gtest.h>

namespace
{
TEST(EarlierCounts, ThePlainCountsAreLinked)
{
  EXPECT_FALSE(Counts::AreAtomic());
  EXPECT_EQ(1, FoundationPlainCounts);
}

// Objects made by the libraries' own code count as before, one by one.
TEST(EarlierCounts, LibraryObjectsAndStringsCountPlainly)
{
  Ref<QFBank> bank = new QFBank;
  EXPECT_EQ(1, bank->RefCounter());
  {
    Ref<QFBank> second = bank;
    EXPECT_EQ(2, bank->RefCounter());
  }
  EXPECT_EQ(1, bank->RefCounter());

  RString text = Format("%s-%d", "earlier", 2);
  RString copy = text;
  ASSERT_NE(nullptr, text.GetData());
  EXPECT_EQ(2, text.GetData()->RefCount());
  copy.MakeUnique();
  EXPECT_EQ(1, text.GetData()->RefCount());
  EXPECT_STREQ("earlier-2", copy.Data());
}
} // namespace
