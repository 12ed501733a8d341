/*
 * Runs the tools for tests in two ways and returns what they wrote together with their status.
 * run_process starts a real program in a child process whose standard streams are scratch files,
 * and reads those files once the child has ended. run_dialogue stays in the test's own process,
 * feeds the dialogue from memory and also measures how the live count changes.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "alloc_seam.h"
#include "stream_capture.hpp"

namespace tool_test {

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &cwd) {
    // The three standard streams go through files, so a large output can
    // never block the child while the parent waits.
    ScratchDir io;
    write_file(io.file("in"), input);
    const std::string out_path = io.file("out");
    const std::string err_path = io.file("err");
    std::vector<char *> argv;
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    // Pointers are taken only once storage is complete, because a later insertion could move the
    // strings.
    for (std::string &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open(io.file("in").c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        // The change of directory comes before execv, so a relative program path is resolved
        // against cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the test then sees status 127, while 126 means the setup
        // before it failed.
        _exit(127);
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");
    ProcessResult r;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

DialogueResult run_dialogue(const std::string &input, const IconmakerFiles &files) {
    DialogueResult r;
    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (in == nullptr) throw std::runtime_error("no stream");
    r.out = test_support::capture([&](std::FILE *out) {
        // Counted right around the call, so opening and closing the input stream stays out of the
        // difference.
        const long live = seam::live();
        r.status = iconmaker_dialogue(in, out, files);
        r.live_change = seam::live() - live;
    });
    std::fclose(in);
    return r;
}

std::string created(int w, int h, int n) {
    return std::string(kWidth) + kHeight + kPalette + std::to_string(w) + "x" + std::to_string(h) +
           ", " + std::to_string(n) + " colour icon created\n";
}

}  // namespace tool_test
