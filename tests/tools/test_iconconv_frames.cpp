// iconconv extract --frames: each frame of an animated cursor as the file it
// is stored as, DIR/BASE-F.cur (or .ico for an icon frame), byte for byte the
// .ani's icon chunk, found here by a RIFF walk of the test's own. On the
// animated cursors Debian's packages ship, and on one made with an icon frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "scratch_dir.hpp"

namespace {

using iconconv_test::Bytes;
using iconconv_test::iconconv;

uint32_t u32(const Bytes &b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The data of every "icon" chunk inside a LIST "fram" of the RIFF form, in
// file order (chunks padded to even sizes).
std::vector<Bytes> icon_chunks(const Bytes &riff) {
    std::vector<Bytes> found;
    const auto walk = [&](std::size_t from, std::size_t end, bool in_frames, auto &&self) -> void {
        for (std::size_t at = from; at + 8 <= end;) {
            const std::string id(riff.begin() + long(at), riff.begin() + long(at) + 4);
            const std::size_t size = u32(riff, at + 4);
            const std::size_t data = at + 8;
            if (size > end - data) return;
            if (id == "LIST" && size >= 4)
                self(
                    data + 4, data + size,
                    std::string(riff.begin() + long(data), riff.begin() + long(data) + 4) == "fram",
                    self);
            else if (id == "icon" && in_frames)
                found.emplace_back(riff.begin() + long(data), riff.begin() + long(data + size));
            at = data + size + (size & 1);
        }
    };
    if (riff.size() >= 12)
        walk(12, std::min<std::size_t>(riff.size(), 8 + u32(riff, 4)), false, walk);
    return found;
}

Bytes bytes_of(const std::string &path) {
    const std::string s = test_support::read_file(path);
    return Bytes(s.begin(), s.end());
}

void expect_frames_as_stored(const std::string &ani, const std::string &base,
                             const std::vector<std::string> &extensions) {
    test_support::ScratchDir dir("iconconv-frames");
    const auto r = iconconv({"extract", "--frames", "-o", dir.path(), ani});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<Bytes> chunks = icon_chunks(bytes_of(ani));
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(iconconv_test::names_in(dir.path()).size(), chunks.size());
    for (std::size_t f = 0; f < chunks.size(); ++f) {
        const std::string ext = extensions.size() == 1 ? extensions[0] : extensions[f];
        const std::string out = dir.file(base + "-" + std::to_string(f) + ext);
        EXPECT_EQ(bytes_of(out), chunks[f]) << out;
    }
}

TEST(IconconvFrames, RealAnimatedCursorsGiveTheirIconChunksByteForByte) {
    struct Real {
        const char *path, *base;
    } const reals[] = {
        {"/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani", "hourglass"},
        {"/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani", "horse3"},
        {"/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani",
         "Transparent Busy"},
        {"/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani", "test-animation"},
    };
    int compared = 0;
    for (const Real &real : reals) {
        if (access(real.path, R_OK) != 0) continue;
        SCOPED_TRACE(real.path);
        expect_frames_as_stored(real.path, real.base, {".cur"});
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "none of the animated cursors is installed";
}

// An animated cursor whose frames are the files given, stored as they are,
// one step each: an icon frame as older writers left it (iconconv's own
// create --ani makes every frame a cursor file).
void write_animation_of(const std::vector<std::string> &files, const std::string &out) {
    IconAnimation a{};
    for (const std::string &file : files) {
        IconDocument *doc = icon_doc_new(0);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(ico_load(doc, file.c_str()), ICON_OK) << file;
        ASSERT_EQ(icon_ani_add_frame(&a, doc), ICON_OK);
        const Bytes bytes = bytes_of(file);
        auto *stored = static_cast<uint8_t *>(std::malloc(bytes.size()));
        ASSERT_NE(stored, nullptr);
        std::copy(bytes.begin(), bytes.end(), stored);
        a.frames[a.frame_count - 1].stored = IconData{stored, uint32_t(bytes.size())};
        ASSERT_EQ(icon_ani_add_step(&a, a.frame_count - 1, 10), ICON_OK);
    }
    a.jiffies = 10;
    a.flags = ICON_ANI_FLAG_ICON;
    EXPECT_EQ(icon_ani_save(&a, out.c_str()), ICON_OK);
    icon_ani_free(&a);
}

TEST(IconconvFrames, AnIconFrameIsAnIcoFile) {
    test_support::ScratchDir dir("iconconv-frames");
    const std::string examples = std::string(ICONLIB_SOURCE_DIR) + "/examples/";
    const std::string ani = dir.file("mixed.ani");
    write_animation_of({examples + "arrow.cur", examples + "grey16.ico", examples + "arrow.cur"},
                       ani);
    expect_frames_as_stored(ani, "mixed", {".cur", ".ico", ".cur"});
    // create --ani stores the icon as a cursor file: so it comes out.
    const std::string made_ani = dir.file("made.ani");
    const auto made = iconconv({"create", "--ani", "-o", made_ani, examples + "arrow.cur",
                                examples + "grey16.ico", examples + "arrow.cur"});
    ASSERT_EQ(made.status, 0) << made.err;
    expect_frames_as_stored(made_ani, "made", {".cur"});
    // The first frame is arrow.cur as it was given.
    const auto again = iconconv({"extract", "--frames", "-o", dir.path(), ani});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(bytes_of(dir.file("mixed-0.cur")), bytes_of(examples + "arrow.cur"));
}

TEST(IconconvFrames, WhatIsNoAnimatedCursorIsRefused) {
    test_support::ScratchDir dir("iconconv-frames");
    const std::string logo = std::string(ICONLIB_SOURCE_DIR) + "/examples/logo.ico";
    const auto r = iconconv({"extract", "--frames", "-o", dir.path(), logo});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "iconconv: " + logo + ": not an animated cursor (--frames takes .ani files)\n");
    EXPECT_TRUE(iconconv_test::names_in(dir.path()).empty());
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"-i", "0"}, {"--largest"}, {"--groups"}}) {
        std::vector<std::string> args = {"extract", "--frames"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(logo);
        const auto u = iconconv(args);
        EXPECT_EQ(u.status, 1) << extra[0];
        EXPECT_NE(u.err.find("Try 'iconconv --help'."), std::string::npos) << u.err;
    }
}

}  // namespace
