// Helpers for the program tests: a scratch directory, running a program as a
// process with scripted standard input, and running the iconmaker dialogue
// in-process on memory streams.
#ifndef ICONLIB_TESTS_TOOLS_TOOL_RUN_H
#define ICONLIB_TESTS_TOOLS_TOOL_RUN_H

#include <sstream>
#include <string>
#include <vector>

#include "dialogue.h"
#include "scratch_dir.hpp"

namespace tool_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("iconlib-tools") {}
};

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 when the process did not exit
};

// Runs program with the arguments (argv[0] is the program's path), its
// standard input reading `input`, in directory cwd (empty: the current one).
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &cwd = "");

struct DialogueResult {
    std::string out;
    int status = -1;
    long live_change = 0;  // blocks the dialogue left allocated (or freed)
};

// Runs the iconmaker dialogue on `input` with the given file operations.
DialogueResult run_dialogue(const std::string &input, const IconmakerFiles &files);

using test_support::read_file;
using test_support::write_file;

// The prompts and messages of the dialogue, for building expected transcripts.
inline constexpr char kWidth[] = "type width of required icon ";
inline constexpr char kHeight[] = "type height of required icon ";
inline constexpr char kPalette[] = "type filename of palette or #n for n-colour grayscale ";
inline constexpr char kAnother[] = "do you want to add another icon (y/n)? ";
inline constexpr char kSaveAs[] = "Save file as: ";
inline constexpr char kEnded[] = "\ninput ended, nothing saved\n";

// The three size prompts and the message for a created w x h icon of n colours.
std::string created(int w, int h, int n);

// Field n (0 the first) of each line of a program's tab-separated output,
// such as the rows list prints; "" for a line with fewer fields.
inline std::vector<std::string> tab_fields(const std::string &out, std::size_t n) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field;
        for (std::size_t k = 0; k <= n; ++k)
            if (!std::getline(fields, field, '\t')) {
                field.clear();
                break;
            }
        found.push_back(field);
    }
    return found;
}

}  // namespace tool_test

#endif
