// Runs a piece of a test in a forked child that may hang or be killed: the
// parent waits a bounded time, so a call that blocks fails the test instead of
// stopping the suite.
#ifndef ICONLIB_TESTS_BOUNDED_CHILD_HPP
#define ICONLIB_TESTS_BOUNDED_CHILD_HPP

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_support {

// What became of a child: its exit status, or -1 when it ended by a signal
// and -2 when it did not end within the limit (it is then killed).
constexpr int kChildSignalled = -1;
constexpr int kChildTimedOut = -2;

// Waits for pid at most `limit`; kills it with SIGKILL when it overruns.
inline int wait_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kChildSignalled;
        if (done < 0) return kChildSignalled;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            return kChildTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs fn() in a forked child and gives its result (0 to 255) as the exit
// status, or kChildSignalled / kChildTimedOut. The child leaves with _exit,
// so nothing of the test framework runs twice.
template <class Fn>
int run_in_child_within(std::chrono::milliseconds limit, Fn fn) {
    const pid_t pid = ::fork();
    if (pid < 0) return kChildSignalled;
    if (pid == 0) ::_exit(fn() & 0xff);
    return wait_within(pid, limit);
}

}  // namespace test_support

#endif
