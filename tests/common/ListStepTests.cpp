/*
 * Steps a position forwards or backwards through lists of several sizes and checks that it wraps
 * at both ends, that a position outside the list enters at its first or last entry, and that an
 * empty list gives -1.
 */
#include <gtest/gtest.h>

#include "common/ListStep.h"

TEST (ListStep, StepsRoundTheListAndInFromOutsideIt)
{
    struct Case
    {
        const char* what;
        int current, count;
        bool next;
        int expected;
    };

    const Case cases[] = {
        { "next of the first", 0, 3, true, 1 },
        { "next of the last wraps to the first", 2, 3, true, 0 },
        { "previous of the last", 2, 3, false, 1 },
        { "previous of the first wraps to the last", 0, 3, false, 2 },
        { "nothing chosen: next is the first", -1, 3, true, 0 },
        { "nothing chosen: previous is the last", -1, 3, false, 2 },
        { "past the end: next is the first", 5, 3, true, 0 },
        { "past the end: previous is the last", 5, 3, false, 2 },
        { "a list of one: next stays", 0, 1, true, 0 },
        { "a list of one: previous stays", 0, 1, false, 0 },
        { "an empty list has no entry", -1, 0, true, -1 },
        { "an empty list has no entry backwards", 0, 0, false, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ListStep::neighbour (c.current, c.count, c.next), c.expected) << c.what;

    // Evaluated by the compiler, so the function has to stay constexpr: entry 1 of 4 steps to 2.
    static_assert (ListStep::neighbour (1, 4, true) == 2);
}
