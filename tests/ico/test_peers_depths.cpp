// Every colour count 0 to 256, saved by ico_save and by iconmaker, opens in
// every peer (Pillow, ImageMagick, icotool, gdk-pixbuf) with the right
// colours: palettes are saved at 1, 4 or 8 bits, the depths all of them read,
// and icotool lists that depth. A peer that is not installed is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconlib.h"
#include "peer_support.hpp"
#include "scoped_document.hpp"

namespace {

using peers::Peer;
using Document = test_support::ScopedDocument;

constexpr int kMaxCount = 256;
// Images per file: the counts go into three files, each image of a width of
// its own (readers such as Pillow tell a file's images apart by size).
constexpr int kPerFile = 100;

PaletteEntry colour(int index) {
    return {uint8_t(index * 113 + 40), uint8_t(index * 29 + 150), uint8_t(index * 71 + 5), 0};
}

// An image of `count` colours, every colour used where the picture has room,
// a quarter of it masked. A palette of no colours shows index 0 as black.
IconImage *image_of(int count) {
    const int width = 1 + count % kPerFile, height = 16;
    IconImage *image = icon_new(width, height, count);
    if (image == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) image->palette.entries[i] = colour(i);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const int32_t v = count == 0 ? 0 : (x * height + y) % count;
            image->pixel.cols[x][y] = (x + 3 * y) % 4 == 0 ? ~v : v;
        }
    return image;
}

// The files of ico_save: counts first to first + kPerFile - 1 in each.
std::vector<std::string> save_counts(const peers::TempDir &dir) {
    std::vector<std::string> files;
    for (int first = 0; first <= kMaxCount; first += kPerFile) {
        Document d(1);
        for (int count = first; count < first + kPerFile && count <= kMaxCount; ++count)
            d.append(image_of(count));
        const std::string path = dir.file("counts" + std::to_string(first) + ".ico");
        EXPECT_EQ(ico_save(d.get(), path.c_str()), ICON_OK);
        files.push_back(path);
    }
    return files;
}

void expect_peer_shows(Peer peer, const std::string &path, const peers::TempDir &dir) {
    SCOPED_TRACE(path);
    Document d(1);
    ASSERT_EQ(ico_load(d.get(), path.c_str()), ICON_OK);
    const std::vector<const IconImage *> images = peers::images_of(d.doc);
    std::vector<peers::Picture> theirs;
    std::string error;
    ASSERT_TRUE(peers::decode(peer, path, 1, static_cast<int>(images.size()), dir, &theirs, &error))
        << error;
    ASSERT_EQ(theirs.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // What the file holds, as read back: the palette padded with zero
        // entries (black) to the depth it was saved at.
        EXPECT_EQ(peers::compare(peers::picture_of(*images[i]), theirs[i]), "")
            << "image " << i << " of " << images[i]->ih.ColourCount << " colours";
        EXPECT_EQ(
            images[i]->bmih.biBitCount,
            ico_palette_bits(images[i]->palette.count == 256 ? 256 : images[i]->ih.ColourCount));
    }
    if (peer == Peer::Icotool) {
        std::vector<peers::ListedImage> listed;
        ASSERT_TRUE(peers::icotool_list(path, dir, &listed, &error)) << error;
        ASSERT_EQ(listed.size(), images.size());
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(listed[i].bit_depth, images[i]->bmih.biBitCount) << "image " << i;
    }
}

class EveryCount : public testing::TestWithParam<Peer> {};

TEST_P(EveryCount, SavedByTheLibraryOpensWithItsColours) {
    if (!peers::available(GetParam())) GTEST_SKIP() << peers::peer_name(GetParam()) << " missing";
    peers::TempDir dir;
    for (const std::string &file : save_counts(dir)) expect_peer_shows(GetParam(), file, dir);
}

// iconmaker's grey ramps "#0" to "#256", each of a width of its own.
TEST_P(EveryCount, SavedByIconmakerOpensWithItsColours) {
    if (!peers::available(GetParam())) GTEST_SKIP() << peers::peer_name(GetParam()) << " missing";
    peers::TempDir dir;
    for (int first = 0; first <= kMaxCount; first += kPerFile) {
        const int last = std::min(first + kPerFile - 1, kMaxCount);
        std::string input;
        for (int n = first; n <= last; ++n)
            input += std::to_string(1 + n % kPerFile) + " 8\n#" + std::to_string(n) +
                     (n == last ? "\nn\n" : "\ny\n");
        const std::string name = "ramps" + std::to_string(first) + ".ico";
        test_support::write_file(dir.file("input.txt"), input + name + "\n");
        const peers::RunResult r = peers::run("cd " + peers::quote(dir.path()) + " && " +
                                                  peers::quote(ICONMAKER_PATH) + " < input.txt",
                                              dir);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        expect_peer_shows(GetParam(), dir.file(name), dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, EveryCount,
                         testing::Values(Peer::Pillow, Peer::ImageMagick, Peer::Icotool),
                         [](const testing::TestParamInfo<Peer> &info) {
                             return std::string(peers::peer_name(info.param));
                         });

// gdk-pixbuf shows the one image of a file it chooses: one file per count,
// all decoded by one process.
TEST(EveryCountGdkPixbuf, SavedByTheLibraryOpensWithItsColours) {
    peers::TempDir dir;
    const std::string probe =
        "/usr/bin/python3 -c \"import gi; gi.require_version('GdkPixbuf', '2.0'); "
        "from gi.repository import GdkPixbuf\"";
    if (peers::run(probe, dir).exit_status != 0) GTEST_SKIP() << "gdk-pixbuf (python3-gi) missing";
    std::vector<std::string> files;
    std::vector<peers::Picture> ours;
    for (int count = 0; count <= kMaxCount; ++count) {
        Document d(1);
        IconImage *image = d.append(image_of(count));
        ASSERT_NE(image, nullptr);
        // gdk-pixbuf draws a 1-bit image in black and white whatever its
        // palette holds, so those palettes are black and white here.
        for (int i = 0; i < count && count <= 2; ++i)
            image->palette.entries[i] =
                i == 0 ? PaletteEntry{0, 0, 0, 0} : PaletteEntry{255, 255, 255, 0};
        const std::string path = dir.file("count" + std::to_string(count) + ".ico");
        ASSERT_EQ(ico_save(d.get(), path.c_str()), ICON_OK);
        Document back(1);
        ASSERT_EQ(ico_load(back.get(), path.c_str()), ICON_OK);
        ours.push_back(peers::picture_of(*back.doc.head.next));
        files.push_back(path);
    }
    const std::string script =
        "import sys, gi\n"
        "gi.require_version('GdkPixbuf', '2.0')\n"
        "from gi.repository import GdkPixbuf\n"
        "for path in sys.argv[1:]:\n"
        "    pb = GdkPixbuf.Pixbuf.new_from_file(path)\n"
        "    if not pb.get_has_alpha(): pb = pb.add_alpha(False, 0, 0, 0)\n"
        "    w, h, stride = pb.get_width(), pb.get_height(), pb.get_rowstride()\n"
        "    data = pb.get_pixels()\n"
        "    sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\n"
        "TUPLTYPE RGB_ALPHA\\nENDHDR\\n' % (w, h))\n"
        "    sys.stdout.buffer.write(b''.join(data[y * stride:y * stride + 4 * w] "
        "for y in range(h)))\n";
    test_support::write_file(dir.file("gdk.py"), script);
    std::string command = "/usr/bin/python3 " + peers::quote(dir.file("gdk.py"));
    for (const std::string &file : files) command += " " + peers::quote(file);
    const peers::RunResult r = peers::run(command, dir);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<peers::Picture> theirs;
    std::string error;
    ASSERT_TRUE(peers::parse_pam_stream(r.out, &theirs, &error)) << error;
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(peers::compare(ours[i], theirs[i]), "") << i << " colours";
}

}  // namespace
