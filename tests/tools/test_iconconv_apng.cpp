// Animated PNG previews through iconconv: convert from an animated cursor,
// an Xcursor file and an icon file, and create --apng from pictures, each
// played back by Pillow (frames, durations, pictures) against the steps and
// pictures it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "peer_support.hpp"

namespace {

using iconconv_test::Bytes;
using iconconv_test::clear_transparent;
using iconconv_test::iconconv;
using iconconv_test::Picture;

bool exists(const std::string &path) {
    return std::filesystem::exists(path);
}

// What Pillow plays (tests/png/apng_frames.py): its durations in ms and
// its frames' pictures.
struct Played {
    // Set when the player could not be run. The other fields then keep their defaults, so a caller
    // has to look here before comparing anything.
    bool skipped = false;
    std::string format;
    int width = 0, height = 0;
    bool animated = false;
    // One entry per frame in play order. They are doubles because a jiffy, 1/60 s, is seldom a
    // whole number of milliseconds.
    std::vector<double> durations;
    // RGBA rows, width x height x 4 bytes for each frame.
    std::vector<Bytes> frames;
};

// Runs the script, which prints a line of text values to its output and writes the raw pixels to a
// side file. The text gives format, frame count, width, height and the animated flag, then one
// duration per frame; the pixels are cut into pictures by that count and size. The expectations in
// here do not stop the function, since gtest's ASSERT macros cannot be used where a value is
// returned, so the code after them has to cope with short output.
Played play(const std::string &path) {
    Played p;
    peers::TempDir dir;
    const std::string rgba = dir.path() + "/frames.rgba";
    const std::string script = std::string(ICONLIB_SOURCE_DIR) + "/tests/png/apng_frames.py";
    const peers::RunResult r = peers::run("/usr/bin/python3 " + peers::quote(script) + " " +
                                              peers::quote(path) + " " + peers::quote(rgba),
                                          dir);
    // 127 is the shell's status for a command it cannot find. 77 is taken the same way: the peer
    // is missing, which is no failure of iconconv.
    if (r.exit_status == 77 || r.exit_status == 127) {
        p.skipped = true;
        return p;
    }
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::istringstream in(r.out);
    std::string animated;
    std::size_t count = 0;
    in >> p.format >> count >> p.width >> p.height >> animated;
    // Python prints its booleans as True and False, so the flag is compared as text.
    p.animated = animated == "True";
    for (std::size_t k = 0; k < count; ++k) {
        // If the output ends early the extraction leaves -1 in place, a duration that no expected
        // step has.
        double ms = -1;
        in >> ms;
        p.durations.push_back(ms);
    }
    const std::string shown = peers::read_file(rgba);
    // The size of one frame in the side file: at 16x16 that is 16 * 16 * 4 = 1024 bytes.
    const std::size_t bytes = std::size_t(p.width) * std::size_t(p.height) * 4;
    EXPECT_EQ(shown.size(), count * bytes);
    // The second condition keeps the slices inside what was read. With a short file p.frames ends
    // up shorter than the printed count, and the callers' check of its size reports that before
    // they index it.
    for (std::size_t k = 0; k < count && (k + 1) * bytes <= shown.size(); ++k)
        p.frames.emplace_back(shown.begin() + long(k * bytes),
                              shown.begin() + long((k + 1) * bytes));
    return p;
}

// The picture of a loaded frame's image of the given side (the first one).
Bytes frame_picture(const IconAnimation &a, uint32_t frame, int side) {
    const IconDocument *doc = a.frames[frame].document;
    // The list is circular with doc->head as its sentinel, which holds no image; coming back to it
    // ends the walk.
    for (const IconImage *image = doc->head.next; image != &doc->head; image = image->next) {
        const IconSize size = icon_picture_size(image);
        // Both sides have to match, so an image that is not square is passed over.
        if (size.width != side || size.height != side) continue;
        Bytes rgba(std::size_t(side) * side * 4);
        EXPECT_EQ(icon_render_rgba(image, rgba.data(), icon_png_codec()), ICON_OK);
        return rgba;
    }
    // A plain failure and an empty picture are returned because the function has a result. The
    // caller's comparison with a played frame then fails too, and the message here tells why.
    ADD_FAILURE() << "frame " << frame << " has no " << side << "-pixel image";
    return {};
}

// Owns a loaded animation for the length of a test. The documents that frame_picture reads belong
// to it, so it has to outlive those calls; copying is deleted because two owners would free the
// same animation twice.
struct AnimationFile {
    // Zeroed before the load, as the destructor hands it to icon_ani_free whatever the load
    // returned.
    IconAnimation a{};
    explicit AnimationFile(const std::string &path) {
        EXPECT_EQ(icon_ani_load(&a, path.c_str()), ICON_OK) << path;
    }
    ~AnimationFile() { icon_ani_free(&a); }
    AnimationFile(const AnimationFile &) = delete;
    AnimationFile &operator=(const AnimationFile &) = delete;
};

// Three frames, each an icon file of a 16- and a 32-pixel image, and an
// animated cursor that shows them in five steps.
struct Fixture {
    // Declared first because members are initialised in order of declaration, and the path in ani
    // is made from it.
    tool_test::ScratchDir dir;
    std::string ani = dir.file("spin.ani");
    // The frame shown at each step. It has to stay equal to the --sequence text in the
    // constructor, just as jiffies has to match --rate.
    const std::vector<uint32_t> frames = {0, 1, 2, 1, 0};
    // Step times in 1/60 s: 3 is 50 ms, 10 is 166.67 ms and 1 is 16.67 ms. The uneven ones show
    // whether an output keeps fractions or rounds.
    const std::vector<uint32_t> jiffies = {3, 10, 12, 30, 1};
    Fixture() {
        std::vector<std::string> files;
        for (int f = 0; f < 3; ++f) {
            const std::string png = dir.file("f" + std::to_string(f) + ".png");
            iconconv_test::write_png(png, iconconv_test::make_picture(32, 32, 3 + f, true, 10 + f));
            const std::string ico = dir.file("f" + std::to_string(f) + ".ico");
            // The tests ask for sides 16 and 32 from these files, so both sizes are needed in
            // each.
            EXPECT_EQ(iconconv({"create", "--sizes", "16,32", "-o", ico, png}).status, 0);
            files.push_back(ico);
        }
        std::vector<std::string> args = {"create",     "--ani",     "--rate", "3,10,12,30,1",
                                         "--sequence", "0,1,2,1,0", "-o",     ani};
        // The files go last and in order, since their position is the index that --sequence refers
        // to.
        args.insert(args.end(), files.begin(), files.end());
        const tool_test::ProcessResult r = iconconv(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

TEST(IconconvApng, ConvertPlaysEveryStepAtItsTimeWithTheAnimationsPictures) {
    Fixture fx;
    AnimationFile loaded(fx.ani);
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *out;
        int side;
    };
    // The output kind comes from the .png name in the first and last case and from --to in the
    // second, whose name has no extension. With no --size the side is 32, the larger of the two
    // each frame holds.
    const std::vector<Case> cases = {
        {"named .png: the largest size", {}, "spin.png", 32},
        {"--to apng", {"--to", "apng"}, "spin-preview", 32},
        {"--size 16", {"--size", "16"}, "spin16.png", 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string out = fx.dir.file(c.out);
        args.push_back(fx.ani);
        args.push_back(out);
        const tool_test::ProcessResult r = iconconv(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Played p = play(out);
        // This leaves the whole test, not just the case. The exit status and the empty error
        // output have been checked for this case by then.
        if (p.skipped) GTEST_SKIP() << "Pillow not installed";
        EXPECT_EQ(p.format, "PNG");
        EXPECT_TRUE(p.animated);
        EXPECT_EQ(p.width, c.side);
        EXPECT_EQ(p.height, c.side);
        // Both lengths are asserted before the loop indexes them. They count the five steps, not
        // the three frames.
        ASSERT_EQ(p.durations.size(), fx.frames.size());
        ASSERT_EQ(p.frames.size(), fx.frames.size());
        for (std::size_t s = 0; s < fx.frames.size(); ++s) {
            // An animated PNG keeps the jiffies exactly, so 10 of them must play as 166.666... ms.
            // The tolerance covers only floating-point error, not rounding to whole milliseconds.
            EXPECT_NEAR(p.durations[s], fx.jiffies[s] * 1000.0 / 60, 1e-9) << "step " << s;
            EXPECT_EQ(clear_transparent(p.frames[s]),
                      clear_transparent(frame_picture(loaded.a, fx.frames[s], c.side)))
                << "step " << s;
        }
    }
}

// A batch: convert -o DIR --to apng FILE... names each DIR/BASE.png.
TEST(IconconvApng, ABatchWritesEachPreviewIntoTheDirectory) {
    Fixture fx;
    const std::string batch = fx.dir.file("batch");
    std::filesystem::create_directory(batch);
    // Called spin-x and not spin, because the batch names its outputs after the inputs: spin.ani
    // and spin would both become spin.png.
    const std::string xcursor = fx.dir.file("spin-x");
    ASSERT_EQ(iconconv({"convert", fx.ani, xcursor}).status, 0);
    const tool_test::ProcessResult r =
        iconconv({"convert", "-o", batch, "--to", "apng", "--size", "16", fx.ani, xcursor});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"spin.png", "spin-x.png"}) {
        const Played p = play(batch + "/" + name);
        if (p.skipped) GTEST_SKIP() << "Pillow not installed";
        EXPECT_EQ(p.width, 16) << name;
        EXPECT_EQ(p.frames.size(), fx.frames.size()) << name;
    }
}

TEST(IconconvApng, FromAnXcursorFileAndFromAnIconFile) {
    Fixture fx;
    // The expected pictures come from the .ani, not from the Xcursor file, so the check spans both
    // conversions.
    AnimationFile loaded(fx.ani);
    const std::string xcursor = fx.dir.file("spin");
    ASSERT_EQ(iconconv({"convert", fx.ani, xcursor}).status, 0);
    const std::string out = fx.dir.file("from-xcursor.png");
    const tool_test::ProcessResult r = iconconv({"convert", "--size", "16", xcursor, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Played p = play(out);
    if (p.skipped) GTEST_SKIP() << "Pillow not installed";
    EXPECT_EQ(p.width, 16);
    ASSERT_EQ(p.frames.size(), fx.frames.size());
    // The times differ from those of the direct conversion: 10 jiffies, 166.67 ms, become 167 and
    // 1 jiffy becomes 17, while 3, 12 and 30 are whole already at 50, 200 and 500.
    for (std::size_t s = 0; s < fx.frames.size(); ++s) {
        // The Xcursor file holds whole milliseconds.
        EXPECT_EQ(p.durations[s], std::round(fx.jiffies[s] * 1000.0 / 60)) << "step " << s;
        EXPECT_EQ(clear_transparent(p.frames[s]),
                  clear_transparent(frame_picture(loaded.a, fx.frames[s], 16)))
            << "step " << s;
    }

    // An icon file: one frame, its largest picture.
    const std::string still = fx.dir.file("still.png");
    ASSERT_EQ(iconconv({"convert", "--to", "apng", fx.dir.file("f1.ico"), still}).status, 0);
    // No skip check is needed here, as a missing player has ended the test at the first play.
    const Played one = play(still);
    EXPECT_EQ(one.width, 32);
    ASSERT_EQ(one.frames.size(), 1u);
    // f1.ico is the file that frame 1 of the animation was made from, so the loaded frame serves
    // as the expected picture.
    EXPECT_EQ(clear_transparent(one.frames[0]), clear_transparent(frame_picture(loaded.a, 1, 32)));
}

TEST(IconconvApng, CreateFromPicturesAtTheirRates) {
    tool_test::ScratchDir dir;
    std::vector<Picture> pictures;
    std::vector<std::string> files;
    for (int k = 0; k < 2; ++k) {
        // Translucent colours too: a picture goes in as it is.
        pictures.push_back(iconconv_test::make_picture(40, 30, 0, false, 7 + k));
        files.push_back(dir.file("p" + std::to_string(k) + ".png"));
        iconconv_test::write_png(files.back(), pictures.back());
    }
    const std::string out = dir.file("made.png");
    const tool_test::ProcessResult r =
        iconconv({"create", "--apng", "--rate", "6,30,90", "--sequence", "1,0,1", "-o", out,
                  files[0], files[1]});
    ASSERT_EQ(r.status, 0) << r.err;
    const Played p = play(out);
    if (p.skipped) GTEST_SKIP() << "Pillow not installed";
    // The pictures share one size, so without --size the canvas keeps it, even though it is not
    // square.
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 30);
    ASSERT_EQ(p.frames.size(), 3u);
    // The rates 6, 30 and 90 times 1000 / 60. They come out whole, so the lists can be compared
    // exactly.
    const std::vector<double> durations = {100, 500, 1500};
    EXPECT_EQ(p.durations, durations);
    // Pillow composes each frame over the one before it; the frames hold
    // the whole canvas and replace it, so every frame is its picture. Only
    // the first frame is compared byte for byte: Pillow's composing of the
    // later ones over a translucent picture is its own rounding.
    EXPECT_EQ(p.frames[0], pictures[1].rgba);

    // Pictures of other sizes: drawn at --size, or at the largest side.
    const std::string small = dir.file("small.png");
    iconconv_test::write_png(small, iconconv_test::make_picture(16, 16, 4, true, 3));
    // An empty size stands for leaving --size out. The largest side among 40x30 and 16x16 is 40,
    // and the canvas becomes a 40x40 square; with --size 24 it is 24x24.
    for (const auto &[size, side] :
         std::vector<std::pair<std::string, int>>{{"", 40}, {"24", 24}}) {
        std::vector<std::string> args = {"create", "--apng", "-o", dir.file("sized.png")};
        if (!size.empty()) args.insert(args.end(), {"--size", size});
        args.insert(args.end(), {files[0], small});
        ASSERT_EQ(iconconv(args).status, 0);
        const Played s = play(dir.file("sized.png"));
        EXPECT_EQ(s.width, side);
        EXPECT_EQ(s.height, side);
        // No --rate is given, so each step gets the default of 10 jiffies, 1000 / 6 ms.
        EXPECT_EQ(s.durations, (std::vector<double>{1000.0 / 6, 1000.0 / 6}));
    }
}

// Each case has to end with status 1, name its own mistake in the error output and leave no file
// behind.
TEST(IconconvApng, MistakesWriteNothing) {
    Fixture fx;
    // The cases share this path and it is not removed between them, so a file written by one would
    // fail the later ones as well.
    const std::string out = fx.dir.file("x.png");
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // The sizes 0 and 8193 lie just outside the range accepted. With a single picture only index 0
    // exists, so --sequence 0,2 fails at 2, and with no --sequence there is one step per picture,
    // so --rate 1,2 gives one time too many.
    const std::vector<Case> cases = {
        {{"convert", "--size", "0", fx.ani, out}, "--size takes a side of 1 to 8192, not '0'"},
        {{"convert", "--size", "8193", fx.ani, out}, "--size takes a side of 1 to 8192"},
        {{"convert", "--size", "16", fx.ani, fx.dir.file("x.cur")},
         "--size is for an animated PNG"},
        {{"convert", "--to", "apng", "--depth", "8", fx.ani, out}, "not for an animated PNG"},
        {{"convert", "--to", "gif", fx.ani, out}, "--to takes xcursor, ani, cur or apng"},
        {{"convert", "--to", "apng", fx.dir.file("missing.ani"), out}, "missing.ani"},
        {{"create", "--apng", fx.dir.file("f0.png")}, "no output file given"},
        {{"create", "--apng", "-o", out}, "no PICTURE given"},
        {{"create", "--apng", "--sequence", "0,2", "-o", out, fx.dir.file("f0.png")},
         "--sequence names picture 2"},
        {{"create", "--apng", "--rate", "1,2", "-o", out, fx.dir.file("f0.png")},
         "--rate gives 2 times for 1 steps"},
        {{"create", "--apng", "-o", out, fx.dir.file("f0.png"), fx.dir.file("missing.png")},
         "missing.png"},
    };
    for (const Case &c : cases) {
        const tool_test::ProcessResult r = iconconv(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(out)) << c.message;
        EXPECT_FALSE(exists(fx.dir.file("x.cur")));
    }
}

}  // namespace
