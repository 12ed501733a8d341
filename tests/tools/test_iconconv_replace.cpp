// iconconv replace end to end: the program written as OUT or over itself
// with the program's permission bits, and every refusal a message with
// nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "pe_builder.hpp"
#include "pe_rules.hpp"

namespace {

using iconconv_test::iconconv;
using iconconv_test::names_in;
using test_support::Bytes;
using test_support::put16;
using test_support::put32;
using test_support::Resource;

// The trailing slash lets file names be appended directly, as in kIcons + "app.ico".
const std::string kIcons = ICONLIB_SOURCE_DIR "/tests/resources/programs/";

// Built from the iterators, so the zero bytes inside a program are kept and do not end the string.
std::string text(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

// A small program: icon group 1 in English, group 2 in English and German.
Bytes program() {
    // A group directory is a 6-byte header followed by one 14-byte entry per image. Here type 1
    // (icon) goes at offset 2, a count of 1 at offset 4, and image id 1 in the entry's last two
    // bytes, at 6 + 12 = 18.
    Bytes group(6 + 14, 0);
    put16(group, 2, 1);
    put16(group, 4, 1);
    put16(group, 6 + 12, 1);
    // Each resource is type, name, language, data. The three groups (type 14) hold the same bytes,
    // so all of them point at the single image resource (type 3, id 1), whose 40 bytes of 7 are
    // filler.
    return test_support::pe_file(test_support::resource_section({
        {14u, 1u, 1033u, group},
        {14u, 2u, 1033u, group},
        {14u, 2u, 1031u, group},
        {3u, 1u, 1033u, Bytes(40, 7)},
    }));
}

// A program iconconv wrote keeps to the Windows loader's rules (the
// programs given here all do).
void expect_loadable(const std::string &path) {
    const std::string bytes = tool_test::read_file(path);
    // Faults are compared as text with the empty string, so a failing test prints the broken rules
    // themselves. The header checksum is checked separately below.
    const auto faults =
        test_support::loader_faults(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(test_support::faults_text(faults), "") << path;
    EXPECT_EQ(
        test_support::checksum_fault(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
        "")
        << path;
}

// The mask drops the file type and keeps the permission bits along with setuid, setgid and sticky.
// If stat fails, the failure is recorded and the zeroed struct gives mode 0.
mode_t mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The member order matters: exe and out are built from dir, so dir must be declared before them.
// out is only a path, and no file stands there until a test writes one.
struct ReplaceFiles {
    tool_test::ScratchDir dir;
    std::string exe = dir.file("prog.exe");
    std::string out = dir.file("out.exe");
    std::string ico = kIcons + "flag_de.ico";
    // 0751 is not a mode that the usual umask of 022 leaves on a new file (0644 or 0755), so
    // finding it on a result shows that it was carried over from the program.
    ReplaceFiles() {
        tool_test::write_file(exe, text(program()));
        ::chmod(exe.c_str(), 0751);
    }
};

TEST(IconconvReplace, WritesOutWithTheProgramsPermissionBits) {
    ReplaceFiles f;
    const std::string before = tool_test::read_file(f.exe);
    auto r = iconconv({"replace", f.exe, "1", f.ico, "-o", f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(f.out), 0751u);
    expect_loadable(f.out);
    EXPECT_EQ(tool_test::read_file(f.exe), before);
    EXPECT_NE(tool_test::read_file(f.out), before);
    // An OUT that was there takes the program's bits too.
    ::chmod(f.out.c_str(), 0600);
    // The program has no group 3, and the run must still succeed: an unused name is accepted.
    // Since OUT was just set to 0600, 0751 can only come from this run.
    r = iconconv({"replace", f.exe, "3", f.ico, "--output=" + f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(f.out), 0751u);
    // The result takes another icon in turn, read as any program.
    r = iconconv({"replace", f.out, "1", kIcons + "app.ico"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_loadable(f.out);
}

TEST(IconconvReplace, WithoutOutTheProgramIsReplaced) {
    ReplaceFiles f;
    const std::string before = tool_test::read_file(f.exe);
    const auto r = iconconv({"replace", f.exe, "1", f.ico});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(tool_test::read_file(f.exe), before);
    EXPECT_EQ(mode_of(f.exe), 0751u);
    expect_loadable(f.exe);
    // The listing must be exactly the program, so a leftover temporary or backup file fails the
    // test.
    EXPECT_EQ(names_in(f.dir.path()), std::vector<std::string>{"prog.exe"});
}

TEST(IconconvReplace, LanguagesOfAGroup) {
    ReplaceFiles f;
    // Group 2 exists in 1033 and 1031, so without --language the choice is ambiguous. The message
    // is expected to give the languages in ascending order, although program() lists 1033 first.
    auto r = iconconv({"replace", f.exe, "2", f.ico, "-o", f.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("group 2: the group has several languages"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1031, 1033"), std::string::npos) << r.err;
    // This has to come before the next run, which does write the same OUT.
    EXPECT_FALSE(std::filesystem::exists(f.out));
    r = iconconv({"replace", f.exe, "2", f.ico, "-o", f.out, "--language", "1031"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_loadable(f.out);
}

// Refusals: a message naming the file at fault, exit 1, no file written and
// no temporary file left.
TEST(IconconvReplace, RefusalsWriteNothing) {
    ReplaceFiles f;
    // The cut does damage only while flag_de.ico is longer than 600 bytes; a shorter file would be
    // copied whole.
    tool_test::write_file(f.dir.file("cut.ico"), tool_test::read_file(f.ico).substr(0, 600));
    Bytes signed_program = program();
    const size_t end = signed_program.size();
    signed_program.resize(end + 16, 0x33);
    // The data directories start 112 bytes into a PE32+ optional header, 8 bytes each, and entry 4
    // is the certificate table. So its position goes at 112 + 32 = 144 and its size, 16, at 148.
    // This entry holds a file offset, not a memory address, which is why end, the length before
    // the 16 bytes were appended, is right.
    put32(signed_program, test_support::kOptionalOffset + 112 + 8 * 4, static_cast<uint32_t>(end));
    put32(signed_program, test_support::kOptionalOffset + 112 + 8 * 4 + 4, 16);
    tool_test::write_file(f.dir.file("signed.exe"), text(signed_program));
    tool_test::write_file(f.dir.file("ne.exe"),
                          text(test_support::ne_file({{14u, 1u, 0u, Bytes(20, 0)}})));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{f.exe, "1", f.dir.file("cut.ico")}, f.dir.file("cut.ico") + ": the icon file is damaged"},
        {{f.exe, "1", kIcons + "arrow.cur"}, kIcons + "arrow.cur: not an icon file"},
        {{f.dir.file("signed.exe"), "1", f.ico},
         f.dir.file("signed.exe") + ": the program is signed: --drop-signature"},
        {{f.dir.file("ne.exe"), "1", f.ico}, f.dir.file("ne.exe") + ": not a PE program"},
        {{f.ico, "1", f.ico}, f.ico + ": not a PE program"},
        {{f.exe, "0", f.ico}, "group 0: not a group name"},
        {{f.dir.file("missing.exe"), "1", f.ico}, "missing.exe"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Every case shares one OUT, so a file wrongly written by one case would make the later
        // ones fail too.
        args.insert(args.end(), {"-o", f.out});
        const auto r = iconconv(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(f.out)) << c.message;
    }
    // The count must be taken before the last run below, which adds out.exe.
    EXPECT_EQ(names_in(f.dir.path()).size(), 4u);  // prog, cut, signed, ne: nothing left over
    // The same signed program goes through once the option is given, so the signature was the only
    // reason for its refusal.
    const auto r = iconconv(
        {"replace", f.dir.file("signed.exe"), "1", f.ico, "-o", f.out, "--drop-signature"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(IconconvReplace, UsageErrors) {
    ReplaceFiles f;
    // 65536 is one past the largest 16-bit language number, 65535. A bare --language at the end
    // has no value to take.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"replace", f.exe, "1"},
             {"replace", f.exe, "1", f.ico, "extra"},
             {"replace", f.exe, "1", f.ico, "--language", "x"},
             {"replace", f.exe, "1", f.ico, "--language", "65536"},
             {"replace", f.exe, "1", f.ico, "--language"},
             {"replace", f.exe, "1", f.ico, "--bogus"}}) {
        const auto r = iconconv(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("iconconv"), std::string::npos) << r.err;
    }
}

// replace's own failed reads and writes: the file named, the system's
// reason, one line, exit 1, nothing created.
TEST(IconconvReplace, FailedReadsAndWritesNameTheFileAndTheReason) {
    ReplaceFiles f;
    // A regular file used as a folder makes the system answer "Not a directory", whereas the
    // absent folder none gives "No such file or directory".
    const std::string plain = f.dir.file("plain");
    tool_test::write_file(plain, "not a folder");
    const struct {
        std::vector<std::string> args;
        std::string message;
        std::string created;  // a path that must not exist afterwards
    } cases[] = {
        {{f.exe, "1", f.ico, "-o", plain + "/out.exe"},
         plain + "/out.exe: cannot write: Not a directory",
         plain + "/out.exe"},
        {{f.exe, "1", f.ico, "-o", f.dir.file("none/out.exe")},
         f.dir.file("none/out.exe") + ": cannot write: No such file or directory",
         f.dir.file("none")},
        {{f.dir.file("missing.exe"), "1", f.ico, "-o", f.out},
         f.dir.file("missing.exe") + ": cannot read: No such file or directory",
         f.out},
        {{f.exe, "1", f.dir.file("missing.ico"), "-o", f.out},
         f.dir.file("missing.ico") + ": cannot read: No such file or directory",
         f.out},
        {{f.exe, "1", f.dir.path(), "-o", f.out},
         f.dir.path() + ": cannot read: Is a directory",
         f.out},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = iconconv(args);
        EXPECT_EQ(r.status, 1) << c.message;
        // The whole of standard error is compared, so an additional line or a missing prefix
        // fails.
        EXPECT_EQ(r.err, "iconconv: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(c.created)) << c.created;
    }
    std::vector<std::string> left = names_in(f.dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain", "prog.exe"}));
}

// A name as list shows it is the name replace takes: U+0000 as \0, a
// backslash as \\; the group is replaced, not added beside it.
TEST(IconconvReplace, NamesAsListShowsThemAreTakenBack) {
    ReplaceFiles f;
    // After C++ unescaping the argument is A\0B\\C, seven characters that stand for a
    // five-character name: A, U+0000, B, one backslash, C. A command-line argument cannot hold
    // U+0000 itself, hence the escape.
    auto r = iconconv({"replace", f.exe, "A\\0B\\\\C", f.ico, "-o", f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    // (The fixture's own groups hold no picture: list says so and exits 1.)
    r = iconconv({"list", f.out});
    EXPECT_NE(r.out.find(f.out + ":A\\0B\\\\C\t"), std::string::npos) << r.out;
    const size_t rows = std::count(r.out.begin(), r.out.end(), '\n');
    // The lower-case spelling must find the group written in upper case. If it were added as a
    // second group, list would print more rows than before; the comparison relies on flag_en.ico
    // giving as many rows as flag_de.ico.
    r = iconconv({"replace", f.out, "a\\0b\\\\c", kIcons + "flag_en.ico"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_loadable(f.out);
    r = iconconv({"list", f.out});
    EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), rows) << r.out;
}

// --cursor: a cursor file as a cursor group, listed with its hotspots; an
// icon file refused.
TEST(IconconvReplace, CursorFilesGoInAsCursorGroups) {
    ReplaceFiles f;
    auto r = iconconv({"replace", "--cursor", f.exe, "HAND", kIcons + "hand.cur", "-o", f.out});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_loadable(f.out);
    r = iconconv({"list", f.out});
    EXPECT_NE(r.out.find(f.out + ":HAND\t0\tpalette\t32\t32\t1\t31\t0\t"), std::string::npos)
        << r.out;
    // Languages are asked for as for icon groups, among cursor groups.
    Bytes cursor_group(6 + 14, 0);
    // Type 2 marks a cursor directory. The count at offset 4 stays 0, so the groups need no image
    // resources.
    put16(cursor_group, 2, 2);
    const std::string two = f.dir.file("two.exe");
    tool_test::write_file(two, text(test_support::pe_file(test_support::resource_section({
                                   {12u, 5u, 1031u, cursor_group},
                                   {12u, 5u, 1033u, cursor_group},
                                   {14u, 5u, 1036u, cursor_group},
                               }))));
    r = iconconv({"replace", "--cursor", two, "5", kIcons + "hand.cur", "-o", f.out});
    EXPECT_EQ(r.status, 1);
    // The icon group of the same name, in 1036, must not appear in the list: only cursor groups
    // (type 12) count, not icon groups (type 14).
    EXPECT_NE(r.err.find("group 5: the group has several languages (1031, 1033)"),
              std::string::npos)
        << r.err;
    r = iconconv(
        {"replace", "--cursor", two, "5", kIcons + "hand.cur", "-o", f.out, "--language", "1033"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_loadable(f.out);
    // A fresh output name is needed here, because f.out already exists from the runs above and
    // could not show that nothing was written.
    r = iconconv({"replace", "--cursor", f.exe, "HAND", f.ico, "-o", f.dir.file("no.exe")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(f.ico + ": not a cursor file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("no.exe")));
}

}  // namespace
