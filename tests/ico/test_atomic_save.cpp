// A save replaces the file it saves over in one step, whatever the length of
// the file's name: killed at any moment, it leaves either the complete old
// file or the complete new one. What a kill may leave beside the target is a
// temporary file under a short name a person can recognise and remove.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "bounded_child.hpp"
#include "ico_fixtures.hpp"
#include "scratch_dir.hpp"

using namespace fixtures;

namespace {

// The name of a temporary file that a killed save may leave.
const std::regex kLeftover(R"(\.iconlib-[A-Za-z0-9]{6}\.tmp)");

// Saves that are killed: 50 per name length, each after a random delay
// within the time one uninterrupted save takes.
constexpr int kKills = 50;

class KilledSave : public testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        old_doc_.add(pattern(16, 16, 4), 16);
        // About 1.8 MB: 24 images of 255 x 255 at 8 bits.
        for (unsigned i = 0; i < 24; ++i) new_doc_.add(pattern(255, 255, 8, i + 1), 256);
        ASSERT_EQ(ico_save(old_doc_.get(), old_copy_.c_str()), ICON_OK);
        ASSERT_EQ(ico_save(new_doc_.get(), new_copy_.c_str()), ICON_OK);
        old_bytes_ = read_file(old_copy_);
        new_bytes_ = read_file(new_copy_);
        ASSERT_NE(old_bytes_, new_bytes_);
    }

    TempDir dir_;
    std::string old_copy_ = dir_.file("old-copy.ico");
    std::string new_copy_ = dir_.file("new-copy.ico");
    Doc old_doc_;
    Doc new_doc_;
    Bytes old_bytes_;
    Bytes new_bytes_;
};

TEST_P(KilledSave, LeavesTheOldFileOrTheNewOne) {
    TempDir target_dir;
    const std::string name(GetParam(), 'k');
    const std::string path = target_dir.file(name);

    // How long one save takes here (sanitizers and load included).
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ico_save(new_doc_.get(), path.c_str()), ICON_OK);
    const auto save_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> delay(0, save_time.count() + save_time.count() / 4);
    int old_kept = 0, new_in_place = 0, leftovers = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        ASSERT_EQ(ico_save(old_doc_.get(), path.c_str()), ICON_OK);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(ico_save(new_doc_.get(), path.c_str()));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int wstatus = 0;
        ASSERT_EQ(::waitpid(child, &wstatus, 0), child);

        const Bytes now = read_file(path);
        ASSERT_TRUE(now == old_bytes_ || now == new_bytes_)
            << "kill " << kill << " left " << now.size() << " bytes";
        (now == old_bytes_ ? old_kept : new_in_place) += 1;
        for (const std::string &entry : target_dir.entries()) {
            if (entry == name) continue;
            EXPECT_TRUE(std::regex_match(entry, kLeftover)) << entry;
            ::unlink(target_dir.file(entry).c_str());
            ++leftovers;
        }
    }
    // Some kills came before the rename; show how they fell.
    EXPECT_GT(old_kept, 0);
    RecordProperty("old_kept", old_kept);
    RecordProperty("new_in_place", new_in_place);
    RecordProperty("leftovers", leftovers);
}

INSTANTIATE_TEST_SUITE_P(NameLengths, KilledSave, testing::Values(8, 250),
                         [](const testing::TestParamInfo<std::size_t> &info) {
                             return std::to_string(info.param) + "Characters";
                         });

// The longest name a directory entry may have is replaced like any other:
// a new file renamed into place, with the old one's permission bits, and
// nothing left beside it.
TEST(AtomicSave, TheLongestNameIsReplacedWhole) {
    TempDir dir;
    const std::string path = dir.file(std::string(255, 'x'));
    write_file(path, Bytes{9, 9, 9});
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    Doc doc;
    doc.add(pattern(8, 8, 1), 2);
    EXPECT_EQ(ico_save(doc.get(), path.c_str()), ICON_OK);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(path).size(), 22u + 40 + 8 + 32 + 32);
    EXPECT_EQ(dir.entries().size(), 1u);
}

// A save by someone other than the file's owner (a member of its group, say)
// keeps the file's owner and group: renaming a new file of the saver's over
// it would hand the file to the saver and lock its owner out of a file of
// mode 0660. Such a file is written in place instead. Needs root, to make a
// file of another owner and to save as a third user.
constexpr uid_t kOwner = 4101;
constexpr gid_t kGroup = 4101;
constexpr uid_t kSaver = 4102;  // in kGroup, with a group of its own
constexpr gid_t kSaverGroup = 4102;
constexpr int kNoAccess = 200;

int save_ico(const char *path) {
    test_support::ScopedDocument scoped(1);
    IconDocument &doc = scoped.doc;
    IconImage *image = icon_new(4, 4, 2);
    if (image == nullptr || !icon_insert_after(image, doc.head.prev)) return 250;
    const int status = ico_save(&doc, path);
    return status == ICON_OK ? 1 : 0;
}

int save_palette(const char *path) {
    Palette palette = palette_new(4);
    palette_grayscale(palette);
    const int result = palette_file_write(path, palette);
    palette_free(palette);
    return result;
}

TEST(SaveOwner, ASaveByAGroupMemberKeepsTheOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    test_support::ScratchDir dir("iconlib-owner");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const auto &[what, save] :
         {std::pair<const char *, int (*)(const char *)>{"ico_save", save_ico},
          {"palette_file_write", save_palette}}) {
        SCOPED_TRACE(what);
        const std::string path = dir.file(std::string(what) + ".out");
        test_support::write_file(path, "old contents");
        ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0660), 0);

        const int result =
            test_support::run_in_child_within(std::chrono::seconds(10), [&, save = save] {
                const gid_t groups[] = {kGroup};
                if (::setgroups(1, groups) != 0 || ::setgid(kSaverGroup) != 0 ||
                    ::setuid(kSaver) != 0)
                    return 251;
                if (::access(dir.path().c_str(), W_OK | X_OK) != 0) return kNoAccess;
                return save(path.c_str());
            });
        if (result == kNoAccess) GTEST_SKIP() << "the scratch directory is out of reach";
        EXPECT_EQ(result, 1);

        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, kOwner);
        EXPECT_EQ(after.st_gid, kGroup);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        EXPECT_NE(test_support::read_file(path), "old contents");
        for (const std::string &entry : dir.entries())
            EXPECT_EQ(entry.find(".iconlib-"), std::string::npos) << entry;  // no temporary file
    }
}

}  // namespace
