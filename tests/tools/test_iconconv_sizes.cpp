// iconconv create --sizes: one image per listed size, each equal to the
// resampler's output of the largest picture (squared when it is not square)
// unless a picture of that very size is given; the files open in Pillow,
// ImageMagick, icotool and gdk-pixbuf at the listed sizes; bad lists and
// oversized pictures are refused with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "peer_support.hpp"
#include "png_reference.hpp"

namespace {

using namespace iconconv_test;

const std::vector<int> kDefaultSizes = {16, 24, 32, 48, 64, 256};

// A logo-like picture: a soft-edged disc of a colour ramp on a transparent
// ground, with a hard-edged opaque bar across it.
Picture logo(int width, int height) {
    Picture p{width, height, Bytes(std::size_t(width) * height * 4)};
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) * 0.42;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *px = &p.rgba[(std::size_t(y) * width + x) * 4];
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double a = std::min(1.0, std::max(0.0, (r - d) / (r * 0.05)));
            px[0] = uint8_t(40 + 200 * x / width), px[1] = uint8_t(90 + 100 * y / height);
            px[2] = 200, px[3] = uint8_t(std::lround(a * 255));
            if (std::abs(y + 0.5 - cy) < height * 0.06 && std::abs(x + 0.5 - cx) < r) {
                px[0] = 250, px[1] = 250, px[2] = 250, px[3] = 255;
            }
        }
    return p;
}

// The picture centred on a transparent square, corner rounded down.
Picture squared(const Picture &p) {
    const int side = std::max(p.width, p.height);
    Picture s{side, side, Bytes(std::size_t(side) * side * 4, 0)};
    const int x0 = (side - p.width) / 2, y0 = (side - p.height) / 2;
    for (int y = 0; y < p.height; ++y)
        std::copy_n(&p.rgba[std::size_t(y) * p.width * 4], p.width * 4,
                    &s.rgba[(std::size_t(y0 + y) * side + x0) * 4]);
    return s;
}

Bytes resized(const Picture &p, int side) {
    Bytes out(std::size_t(side) * side * 4);
    EXPECT_EQ(icon_picture_resize(p.rgba.data(), p.width, p.height, out.data(), side, side),
              ICON_OK);
    return out;
}

// A palette image holds opaque pixels exactly and masks those of alpha below
// 128; everything else holds the picture byte for byte.
void expect_image_shows(const LoadedImage &image, const Bytes &expected, const std::string &what) {
    ASSERT_EQ(image.picture.rgba.size(), expected.size()) << what;
    if (image.kind != ICON_KIND_PALETTE) {
        EXPECT_TRUE(image.picture.rgba == expected) << what;
        return;
    }
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        const bool masked = expected[i + 3] < 128;
        ASSERT_EQ(image.picture.rgba[i + 3], masked ? 0 : 255) << what << " pixel " << i / 4;
        if (!masked && expected[i + 3] == 255) {
            ASSERT_TRUE(std::equal(&expected[i], &expected[i] + 3, &image.picture.rgba[i]))
                << what << " pixel " << i / 4;
        }
    }
}

TEST(IconconvSizes, DefaultMakesSixImagesEachTheResamplersOutput) {
    tool_test::ScratchDir dir;
    const Picture source = logo(1024, 1024);
    write_png(dir.file("logo.png"), source);
    const auto r = iconconv(
        {"create", "--sizes", "default", "-o", dir.file("logo.ico"), dir.file("logo.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<LoadedImage> images;
    ASSERT_TRUE(load(dir.file("logo.ico"), &images));
    ASSERT_EQ(images.size(), kDefaultSizes.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        const int side = kDefaultSizes[k];
        EXPECT_EQ(images[k].picture.width, side);
        EXPECT_EQ(images[k].picture.height, side);
        // Soft edges: 32 bits below 256, PNG at 256.
        EXPECT_EQ(images[k].kind, side == 256 ? ICON_KIND_PNG : ICON_KIND_BITMAP) << side;
        expect_image_shows(images[k], resized(source, side), std::to_string(side));
    }
}

// A picture of exactly a listed size is that image; the others come from the
// largest picture, here not square (centred, corner rounded down), and
// --depth applies to every image.
TEST(IconconvSizes, ExactPicturesAreTakenAndTheLargestIsSquared) {
    tool_test::ScratchDir dir;
    const Picture wide = logo(301, 120);
    const Picture small = make_picture(24, 24, 0, false, 7);
    write_png(dir.file("wide.png"), wide);
    write_png(dir.file("small.png"), small);
    const auto r = iconconv({"create", "--sizes=48,24,7,256", "--depth", "32", "-o",
                             dir.file("out.ico"), dir.file("small.png"), dir.file("wide.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<LoadedImage> images;
    ASSERT_TRUE(load(dir.file("out.ico"), &images));
    ASSERT_EQ(images.size(), 4u);
    const Picture square = squared(wide);
    const int sides[] = {48, 24, 7, 256};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(images[k].kind, ICON_KIND_BITMAP);
        const Bytes expected = sides[k] == 24 ? small.rgba : resized(square, sides[k]);
        expect_image_shows(images[k], expected, std::to_string(sides[k]));
    }
    // The squared picture's top rows are transparent ground.
    for (int x = 0; x < 48 * 4; x += 4) EXPECT_EQ(images[0].picture.rgba[x + 3], 0);
}

// Auto depth on resized pictures: a palette image where the colours fit.
TEST(IconconvSizes, AutoDepthPerImage) {
    tool_test::ScratchDir dir;
    Picture flat{512, 512, Bytes(512 * 512 * 4)};
    for (std::size_t i = 0; i < flat.rgba.size(); i += 4)
        flat.rgba[i] = 200, flat.rgba[i + 1] = 30, flat.rgba[i + 2] = 60, flat.rgba[i + 3] = 255;
    write_png(dir.file("flat.png"), flat);
    const auto r = iconconv(
        {"create", "--sizes", "16,255,256", "-o", dir.file("f.ico"), dir.file("flat.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<LoadedImage> images;
    ASSERT_TRUE(load(dir.file("f.ico"), &images));
    ASSERT_EQ(images.size(), 3u);
    // One colour: a 1-bit palette image up to 255 pixels, PNG at 256.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(images[k].kind, ICON_KIND_PALETTE);
        EXPECT_EQ(images[k].bits, 1);
    }
    EXPECT_EQ(images[2].kind, ICON_KIND_PNG);
    for (const LoadedImage &image : images)
        expect_image_shows(image, resized(flat, image.picture.width), "flat");
}

bool gdk_pixbuf_size(const std::string &path, std::string *size) {
    return png_reference::run(
               "/usr/bin/python3 -c \"import sys, gi; "
               "gi.require_version('GdkPixbuf', '2.0'); "
               "from gi.repository import GdkPixbuf; "
               "p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]); "
               "print(p.get_width(), p.get_height())\" " +
                   png_reference::quote(path) + " 2>/dev/null",
               size) == 0;
}

TEST(IconconvSizes, FileOpensInEveryPeerAtTheListedSizes) {
    tool_test::ScratchDir dir;
    const Picture source = logo(1024, 1024);
    write_png(dir.file("logo.png"), source);
    const std::string file = dir.file("logo.ico");
    ASSERT_EQ(iconconv({"create", "--sizes", "default", "-o", file, dir.file("logo.png")}).status,
              0);
    peers::TempDir temp;
    int checked = 0;
    for (peers::Peer peer : {peers::Peer::Pillow, peers::Peer::ImageMagick}) {
        if (!peers::available(peer)) continue;
        SCOPED_TRACE(peers::peer_name(peer));
        std::vector<peers::Picture> pictures;
        std::string error;
        ASSERT_TRUE(peers::decode(peer, file, 1, 6, temp, &pictures, &error)) << error;
        ASSERT_EQ(pictures.size(), kDefaultSizes.size());
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            EXPECT_EQ(pictures[k].width, kDefaultSizes[k]);
            EXPECT_EQ(pictures[k].height, kDefaultSizes[k]);
            const Bytes expected = resized(source, kDefaultSizes[k]);
            Bytes got;
            for (const peers::Rgba &c : pictures[k].pixels)
                got.insert(got.end(), {c.r, c.g, c.b, c.a});
            EXPECT_TRUE(clear_transparent(got) == expected) << kDefaultSizes[k];
        }
        ++checked;
    }
    if (peers::available(peers::Peer::Icotool)) {
        std::vector<peers::ListedImage> listed;
        std::string error;
        ASSERT_TRUE(peers::icotool_list(file, temp, &listed, &error)) << error;
        ASSERT_EQ(listed.size(), kDefaultSizes.size());
        for (std::size_t k = 0; k < listed.size(); ++k) {
            EXPECT_EQ(listed[k].width, kDefaultSizes[k]);
            EXPECT_EQ(listed[k].height, kDefaultSizes[k]);
            EXPECT_EQ(listed[k].bit_depth, 32);
        }
        ++checked;
    }
    // gdk-pixbuf shows one image: the largest it decodes (it leaves PNG
    // entries out), here the 64-pixel one.
    std::string size;
    if (gdk_pixbuf_size(file, &size)) {
        EXPECT_EQ(size, "64 64\n");
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no peer installed";
}

TEST(IconconvSizes, BadListsWriteNothing) {
    tool_test::ScratchDir dir;
    write_png(dir.file("logo.png"), logo(64, 64));
    struct Case {
        const char *sizes;
        const char *picture;
        const char *message;  // what standard error starts with
    } cases[] = {
        {"0", "logo.png", "iconconv: create: --sizes: a side is 1 to 256, not 0\n"},
        {"16,257", "logo.png",
         "iconconv: create: --sizes: a side is 1 to 256, not 257 (an ICO entry past 256 is "
         "skipped by Windows; --allow-large makes it)\n"},
        {"16,1025", "logo.png", "iconconv: create: --sizes: a side is 1 to 256, not 1025\n"},
        {"16,32,16", "logo.png", "iconconv: create: --sizes: 16 is listed twice\n"},
        {"16,,32", "logo.png",
         "iconconv: create: --sizes takes sides of 1 to 256 separated by commas, not '' in "
         "'16,,32'\n"},
        {"16,32,", "logo.png", "iconconv: create: --sizes takes sides of 1 to 256"},
        {"-16", "logo.png", "iconconv: create: --sizes takes sides of 1 to 256"},
        {"sixteen", "logo.png", "iconconv: create: --sizes takes sides of 1 to 256"},
        {"16,32x32", "logo.png", "iconconv: create: --sizes takes sides of 1 to 256"},
        {"", "logo.png", "iconconv: create: --sizes takes a list of sides"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("--sizes '") + c.sizes + "' " + c.picture);
        const auto r = iconconv(
            {"create", "--sizes", c.sizes, "-o", dir.file("out.ico"), dir.file(c.picture)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(access(dir.file("out.ico").c_str(), F_OK), -1);
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
    }
    // --sizes is read before any picture: a bad list with a missing picture
    // is a usage error, not a file error.
    const auto usage =
        iconconv({"create", "--sizes", "0", "-o", dir.file("out.ico"), dir.file("missing.png")});
    EXPECT_EQ(usage.err.rfind("iconconv: create: --sizes", 0), 0u) << usage.err;
}

// A picture over 8192 pixels a side (made by ImageMagick: the PNG library
// here writes none) is named, with what is wrong with it.
TEST(IconconvSizes, PictureOver8192IsRefused) {
    if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/convert";
    tool_test::ScratchDir dir;
    const std::string huge = dir.file("huge.png");
    std::string ignored;
    ASSERT_EQ(
        png_reference::run(
            "/usr/bin/convert -size 9000x2 xc:red PNG32:" + png_reference::quote(huge), &ignored),
        0);
    for (const char *sizes : {"default", "16"}) {
        const auto r = iconconv({"create", "--sizes", sizes, "-o", dir.file("out.ico"), huge});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "iconconv: " + huge + ": " + icon_png_status_text(ICON_ERR_FORMAT) + "\n");
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
    }
}

// A long thin picture is resized into its square without the square being
// built: 8192 x 1 squared would take 256 MB, and the program here runs in
// far less address space than that.
TEST(IconconvSizes, ThinPictureIsSquaredWithoutStorageForTheSquare) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#else
    tool_test::ScratchDir dir;
    Picture thin = make_picture(8192, 1, 0, false, 11);
    write_png(dir.file("thin.png"), thin);
    const auto r = tool_test::run_process(
        "/bin/sh",
        {"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", ICONCONV_PATH, "create", "--sizes",
         "16,256", "--depth", "32", "-o", dir.file("thin.ico"), dir.file("thin.png")},
        "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<LoadedImage> images;
    ASSERT_TRUE(load(dir.file("thin.ico"), &images));
    ASSERT_EQ(images.size(), 2u);
    for (const LoadedImage &image : images) {
        std::vector<uint8_t> expected(std::size_t(image.picture.width) * image.picture.height * 4);
        ASSERT_EQ(icon_picture_resize_square(thin.rgba.data(), thin.width, thin.height,
                                             expected.data(), image.picture.width),
                  ICON_OK);
        EXPECT_EQ(image.picture.rgba, expected) << image.picture.width;
    }
#endif
}

// A few hundred bytes whose header claims 8192 x 8192 pixels cannot hold
// their rows (deflate packs at most 1032 bytes into one): cut short, said so
// before storage for the picture (256 MB) is taken.
TEST(IconconvSizes, SmallFileClaimingAHugePictureIsCutShort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#else
    tool_test::ScratchDir dir;
    write_png(dir.file("small.png"), make_picture(16, 16, 0, false, 5));
    tool_test::write_file(dir.file("huge.png"),
                          with_png_sides(tool_test::read_file(dir.file("small.png")), 8192, 8192));
    const auto r = tool_test::run_process(
        "/bin/sh",
        {"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", ICONCONV_PATH, "create", "--sizes", "16",
         "-o", dir.file("out.ico"), dir.file("huge.png")},
        "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "iconconv: " + dir.file("huge.png") + ": cut short\n");
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "nothing written";
#endif
}

// With --sizes a cursor's hotspot must lie inside every image.
TEST(IconconvSizes, CursorHotspotInsideEverySize) {
    tool_test::ScratchDir dir;
    write_png(dir.file("p.png"), logo(100, 100));
    const auto bad = iconconv({"create", "--cursor", "--hotspot", "20,3", "--sizes", "32,16", "-o",
                               dir.file("c.cur"), dir.file("p.png")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "iconconv: " + dir.file("c.cur") +
                           ": the hotspot 20,3 lies outside the 16x16 image\n");
    EXPECT_EQ(access(dir.file("c.cur").c_str(), F_OK), -1);
    const auto good = iconconv({"create", "--cursor", "--hotspot", "15,3", "--sizes", "32,16", "-o",
                                dir.file("c.cur"), dir.file("p.png")});
    ASSERT_EQ(good.status, 0) << good.err;
    expect_cursor_hotspots(dir.file("c.cur"), 2, 15, 3);
}

}  // namespace

namespace {

// The shipped example is what the one-command favicon makes of the shipped
// logo, image for image.
TEST(IconconvSizes, ShippedLogoIconIsWhatCreateMakes) {
    tool_test::ScratchDir dir;
    const std::string source = std::string(ICONLIB_SOURCE_DIR) + "/examples/";
    const auto r =
        iconconv({"create", "--sizes", "default", "-o", dir.file("logo.ico"), source + "logo.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<LoadedImage> made, shipped;
    ASSERT_TRUE(load(dir.file("logo.ico"), &made));
    ASSERT_TRUE(load(source + "logo.ico", &shipped));
    ASSERT_EQ(made.size(), shipped.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
        EXPECT_EQ(made[k].kind, shipped[k].kind);
        EXPECT_TRUE(made[k].picture.rgba == shipped[k].picture.rgba) << k;
    }
}

}  // namespace
