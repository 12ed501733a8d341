// iconconv: lists, extracts, creates and converts icon and cursor files, with
// PNG pictures on the other side. Messages go to standard error as
// "iconconv: FILE: reason"; the exit status is 0 on success, 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iconconv.hpp"

namespace {

void print_help() {
    std::fputs("Usage:\n", stdout);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        std::printf("  iconconv %s\n", c->usage);
    std::fputs("  iconconv --help | --version\n\n", stdout);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        std::printf("  %-8s %s\n", c->name, c->summary);
    std::fputs(
        "\n--depth auto (the default) takes the smallest of 1, 4 and 8 bits that holds a\n"
        "picture's colours exactly, else 32, and PNG for a 256-pixel side.\n"
        "Exit status 0 on success, 1 on any failure. See iconconv(1).\n",
        stdout);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return iconconv::usage_error("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        print_help();
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (command == "--version") {
        std::printf("iconconv (iconlib) %s\n", ICONCONV_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        if (command == c->name) return c->run(args) == 0 ? 0 : 1;
    return iconconv::usage_error("unknown command '" + command + "'");
}
