// Files with true-colour, PNG and 256-pixel entries, made by the peers in
// every kind they write, load whole: every kept entry holds the file's bytes
// at its Location, a save writes every kept block back byte for byte, and the
// palette images beside them load exactly as they load on their own.
//
// The pictures are made here, written as PNG (and PAM for netpbm), and each
// peer turns them into an icon file at test time; a test skips where its peer
// is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "../ico/kept_fixtures.hpp"
#include "alloc_seam.h"
#include "iconlib.h"
#include "peer_support.hpp"
#include "scoped_document.hpp"

namespace {

using fixtures::Bytes;

uint16_t get_u16_at(const Bytes &b, std::size_t at) {
    return b.size() >= at + 2 ? fixtures::get_u16(b, at) : 0;
}

bool executable(const char *path) {
    return ::access(path, X_OK) == 0;
}

void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes file_bytes(const std::string &path) {
    const std::string s = peers::read_file(path);
    return Bytes(s.begin(), s.end());
}

// A picture with partial alpha everywhere and a fully transparent corner.
Bytes soft_picture(int w, int h) {
    Bytes rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgba[(std::size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x * y) & 0xFF);
            p[3] = x < w / 4 && y < h / 4 ? 0 : uint8_t(64 + (x + y) % 192);
        }
    return rgba;
}

// An opaque picture of four colours: peers write it as a palette image.
Bytes flat_picture(int w, int h) {
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 0}};
    Bytes rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgba[(std::size_t(y) * w + x) * 4];
            const uint8_t *c = colours[(x / 4 + y / 4) % 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return rgba;
}

Bytes pam_of(int w, int h, const Bytes &rgba) {
    const std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes pam(head.begin(), head.end());
    pam.insert(pam.end(), rgba.begin(), rgba.end());
    return pam;
}

// What a peer may write for one picture: a set of kinds. Where the command
// names the encoding (icotool -b and -r, pamtowinicon -pngthreshold) it is one
// kind; where the peer chooses, the choice is the peer's to change between
// versions (ImageMagick once stored a 256-pixel picture as a PNG stream and
// now stores it as a 32-bit bitmap), so the test reads the kind the peer
// wrote from the file's own bytes and expects the reader to agree with that.
using Kinds = unsigned;
constexpr Kinds kPalette = 1u << ICON_KIND_PALETTE;
constexpr Kinds kBitmap = 1u << ICON_KIND_BITMAP;
constexpr Kinds kPng = 1u << ICON_KIND_PNG;
// A true-colour picture that the peer encodes as it sees fit.
constexpr Kinds kTrueColour = kBitmap | kPng;

struct Maker {
    const char *name;
    const char *needs;  // the program that must be installed
    // /bin/sh command run in the scratch directory, writing out.ico from the
    // pictures soft16/soft32/soft48/soft256 and flat16 (.png and .pam).
    const char *command;
    int res_type;
    std::vector<Kinds> kinds;  // what each entry may be, in directory order
};

void PrintTo(const Maker &m, std::ostream *os) {
    *os << m.name;
}

// ImageMagick's entries for soft16, soft32 and soft256: every one its own
// choice of true-colour encoding.
const std::vector<Kinds> kImageMagickKinds = {kTrueColour, kTrueColour, kTrueColour};

const Maker kMakers[] = {
    {"ImageMagick32BitAnd256", "/usr/bin/convert",
     "/usr/bin/convert soft16.png soft32.png soft256.png out.ico", 1, kImageMagickKinds},
    // The same expectations over both encodings ImageMagick has written for
    // the 256-pixel picture, made by icotool, whose choice the command fixes:
    // the test above passes whichever of the two the installed version writes.
    {"ImageMagickKindsWith256AsPng", "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -b 32 soft16.png -b 32 soft32.png -r soft256.png", 1,
     kImageMagickKinds},
    {"ImageMagickKindsWith256As32Bit", "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -b 32 soft16.png soft32.png soft256.png", 1,
     kImageMagickKinds},
    {"ImageMagickPaletteBeside32Bit",
     "/usr/bin/convert",
     "/usr/bin/convert \\( flat16.png -alpha off -type Palette \\) soft32.png out.ico",
     1,
     {kPalette, kTrueColour}},
    {"Icotool24Bit",
     "/usr/bin/icotool",
     "/usr/bin/icotool -c -b 24 -o out.ico soft16.png soft32.png",
     1,
     {kBitmap, kBitmap}},
    {"Icotool32Bit",
     "/usr/bin/icotool",
     "/usr/bin/icotool -c -b 32 -o out.ico soft16.png soft48.png",
     1,
     {kBitmap, kBitmap}},
    {"IcotoolRawPng",
     "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -r soft16.png -r soft256.png",
     1,
     {kPng, kPng}},
    {"IcotoolMixed",
     "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -b 4 flat16.png -b 24 soft16.png -b 32 soft32.png -r "
     "soft256.png",
     1,
     {kPalette, kBitmap, kBitmap, kPng}},
    {"Icotool32BitCursor",
     "/usr/bin/icotool",
     "/usr/bin/icotool -c --cursor --hotspot-x=3 --hotspot-y=5 -b 32 -o out.ico soft32.png",
     2,
     {kBitmap}},
    {"PillowDefault",
     "/usr/bin/python3",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('soft256.png').save('out.ico', "
     "sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])\"",
     1,
     {kTrueColour, kTrueColour, kTrueColour, kTrueColour}},
    {"PamtowiniconPngThreshold",
     "/usr/bin/pamtowinicon",
     "cat soft16.pam soft32.pam soft256.pam | /usr/bin/pamtowinicon -pngthreshold 32 > out.ico",
     1,
     {kBitmap, kPng, kPng}},
    {"PamtowiniconPaletteBeside32Bit",
     "/usr/bin/pamtowinicon",
     "cat flat16.pam soft48.pam | /usr/bin/pamtowinicon > out.ico",
     1,
     {kPalette | kBitmap, kTrueColour}},
};

// The kind of directory entry i as its bytes say: a PNG stream by its
// signature, else a bitmap whose biBitCount tells a palette (1 to 8 bits)
// from true colour. -1 where the entry or its block is not in the file.
int kind_in_file(const Bytes &file, std::size_t i) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::size_t entry = 6 + 16 * i;
    if (file.size() < entry + 16) return -1;
    const std::size_t at = fixtures::get_u32(file, entry + 12);
    if (at > file.size() || file.size() - at < 16) return -1;
    if (std::equal(signature, signature + 8, file.begin() + long(at))) return ICON_KIND_PNG;
    return get_u16_at(file, at + 14) <= 8 ? ICON_KIND_PALETTE : ICON_KIND_BITMAP;
}

std::string kind_name(int kind) {
    switch (kind) {
        case ICON_KIND_PALETTE:
            return "palette";
        case ICON_KIND_BITMAP:
            return "bitmap";
        case ICON_KIND_PNG:
            return "png";
        default:
            return "no entry";
    }
}

using Document = test_support::ScopedDocument;

// The file with only its palette entries in its directory, their blocks
// where they were: what the reader made of them before it kept anything.
Bytes palette_entries_only(const Bytes &file, const std::vector<int> &kinds) {
    Bytes out = file;
    uint16_t count = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] != ICON_KIND_PALETTE) continue;
        std::copy(file.begin() + long(6 + 16 * i), file.begin() + long(22 + 16 * i),
                  out.begin() + long(6 + 16 * count));
        ++count;
    }
    fixtures::put_u16(out, 4, count);
    return out;
}

bool same_palette_image(const IconImage *a, const IconImage *b) {
    if (std::memcmp(&a->ih, &b->ih, sizeof a->ih) != 0) return false;
    if (std::memcmp(&a->bmih, &b->bmih, sizeof a->bmih) != 0) return false;
    if (a->status != b->status || a->palette.count != b->palette.count) return false;
    if (a->pixel.width != b->pixel.width || a->pixel.height != b->pixel.height) return false;
    for (int32_t i = 0; i < a->palette.count; ++i)
        if (std::memcmp(&a->palette.entries[i], &b->palette.entries[i], 4) != 0) return false;
    for (int32_t x = 0; x < a->pixel.width; ++x)
        for (int32_t y = 0; y < a->pixel.height; ++y)
            if (a->pixel.cols[x][y] != b->pixel.cols[x][y]) return false;
    return true;
}

class PeerKept : public testing::TestWithParam<Maker> {
  protected:
    peers::TempDir dir;
    void SetUp() override {
        for (int side : {16, 32, 48, 256}) {
            const Bytes rgba = soft_picture(side, side);
            const std::string name = "soft" + std::to_string(side);
            write_bytes(dir.file(name + ".png"), fixtures::png_stream(side, side, rgba));
            write_bytes(dir.file(name + ".pam"), pam_of(side, side, rgba));
        }
        write_bytes(dir.file("flat16.png"), fixtures::png_stream(16, 16, flat_picture(16, 16)));
        write_bytes(dir.file("flat16.pam"), pam_of(16, 16, flat_picture(16, 16)));
    }
};

// Loads path and checks it whole: the kinds of its entries (the loaded ones
// when kinds is empty), every kept block the file's bytes at its Location (of
// exactly BytesInRes when exact_sizes), the palette images as they load on
// their own, and a save that writes every kept block back byte for byte.
void expect_loads_whole(const std::string &path, const peers::TempDir &dir, std::vector<int> kinds,
                        bool exact_sizes) {
    const Bytes file = file_bytes(path);
    Document d;
    ASSERT_EQ(ico_load(&d.doc, path.c_str()), ICON_OK);
    const auto images = peers::images_of(d.doc);
    if (kinds.empty())
        for (const IconImage *image : images) kinds.push_back(icon_kind(image));
    ASSERT_EQ(images.size(), kinds.size());
    std::vector<Bytes> kept;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const IconImage *image = images[i];
        EXPECT_EQ(icon_kind(image), kinds[i]);
        kept.push_back(fixtures::kept_bytes(image));
        if (kinds[i] == ICON_KIND_PALETTE) continue;
        EXPECT_EQ(image->status, ICON_OK);
        if (exact_sizes) {
            EXPECT_EQ(image->kept.size, image->ih.BytesInRes);
        }
        EXPECT_EQ(kept.back(), fixtures::file_slice(file, image->ih.Location, image->kept.size));
    }

    // The palette images are what the reader gives for them alone.
    {
        const std::string alone = dir.file("alone.ico");
        write_bytes(alone, palette_entries_only(file, kinds));
        Document a;
        ASSERT_EQ(ico_load(&a.doc, alone.c_str()), ICON_OK);
        const auto before = peers::images_of(a.doc);
        std::size_t k = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (kinds[i] != ICON_KIND_PALETTE) continue;
            ASSERT_LT(k, before.size());
            EXPECT_TRUE(same_palette_image(images[i], before[k++])) << i;
        }
        EXPECT_EQ(k, before.size());
    }

    const std::string saved_path = dir.file("saved.ico");
    ASSERT_EQ(ico_save(&d.doc, saved_path.c_str()), ICON_OK);
    const Bytes saved = file_bytes(saved_path);
    Document again;
    ASSERT_EQ(ico_load(&again.doc, saved_path.c_str()), ICON_OK);
    const auto reloaded = peers::images_of(again.doc);
    ASSERT_EQ(reloaded.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icon_kind(reloaded[i]), kinds[i]);
        if (kinds[i] == ICON_KIND_PALETTE) continue;
        EXPECT_EQ(fixtures::kept_bytes(reloaded[i]), kept[i]);
        EXPECT_EQ(fixtures::file_slice(saved, reloaded[i]->ih.Location, kept[i].size()), kept[i]);
    }
}

TEST_P(PeerKept, EveryEntryLoadsAndEveryKeptBlockSavesBackVerbatim) {
    const Maker &m = GetParam();
    if (!executable(m.needs)) GTEST_SKIP() << m.needs << " is not installed";
    if (std::string(m.needs) == "/usr/bin/python3" && !peers::available(peers::Peer::Pillow))
        GTEST_SKIP() << "Pillow is not installed";
    const peers::RunResult made =
        peers::run("cd " + peers::quote(dir.path()) + " && " + m.command, dir);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string path = dir.file("out.ico");
    const Bytes file = file_bytes(path);
    EXPECT_EQ(get_u16_at(file, 2), m.res_type);
    ASSERT_EQ(std::size_t(get_u16_at(file, 4)), m.kinds.size());
    // The kinds the peer wrote, each one it may write for its picture.
    std::vector<int> written;
    for (std::size_t i = 0; i < m.kinds.size(); ++i) {
        const int kind = kind_in_file(file, i);
        EXPECT_TRUE(kind >= 0 && (m.kinds[i] & (1u << kind)) != 0)
            << "entry " << i << " is " << kind_name(kind);
        written.push_back(kind);
    }
    // The peers state their blocks' sizes exactly.
    expect_loads_whole(path, dir, written, true);
}

INSTANTIATE_TEST_SUITE_P(Makers, PeerKept, testing::ValuesIn(kMakers),
                         [](const testing::TestParamInfo<Maker> &info) {
                             return std::string(info.param.name);
                         });

// Icon and cursor files that packages installed on this machine, under
// /usr/share, /usr/lib and the directories ICONLIB_ICON_DIRS names (separated
// by colons): each loads whole. Files named .ico that hold something else (a
// PNG) are left out.
TEST(RealFiles, InstalledIconAndCursorFilesLoadWhole) {
    std::vector<std::string> roots = {"/usr/share", "/usr/lib"};
    if (const char *more = std::getenv("ICONLIB_ICON_DIRS")) {
        std::string list = more;
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t colon = std::min(list.find(':', at), list.size());
            if (colon > at) roots.push_back(list.substr(at, colon - at));
            at = colon + 1;
        }
    }
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const std::string &root : roots) {
        namespace fs = std::filesystem;
        const auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(root, options, ignored), end; it != end;
             it.increment(ignored)) {
            const fs::path &p = it->path();
            const std::string ext = p.extension().string();
            if ((ext != ".ico" && ext != ".cur") || !it->is_regular_file(ignored)) continue;
            const Bytes head = file_bytes(p.string());
            if (head.size() >= 4 && head[0] == 0 && head[1] == 0 &&
                (head[2] == 1 || head[2] == 2) && head[3] == 0)
                paths.push_back(p.string());
        }
    }
    if (paths.empty()) GTEST_SKIP() << "no icon or cursor files installed";
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        peers::TempDir dir;
        expect_loads_whole(path, dir, {}, false);
    }
}

}  // namespace
