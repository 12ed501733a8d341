// iconconv's help texts line up: in --help, every line of a command's summary
// after its first starts in the column the first one's text starts in, and
// every wrapped synopsis goes on under its first argument; COMMAND --help
// indents its summary evenly too. Nothing is wider than 80 columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"

namespace {

using iconconv_test::iconconv;

const char *const kCommandNames[] = {"list",    "extract", "create", "show",
                                     "convert", "favicon", "replace"};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t indent(const std::string &line) {
    return line.find_first_not_of(' ');
}

TEST(IconconvHelp, ContinuationLinesStartWhereTheirFirstLineDoes) {
    const auto help = iconconv({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::vector<std::string> lines = lines_of(help.out);
    std::size_t summaries = 0, wrapped = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string &line = lines[k];
        EXPECT_LE(line.size(), 80u) << line;
        // A synopsis: "  iconconv NAME ARGS", wrapped lines under ARGS.
        if (line.rfind("  iconconv ", 0) == 0) {
            const std::size_t args = line.find(' ', std::string("  iconconv ").size()) + 1;
            for (std::size_t j = k + 1;
                 j < lines.size() && !lines[j].empty() && indent(lines[j]) > 2 &&
                 lines[j].rfind("  iconconv ", 0) != 0;
                 ++j, ++wrapped)
                EXPECT_EQ(indent(lines[j]), args) << lines[j];
        }
        // A summary: "  NAME     text", every other line of it under text.
        for (const char *name : kCommandNames) {
            const std::string lead = "  " + std::string(name) + " ";
            if (line.rfind(lead, 0) != 0) continue;
            ++summaries;
            const std::size_t text = line.find_first_not_of(' ', lead.size());
            EXPECT_EQ(text, 11u) << line;
            for (std::size_t j = k + 1;
                 j < lines.size() && !lines[j].empty() && indent(lines[j]) > 2; ++j)
                EXPECT_EQ(indent(lines[j]), text) << lines[j];
        }
    }
    EXPECT_EQ(summaries, std::size(kCommandNames));
    EXPECT_GT(wrapped, 0u);

    for (const char *name : kCommandNames) {
        const auto r = iconconv({name, "--help"});
        ASSERT_EQ(r.status, 0) << name;
        const std::vector<std::string> own = lines_of(r.out);
        // Synopses first, each wrapped line under the arguments of its own.
        std::size_t k = 0, args = 0;
        for (; k < own.size() && !own[k].empty(); ++k) {
            EXPECT_LE(own[k].size(), 80u) << own[k];
            const std::string synopsis =
                (k == 0 ? "Usage: " : "       ") + std::string("iconconv ");
            if (own[k].rfind(synopsis, 0) == 0)
                args = own[k].find(' ', synopsis.size()) + 1;
            else
                EXPECT_EQ(indent(own[k]), args) << name << ": " << own[k];
        }
        // Then the summary, every line two spaces in.
        ASSERT_LT(k + 1, own.size()) << name;
        for (++k; k < own.size() && !own[k].empty(); ++k) {
            EXPECT_EQ(indent(own[k]), 2u) << name << ": " << own[k];
            EXPECT_LE(own[k].size(), 80u) << own[k];
        }
    }
}

}  // namespace
