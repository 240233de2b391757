/*
 * Checks an intrusive doubly linked list whose items carry their own link base, one per integer
 * tag, so one item can sit in several lists at once. Items are stack objects that the tests own;
 * the lists only link and unlink them. Most tests insert items, change the list, then compare the
 * walked values, the count and the items' own linked state, which should agree.
 */
#include "foundation/Containers/listBidir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Payload
{
  int value;
};

// The links sit behind other data, so finding the item from a link has to
// take the link's position into account.
struct Item : Payload, TLinkBidir<0>, TLinkBidir<1>
{
  explicit Item(int v) : Payload{v} {}
  // The cast picks one of the two link bases; a plain IsLinked() call would be ambiguous, since
  // both bases supply it.
  bool InList0() const { return static_cast<const TLinkBidir<0> *>(this)->IsLinked(); }
  bool InList1() const { return static_cast<const TLinkBidir<1> *>(this)->IsLinked(); }
};

// Walks from First() until Next() returns null, so it also shows that the chain ends properly.
// Being a template, it accepts lists of either tag, counted or not.
template <class List>
std::vector<int> Values(const List &list)
{
  std::vector<int> out;
  for (Item *i = list.First(); i; i = list.Next(i)) out.push_back(i->value);
  return out;
}
} // namespace

TEST(ListBidirTest, InsertPutsNewestFirstAndCounts)
{
  TListBidir<Item> list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Size(), 0);

  Item a(1), b(2), c(3);
  list.Insert(&a);
  list.Insert(&b);
  list.Insert(&c);
  EXPECT_EQ(list.First(), &c);
  EXPECT_EQ(Values(list), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list.Next(&a), nullptr);
}

TEST(ListBidirTest, InsertLastQueuesInArrivalOrderAndMixesWithInsert)
{
  TListBidir<Item> list;
  Item a(1), b(2), c(3), d(4);
  list.InsertLast(&a);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Last(), &a);
  list.InsertLast(&b);
  list.Insert(&c);
  list.InsertLast(&d);
  list.InsertLast(&b); // already linked: stays where it is
  // Step by step: 1, then 1 2, then 3 1 2 once c goes to the front, then 3 1 2 4.
  EXPECT_EQ(Values(list), (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(list.Size(), 4);
  EXPECT_EQ(list.Last(), &d);
  list.Remove(&d);
  EXPECT_EQ(list.Last(), &b);
  list.InsertBefore(&d, &c); // at the front
  Item e(5);
  list.InsertBefore(&e, &b); // inside
  // Putting d before c gives 4 3 1 2, and e before b then gives 4 3 1 5 2.
  EXPECT_EQ(Values(list), (std::vector<int>{4, 3, 1, 5, 2}));
  EXPECT_EQ(list.Size(), 5);
  list.Clear();
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(ListBidirTest, RemoveFromAnyPositionClearsTheLink)
{
  struct Case
  {
    int removed;
    std::vector<int> left;
  } cases[] = {{3, {2, 1}}, {2, {3, 1}}, {1, {3, 2}}};
  // Inserting 1, 2, 3 yields the order 3 2 1, so the cases remove the first, the middle and the
  // last item in turn.
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.removed);
    Item items[] = {Item(1), Item(2), Item(3)};
    TListBidir<Item> list;
    for (Item &i : items) list.Insert(&i);

    Item &victim = items[tc.removed - 1];
    list.Remove(&victim);
    EXPECT_FALSE(victim.InList0());
    EXPECT_EQ(Values(list), tc.left);
    EXPECT_EQ(list.Size(), 2);

    // Removing it again changes nothing.
    list.Remove(&victim);
    EXPECT_EQ(list.Size(), 2);

    // It can go back in, at the front.
    list.Insert(&victim);
    EXPECT_EQ(list.First(), &victim);
    EXPECT_EQ(list.Size(), 3);
  }
}

TEST(ListBidirTest, ClearLeavesEveryItemUnlinked)
{
  Item a(1), b(2), c(3);
  TListBidir<Item> list;
  list.Insert(&a);
  list.Insert(&b);
  list.Insert(&c);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Size(), 0);
  EXPECT_FALSE(a.InList0());
  EXPECT_FALSE(b.InList0());
  EXPECT_FALSE(c.InList0());

  // An item still marked as linked would be ignored here, so this also proves that Clear() reset
  // b.
  list.Insert(&b);
  EXPECT_EQ(Values(list), (std::vector<int>{2}));
  EXPECT_EQ(list.Size(), 1);
}

TEST(ListBidirTest, UnlinkWithoutTheListAndUncountedForm)
{
  Item a(1), b(2), c(3);
  TListBidir<Item, 0, false> list;
  list.Insert(&a);
  list.Insert(&b);
  list.Insert(&c);

  // Unlink() is called on the item and is not given the list, so this test uses the list form with
  // false as its last argument and checks the walk instead of Size().
  static_cast<TLinkBidir<0> &>(b).Unlink();
  EXPECT_FALSE(b.InList0());
  EXPECT_EQ(Values(list), (std::vector<int>{3, 1}));
  static_cast<TLinkBidir<0> &>(b).Unlink(); // unlinked: nothing happens
  EXPECT_EQ(Values(list), (std::vector<int>{3, 1}));

  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(a.InList0());
  EXPECT_FALSE(c.InList0());
}

TEST(ListBidirTest, TagsKeepListsApartAndInsertTwiceIsIgnored)
{
  Item a(1), b(2);
  TListBidir<Item, 0> list0;
  TListBidir<Item, 1> list1;
  list0.Insert(&a);
  list0.Insert(&b);
  list1.Insert(&a);
  EXPECT_EQ(Values(list0), (std::vector<int>{2, 1}));
  EXPECT_EQ(Values(list1), (std::vector<int>{1}));

  // a is already in list0: inserting it again must not corrupt the list.
  list0.Insert(&a);
  EXPECT_EQ(Values(list0), (std::vector<int>{2, 1}));
  EXPECT_EQ(list0.Size(), 2);

  // Only the tag 0 link of a is undone; its tag 1 link keeps it in list1.
  list0.Remove(&a);
  EXPECT_TRUE(a.InList1());
  EXPECT_EQ(Values(list1), (std::vector<int>{1}));
}

TEST(ListBidirTest, ItemsOutliveTheirListAndCopiesAreUnlinked)
{
  Item a(1);
  {
    TListBidir<Item> list;
    list.Insert(&a);
    // A copy must not take over the neighbour pointers of a, or it would claim a place in a list
    // that never linked it.
    Item copy(a);
    EXPECT_FALSE(copy.InList0());
    EXPECT_EQ(list.Size(), 1);
  }
  // The list's destructor has unlinked a, which would otherwise keep pointing at a list that is
  // gone.
  EXPECT_FALSE(a.InList0());
}
