#pragma once

#include <cstddef>

/** Counts heap allocations made on the current thread while a Scope is alive. The test executable
    replaces the global operator new to do this; other threads are not counted.

        AllocationCounter::Scope scope;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (scope.count(), 0u);
*/
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope() noexcept;

    /** Allocations on this thread since the scope began. */
    std::size_t count() const noexcept;
    /** The largest single allocation asked for on this thread since the scope began (also one that
        failed). */
    std::size_t largest() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    std::size_t start, outerLargest;
    bool wasArmed;
};

/** While alive, allocations of more than the given size on the current thread throw
    std::bad_alloc, as they would when memory runs out. */
class FailAbove
{
public:
    explicit FailAbove (std::size_t bytes) noexcept;
    ~FailAbove() noexcept;

    FailAbove (const FailAbove&) = delete;
    FailAbove& operator= (const FailAbove&) = delete;

private:
    std::size_t previous;
};
} // namespace AllocationCounter
