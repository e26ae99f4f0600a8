/*
 * Exercises two growable arrays: Tab's editing by index with its range checks, and IntList's move
 * between storage inside the object and on the heap. Within a test the steps build on each other,
 * so an expected value holds only after the edits before it.
 */
#include "platform/tab.h"

#include <gtest/gtest.h>

#include "platform/int_list.h"
#include "platform/math.h"

namespace {

TEST(Tab, AppendInsertDelete) {
    Tab<int> t;
    EXPECT_EQ(t.Count(), 0);
    const int items[] = {1, 2, 3};
    // Append returns the index of the first new item: 0 here, then 3.
    EXPECT_EQ(t.Append(3, items), 0);
    EXPECT_EQ(t.Append(4), 3);
    const int mid[] = {9, 8};
    t.Insert(1, 2, mid);
    EXPECT_EQ(t.Vector(), (std::vector<int>{1, 9, 8, 2, 3, 4}));
    // Delete returns the count that remains, 6 - 2 = 4.
    EXPECT_EQ(t.Delete(1, 2), 4);
    EXPECT_EQ(t.Vector(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.Delete(2, 100), 2) << "Delete clamps to the count";
    EXPECT_THROW(t.Delete(5, 1), std::out_of_range);
    EXPECT_THROW(t.Insert(-1, 1, items), std::out_of_range);
    EXPECT_THROW(t.Addr(2), std::out_of_range);
    *t.Addr(1) = 7;
    int sum = 0;
    for (int x : t) sum += x;
    EXPECT_EQ(sum, 8);
    t.ZeroCount();
    EXPECT_EQ(t.Count(), 0);
}

TEST(Tab, SetCountValueInitialises) {
    Tab<Point3> t;
    t.SetCount(3);
    EXPECT_EQ(t[2], Point3());
    t.Resize(100);
    EXPECT_EQ(t.Count(), 3) << "Resize reserves only";
    EXPECT_THROW(t.SetCount(-1), std::invalid_argument);
}

TEST(IntList, InlineAndHeapStorageBehaveAlike) {
    // Pins the object's size, so an added member that enlarges it fails here.
    EXPECT_EQ(sizeof(IntList), 20u);
    IntList l;
    for (int i = 0; i < 10; ++i) {
        l.push_back(i * 10);
        ASSERT_EQ(l.size(), i + 1);
        for (int k = 0; k <= i; ++k) ASSERT_EQ(l[k], k * 10);
    }
    EXPECT_GT(l.HeapBytes(), 0u);
    IntList copy = l;
    IntList shortCopy = l;
    const IntList three{1, 2, 3};
    shortCopy = three;  // a copy of a short list is short, as a new one would be
    EXPECT_EQ(shortCopy, three);
    EXPECT_EQ(shortCopy.HeapBytes(), 0u);
    // Removes six items from position 2 on, 20 to 70. The copy made earlier must keep its ten.
    l.erase(2, 6);
    EXPECT_EQ(l, (IntList{0, 10, 80, 90}));
    EXPECT_EQ(copy.size(), 10);
    l.shrink_to_fit();
    EXPECT_EQ(l.HeapBytes(), 0u);
    EXPECT_EQ(l, (IntList{0, 10, 80, 90}));
    l.insert(0, 5);
    EXPECT_EQ(l, (IntList{5, 0, 10, 80, 90}));
    EXPECT_EQ(l.IndexOf(80), 3);
    EXPECT_EQ(l.IndexOf(7), -1);
    IntList moved = std::move(copy);
    EXPECT_EQ(moved.size(), 10);
    EXPECT_EQ(moved[9], 90);
    IntList& alias = moved;
    moved = alias;  // self-assignment keeps the contents
    EXPECT_EQ(moved.size(), 10);
    // The source lies inside the list's own storage, so its values must survive until they have
    // been moved to the front.
    moved.assign(moved.data() + 5, 5);  // assigning from itself
    EXPECT_EQ(moved, (IntList{50, 60, 70, 80, 90}));
    EXPECT_THROW(moved.at(5), std::out_of_range);
}

}  // namespace
