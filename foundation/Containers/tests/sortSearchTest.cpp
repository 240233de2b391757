#include "foundation/Containers/sortSearch.hpp"

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
int Ascending(const int *a, const int *b) { return *a < *b ? -1 : *a > *b ? 1 : 0; }
int Descending(const int *a, const int *b) { return Ascending(b, a); }

void ExpectSortsLikeStd(std::vector<int> values, bool descending = false)
{
  std::vector<int> expected = values;
  if (descending)
    std::sort(expected.begin(), expected.end(), [](int a, int b) { return a > b; });
  else
    std::sort(expected.begin(), expected.end());
  QSort(values.data(), (int)values.size(), descending ? Descending : Ascending);
  ASSERT_EQ(values, expected);
}
} // namespace

TEST(SortSearchQSort, MatchesStdSortOnRandomArrays)
{
  std::mt19937 random(12345);
  for (int round = 0; round < 400; round++)
  {
    int n = (int)(random() % 300);
    int range = 1 + (int)(random() % (round % 2 ? 5 : 1000)); // half the rounds: many duplicates
    std::vector<int> values(n);
    for (int &v : values) v = (int)(random() % range);
    SCOPED_TRACE(testing::Message() << "n=" << n << " range=" << range);
    ExpectSortsLikeStd(values, round % 3 == 0);
  }
  std::vector<int> large(20000);
  for (int &v : large) v = (int)(random() % 50);
  ExpectSortsLikeStd(large);
}

TEST(SortSearchQSort, EdgeShapes)
{
  ExpectSortsLikeStd({});
  ExpectSortsLikeStd({1});
  ExpectSortsLikeStd(std::vector<int>(5000, 7)); // all equal: terminates
  std::vector<int> ascending(5000), organ(5001);
  std::iota(ascending.begin(), ascending.end(), 0);
  ExpectSortsLikeStd(ascending);
  ExpectSortsLikeStd(std::vector<int>(ascending.rbegin(), ascending.rend()));
  for (int i = 0; i < 5001; i++) organ[i] = i < 2500 ? i : 5000 - i;
  ExpectSortsLikeStd(organ);
}

// 8 elements go to the selection sort directly, 9 are partitioned first.
TEST(SortSearchQSort, EightAndNineElementRanges)
{
  std::vector<int> eight(8);
  std::iota(eight.begin(), eight.end(), 0);
  do
    ExpectSortsLikeStd(eight);
  while (std::next_permutation(eight.begin(), eight.end()));

  std::mt19937 random(7);
  for (int round = 0; round < 3000; round++)
  {
    std::vector<int> nine(9);
    for (int &v : nine) v = (int)(random() % (round % 2 ? 3 : 100));
    ExpectSortsLikeStd(nine, round % 4 == 0);
  }
}

// The order that equal keys end in follows from the pivot and scan rules
// and the selection sort's choice of the first greatest element; these
// orders were worked out by hand. Records are written key, id.
TEST(SortSearchQSort, OrderOfEqualKeysFollowsThePartitionRules)
{
  struct Record
  {
    int key;
    char id;
  };
  struct Case
  {
    const char *input, *ids;
  };
  const Case cases[] = {
    {"3a1b3c2d2e3f1g2h", "bgdehfca"},       // 8: straight to the selection sort
    {"3a1b3c2d2e3f1g2h3i", "bgedhcfia"},    // 9: partitioned around 2e first
    {"3a1b3c2d2e3f1g2h3i1j", "bgjdehciaf"}, // 10: around 3f, then 2e
  };
  for (const Case &c : cases)
  {
    Record records[10];
    int n = (int)strlen(c.input) / 2;
    for (int i = 0; i < n; i++) records[i] = Record{c.input[2 * i] - '0', c.input[2 * i + 1]};
    QSort(records, n, [](const Record *a, const Record *b) { return a->key - b->key; });
    std::string ids;
    for (int i = 0; i < n; i++) ids += records[i].id;
    EXPECT_EQ(ids, c.ids) << c.input;
  }
}

TEST(SortSearchQSort, SortsHandlesWithoutLosingReferences)
{
  AutoArray<RString> names;
  const char *texts[] = {"delta", "alpha", "echo", "alpha", "charlie", "bravo", "golf", "foxtrot", "hotel", "india"};
  for (const char *t : texts) names.Add(RString(t));
  QSort(names.Data(), names.Size(), [](const RString *a, const RString *b) { return strcmp(a->Data(), b->Data()); });
  std::vector<std::string> sorted;
  for (const RString &s : names) sorted.push_back(s.Data());
  std::vector<std::string> expected(std::begin(texts), std::end(texts));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);

  RString a("first"), b("second");
  RStringData *ra = a.GetData(), *rb = b.GetData();
  Swap(a, b);
  EXPECT_EQ(a.GetData(), rb);
  EXPECT_EQ(b.GetData(), ra);
  Swap(a, a);
  EXPECT_STREQ(a.Data(), "second");
}

TEST(SortSearchBinarySearchIndex, Table)
{
  auto compare = [](int key, const int *element) { return key < *element ? -1 : key > *element ? 1 : 0; };
  const int three[] = {10, 20, 30};
  struct Case
  {
    int key, index;
  };
  for (const Case &c : {Case{20, 1}, Case{25, 2}, Case{5, 0}, Case{35, 3}, Case{10, 0}, Case{30, 2}})
    EXPECT_EQ(BinarySearchIndex(three, 3, compare, c.key), c.index) << c.key;

  // n = 0, 1, 2, 4 (and the rest up to 9) against lower_bound: a present
  // key gives an index of an equal element, an absent one its insertion
  // point.
  const int values[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (int n = 0; n <= 9; n++)
    for (int key = 5; key <= 95; key += 5)
    {
      int result = BinarySearchIndex(values, n, compare, key);
      int lower = (int)(std::lower_bound(values, values + n, key) - values);
      bool present = lower < n && values[lower] == key;
      if (present)
        EXPECT_EQ(values[result], key) << "n=" << n << " key=" << key;
      else
        EXPECT_EQ(result, lower) << "n=" << n << " key=" << key;
    }

  // Among equal elements the probe order decides: an even count probes
  // below its middle.
  const int dups[] = {1, 2, 2, 2, 3};
  EXPECT_EQ(BinarySearchIndex(dups, 5, compare, 2), 2);
  const int same[] = {2, 2, 2, 2};
  EXPECT_EQ(BinarySearchIndex(same, 4, compare, 2), 1);
}
