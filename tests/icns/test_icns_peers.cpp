// Apple icon files beside Pillow and icns2png: real files that Debian
// packages ship (fetched by real_files.sh into ICONLIB_ICNS_DIR, default
// /var/tmp/iconlib-icns) and files of the old kinds built here. Every chunk
// a peer decodes must give the same picture. Skips where a peer or the
// files are missing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "icns_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "peer_support.hpp"

namespace {

using icns_test::Bytes;
using icns_test::icns_file;

// Holds the library's reading of Apple icon files against readers written elsewhere. A file is
// loaded from memory into a Loaded, a peer program writes out the chunks it can decode into a
// temporary directory, and ours() renders the same chunks for a pixel comparison. A chunk with no
// peer output is passed over and does not count, so the compare functions return how many chunks
// they really compared and the tests check that number. ARGB chunks go another way: their expected
// picture is unpacked in the test itself.
const std::string kPeerScript = std::string(ICONLIB_SOURCE_DIR) + "/tests/icns/icns_peer.py";

// Uses the same /usr/bin/python3 that later runs the peer script, so a Pillow found only by some
// other Python on the PATH does not count. A failed import makes the exit status non-zero.
bool have_pillow() {
    return std::system("/usr/bin/python3 -c 'import PIL.IcnsImagePlugin' >/dev/null 2>&1") == 0;
}
bool have_icns2png() {
    return std::system("command -v icns2png >/dev/null 2>&1") == 0;
}

// A variable that is set but empty counts as unset, so the default directory is used then too.
std::string real_dir() {
    const char *dir = std::getenv("ICONLIB_ICNS_DIR");
    return dir != nullptr && *dir ? dir : "/var/tmp/iconlib-icns";
}

// A directory that cannot be opened gives an empty list, which the tests turn into a skip and not
// a failure. The order is whatever readdir yields, so nothing may depend on it.
std::vector<std::string> real_files() {
    std::vector<std::string> files;
    DIR *dir = opendir(real_dir().c_str());
    if (dir == nullptr) return files;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length must be over 5, so a file named just ".icns", with no base name, is left out.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".icns") == 0)
            files.push_back(real_dir() + "/" + name);
    }
    closedir(dir);
    return files;
}

// A file that cannot be opened gives an empty buffer, with no error here.
Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const Bytes &bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // peer opens the file by its path soon after and needs all of it on disk.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

peers::Picture as_picture(const Bytes &rgba, int width, int height) {
    peers::Picture p;
    p.width = width;
    p.height = height;
    // Takes four bytes a pixel; the k + 3 bound keeps a trailing part of a pixel from being read
    // past the end.
    for (size_t k = 0; k + 3 < rgba.size(); k += 4)
        p.pixels.push_back({rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]});
    return p;
}

// Frees the chunks on every way out of a scope, which matters because a failing ASSERT returns
// from the middle of a test. Copying is deleted since two copies would free the same chunks.
struct Loaded {
    IconIcns icns;
    Loaded() { icon_icns_init(&icns); }
    ~Loaded() { icon_icns_free(&icns); }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
};

// Our picture of chunk k, or false when we do not render it.
bool ours(const IconIcns &icns, uint32_t k, peers::Picture *picture) {
    const IconIcnsChunk &c = icns.chunks[k];
    // A chunk without a width has no picture of its own to render.
    if (c.width < 1) return false;
    // The cast makes the whole product size_t before it can overflow an int. A 16 x 16 chunk needs
    // 16 * 16 * 4 = 1024 bytes.
    Bytes rgba(static_cast<size_t>(c.width) * c.height * 4);
    if (icon_icns_render_rgba(&icns, k, rgba.data(), icon_png_codec()) != ICON_OK) return false;
    *picture = as_picture(rgba, c.width, c.height);
    return true;
}

// Old kinds built here: 1-bit with masks, 4- and 8-bit in the system
// palettes (taking their masks from the 1-bit chunks), at three sizes.
Bytes old_kinds_file() {
    // Repeatable bytes that differ by seed, so that a mix-up of two chunks shows as a difference.
    // With seed 1, byte 0 is 11 and byte 8 is (296 + 11) ^ 1 = 306, cut to 50.
    auto pattern = [](size_t n, int seed) {
        Bytes b(n);
        for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>((k * 37 + seed * 11) ^ (k >> 3));
        return b;
    };
    // One bit a pixel for the picture, then a mask of equal length: 16 x 16 gives 32 + 32 = 64
    // bytes. Every third mask byte is 0x3C, whose outer bits are clear, so the mask has both shown
    // and hidden pixels within a byte.
    auto mono = [&](int w, int h) {
        Bytes picture = pattern(static_cast<size_t>(w) * h / 8, w);
        Bytes mask(picture.size());
        for (size_t k = 0; k < mask.size(); ++k) mask[k] = k % 3 ? 0xFF : 0x3C;
        picture.insert(picture.end(), mask.begin(), mask.end());
        return picture;
    };
    // The 4-bit chunks take half a byte a pixel (128 bytes at 16 x 16) and the 8-bit ones a whole
    // byte (256). Neither carries a mask, so each size needs its "#" chunk beside it.
    return icns_file({{"ics#", mono(16, 16)},
                      {"ics4", pattern(16 * 16 / 2, 1)},
                      {"ics8", pattern(16 * 16, 2)},
                      {"ICN#", mono(32, 32)},
                      {"icl4", pattern(32 * 32 / 2, 3)},
                      {"icl8", pattern(32 * 32, 4)},
                      {"ich#", mono(48, 48)},
                      {"ich4", pattern(48 * 48 / 2, 5)},
                      {"ich8", pattern(48 * 48, 6)}});
}

// icns2png -x names each picture BASE_WxHxD.png; D is the bits of the kind.
std::string icns2png_name(const IconIcnsChunk &c) {
    int bits = 0;
    switch (c.kind) {
        case ICON_ICNS_MONO:
            bits = 1;
            break;
        case ICON_ICNS_PALETTE4:
            bits = 4;
            break;
        case ICON_ICNS_PALETTE8:
            bits = 8;
            break;
        // Both kinds end up with the same depth in the name, so a 24-bit chunk and a PNG chunk of
        // one size get one name and count as ambiguous later.
        case ICON_ICNS_RLE24:
        case ICON_ICNS_PNG:
            bits = 32;
            break;
        default:
            // An empty name tells the caller that there is no file to look for.
            return "";
    }
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(bits);
}

// Compares every chunk both read; gives the number compared.
int compare_with_icns2png(const std::string &path, const IconIcns &icns) {
    peers::TempDir dir;
    const peers::RunResult run =
        peers::run("icns2png -x -o " + peers::quote(dir.path()) + " " + peers::quote(path), dir);
    EXPECT_EQ(run.exit_status, 0) << path << ": " << run.err;
    // "/tmp/old.icns" becomes "old". A path without a slash works too: rfind gives npos, and npos
    // + 1 wraps to 0.
    std::string base = path.substr(path.rfind('/') + 1);
    base = base.substr(0, base.rfind('.'));
    // Names two chunks share (ic08 and ic13 are both 256 x 256) are ambiguous.
    std::map<std::string, int> uses;
    // All names are counted before any comparison, since a chunk can share its name with a later
    // one.
    for (uint32_t k = 0; k < icns.count; ++k) ++uses[icns2png_name(icns.chunks[k])];
    int compared = 0;
    for (uint32_t k = 0; k < icns.count; ++k) {
        const std::string name = icns2png_name(icns.chunks[k]);
        if (name.empty() || uses[name] > 1) continue;
        const std::string file = dir.path() + "/" + base + "_" + name + ".png";
        uint8_t *rgba = nullptr;
        int32_t w = 0, h = 0;
        // A missing or unreadable picture is not a failure here; the chunk just stays out of the
        // count that the tests check.
        if (icon_png_read_file(file.c_str(), &rgba, &w, &h) != ICON_OK) continue;  // not read
        // The pixels are copied before the free below, as the buffer from the PNG reader belongs
        // to this function.
        const Bytes theirs_bytes(rgba, rgba + static_cast<size_t>(w) * h * 4);
        std::free(rgba);
        peers::Picture mine;
        // EXPECT and not ASSERT: this function returns an int, and ASSERT works only in functions
        // returning void. After a failed render, mine stays an empty picture.
        EXPECT_TRUE(ours(icns, k, &mine)) << path << " chunk " << k;
        EXPECT_EQ(peers::compare(as_picture(theirs_bytes, w, h), mine), "")
            << path << " chunk " << k << " (" << name << ")";
        ++compared;
    }
    return compared;
}

// The script names its output by chunk index, so chunk 3 is "3.pam". Unlike the names of icns2png
// these cannot clash, and chunks of equal size are all compared.
int compare_with_pillow(const std::string &path, const IconIcns &icns) {
    peers::TempDir dir;
    const peers::RunResult run =
        peers::run("/usr/bin/python3 " + peers::quote(kPeerScript) + " pillow-chunks " +
                       peers::quote(path) + " " + peers::quote(dir.path()),
                   dir);
    EXPECT_EQ(run.exit_status, 0) << path << ": " << run.err;
    int compared = 0;
    for (uint32_t k = 0; k < icns.count; ++k) {
        const std::string file = dir.path() + "/" + std::to_string(k) + ".pam";
        struct stat st;
        if (stat(file.c_str(), &st) != 0) continue;
        std::vector<peers::Picture> theirs;
        std::string error;
        // Output that exists but does not parse is a failure, unlike output that is absent, which
        // means that Pillow gave no picture for the chunk.
        if (!peers::parse_pam_stream(peers::read_file(file), &theirs, &error) || theirs.empty()) {
            ADD_FAILURE() << file << ": " << error;
            continue;
        }
        peers::Picture mine;
        EXPECT_TRUE(ours(icns, k, &mine)) << path << " chunk " << k;
        EXPECT_EQ(peers::compare(theirs.at(0), mine), "") << path << " chunk " << k;
        ++compared;
    }
    return compared;
}

// Loads each of the real files and compares its chunks with a peer's
// reading of them (COMPARE gives the chunks it compared, added to *compared).
void compare_real_files(const std::vector<std::string> &files,
                        int (*compare)(const std::string &, const IconIcns &), int *compared) {
    for (const std::string &path : files) {
        Loaded loaded;
        const Bytes bytes = read_bytes(path);
        // A failed load leaves this helper but not the calling test, which still checks its count
        // with the files done so far. The count goes out through a pointer because ASSERT needs a
        // void function.
        ASSERT_EQ(icon_icns_load_memory(&loaded.icns, bytes.data(), bytes.size()), ICON_OK) << path;
        *compared += compare(path, loaded.icns);
    }
}

TEST(IcnsPeers, RealFilesReadAsPillowReadsThem) {
    if (!have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    const std::vector<std::string> files = real_files();
    if (files.empty()) GTEST_SKIP() << "no real .icns files in " << real_dir();
    int compared = 0;
    compare_real_files(files, compare_with_pillow, &compared);
    // Without a lower bound the test would pass even if the peer had decoded nothing.
    EXPECT_GT(compared, 10);
}

TEST(IcnsPeers, RealFilesReadAsIcns2pngReadsThem) {
    if (!have_icns2png()) GTEST_SKIP() << "icns2png is not installed";
    const std::vector<std::string> files = real_files();
    if (files.empty()) GTEST_SKIP() << "no real .icns files in " << real_dir();
    int compared = 0;
    compare_real_files(files, compare_with_icns2png, &compared);
    EXPECT_GT(compared, 5);
}

TEST(IcnsPeers, OldKindsInTheSystemPalettesReadAsIcns2pngReadsThem) {
    if (!have_icns2png()) GTEST_SKIP() << "icns2png is not installed";
    peers::TempDir dir;
    const std::string path = dir.path() + "/old.icns";
    const Bytes bytes = old_kinds_file();
    write_bytes(path, bytes);
    Loaded loaded;
    ASSERT_EQ(icon_icns_load_memory(&loaded.icns, bytes.data(), bytes.size()), ICON_OK);
    // Three depths at three sizes give nine different names, from 16x16x1 to 48x48x8, so no chunk
    // may be dropped as ambiguous or unread.
    EXPECT_EQ(compare_with_icns2png(path, loaded.icns), 9);
}

// Neither peer reads ARGB chunks (ic04, ic05): those of the real files are
// checked against this test's own decoder of "ARGB" and four run planes.
TEST(IcnsPeers, RealArgbChunksReadAsOurOwnDecoderReadsThem) {
    const std::vector<std::string> files = real_files();
    int compared = 0;
    for (const std::string &path : files) {
        Loaded loaded;
        const Bytes bytes = read_bytes(path);
        ASSERT_EQ(icon_icns_load_memory(&loaded.icns, bytes.data(), bytes.size()), ICON_OK) << path;
        for (uint32_t k = 0; k < loaded.icns.count; ++k) {
            const IconIcnsChunk &c = loaded.icns.chunks[k];
            if (c.kind != ICON_ICNS_ARGB) continue;
            const size_t n = static_cast<size_t>(c.width) * c.height;
            Bytes expected(n * 4);
            // The runs start after the four letters "ARGB".
            size_t pos = 4;
            // The planes are stored alpha first, then red, green and blue, while the expected
            // picture is RGBA: the first plane goes to byte 3 of each pixel and the next three to
            // bytes 0, 1 and 2.
            const int order[4] = {3, 0, 1, 2};
            for (int channel : order) {
                Bytes plane;
                // pos is carried from plane to plane, so each one starts where the runs of the
                // plane before it ended.
                ASSERT_TRUE(icns_test::unpack_runs(c.data.bytes, c.data.size, &pos, n, &plane))
                    << path << " chunk " << k;
                for (size_t i = 0; i < n; ++i) expected[i * 4 + channel] = plane[i];
            }
            peers::Picture mine;
            ASSERT_TRUE(ours(loaded.icns, k, &mine)) << path << " chunk " << k;
            EXPECT_EQ(peers::compare(as_picture(expected, c.width, c.height), mine), "")
                << path << " chunk " << k;
            ++compared;
        }
    }
    // Covers both an empty directory and files that hold no such chunk.
    if (compared == 0) GTEST_SKIP() << "no ARGB chunk in the real files of " << real_dir();
}

// A 24-bit chunk of exactly three bytes a pixel: Pillow reads the colour
// unpacked, as we do; icns2png reads it as runs and gets another picture.
TEST(IcnsPeers, UnpackedColourIsReadAsPillowReadsIt) {
    if (!have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    // 768 bytes for 256 pixels: the length itself is what marks the colour as unpacked. The mask
    // below gives all pixels an alpha of 200.
    Bytes rgb(16 * 16 * 3);
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<uint8_t>(k * 7);
    const Bytes bytes = icns_file({{"is32", rgb}, {"s8mk", Bytes(256, 200)}});
    peers::TempDir dir;
    const std::string path = dir.path() + "/unpacked.icns";
    write_bytes(path, bytes);
    Loaded loaded;
    ASSERT_EQ(icon_icns_load_memory(&loaded.icns, bytes.data(), bytes.size()), ICON_OK);
    // Two chunks go in but one comparison is expected: the colour and its mask make a single
    // picture.
    EXPECT_EQ(compare_with_pillow(path, loaded.icns), 1);
}

}  // namespace
