/*
 * Spends a budget of allowed allocations and tallies live blocks. The wrappers ask refuse() before
 * they allocate, so a refused request never reaches the real allocator or the tally.
 */
#include "alloc_seam.h"

#include <atomic>
#include <cstddef>

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *ptr, std::size_t size);
void __real_free(void *ptr);
}

namespace {
// The seam is test-harness state, one per test process.
std::atomic<long> g_remaining{-1};  // -1: never fail
std::atomic<bool> g_fired{false};
std::atomic<long> g_live{0};

bool refuse() {
    long r = g_remaining.load();
    if (r < 0) return false;
    // Zero is left in place, so refusal persists: after fail_after(2) the budget goes 2, 1, 0 and
    // the third request onward fails.
    if (r == 0) {
        g_fired = true;
        return true;
    }
    g_remaining = r - 1;
    return false;
}
}  // namespace

namespace seam {
void fail_after(long successes) {
    g_fired = false;
    g_remaining = successes;
}
void disarm() {
    // g_fired stays set, so fired() still answers after disarming.
    g_remaining = -1;
}
bool fired() {
    return g_fired;
}
long live() {
    return g_live;
}
}  // namespace seam

extern "C" {
void *__wrap_malloc(std::size_t size) {
    if (refuse()) return nullptr;
    void *p = __real_malloc(size);
    if (p) ++g_live;
    return p;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
    if (refuse()) return nullptr;
    void *p = __real_calloc(count, size);
    if (p) ++g_live;
    return p;
}

void *__wrap_realloc(void *ptr, std::size_t size) {
    if (ptr == nullptr) return __wrap_malloc(size);
    // Handled as a free, so it spends no budget.
    if (size == 0) {
        __real_free(ptr);
        --g_live;
        return nullptr;
    }
    // A refusal leaves the old block allocated and still counted.
    if (refuse()) return nullptr;
    return __real_realloc(ptr, size);
}

void __wrap_free(void *ptr) {
    if (ptr == nullptr) return;
    --g_live;
    __real_free(ptr);
}
}
