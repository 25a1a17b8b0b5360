#include "support/AllocationLimit.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PLAKON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAKON_ASAN 1
#endif
#endif

namespace plakon::test {
namespace {
thread_local long allocationsLeft = -1;  // below 0: none fails
}  // namespace

AllocationLimit::AllocationLimit(long allocations) {
    allocationsLeft = allocations;
}
AllocationLimit::~AllocationLimit() {
    allocationsLeft = -1;
}

#ifdef PLAKON_ASAN
bool AllocationLimit::Supported() {
    return false;
}
#else
bool AllocationLimit::Supported() {
    return true;
}
#endif

}  // namespace plakon::test

#ifndef PLAKON_ASAN
void* operator new(std::size_t size) {
    long& left = plakon::test::allocationsLeft;
    if (left >= 0) {
        if (left-- == 0) {
            throw std::bad_alloc();  // this one alone: what it would have taken is free again
        }
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
