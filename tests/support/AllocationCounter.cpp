/*
 * Replaces the global new and delete operators with versions built on malloc and free, so that a
 * test can count a thread's allocations or make large ones fail. Each new passes through note,
 * which updates the counters while a Scope is alive and throws above the limit a FailAbove has
 * set. This state is per thread, so a guard acts only on the thread that made it and must end
 * there.
 */
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t largestAllocation = 0;
thread_local std::size_t failAbove = std::numeric_limits<std::size_t>::max();

// The limit applies whether or not counting is on, and a size equal to it still passes. A refused
// request has already been counted.
void note (std::size_t size)
{
    if (armed)
    {
        ++allocations;
        largestAllocation = std::max (largestAllocation, size);
    }

    if (size > failAbove)
        throw std::bad_alloc();
}

void* allocate (std::size_t size)
{
    note (size);

    // malloc may return null for 0 bytes, which would look like a failure.
    if (size == 0)
        size = 1;

    for (;;)
    {
        if (void* p = std::malloc (size))
            return p;
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    note (size);

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 32.
    size = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, size == 0 ? align : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace AllocationCounter
{
// The counter is not reset, so an outer scope also counts what an inner one saw; the largest size
// is reset and merged back at the end.
Scope::Scope() noexcept : start (allocations), outerLargest (largestAllocation), wasArmed (armed)
{
    armed = true;
    largestAllocation = 0;
}

Scope::~Scope() noexcept
{
    armed = wasArmed;
    largestAllocation = std::max (largestAllocation, outerLargest);
}

std::size_t Scope::count() const noexcept { return allocations - start; }
std::size_t Scope::largest() const noexcept { return largestAllocation; }

FailAbove::FailAbove (std::size_t bytes) noexcept : previous (failAbove) { failAbove = bytes; }
FailAbove::~FailAbove() noexcept { failAbove = previous; }
} // namespace AllocationCounter

// Replacements of the global allocation functions for the whole test executable.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// free suits both kinds of block, from malloc and from aligned_alloc.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
