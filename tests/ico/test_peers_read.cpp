// ICO and CUR files written by other tools load in iconlib with the pixels and
// transparency those tools decode.
//
// The fixtures in tests/data/peers/ were made by make_fixtures.sh there, which
// shows the command behind each; FILE.pam beside FILE is the writing tool's own
// decoding. The committed pairs need no peer; the live tests re-decode with the
// peer and remake the whole set, and skip where a tool is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "peer_support.hpp"
#include "scoped_document.hpp"

using peers::Peer;

namespace {

struct Fixture {
    const char *file;
    Peer writer;  // and the decoder of FILE.pam
    int res_type;
    int depth;    // biBitCount of every image
    bool masked;  // some pixels transparent
    int status;   // of every image
};

// Names the fixture in test listings (the default would print its bytes).
void PrintTo(const Fixture &f, std::ostream *os) {
    *os << f.file;
}

// Two images each, 16 x 16 and 13 x 7; Pillow's are 32 x 32 and 32 x 7, as it
// writes a wrong AND mask for other widths (make_fixtures.sh tells more).
// ImageMagick writes a 1-bit icon only for an opaque picture (a transparent
// colour takes a third palette slot); Pillow writes every mask bit 0, no 4-bit
// images, and a 1-bit palette whose white entry has reserved byte 0xFF.
constexpr Fixture kFixtures[] = {
    {"im_1.ico", Peer::ImageMagick, 1, 1, false, ICON_OK},
    {"im_4.ico", Peer::ImageMagick, 1, 4, true, ICON_OK},
    {"im_8.ico", Peer::ImageMagick, 1, 8, true, ICON_OK},
    {"it_1.ico", Peer::Icotool, 1, 1, true, ICON_OK},
    {"it_4.ico", Peer::Icotool, 1, 4, true, ICON_OK},
    {"it_8.ico", Peer::Icotool, 1, 8, true, ICON_OK},
    {"it_1.cur", Peer::Icotool, 2, 1, true, ICON_OK},
    {"it_4.cur", Peer::Icotool, 2, 4, true, ICON_OK},
    {"it_8.cur", Peer::Icotool, 2, 8, true, ICON_OK},
    {"nb_1.ico", Peer::Netpbm, 1, 1, true, ICON_OK},
    {"nb_4.ico", Peer::Netpbm, 1, 4, true, ICON_OK},
    {"nb_8.ico", Peer::Netpbm, 1, 8, true, ICON_OK},
    {"pil_1.ico", Peer::Pillow, 1, 1, false, ICON_WARN_PALETTE},
    {"pil_8.ico", Peer::Pillow, 1, 8, false, ICON_OK},
};

std::string fixture_dir() {
    return std::string(ICONLIB_TEST_DATA_DIR) + "/peers";
}

using Document = test_support::ScopedDocument;

// What a file's images are: each one's biBitCount and status, and whether
// any pixel is transparent.
struct Written {
    int depth[2];
    int status[2];
    bool masked;
};

// What the table says of a committed fixture.
Written as_committed(const Fixture &f) {
    return {{f.depth, f.depth}, {f.status, f.status}, f.masked};
}

uint32_t le(const std::string &b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + std::size_t(i)]);
    return v;
}

// What the file's own bytes say of its two images (the depth its writer chose,
// a palette reserved byte that is not 0), and whether the writer's decoding
// shows a transparent pixel: a file the installed peer writes today, whose
// choices are the peer's own.
Written as_written(const std::string &path, const std::vector<peers::Picture> &decoded) {
    const std::string file = peers::read_file(path);
    Written w{{0, 0}, {ICON_OK, ICON_OK}, false};
    for (std::size_t i = 0; i < 2 && file.size() >= 6 + 16 * (i + 1); ++i) {
        const std::size_t at = le(file, 6 + 16 * i + 12, 4);
        if (at > file.size() || file.size() - at < 40) continue;
        w.depth[i] = int(le(file, at + 14, 2));
        const std::size_t colours = w.depth[i] <= 8 ? std::size_t(1) << w.depth[i] : 0;
        const std::size_t palette = at + le(file, at, 4);
        for (std::size_t c = 0; c < colours && palette + 4 * c + 3 < file.size(); ++c)
            if (file[palette + 4 * c + 3] != 0) w.status[i] = ICON_WARN_PALETTE;
    }
    for (const peers::Picture &picture : decoded)
        for (const peers::Rgba &p : picture.pixels) w.masked |= p.a == 0;
    return w;
}

// Loads path and checks it against the pictures a peer decoded from it.
void expect_loads_as(int res_type, const Written &w, const std::string &path,
                     const std::vector<peers::Picture> &expected) {
    Document d;
    ASSERT_EQ(ico_load(&d.doc, path.c_str()), ICON_OK) << path;
    EXPECT_EQ(d.doc.nh.ResType, res_type);
    auto images = peers::images_of(d.doc);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(expected.size(), images.size()) << "the reference holds another image count";
    bool any_masked = false;
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage &image = *images[i];
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(image.status, w.status[i]);
        EXPECT_EQ(image.bmih.biBitCount, w.depth[i]);
        EXPECT_EQ(image.palette.count, w.depth[i] <= 8 ? 1 << w.depth[i] : 0);
        if (res_type == 2) {
            EXPECT_EQ(image.ih.hs.x, 3);
            EXPECT_EQ(image.ih.hs.y, 5);
        }
        peers::Picture picture = peers::picture_of(image);
        EXPECT_EQ(peers::compare(expected[i], picture), "");
        for (const peers::Rgba &p : picture.pixels) any_masked |= p.a == 0;
    }
    EXPECT_EQ(any_masked, w.masked)
        << "the fixture was meant to " << (w.masked ? "" : "not ") << "hold transparent pixels";
}

void expect_loads_as(const Fixture &f, const std::string &path,
                     const std::vector<peers::Picture> &expected) {
    expect_loads_as(f.res_type, as_committed(f), path, expected);
}

class PeerFixture : public ::testing::TestWithParam<Fixture> {};

std::string fixture_name(const ::testing::TestParamInfo<Fixture> &info) {
    std::string name = info.param.file;
    for (char &c : name) {
        if (c == '.') c = '_';
    }
    return name;
}

// The committed file against the committed decoding; no peer needed.
TEST_P(PeerFixture, LoadsAsItsWriterDecodesIt) {
    const Fixture &f = GetParam();
    const std::string path = fixture_dir() + "/" + f.file;
    std::vector<peers::Picture> expected;
    std::string error;
    ASSERT_TRUE(peers::parse_pam_stream(peers::read_file(path + ".pam"), &expected, &error))
        << error;
    long live = seam::live();
    expect_loads_as(f, path, expected);
    EXPECT_EQ(seam::live(), live) << "the load left blocks allocated";
}

// The committed file against what its writer decodes from it today.
TEST_P(PeerFixture, LoadsAsItsWriterDecodesItLive) {
    const Fixture &f = GetParam();
    if (!peers::available(f.writer)) GTEST_SKIP() << peers::peer_name(f.writer) << " missing";
    const std::string path = fixture_dir() + "/" + f.file;
    peers::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<peers::Picture> expected;
    std::string error;
    ASSERT_TRUE(peers::decode(f.writer, path, f.res_type, 2, dir, &expected, &error)) << error;
    expect_loads_as(f, path, expected);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerFixture, ::testing::ValuesIn(kFixtures), fixture_name);

// The generator still runs with the installed peers, and what it makes today
// loads as the peers decode it, at the depths they chose.
TEST(PeerFixtures, RemadeWithTheInstalledPeersLoadAsTheyDecode) {
    for (Peer peer : {Peer::ImageMagick, Peer::Icotool, Peer::Netpbm, Peer::Pillow}) {
        if (!peers::available(peer)) GTEST_SKIP() << peers::peer_name(peer) << " missing";
    }
    for (const char *tool : {"/usr/bin/ppmtowinicon", "/usr/bin/pamtopng"}) {
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " missing";
    }
    peers::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string out = dir.file("fixtures");
    peers::RunResult made = peers::run(
        "/bin/bash " + peers::quote(fixture_dir() + "/make_fixtures.sh") + " " + peers::quote(out),
        dir);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    for (const Fixture &f : kFixtures) {
        SCOPED_TRACE(f.file);
        const std::string path = out + "/" + f.file;
        std::vector<peers::Picture> expected;
        std::string error;
        ASSERT_TRUE(peers::parse_pam_stream(peers::read_file(path + ".pam"), &expected, &error))
            << error;
        // The depths, palettes and masks are what the peer chooses today.
        expect_loads_as(f.res_type, as_written(path, expected), path, expected);
    }
}

}  // namespace
