// iconconv: lists, extracts, creates and converts icon and cursor files, with
// PNG pictures on the other side. Messages go to standard error as
// "iconconv: FILE: reason"; the exit status is 0 on success, 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iconconv.hpp"

namespace {

// What SELECTION in a synopsis stands for.
constexpr const char *kSelectionHelp =
    "SELECTION, for list and extract (combinable; an image is taken when it passes\n"
    "every one given): --width N|MIN-MAX, --height N|MIN-MAX, --bits N,\n"
    "--colours N (0 for none), --kind palette|bitmap|png, --icon, --cursor,\n"
    "--largest (of each file or member, of the images the others take: the largest\n"
    "picture, the deepest among equals).\n";

// A command's synopses, one per line of its usage, each as "iconconv
// SYNOPSIS" after lead (the first) or as many spaces (the others); a
// synopsis wrapped at a tab goes on under its first argument, so every
// continuation line of every command starts in the column its own line
// starts its arguments in.
void print_usage(const iconconv::Command &c, const std::string &lead) {
    const std::string blank(lead.size(), ' ');
    const std::string under(lead.size() + std::strlen("iconconv ") + std::strlen(c.name) + 1, ' ');
    const char *line = c.usage;
    for (bool first = true; *line != '\0'; first = false) {
        const std::size_t length = std::strcspn(line, "\n");
        std::string text(line, length);
        for (std::size_t tab; (tab = text.find('\t')) != std::string::npos;)
            text.replace(tab, 1, "\n" + under);
        std::printf("%siconconv %s\n", (first ? lead : blank).c_str(), text.c_str());
        line += length + (line[length] == '\n' ? 1 : 0);
    }
}

// A command's summary after lead, each line after its first indented to
// where the first one's text starts.
void print_summary(const char *summary, const std::string &lead) {
    std::string text = summary;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += lead.size() + 1)
        text.insert(at + 1, std::string(lead.size(), ' '));
    std::printf("%s%s\n", lead.c_str(), text.c_str());
}

void print_help() {
    std::fputs("Usage:\n", stdout);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c)
        print_usage(*c, "  ");
    std::fputs("  iconconv help [COMMAND] | COMMAND --help | --help | --version\n\n", stdout);
    for (const iconconv::Command *c = iconconv::kCommands; c->name != nullptr; ++c) {
        char lead[32];
        std::snprintf(lead, sizeof lead, "  %-8s ", c->name);
        print_summary(c->summary, lead);
    }
    std::fputs("\n", stdout);
    std::fputs(kSelectionHelp, stdout);
    std::fputs(
        "\n--depth auto (the default) takes the smallest of 1, 4 and 8 bits that holds a\n"
        "picture's colours exactly, else 32, and PNG for a 256-pixel side.\n"
        "Exit status 0 on success, 1 on any failure. See iconconv(1).\n",
        stdout);
}

// One command's usage: its synopsis and what it does, on standard output.
int print_command_help(const iconconv::Command &c) {
    print_usage(c, "Usage: ");
    std::fputs("\n", stdout);
    print_summary(c.summary, "  ");
    if (std::strstr(c.usage, "SELECTION") != nullptr) {
        std::fputs("\n", stdout);
        std::fputs(kSelectionHelp, stdout);
    }
    std::fputs("\nSee iconconv(1).\n", stdout);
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
