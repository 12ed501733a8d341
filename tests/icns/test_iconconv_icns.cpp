// iconconv on Apple icon files, end to end: create --sizes mac opened by
// Pillow at every size, by icns2png and by gdk-pixbuf, each picture within
// 2 per premultiplied channel of Pillow's Lanczos of the source; convert
// keeping every chunk (JPEG 2000 included) byte for byte; list, extract and
// show of damaged files giving a clear status. Peers skip where missing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "icns_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "peer_support.hpp"
#include "tool_run.h"

namespace {

using icns_test::Bytes;
using icns_test::icns_file;
using icns_test::read_bytes;
using icns_test::write_bytes;

// The first word after the script's path picks its job: pillow-sizes, pillow-lanczos, gdk or
// jpeg2000. The paths that follow go through peers::quote, because the whole command is one
// string.
const std::string kPeerScript = std::string(ICONLIB_SOURCE_DIR) + "/tests/icns/icns_peer.py";
// Both sides of each picture comparison start from this one file: iconconv scales it into the icon
// file and Pillow scales it for the reference, so a difference comes from scaling or storing and
// not from the source.
const std::string kLogo = std::string(ICONLIB_SOURCE_DIR) + "/examples/logo.png";

tool_test::ProcessResult iconconv(const std::vector<std::string> &args) {
    return tool_test::run_process(ICONCONV_PATH, args, "");
}

// Asks the same /usr/bin/python3 that the peer commands run, so another Python earlier in PATH
// cannot make the answer differ from what the tests then use. The import of the icns plugin itself
// has to succeed; a failed import ends Python with a status other than 0.
bool have_pillow() {
    return std::system("/usr/bin/python3 -c 'import PIL.IcnsImagePlugin' >/dev/null 2>&1") == 0;
}
// require_version has to come before the import from gi.repository, as it selects which version
// that import loads. It raises when 2.0 is missing, which gives false here just as a missing gi
// module does.
bool have_gdk() {
    return std::system(
               "/usr/bin/python3 -c 'import gi; gi.require_version(\"GdkPixbuf\", "
               "\"2.0\"); from gi.repository import GdkPixbuf' >/dev/null 2>&1") == 0;
}

// Gives the first picture of the stream. On failure it marks the test failed but returns an empty
// picture and lets the caller go on; compared with a real picture that gives 256, so the caller's
// own check fails as well.
peers::Picture read_pam(const std::string &path) {
    std::vector<peers::Picture> pictures;
    std::string error;
    if (!peers::parse_pam_stream(peers::read_file(path), &pictures, &error) || pictures.empty()) {
        ADD_FAILURE() << path << ": " << error;
        return {};
    }
    return pictures[0];
}

// Like read_pam, a failure is recorded and an empty picture comes back, without ending the test.
// The pixel buffer from icon_png_read_file belongs to this function after success and is released
// with free once it is copied.
peers::Picture read_png(const std::string &path) {
    uint8_t *rgba = nullptr;
    int32_t w = 0, h = 0;
    peers::Picture p;
    if (icon_png_read_file(path.c_str(), &rgba, &w, &h) != ICON_OK) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    p.width = w;
    p.height = h;
    for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k)
        p.pixels.push_back({rgba[k * 4], rgba[k * 4 + 1], rgba[k * 4 + 2], rgba[k * 4 + 3]});
    std::free(rgba);
    return p;
}

// The largest difference of any premultiplied channel.
int premultiplied_difference(const peers::Picture &a, const peers::Picture &b) {
    // 256 is one more than two 8-bit channels can differ by, so pictures of different sides fail
    // whatever tolerance the caller uses.
    if (a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (size_t k = 0; k < a.pixels.size(); ++k) {
        const peers::Rgba &p = a.pixels[k], &q = b.pixels[k];
        // The fourth entry is 255 so that alpha goes through the same formula as the colours and
        // comes out unchanged: (255 * a + 127) / 255 = a.
        const int pc[4] = {p.r, p.g, p.b, 255}, qc[4] = {q.r, q.g, q.b, 255};
        for (int c = 0; c < 4; ++c) {
            // Adding 127 rounds to the nearest whole number: 200 at alpha 128 gives (25600 + 127)
            // / 255 = 100. At alpha 0 every colour gives 0, so colours hidden under full
            // transparency do not count as a difference.
            const int x = (pc[c] * p.a + 127) / 255, y = (qc[c] * q.a + 127) / 255;
            worst = std::max(worst, std::abs(x - y));
        }
    }
    return worst;
}

// Sides in pixels, not in points: 64 here stands for both 64x64@1 and 32x32@2 in the Pillow test.
constexpr int kMacSides[] = {16, 32, 64, 128, 256, 512, 1024};

TEST(IconconvIcns, CreateSizesMacWritesEveryKindAndATableOfContents) {
    tool_test::ScratchDir dir;
    const std::string out = dir.path() + "/app.icns";
    const auto made = iconconv({"create", "--sizes", "mac", "-o", out, kLogo});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto listed = iconconv({"list", out});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Columns count from 0: path, chunk index, type, width, height and so on. The table's type is
    // listed as TOC, without the space that fills its four characters in the file.
    const std::vector<std::string> types = tool_test::tab_fields(listed.out, 2);
    // The order is checked too: the table first, then each 24-bit picture directly followed by its
    // mask, then the remaining kinds by rising side in pixels.
    const std::vector<std::string> expected = {"TOC",  "is32", "s8mk", "il32", "l8mk", "icp4",
                                               "ic11", "icp5", "ic12", "icp6", "ic07", "ic13",
                                               "ic08", "ic14", "ic09", "ic10"};
    EXPECT_EQ(types, expected);

    // The table of contents names every other chunk with its length.
    IconIcns icns;
    icon_icns_init(&icns);
    ASSERT_EQ(icon_icns_load(&icns, out.c_str()), ICON_OK);
    const IconIcnsChunk &toc = icns.chunks[0];
    // An entry is 8 bytes, a type and a length, and the table does not list itself: 16 chunks give
    // 15 * 8 = 120 bytes. This must hold before the loop, which reads 8 bytes of the table for
    // each later chunk.
    ASSERT_EQ(toc.data.size, (icns.count - 1) * 8);
    for (uint32_t k = 1; k < icns.count; ++k) {
        // The table is chunk 0, so chunk k is described by entry k - 1.
        const uint8_t *e = toc.data.bytes + (k - 1) * 8;
        // Both numbers are big-endian. The first byte is made unsigned before its shift by 24,
        // since a value of 128 or more would not fit a signed int there.
        EXPECT_EQ(uint32_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3], icns.chunks[k].type);
        // The length in the table counts the chunk's 8-byte head, while data.size counts the data
        // alone.
        EXPECT_EQ(uint32_t(e[4]) << 24 | e[5] << 16 | e[6] << 8 | e[7],
                  icns.chunks[k].data.size + 8);
    }
    icon_icns_free(&icns);

    // Without a .icns output, --sizes mac is refused; a picture of a side no
    // kind holds is refused with no file written.
    EXPECT_EQ(iconconv({"create", "--sizes", "mac", "-o", dir.path() + "/a.ico", kLogo}).status, 1);
    EXPECT_EQ(iconconv({"create", "--sizes", "48", "-o", dir.path() + "/b.icns", kLogo}).status, 1);
    // A side named twice is refused as well. This command and the one before name the same output,
    // so the single stat at the end of the test covers both.
    EXPECT_EQ(iconconv({"create", "--sizes", "32,32", "-o", dir.path() + "/b.icns", kLogo}).status,
              1);
    // A list may name the large sides too.
    ASSERT_EQ(
        iconconv({"create", "--sizes", "1024,16", "-o", dir.path() + "/c.icns", kLogo}).status, 0);
    // The tabs around the fields make this match whole columns, not a part of a longer number.
    EXPECT_NE(iconconv({"list", dir.path() + "/c.icns"}).out.find("\tic10\t1024\t1024\t"),
              std::string::npos);
    struct stat st;
    EXPECT_NE(stat((dir.path() + "/b.icns").c_str(), &st), 0);
}

TEST(IconconvIcns, CreateSizesMacOpensInPillowAtEverySizeNearItsLanczos) {
    if (!have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    tool_test::ScratchDir dir;
    const std::string out = dir.path() + "/app.icns";
    ASSERT_EQ(iconconv({"create", "--sizes", "mac", "-o", out, kLogo}).status, 0);
    peers::TempDir work;
    // The script opens the icon file with Pillow and leaves one PAM file for each size in the work
    // directory, named width x height @ scale; the loop below looks for those names.
    const auto run = peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " pillow-sizes " +
                                    peers::quote(out) + " " + peers::quote(work.path()),
                                work);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Sizes without a file are passed over in the loop, so this count is what keeps the test from
    // passing when the script wrote few pictures or none.
    int opened = 0;
    for (int side : kMacSides)
        for (int scale : {1, 2}) {
            // Leaves thirteen candidates: seven sides at scale 1 and six at scale 2, where 16
            // pixels is left out because it would be 8x8@2. Two of the thirteen are expected to
            // have no file, which gives the eleven checked at the end.
            if (side % scale != 0 || (scale == 2 && side < 32)) continue;
            // The name holds points, the side divided by the scale: 64 pixels at scale 2 is looked
            // up as 32x32@2.
            const std::string name = std::to_string(side / scale) + "x" +
                                     std::to_string(side / scale) + "@" + std::to_string(scale);
            const std::string pam = work.path() + "/" + name + ".pam";
            struct stat st;
            if (stat(pam.c_str(), &st) != 0) continue;  // a size Pillow does not offer
            const peers::Picture theirs = read_pam(pam);
            // The reference is made at the side in pixels, so 32x32@2 is compared with the logo
            // scaled to 64. Both scales of a side use the same file name, and the second simply
            // makes it again.
            const std::string lanczos = work.path() + "/lanczos" + std::to_string(side) + ".pam";
            ASSERT_EQ(peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) +
                                     " pillow-lanczos " + peers::quote(kLogo) + " " +
                                     std::to_string(side) + " " + peers::quote(lanczos),
                                 work)
                          .exit_status,
                      0);
            EXPECT_LE(premultiplied_difference(theirs, read_pam(lanczos)), 2) << name;
            ++opened;
        }
    // 16, 32, 64, 128, 256, 512 plain; 16@2x to 512@2x: eleven sizes.
    EXPECT_EQ(opened, 11);
}

TEST(IconconvIcns, CreateSizesMacOpensInIcns2pngAndGdkPixbuf) {
    tool_test::ScratchDir dir;
    const std::string out = dir.path() + "/app.icns";
    ASSERT_EQ(iconconv({"create", "--sizes", "mac", "-o", out, kLogo}).status, 0);
    peers::TempDir work;
    // Each reader is tried on its own. One that is missing leaves out its half, and the test still
    // passes rather than being reported as skipped.
    if (std::system("command -v icns2png >/dev/null 2>&1") == 0) {
        const auto run = peers::run(
            "icns2png -x -o " + peers::quote(work.path()) + " " + peers::quote(out), work);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // icns2png reads the 24-bit pairs and the PNG kinds it knows.
        for (const char *name :
             {"app_16x16x32.png", "app_32x32x32.png", "app_256x256x32.png", "app_512x512x32.png"}) {
            const peers::Picture p = read_png(work.path() + "/" + name);
            // Takes the digits between the four characters "app_" and the first x: in
            // app_256x256x32.png the x is at 7, so 3 characters give "256". This relies on the
            // icon file being called app.icns; another base name would shift the position.
            const std::string side = std::string(name).substr(4, std::string(name).find('x') - 4);
            const std::string lanczos = work.path() + "/l" + side + ".pam";
            ASSERT_EQ(
                peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " pillow-lanczos " +
                               peers::quote(kLogo) + " " + side + " " + peers::quote(lanczos),
                           work)
                    .exit_status,
                0);
            EXPECT_LE(premultiplied_difference(p, read_pam(lanczos)), 2) << name;
        }
    }
    if (have_gdk()) {
        const std::string pam = work.path() + "/gdk.pam";
        const auto run = peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " gdk " +
                                        peers::quote(out) + " " + peers::quote(pam),
                                    work);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const peers::Picture p = read_pam(pam);
        // The loader chooses which picture it returns, so no exact side is demanded; the reference
        // below is made at whatever width came back.
        EXPECT_GE(p.width, 128);
        const std::string lanczos = work.path() + "/gdk-lanczos.pam";
        ASSERT_EQ(peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " pillow-lanczos " +
                                 peers::quote(kLogo) + " " + std::to_string(p.width) + " " +
                                 peers::quote(lanczos),
                             work)
                      .exit_status,
                  0);
        EXPECT_LE(premultiplied_difference(p, read_pam(lanczos)), 2);
    }
}

// Every chunk of real files, and JPEG 2000 chunks made by Pillow, come
// through convert byte for byte; extract writes a JPEG 2000 chunk as it is.
TEST(IconconvIcns, ConvertKeepsEveryChunkJpeg2000Included) {
    tool_test::ScratchDir dir;
    std::vector<std::string> files;
    if (have_pillow()) {
        peers::TempDir work;
        const std::string jp2 = work.path() + "/p.jp2";
        ASSERT_EQ(peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " jpeg2000 256 " +
                                 peers::quote(jp2),
                             work)
                      .exit_status,
                  0);
        const Bytes stream = read_bytes(jp2);
        // The same stream stands under ic08 and ic09, though the kinds differ in side, and the
        // table is empty: convert has to copy the data as it is, without rebuilding the table or
        // fitting a stream to its type. The icon file goes in dir, which outlives the work
        // directory of this block.
        write_bytes(dir.path() + "/jp2.icns", icns_file({{"TOC ", {}},
                                                         {"ic08", stream},
                                                         {"ic09", stream},
                                                         {"icnV", {0x42, 0, 0, 0}},
                                                         {"zzzz", {1, 2, 3}}}));
        files.push_back(dir.path() + "/jp2.icns");
        const auto listed = iconconv({"list", dir.path() + "/jp2.icns"});
        EXPECT_NE(listed.out.find("\tic08\t256\t256\t0\t0\t0\t" + std::to_string(stream.size())),
                  std::string::npos)
            << listed.out;
        // Chunks are numbered from 0 and the table is chunk 0, so 1 is the ic08 chunk. The index
        // and the sides return in the name of the written file, after the input's base name.
        ASSERT_EQ(
            iconconv({"extract", "-o", dir.path(), "-i", "1", dir.path() + "/jp2.icns"}).status, 0);
        EXPECT_EQ(read_bytes(dir.path() + "/jp2-1-256x256.jp2"), stream);
    }
    const char *real = std::getenv("ICONLIB_ICNS_DIR");
    // An empty variable counts as unset, so the default directory is used for both.
    const std::string real_dir = real != nullptr && *real ? real : "/var/tmp/iconlib-icns";
    for (const char *name : {"pypy3-lib--idle.icns", "python3-pygame--pygame_icon.icns",
                             "python3-electrum--electrum.icns"}) {
        struct stat st;
        // A file that is not there is passed over, so how many are checked depends on the machine;
        // the test is skipped only when the list ends up empty.
        if (stat((real_dir + "/" + name).c_str(), &st) == 0) files.push_back(real_dir + "/" + name);
    }
    if (files.empty()) GTEST_SKIP() << "neither Pillow nor real files";
    for (const std::string &file : files) {
        // Every round uses the same output name, so from the second file on convert also has to
        // replace an existing file.
        const std::string copy = dir.path() + "/copy.icns";
        const auto run = iconconv({"convert", file, copy});
        ASSERT_EQ(run.status, 0) << file << ": " << run.err;
        EXPECT_EQ(read_bytes(copy), read_bytes(file)) << file;
    }
}

// Damaged files: a clear status and exit 1, never a crash; convert writes
// nothing from a damaged file.
TEST(IconconvIcns, DamagedFilesGiveAClearStatus) {
    tool_test::ScratchDir dir;
    const std::string whole = dir.path() + "/whole.icns";
    ASSERT_EQ(iconconv({"create", "--sizes", "16,32", "-o", whole, kLogo}).status, 0);
    const Bytes bytes = read_bytes(whole);
    // Each case pairs a file with words that must appear in the error output. The cut file still
    // has the full length in its header, so its end comes too early.
    const struct {
        const char *what;
        Bytes file;
        const char *says;
    } cases[] = {
        {"cut short", Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2), "cut short"},
        {"a chunk length of 0",
         [&] {
             Bytes b = bytes;
             // Bytes 12 to 15 are the first chunk's length: 8 bytes of file header and 4 of type
             // come before it.
             b[12] = b[13] = b[14] = b[15] = 0;
             return b;
         }(),
         "damaged Apple icon file: a length under 8 bytes"},
    };
    for (const auto &c : cases) {
        const std::string path = dir.path() + "/damaged.icns";
        write_bytes(path, c.file);
        for (const char *command : {"list", "show", "extract"}) {
            // The std::string makes this compare the text; two plain character pointers would be
            // compared by address.
            const auto run = command == std::string("extract")
                                 ? iconconv({command, "-o", dir.path(), path})
                                 : iconconv({command, path});
            EXPECT_EQ(run.status, 1) << c.what << " " << command;
            EXPECT_NE(run.err.find(c.says), std::string::npos)
                << c.what << " " << command << ": " << run.err;
        }
        const auto converted = iconconv({"convert", path, dir.path() + "/out.icns"});
        EXPECT_EQ(converted.status, 1) << c.what;
    }
    // A PNG chunk that holds no picture, after the whole ones: list gives its
    // status at 0 x 0, extract writes every other picture, names the chunk
    // and ends with 1, convert refuses to pass it on.
    {
        // The added chunk has a correct length, 8 + 12 = 20, but its data is the 8-byte PNG
        // signature and four zero bytes, with no IHDR after it. The damage is therefore in the
        // picture alone and the chunk walk itself succeeds.
        Bytes damaged = bytes;
        const Bytes chunk = {'i', 'c', '1',  '1',  0,    0,    0, 8 + 12, 0x89, 'P',
                             'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0,      0,    0};
        damaged.insert(damaged.end(), chunk.begin(), chunk.end());
        // The length in the file header has to grow with the added chunk. With the old one, the
        // new bytes would lie past the stated end and be kept as trailing data, not read as a
        // chunk.
        const uint32_t length = static_cast<uint32_t>(damaged.size());
        for (int k = 0; k < 4; ++k) damaged[4 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
        // A directory of its own, because dir may already hold pictures from the extract runs
        // above and the PNG files are counted below.
        tool_test::ScratchDir out;
        const std::string path = out.path() + "/png.icns";
        write_bytes(path, damaged);
        const auto listed = iconconv({"list", path});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::size_t rows = std::count(listed.out.begin(), listed.out.end(), '\n');
        // list prints one row for each chunk and no heading, so the last index is rows - 1. Two
        // rows or more also keep that subtraction from wrapping below 0.
        ASSERT_GE(rows, 2u);
        const std::string last = std::to_string(rows - 1);
        EXPECT_NE(listed.out.find(path + "\t" + last +
                                  "\tic11\t0\t0\t0\t0\t0\t12\tno readable picture\n"),
                  std::string::npos)
            << listed.out;
        const auto run = iconconv({"extract", "-o", out.path(), path});
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared, so a message about any other chunk would fail here
        // too.
        EXPECT_EQ(run.err, "iconconv: " + path + ": chunk " + last +
                               " (ic11): no readable picture, skipped\n");
        // The undamaged file is extracted into a subdirectory for the expected count.
        // directory_iterator does not go into subdirectories, so these pictures are not counted
        // among those of the damaged file.
        ASSERT_EQ(::mkdir((out.path() + "/whole").c_str(), 0700), 0);
        ASSERT_EQ(iconconv({"extract", "-o", out.path() + "/whole", whole}).status, 0);
        std::size_t written = 0, expected = 0;
        for (const auto &e : std::filesystem::directory_iterator(out.path()))
            written += e.path().extension() == ".png";
        for (const auto &e : std::filesystem::directory_iterator(out.path() + "/whole"))
            expected += e.path().extension() == ".png";
        // Without this, two empty directories would agree at 0 and the next check would prove
        // nothing.
        EXPECT_GT(expected, 0u);
        EXPECT_EQ(written, expected) << "every other picture is written";
        const auto converted = iconconv({"convert", path, out.path() + "/again.icns"});
        EXPECT_EQ(converted.status, 1);
        EXPECT_EQ(converted.err, "iconconv: " + path + ": chunk " + last +
                                     ": no readable picture, nothing written\n");
    }
    // Runs past their plane: the chunk is read (and kept), its picture is
    // not: show says so, extract skips it with exit 1, convert to an icon
    // file refuses.
    const std::string runs = dir.path() + "/runs.icns";
    // Control 0xFF repeats the next byte 255 - 125 = 130 times. A 16 x 16 plane holds 256 bytes,
    // so the second run would reach 260 and is refused. The data is 6 bytes long, not 768, so it
    // is not taken for unpacked colour.
    write_bytes(runs, icns_file({{"is32", {0xFF, 1, 0xFF, 1, 0xFF, 1}}}));
    const auto shown = iconconv({"show", runs});
    EXPECT_NE(shown.out.find("0: is32 rle24 16x16, 24 bits: no readable picture"),
              std::string::npos)
        << shown.out;
    const auto extracted = iconconv({"extract", "-o", dir.path(), runs});
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find("chunk 0 (is32): no readable picture, skipped"), std::string::npos)
        << extracted.err;
    // The output is not an Apple icon file here, so the chunk cannot just be copied and its
    // picture is needed.
    EXPECT_EQ(iconconv({"convert", runs, dir.path() + "/runs.ico"}).status, 1);
}

}  // namespace
