#include "core/NodeTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orbisk {
namespace {

// Addresses as nodes have them: aligned, close together, many more than the first table holds.
TEST(NodeTableTest, KeepsTheFirstNumberOfEveryNodeThroughGrowth)
{
    std::vector<uint64_t> storage(100000);
    const auto nodeAt = [&storage](int i) { return reinterpret_cast<const Node*>(&storage[i]); };
    NodeTable table;
    EXPECT_EQ(table.Find(nodeAt(0)), -1);
    for (int i = 0; i < 100000; i += 2)
        ASSERT_EQ(table.Insert(nodeAt(i), i), std::make_pair(i, true));
    EXPECT_EQ(table.Size(), 50000u);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(table.Find(nodeAt(i)), i % 2 == 0 ? i : -1) << i;
    EXPECT_EQ(table.Insert(nodeAt(10), 7), std::make_pair(10, false));
    EXPECT_EQ(table.Find(nullptr), -1);
}

} // namespace
} // namespace orbisk
