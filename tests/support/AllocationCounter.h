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

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    std::size_t start;
    bool wasArmed;
};
} // namespace AllocationCounter
