// The install.inf reader and writer of iconconv theme: the files people
// ship (ASCII or UTF-16, CRLF or LF, comments, quoted or bare values,
// substitutions through [Strings] in any case, the scheme line or one line
// per role) give each role its file; files without a scheme are refused
// with a reason; what the writer makes reads back the same and follows the
// layout Windows installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme_inf.hpp"

namespace {

using iconconv::theme::kRoleCount;
using iconconv::theme::read_inf;
using iconconv::theme::Scheme;
using iconconv::theme::write_inf;

// The characters are copied as they are, with no terminator added. A literal passed directly
// becomes a std::string first and so ends at its first zero byte; text with zeros inside has to
// arrive as a std::string built with a length.
std::vector<uint8_t> bytes_of(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Puts a byte order mark in front and widens each character to two bytes, the other one zero: 'A'
// gives 41 00 in little-endian order and 00 41 in big-endian. That is right for ASCII only, since
// the bytes of a UTF-8 sequence would each turn into a character of their own.
std::vector<uint8_t> utf16(const std::string &ascii, bool little_endian) {
    std::vector<uint8_t> out =
        little_endian ? std::vector<uint8_t>{0xFF, 0xFE} : std::vector<uint8_t>{0xFE, 0xFF};
    for (char c : ascii) {
        out.push_back(little_endian ? static_cast<uint8_t>(c) : 0);
        out.push_back(little_endian ? 0 : static_cast<uint8_t>(c));
    }
    return out;
}

// Expects bare LF line ends: text that already has CRLF would come out with two carriage returns
// before the line feed.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A scheme in the layout most downloads have: the scheme line, [Strings].
const char kSchemeLine[] =
    "; A scheme as downloaded\n"
    "[Version]\n"
    "signature=\"$CHICAGO$\"\n"
    "\n"
    "[DefaultInstall]\n"
    "CopyFiles = Scheme.Cur, Scheme.Txt\n"
    "AddReg    = Scheme.Reg\n"
    "\n"
    "[DestinationDirs]\n"
    "Scheme.Cur = 10,\"%CUR_DIR%\"\n"
    "\n"
    "[Scheme.Reg]\n"
    "HKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,\"%10%\\%CUR_DIR%\\%pointer%,"
    "%10%\\%CUR_DIR%\\%help%,%10%\\%CUR_DIR%\\%work%,%10%\\%CUR_DIR%\\%busy%,,"
    "%10%\\%CUR_DIR%\\%Text%,,,,,,,,,%10%\\%CUR_DIR%\\%link%\"\n"
    "\n"
    "[Strings]\n"
    "CUR_DIR       = \"Cursors\\Glass, blue\"\n"
    "SCHEME_NAME   = \"Glass \"\"blue\"\"\"\n"
    "pointer       = \"Normal.cur\"\n"
    "HELP          = \"help.CUR\"\n"
    "work          = \"working.ani\"   ; the animated one\n"
    "busy          = busy.ani\n"
    "text          = \"text.cur\"\n"
    "link          = \"link.cur\"\n";

// Older files: one line per role, bare values, keys in other cases, a
// comment inside, the current scheme's name, a line continued.
const char kPerRole[] =
    "[version]\n"
    "signature=$CHICAGO$\n"
    "[defaultinstall]\n"
    "addreg=Set.Cursors\n"
    "[set.cursors]\n"
    "HKCU,\"Control Panel\\Cursors\",,0x00020000,\"Old style\"\n"
    "HKCU,Control Panel\\Cursors,Arrow,0x00020000,%10%\\%cur_dir%\\ARROW.cur\n"
    "; the wait cursor\n"
    "hkcu,\"Control Panel\\Cursors\",wait,0x00020000,\\\n"
    "   \"%10%\\%CUR_DIR%\\%Busy%\"\n"
    "HKCU,\"Control Panel\\Cursors\",Hand,0x00020000,\"C:\\Somewhere\\hand.cur\"\n"
    "HKCU,\"Control Panel\\Cursors\",Unknown,0x00020000,\"x.cur\"\n"
    "[Strings]\n"
    "Cur_Dir = Cursors\\Old\n"
    "BUSY = \"wait.ani\"\n";

// One input and what must be read from it. The files list names just the roles that get a file; a
// role left out is expected to be empty, not ignored.
struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::string scheme_name;
    std::vector<std::pair<std::size_t, std::string>> files;  // role, file
};

TEST(ThemeInf, ReadsTheFilesPeopleShip) {
    // The role is the position in the comma-separated list of the scheme line, empty fields
    // counted. In kSchemeLine one empty field after busy moves Text to 5, and eight empty ones
    // after Text move link to 14.
    const std::vector<std::pair<std::size_t, std::string>> scheme_files = {
        {0, "Normal.cur"}, {1, "help.CUR"}, {2, "working.ani"},
        {3, "busy.ani"},   {5, "text.cur"}, {14, "link.cur"}};
    // Here the role comes from the value name, in any case, and not from the order of the lines.
    // The "Unknown" line must add nothing, and hand.cur must lose its folder although that is not
    // a %CUR_DIR% path.
    const std::vector<std::pair<std::size_t, std::string>> role_files = {
        {0, "ARROW.cur"}, {3, "wait.ani"}, {14, "hand.cur"}};
    // A doubled quote inside a quoted value stands for one quote, so the SCHEME_NAME string reads
    // back as this.
    const std::string name = "Glass \"blue\"";
    // The first five rows hold the same text in different encodings and line ends, so they share
    // one expected result. Of the later rows, the one without a scheme name takes "Zeiger" from
    // the last part of CUR_DIR and turns %% into a single percent sign. In the last row the list
    // "x.cur,,y.ani" fills roles 0 and 2; the Arrow line then loses to x.cur, while the Help line
    // fills the gap at 1.
    const Case cases[] = {
        {"scheme line, LF", bytes_of(kSchemeLine), name, scheme_files},
        {"scheme line, CRLF", bytes_of(crlf(kSchemeLine)), name, scheme_files},
        {"scheme line, UTF-16LE", utf16(crlf(kSchemeLine), true), name, scheme_files},
        {"scheme line, UTF-16BE", utf16(kSchemeLine, false), name, scheme_files},
        {"scheme line, UTF-8 mark", bytes_of("\xEF\xBB\xBF" + std::string(kSchemeLine)), name,
         scheme_files},
        {"per role, LF", bytes_of(kPerRole), "Old style", role_files},
        {"per role, UTF-16LE CRLF", utf16(crlf(kPerRole), true), "Old style", role_files},
        {"no AddReg: every section is looked at",
         bytes_of("[Reg]\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"Bare\",,\"a.cur,b.cur\"\n"),
         "Bare",
         {{0, "a.cur"}, {1, "b.cur"}}},
        {"the name from CUR_DIR, a percent sign, localised strings",
         bytes_of("[R]\nHKCU,\"Control Panel/Cursors/Schemes\",,,\"%10%\\%CUR_DIR%\\%a%\"\n"
                  "[Strings.0407]\nCUR_DIR=\"Cursors\\Zeiger\"\na=\"100%%.cur\"\n"),
         "Zeiger",
         {{0, "100%.cur"}}},
        {"a section given twice is one",
         bytes_of("[DefaultInstall]\nAddReg=A\n[A]\n"
                  "HKCU,\"Control Panel\\Cursors\",Arrow,0x00020000,\"a.cur\"\n[Strings]\n"
                  "k=\"w.ani\"\n[a]\nHKCU,\"Control Panel\\Cursors\",Wait,0x00020000,\"%K%\"\n"),
         "",
         {{0, "a.cur"}, {3, "w.ani"}}},
        {"a scheme line fills, role lines fill what it leaves empty",
         bytes_of("[DefaultInstall]\nAddReg=A,B\n[A]\n"
                  "HKCU,\"Control Panel\\Cursors\\Schemes\",\"Both\",,\"x.cur,,y.ani\"\n"
                  "[B]\nHKCU,\"Control Panel\\Cursors\",Arrow,0x00020000,\"other.cur\"\n"
                  "HKCU,\"Control Panel\\Cursors\",Help,0x00020000,\"help.cur\"\n"),
         "Both",
         {{0, "x.cur"}, {1, "help.cur"}, {2, "y.ani"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that no file or name from an earlier case can pass for a
        // result of this one.
        Scheme scheme;
        std::string error;
        ASSERT_TRUE(read_inf(c.bytes.data(), c.bytes.size(), &scheme, &error)) << error;
        EXPECT_EQ(scheme.name, c.scheme_name);
        // Starts as empty strings, so the comparison over the whole array also catches a file put
        // in a role the case does not list.
        std::array<std::string, kRoleCount> want;
        for (const auto &[role, file] : c.files) want[role] = file;
        for (std::size_t r = 0; r < kRoleCount; ++r)
            EXPECT_EQ(scheme.files[r], want[r]) << iconconv::theme::kRoles[r].registry;
    }
}

TEST(ThemeInf, FilesWithoutASchemeAreRefusedWithAReason) {
    // The last row gives its length because the bytes begin with a zero, which would otherwise end
    // the string at once.
    const std::pair<const char *, std::string> cases[] = {
        {"empty", ""},
        {"no registry lines", "[Version]\nsignature=\"$CHICAGO$\"\n[Strings]\na=b\n"},
        {"another key", "[R]\nHKCU,\"Control Panel\\Desktop\",Wallpaper,,\"x.bmp\"\n"},
        {"a scheme line that is only removed", "[R]\nHKCU,\"Control Panel\\Cursors\\Schemes\",X\n"},
        {"a scheme line of empty fields",
         "[R]\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"X\",,\",,,,\"\n"},
        {"the machine's keys", "[R]\nHKLM,\"Control Panel\\Cursors\\Schemes\",\"X\",,\"a.cur\"\n"},
        {"a comment hides the line",
         "[R]\n; HKCU,\"Control Panel\\Cursors\\Schemes\",\"X\",,\"a.cur\"\n"},
        {"binary bytes", std::string("\x00\x01\xFF\xFE\x00[", 6)},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        Scheme scheme;
        std::string error;
        const std::vector<uint8_t> bytes = bytes_of(text);
        EXPECT_FALSE(read_inf(bytes.data(), bytes.size(), &scheme, &error));
        // Looks for one word only, so the messages can be reworded as long as they still mention
        // the scheme.
        EXPECT_NE(error.find("scheme"), std::string::npos) << error;
    }
    // One byte above the limit. Blanks hold no scheme either, so the check on the message below is
    // what shows that the size was the reason for refusal.
    const std::vector<uint8_t> huge(iconconv::theme::kMaxInfBytes + 1, ' ');
    Scheme scheme;
    std::string error;
    EXPECT_FALSE(read_inf(huge.data(), huge.size(), &scheme, &error));
    EXPECT_NE(error.find("larger than any install.inf"), std::string::npos) << error;
}

TEST(ThemeInf, WhatTheWriterMakesFollowsTheLayoutAndReadsBack) {
    // Roles 0, 3 and 14 leave gaps on purpose: the scheme line must keep a comma for each empty
    // role, three between Arrow and Wait and eleven between Wait and Hand.
    std::array<std::string, kRoleCount> files;
    files[0] = "Arrow.cur";
    files[3] = "Wait.ani";
    files[14] = "Hand.cur";
    struct Named {
        std::string name;
        bool ascii;
    };
    // The second name needs escaping for its percent sign and quotes. The third has UTF-8
    // sequences of two, three and four bytes, the last of which takes a surrogate pair in UTF-16.
    for (const Named &n : {Named{"Plain", true}, Named{"100% \"quoted\": a/b", true},
                           Named{"Z\xC3\xA9ro \xE2\x86\x92 \xF0\x9F\x96\xB1", false}}) {
        SCOPED_TRACE(n.name);
        const std::vector<uint8_t> inf = write_inf(n.name, files);
        // Also keeps the reads of the first two bytes below within bounds.
        ASSERT_GT(inf.size(), 2u);
        // The UTF-16LE mark must be there exactly when the name is not ASCII.
        EXPECT_EQ(inf[0] == 0xFF && inf[1] == 0xFE, !n.ascii);
        Scheme scheme;
        std::string error;
        ASSERT_TRUE(read_inf(inf.data(), inf.size(), &scheme, &error)) << error;
        EXPECT_EQ(scheme.name, n.name);
        EXPECT_EQ(scheme.files, files);
        // The searches below are for single-byte text and could not match UTF-16, where a zero
        // byte follows each ASCII character.
        if (!n.ascii) continue;
        const std::string text(inf.begin(), inf.end());
        // Every line ends in CRLF; the sections and lines Windows acts on.
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1))
            ASSERT_EQ(text[at - 1], '\r') << at;
        // Each piece is searched for on its own, so the order of the pieces is not checked, but
        // the lines within one piece must follow each other directly.
        for (const char *line :
             {"[Version]\r\nsignature=\"$CHICAGO$\"\r\n",
              "[DefaultInstall]\r\nCopyFiles = Scheme.Cur\r\nAddReg = Scheme.Reg\r\n",
              "[DestinationDirs]\r\nScheme.Cur = 10,\"%CUR_DIR%\"\r\n",
              "[Scheme.Reg]\r\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,\""
              "%10%\\%CUR_DIR%\\%Arrow%,,,%10%\\%CUR_DIR%\\%Wait%,,,,,,,,,,,"
              "%10%\\%CUR_DIR%\\%Hand%\"\r\n",
              "[Scheme.Cur]\r\nArrow.cur\r\nWait.ani\r\nHand.cur\r\n\r\n[Strings]\r\n",
              "Arrow = \"Arrow.cur\"\r\nWait = \"Wait.ani\"\r\nHand = \"Hand.cur\"\r\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The folder's name holds no character a Windows folder cannot.
    const std::vector<uint8_t> inf = write_inf("a/b:c*d?e\"f<g>h|i\\j.", files);
    // The name is plain ASCII, so the output can be searched as bytes. Each of its nine forbidden
    // characters becomes an underscore, and the dot at the end is dropped.
    const std::string text(inf.begin(), inf.end());
    EXPECT_NE(text.find("CUR_DIR = \"Cursors\\a_b_c_d_e_f_g_h_i_j\"\r\n"), std::string::npos)
        << text;
}

}  // namespace
