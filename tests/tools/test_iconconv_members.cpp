// The members of the files iconconv's commands take (tools/iconconv/
// members.hpp), in-process: a plain icon or cursor file is one member named
// after the file, a file that cannot be read is said once and gives none, a
// member that does not load carries its status, and a device that never
// ends is read only so far.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "members.hpp"
#include "scratch_dir.hpp"

namespace {

using iconconv::Member;
using iconconv::MemberFile;
using iconconv::read_members;

const std::string kExamples = std::string(ICONLIB_SOURCE_DIR) + "/examples/";

TEST(IconconvMembers, APlainIconFileIsOneMemberNamedAfterIt) {
    for (const char *name : {"logo.ico", "arrow.cur", "grey16.ico"}) {
        const std::string file = kExamples + name;
        testing::internal::CaptureStderr();
        const MemberFile found = read_members(file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(found.status, ICON_OK) << name;
        ASSERT_NE(found.kind, nullptr);
        EXPECT_STREQ(found.kind->name, "icon file");
        ASSERT_EQ(found.members.size(), 1u);
        const Member &member = found.members[0];
        EXPECT_EQ(member.label, file);
        EXPECT_EQ(member.stem, iconconv::file_stem(file));
        EXPECT_EQ(member.status, ICON_OK);
        // The same document as a load from the path.
        IconDocument direct;
        icon_doc_init(&direct, 0);
        ASSERT_EQ(ico_load(&direct, file.c_str()), ICON_OK);
        EXPECT_EQ(icon_count(&direct.head), icon_count(&member.document->doc.head));
        EXPECT_EQ(direct.nh.ResType, member.document->doc.nh.ResType);
        icon_doc_clear(&direct);
    }
    EXPECT_EQ(iconconv::file_stem("dir.d/name.tar.ico"), "name.tar");
    EXPECT_EQ(iconconv::file_stem(".ico"), ".ico");
    EXPECT_EQ(iconconv::member_label("x.exe", "7"), "x.exe:7");
    EXPECT_EQ(iconconv::member_stem("a/x.exe", "7"), "x-7");
}

// The icon file's row comes last and takes any bytes, so every file has a
// kind; what is not an icon file is a member with the loader's status.
TEST(IconconvMembers, WhatIsNoIconFileIsAMemberWithItsStatus) {
    const auto &last = iconconv::kContainerKinds[iconconv::kContainerKindCount - 1];
    EXPECT_STREQ(last.name, "icon file");
    EXPECT_TRUE(last.sniff(nullptr, 0));

    test_support::ScratchDir dir("iconconv-members");
    const std::string text = dir.file("notes.ico");
    test_support::write_file(text, "hello, world");
    const MemberFile found = read_members(text);
    EXPECT_EQ(found.status, ICON_OK);
    ASSERT_EQ(found.members.size(), 1u);
    EXPECT_EQ(found.members[0].status, ICON_ERR_FORMAT);
    EXPECT_EQ(found.members[0].reason, icon_status_text(ICON_ERR_FORMAT));
    testing::internal::CaptureStderr();
    iconconv::say_member_failed(found.members[0]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iconconv: " + text + ": " + icon_status_text(ICON_ERR_FORMAT) + "\n");
}

// A file that cannot be read gives no member, said once; a FIFO is refused
// without waiting for a writer; /dev/zero is read only as far as a stream is.
TEST(IconconvMembers, FilesThatCannotBeReadAndEndlessDevices) {
    test_support::ScratchDir dir("iconconv-members");
    const std::string fifo = dir.file("pipe.ico");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &file : {dir.file("missing.ico"), dir.path(), fifo}) {
        testing::internal::CaptureStderr();
        const MemberFile found = read_members(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(found.status, ICON_OK) << file;
        EXPECT_TRUE(found.members.empty()) << file;
        EXPECT_EQ(said.rfind("iconconv: " + file + ": ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    if (::access("/dev/zero", R_OK) == 0) {
        const MemberFile found = read_members("/dev/zero");
        ASSERT_EQ(found.members.size(), 1u);
        EXPECT_EQ(found.members[0].status, ICON_ERR_FORMAT);  // resource type 0
    }
}

}  // namespace
