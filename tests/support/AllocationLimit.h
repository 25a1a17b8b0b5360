#pragma once

// A failed allocation on demand: within an AllocationLimit's scope, operator new of its thread
// throws std::bad_alloc for the allocation after the given number, as when a large one finds
// no memory; the allocations after it succeed again. A test program that uses it compiles
// AllocationLimit.cpp, which replaces operator new (not under AddressSanitizer, which has its own).
namespace plakon::test {

class AllocationLimit {
  public:
    explicit AllocationLimit(long allocations);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    static bool Supported();
};

}  // namespace plakon::test
