// Failures the programs must report as failures: icondump whose standard
// output cannot take the dump (a full device, a closed stream, a pipe whose
// reader has gone), and icondump on a FIFO, which must not wait for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bounded_child.hpp"
#include "iconlib.h"
#include "tool_banner.h"
#include "tool_run.h"

namespace {

using namespace tool_test;
using test_support::wait_within;

constexpr std::chrono::seconds kLimit{20};

// Where icondump's standard output goes.
enum class Output { file, full_device, closed, pipe_closed_at_once, pipe_closed_after_a_read };

struct RunResult {
    int status = -1;  // exit status, test_support::kChildSignalled or kChildTimedOut
    std::string err;
    std::string out;  // what reached the file or the pipe
};

// Runs icondump on path with standard output as `output` says; standard
// input is /dev/null and SIGPIPE has its default action, as a shell gives.
RunResult run_icondump(const std::string &path, Output output,
                       std::chrono::milliseconds limit = kLimit) {
    ScratchDir io;
    const std::string out_path = io.file("out"), err_path = io.file("err");
    int pipe_ends[2] = {-1, -1};
    const bool piped =
        output == Output::pipe_closed_at_once || output == Output::pipe_closed_after_a_read;
    if (piped && ::pipe(pipe_ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        int out = -1;
        switch (output) {
            case Output::file:
                out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case Output::full_device:
                out = ::open("/dev/full", O_WRONLY);
                break;
            case Output::closed:
                break;
            default:
                ::close(pipe_ends[0]);
                out = pipe_ends[1];
        }
        if (output == Output::closed)
            ::close(1);
        else if (out < 0 || ::dup2(out, 1) < 0)
            ::_exit(126);
        const char *argv[] = {ICONDUMP_PATH, path.c_str(), nullptr};
        ::execv(ICONDUMP_PATH, const_cast<char **>(argv));
        ::_exit(127);
    }
    RunResult run;
    if (piped) {
        ::close(pipe_ends[1]);
        if (output == Output::pipe_closed_after_a_read) {
            char start[100];
            const ssize_t got = ::read(pipe_ends[0], start, sizeof start);
            if (got > 0) run.out.assign(start, static_cast<size_t>(got));
        }
        ::close(pipe_ends[0]);
    }
    run.status = wait_within(pid, limit);
    run.err = read_file(err_path);
    if (output == Output::file) run.out = read_file(out_path);
    return run;
}

class IcondumpOutput : public testing::Test {
  protected:
    void SetUp() override {
        // One 255 x 255 image: a dump of some 260 KB, more than a pipe holds,
        // so the program is still writing when the reader goes.
        IconDocument doc;
        icon_doc_init(&doc, 1);
        IconImage *image = icon_new(255, 255, 256);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(icon_insert_after(image, doc.head.prev), 1);
        const int saved = ico_save(&doc, path_.c_str());
        icon_doc_reset(&doc, 0);
        ASSERT_EQ(saved, ICON_OK);
    }

    ScratchDir dir_;
    std::string path_ = dir_.file("large.ico");
};

TEST_F(IcondumpOutput, AnOutputThatCannotTakeTheDumpFailsTheRun) {
    const std::string message = "Could not write the dump of " + path_ + "\n";
    const struct {
        const char *what;
        Output output;
    } cases[] = {
        {"full device", Output::full_device},
        {"closed standard output", Output::closed},
        {"pipe closed before the first write", Output::pipe_closed_at_once},
        {"pipe closed after a read", Output::pipe_closed_after_a_read},
    };
    for (const auto &c : cases) {
        if (c.output == Output::full_device && ::access("/dev/full", W_OK) != 0) continue;
        const RunResult run = run_icondump(path_, c.output);
        EXPECT_EQ(run.status, 1) << c.what;  // not killed by SIGPIPE, not 0
        EXPECT_EQ(run.err, message) << c.what;
    }
}

TEST_F(IcondumpOutput, ADumpToAFileSucceeds) {
    const RunResult run = run_icondump(path_, Output::file);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_GT(run.out.size(), 255u * 255 * 4);
    EXPECT_EQ(run.out, run_process(ICONDUMP_PATH, {path_}, "").out);
}

// A FIFO with no writer is refused like any name that cannot be loaded.
TEST(IcondumpInput, AFifoIsNotWaitedOn) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo.ico");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const RunResult run = run_icondump(fifo, Output::file, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Could not open " + fifo + "\n");
    EXPECT_EQ(run.out, iconlib_tools::kBanner);
}

}  // namespace
