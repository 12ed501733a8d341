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
    std::fputs("  iconconv help [COMMAND] | COMMAND --help | --help | --version\n\n", stdout);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        std::printf("  %-8s %s\n", c->name, c->summary);
    std::fputs(
        "\n--depth auto (the default) takes the smallest of 1, 4 and 8 bits that holds a\n"
        "picture's colours exactly, else 32, and PNG for a 256-pixel side.\n"
        "Exit status 0 on success, 1 on any failure. See iconconv(1).\n",
        stdout);
}

// One command's usage: its synopsis and what it does, on standard output.
int print_command_help(const iconconv::Command &c) {
    std::printf("Usage: iconconv %s\n\n  %s\n\nSee iconconv(1).\n", c.usage, c.summary);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

const iconconv::Command *find_command(const std::string &name) {
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        if (name == c->name) return c;
    return nullptr;
}

// COMMAND --help (or -h) anywhere before "--" asks for that command's usage.
bool asks_for_help(const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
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
    if (command == "help") {
        if (args.empty()) {
            print_help();
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        const iconconv::Command *c = find_command(args[0]);
        if (c == nullptr) return iconconv::usage_error("help: unknown command '" + args[0] + "'");
        return print_command_help(*c);
    }
    const iconconv::Command *c = find_command(command);
    if (c == nullptr) return iconconv::usage_error("unknown command '" + command + "'");
    if (asks_for_help(args)) return print_command_help(*c);
    return c->run(args) == 0 ? 0 : 1;
}
