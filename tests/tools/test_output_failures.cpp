// Failures the programs must report as failures: icondump whose standard
// output cannot take the dump (a full device, a closed stream, a pipe whose
// reader has gone), icondump on a FIFO, which must not wait for a writer,
// and every command of iconconv that writes, given an output it cannot make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bounded_child.hpp"
#include "iconlib.h"
#include "pe_builder.hpp"
#include "scoped_document.hpp"
#include "tool_banner.h"
#include "tool_run.h"
#ifdef ICONCONV_PATH
#include "iconlib_png.h"
#endif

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
        test_support::ScopedDocument scoped(1);
        IconDocument &doc = scoped.doc;
        IconImage *image = icon_new(255, 255, 256);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(icon_insert_after(image, doc.head.prev), 1);
        const int saved = ico_save(&doc, path_.c_str());
        scoped.reset(0);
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

#ifdef ICONCONV_PATH

// Every path under a directory, files and directories alike.
std::set<std::string> tree(const std::string &dir) {
    std::set<std::string> paths;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        paths.insert(e.path().string());
    return paths;
}

// The input files of the table, made once: a picture, an icon, a cursor, an
// animated cursor, an Xcursor file, an Apple icon file and a program with
// one icon group.
class IconconvOutput : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        const auto made = [](const std::vector<std::string> &args) {
            const ProcessResult r = run_process(ICONCONV_PATH, args, "");
            ASSERT_EQ(r.status, 0) << r.err;
        };
        std::vector<uint8_t> rgba(32 * 32 * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = 200, rgba[i + 1] = uint8_t(i), rgba[i + 2] = 50, rgba[i + 3] = 255;
        ASSERT_EQ(icon_png_write_file(in("a.png").c_str(), rgba.data(), 32, 32), ICON_OK);
        made({"create", "-o", in("a.ico"), in("a.png")});
        made({"create", "--cursor", "--hotspot", "3,4", "-o", in("a.cur"), in("a.png")});
        made({"create", "--ani", "-o", in("a.ani"), in("a.cur"), in("a.cur")});
        made({"convert", in("a.ani"), "--to", "xcursor", in("a.xcur")});
        made({"convert", "--to", "xcursor", in("a.cur"), in("one.xcur")});
        // An Xcursor theme of one cursor.
        ASSERT_EQ(::mkdir(in("theme").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(in("theme/cursors").c_str(), 0700), 0);
        write_file(in("theme/cursors/left_ptr"), read_file(in("one.xcur")));
        made({"create", "-o", in("a.icns"), in("a.png")});
        // The program's group 1 holds the icon's one image as icon 1.
        const test_support::Bytes ico = test_support::read_bytes(in("a.ico"));
        ASSERT_GE(ico.size(), 22u);
        const uint32_t size = test_support::get32(ico, 14), at = test_support::get32(ico, 18);
        ASSERT_LE(uint64_t{at} + size, ico.size());
        test_support::Bytes group(ico.begin(), ico.begin() + 6 + 12);
        test_support::put16(group, 6 + 12, 1);
        const test_support::Bytes image(ico.begin() + at, ico.begin() + at + size);
        const test_support::Bytes program = test_support::pe_file(
            test_support::resource_section({{14u, 1u, 1033u, group}, {3u, 1u, 1033u, image}}));
        write_file(in("a.exe"), std::string(program.begin(), program.end()));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string in(const std::string &name) { return dir_->file(name); }

    static ScratchDir *dir_;
};

ScratchDir *IconconvOutput::dir_ = nullptr;

// Each command that writes, given an output it cannot make (under a regular
// file, or under a folder that is not there): one line naming the file it
// tried and the system's reason, exit status 1, nothing on standard output,
// and nothing made anywhere (no partial file, no temporary file, no folder).
TEST_F(IconconvOutput, AnOutputThatCannotBeMadeIsOneMessageAndNothingIsLeft) {
    struct Row {
        const char *what;
        std::vector<std::string> args;  // OUT stands for the output's path
        std::string tried;              // the file named, OUT for the output's path
    };
    const std::string png = in("a.png"), ico = in("a.ico"), cur = in("a.cur"), ani = in("a.ani"),
                      xcur = in("a.xcur"), icns = in("a.icns"), exe = in("a.exe");
    const Row rows[] = {
        {"create", {"create", "-o", "OUT.ico", png}, "OUT.ico"},
        {"create --cursor", {"create", "--cursor", "-o", "OUT.cur", png}, "OUT.cur"},
        {"create --sizes", {"create", "--sizes", "16,32", "-o", "OUT.ico", png}, "OUT.ico"},
        {"create .icns", {"create", "-o", "OUT.icns", png}, "OUT.icns"},
        {"create --ani of cursors", {"create", "--ani", "-o", "OUT.ani", cur}, "OUT.ani"},
        {"create --ani of pictures",
         {"create", "--ani", "--hotspot", "1,1", "-o", "OUT.ani", png},
         "OUT.ani"},
        {"convert to .ico", {"convert", cur, "OUT.ico"}, "OUT.ico"},
        {"convert to .cur", {"convert", ico, "OUT.cur"}, "OUT.cur"},
        {"convert to .icns", {"convert", ico, "OUT.icns"}, "OUT.icns"},
        {"convert .icns to .ico", {"convert", icns, "OUT.ico"}, "OUT.ico"},
        {"convert .icns to .icns", {"convert", icns, "OUT.icns"}, "OUT.icns"},
        {"convert .ani to .ani", {"convert", ani, "OUT.ani"}, "OUT.ani"},
        {"convert .ani to Xcursor", {"convert", ani, "OUT"}, "OUT"},
        {"convert .cur to Xcursor", {"convert", "--to", "xcursor", cur, "OUT"}, "OUT"},
        {"convert Xcursor to .ani", {"convert", xcur, "OUT.ani"}, "OUT.ani"},
        {"convert Xcursor to .cur", {"convert", in("one.xcur"), "OUT.cur"}, "OUT.cur"},
        {"extract", {"extract", "-o", "OUT", ico}, "OUT/a-0-32x32.png"},
        {"extract -i", {"extract", "-i", "0", "-o", "OUT", ico}, "OUT/a-0-32x32.png"},
        {"extract .ani", {"extract", "-o", "OUT", ani}, "OUT/a-0-0-32x32.png"},
        {"extract .icns", {"extract", "-o", "OUT", icns}, "OUT/a-1-32x32.png"},
        {"extract a program", {"extract", "-o", "OUT", exe}, "OUT/a-1-0-32x32.png"},
        {"extract --groups", {"extract", "--groups", "-o", "OUT", exe}, "OUT/a-1.ico"},
        {"extract an Xcursor file", {"extract", "-o", "OUT", xcur}, "OUT/a-32-0.png"},
        {"favicon", {"favicon", "-o", "OUT", png}, "OUT"},
        {"create --apng", {"create", "--apng", "-o", "OUT.png", png, png}, "OUT.png"},
        {"convert .ani to an animated PNG", {"convert", ani, "OUT.png"}, "OUT.png"},
        {"theme", {"theme", "-o", "OUT", in("theme")}, "OUT"},
        {"replace -o", {"replace", "-o", "OUT.exe", exe, "1", ico}, "OUT.exe"},
    };
    const struct {
        const char *where;
        std::string out;  // OUT
        std::string reason;
    } places[] = {
        {"under a regular file", in("a.png") + "/out", "Not a directory"},
        {"under a missing folder", in("gone") + "/out", "No such file or directory"},
        {"under a missing folder in a missing folder", in("gone/deeper") + "/out",
         "No such file or directory"},
    };
    const std::set<std::string> before = tree(dir_->path());
    for (const auto &place : places) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + place.where);
            std::vector<std::string> args = row.args;
            for (std::string &arg : args)
                if (arg.compare(0, 3, "OUT") == 0) arg = place.out + arg.substr(3);
            const std::string tried = place.out + row.tried.substr(3);
            const ProcessResult r = run_process(ICONCONV_PATH, args, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "iconconv: " + tried + ": cannot write: " + place.reason + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(tree(dir_->path()), before);
        }
    }
}

// A write that fails part way through a run of many files ends the run there:
// one message, exit status 1. favicon then takes back the files it had made
// (a set of icons is used whole), keeping what was there before; extract
// keeps the pictures it wrote whole.
TEST_F(IconconvOutput, ARunOfManyFilesStopsAtTheFirstThatCannotBeWritten) {
    ScratchDir site;
    ASSERT_EQ(::mkdir(site.file("icon-192.png").c_str(), 0700), 0);  // in the way
    write_file(site.file("site.webmanifest"), "old");
    const std::set<std::string> before = tree(site.path());
    ProcessResult r = run_process(ICONCONV_PATH, {"favicon", "-o", site.path(), in("a.png")}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "iconconv: " + site.file("icon-192.png") + ": cannot write: Is a directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(site.path()), before);
    EXPECT_EQ(read_file(site.file("site.webmanifest")), "old");

    ScratchDir pictures;
    const std::string two = pictures.file("two.ico");
    ASSERT_EQ(
        run_process(ICONCONV_PATH, {"create", "-o", two, in("a.png"), in("a.png")}, "").status, 0);
    ASSERT_EQ(::mkdir(pictures.file("two-0-32x32.png").c_str(), 0700), 0);
    r = run_process(ICONCONV_PATH, {"extract", "-o", pictures.path(), two, in("a.ico")}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "iconconv: " + pictures.file("two-0-32x32.png") + ": cannot write: Is a directory\n");
    EXPECT_EQ(tree(pictures.path()).size(), 2u) << "two.ico and the directory in the way";
}

#endif

}  // namespace
