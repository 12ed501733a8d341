// Allocation fault seam for the test build.
//
// Test executables link with -Wl,--wrap=malloc,calloc,realloc,free, so every
// C allocation the library makes passes through here. A test can make the
// n-th allocation from now fail (and every one after it, until disarmed), and
// can count the blocks the library leaves live.
#ifndef ICONLIB_TESTS_ALLOC_SEAM_H
#define ICONLIB_TESTS_ALLOC_SEAM_H

namespace seam {

// Let `successes` more allocations succeed, then fail all the following ones.
void fail_after(long successes);
// Let every allocation succeed again.
void disarm();
// True when an allocation was refused since the last fail_after.
bool fired();
// Blocks allocated through the seam and not yet freed.
long live();

// Arms the seam for one scope; disarms at its end.
class FailAfter {
  public:
    explicit FailAfter(long successes) { fail_after(successes); }
    ~FailAfter() { disarm(); }
    FailAfter(const FailAfter &) = delete;
    FailAfter &operator=(const FailAfter &) = delete;
};

// Runs op with the k-th allocation failing, for k = 0, 1, ... until op runs
// with no refused allocation; check(k_failed) is called after each run that
// had a refusal. Returns the number of allocations op makes.
template <class Op, class Check>
long for_each_failure(Op op, Check check) {
    for (long k = 0;; ++k) {
        fail_after(k);
        op();
        bool refused = fired();
        disarm();
        if (!refused) return k;
        check(k);
    }
}

}  // namespace seam

#endif
