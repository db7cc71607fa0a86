// SPDX-License-Identifier: GPL-2.0-or-later
// The C library's huge-page tunable added to whatever the user set.
#include "host/base/huge_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(HugePages, TheTunableJoinsTheUsersOwn) {
    const struct {
        const char* current;
        const char* want;  // null: left as it is
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", nullptr},
        // Another tunable whose name ends the same is not this one.
        {"glibc.malloc.xhugetlb=0", "glibc.malloc.xhugetlb=0:glibc.malloc.hugetlb=1"},
    };
    for (const auto& c : cases) {
        const auto got = host::tunables_with_huge_pages(c.current);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << (c.current ? c.current : "(none)");
            EXPECT_EQ(*got, c.want);
        } else {
            EXPECT_FALSE(got.has_value()) << c.current;
        }
    }
}

}  // namespace
