// iconconv and animated cursors end to end: create --ani opens in
// gdk-pixbuf with the frames and delays given, list --steps, and convert
// between .ani/.cur and Xcursor files, read back through libXcursor (a
// small C program, xcursor_dump) with the same pictures, hotspots and
// delays, and back again. Hostile Xcursor and .ani input fails with a clear
// message and writes nothing. Peers missing: skipped.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../ani/ani_builder.hpp"
#include "iconconv_support.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "peer_support.hpp"
#include "xcursor.hpp"
#include "xcursor_peer.hpp"

namespace {

using ani_builder::Bytes;
using iconconv_test::iconconv;
using namespace xcursor_peer;

// Animations that other packages may have installed. Those not present are passed over, so they
// add inputs to the round trip without being required.
const char *const kRealAni[] = {
    "/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani",
    "/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani",
    "/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani",
    "/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani",
};

// For each source the Xcursor file is read by libXcursor and compared with what the source itself
// should give. It is then converted back to the Windows format and to Xcursor once more, and the
// two Xcursor readings have to agree.
TEST(IconconvXcursor, AniAndCurToXcursorReadBackThroughLibXcursorAndBackAgain) {
    tool_test::ScratchDir dir;
    // These two are built by the test, so an animated and a still cursor are covered on a machine
    // with no sample files.
    std::vector<std::string> sources = {dir.file("two_sizes.ani"), dir.file("still.cur")};
    write_file(sources[0], two_size_animation());
    {
        const iconconv_test::Picture p = iconconv_test::make_picture(20, 20, 5, true, 3);
        iconconv_test::write_png(dir.file("p.png"), p);
        ASSERT_EQ(iconconv({"create", "--cursor", "--hotspot", "3,4", "-o", sources[1],
                            dir.file("p.png")})
                      .status,
                  0);
    }
    for (const char *real : kRealAni)
        if (exists(real)) sources.push_back(real);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string &in = sources[k];
        SCOPED_TRACE(in);
        // The outputs are numbered by source because two sources in different directories could
        // share a base name.
        const std::string xcur = dir.file("x" + std::to_string(k));
        const tool_test::ProcessResult r = iconconv({"convert", "--to", "xcursor", in, xcur});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<XImage> got;
        ASSERT_TRUE(libxcursor_images(xcur, &got)) << "libXcursor refused the file";
        // Worked out from the source file, independently of the Xcursor file just written, so a
        // mistake in the conversion cannot hide in both lists.
        const std::vector<XImage> want = expected_images(in);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "image " << i;

        // And back: an .ani (or a .cur for a still cursor) whose own Xcursor
        // file is the same.
        const bool still = in.size() > 4 && in.compare(in.size() - 4, 4, ".cur") == 0;
        // The extension alone picks the format here, as the command has no --to.
        const std::string back = dir.file("back" + std::to_string(k) + (still ? ".cur" : ".ani"));
        const tool_test::ProcessResult b = iconconv({"convert", xcur, back});
        ASSERT_EQ(b.status, 0) << b.err;
        const std::string again = dir.file("again" + std::to_string(k));
        ASSERT_EQ(iconconv({"convert", "--to", "xcursor", back, again}).status, 0);
        std::vector<XImage> round;
        ASSERT_TRUE(libxcursor_images(again, &round));
        // Compared with the first reading, not the source: the claim is that a trip through .ani
        // or .cur loses nothing the Xcursor file held.
        EXPECT_EQ(round, got);
    }
}

TEST(IconconvXcursor, RealXcursorThemesToAniAndCurAndBack) {
    tool_test::ScratchDir dir;
    // Counts the theme files present, so that a run which tested nothing is reported as skipped
    // and not as passed.
    int found = 0;
    for (const char *name : {"watch", "left_ptr", "hand2"}) {
        const std::string in = std::string("/usr/share/icons/Adwaita/cursors/") + name;
        if (!exists(in)) continue;
        ++found;
        SCOPED_TRACE(in);
        std::vector<XImage> original;
        ASSERT_TRUE(libxcursor_images(in, &original));
        // Images per nominal size, which is the number of steps at that size.
        std::map<unsigned, std::size_t> per_size;
        for (const XImage &x : original) ++per_size[x.size];
        // The smallest size decides for the file: more than one image there means steps, and the
        // output has to be an .ani because a .cur has no place for them.
        const bool animated = per_size.begin()->second > 1;
        const std::string windows = dir.file(std::string(name) + (animated ? ".ani" : ".cur"));
        const tool_test::ProcessResult r = iconconv({"convert", in, windows});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string again = dir.file(std::string(name) + ".xcursor");
        ASSERT_EQ(iconconv({"convert", "--to", "xcursor", windows, again}).status, 0);
        std::vector<XImage> round;
        ASSERT_TRUE(libxcursor_images(again, &round));
        // The same images size by size, each delay to the nearest jiffy (a
        // .cur file keeps none: a still cursor comes back with 0).
        std::stable_sort(original.begin(), original.end(),
                         [](const XImage &a, const XImage &b) { return a.size < b.size; });
        // Brings each delay to what survives an .ani: milliseconds to the nearest jiffy, then
        // jiffies to the nearest millisecond. For 40 ms, (2400 + 500) / 1000 gives 2 jiffies and
        // (2000 + 30) / 60 gives 33 ms; 50 ms is 3 jiffies and stays 50. The 64-bit type keeps
        // delay * 60 from overflowing. The sort before it is stable, so steps of one size keep
        // their order.
        for (XImage &x : original)
            x.delay = animated ? static_cast<unsigned>(
                                     ((uint64_t{x.delay} * 60 + 500) / 1000 * 1000 + 30) / 60)
                               : 0;
        ASSERT_EQ(round.size(), original.size());
        for (std::size_t i = 0; i < round.size(); ++i) EXPECT_EQ(round[i], original[i]) << i;
        if (animated) {
            // An animated source cannot go into a .cur. It has to be refused outright, not cut
            // down to its first frame.
            const tool_test::ProcessResult cur = iconconv({"convert", in, dir.file("one.cur")});
            EXPECT_EQ(cur.status, 1);
            EXPECT_NE(cur.err.find("frames: a .cur file holds one"), std::string::npos) << cur.err;
            EXPECT_FALSE(exists(dir.file("one.cur")));
        }
    }
    if (found == 0) GTEST_SKIP() << "no Xcursor theme installed (adwaita-icon-theme)";
}

// A small Xcursor file of two sizes and two steps, as iconconv writes it.
Bytes small_xcursor(const tool_test::ScratchDir &dir) {
    using namespace ani_builder;
    // Two 3x3 frames with the hotspot at 1,1, shown for 3 jiffies each. The small picture keeps
    // the file short, which matters to the caller that runs iconconv once per byte of it.
    std::vector<Bytes> icons;
    for (int f = 0; f < 2; ++f)
        icons.push_back(
            chunk("icon", cursor_file(pattern(3, 3, f), 3, 3, FrameKind::Bitmap32, 1, 1)));
    write_file(dir.file("small.ani"), riff({anih(2, 2, 3, 1), list("LIST", "fram", icons)}));
    EXPECT_EQ(
        iconconv({"convert", "--to", "xcursor", dir.file("small.ani"), dir.file("small")}).status,
        0);
    return read_bytes(dir.file("small"));
}

// Damages a valid Xcursor file in two ways, by cutting it at each length and by overwriting one
// 32-bit field at a time. Each result has to be refused with a message and without an output file.
TEST(IconconvXcursor, HostileXcursorFilesFailAndWriteNothing) {
    tool_test::ScratchDir dir;
    const Bytes file = small_xcursor(dir);
    // The file header takes 16 bytes and the two table entries 12 each, 40 in all. Anything longer
    // has image chunks for the offsets below to fall in.
    ASSERT_GT(file.size(), 40u);
    const std::string in = dir.file("in"), out = dir.file("out.ani");
    // Cut short at every offset.
    for (std::size_t n = 0; n < file.size(); ++n) {
        write_file(in, Bytes(file.begin(), file.begin() + static_cast<long>(n)));
        const tool_test::ProcessResult r = iconconv({"convert", "--to", "ani", in, out});
        ASSERT_EQ(r.status, 1) << n;
        ASSERT_FALSE(r.err.empty()) << n;
        ASSERT_FALSE(exists(out)) << n;
    }
    // Damage that is not a cut, each with its reason.
    struct Case {
        const char *name;
        std::size_t at;
        uint32_t value;
    };
    // A table entry is type, subtype and position, 4 bytes each, so the first entry's position is
    // at byte 16 + 8 = 24 and the second's at 16 + 12 + 8 = 36.
    const uint32_t first = ani_builder::get_u32(file, 16 + 8);  // the first image chunk
    // Offsets from the chunk's start: header size at 0, nominal size at 8, width at 16, height at
    // 20 and the hotspot's x at 24. The values are chosen to break one rule each: 1000 entries
    // would need 12000 bytes of table, a height of 200 at width 3 would need 2400 bytes of pixels,
    // and 9 lies outside a picture 3 wide.
    const Case cases[] = {
        {"a million table entries", 12, 1000000},
        {"a table past the end", 12, 1000},
        {"a chunk position past the end", 16 + 8, 0x7FFFFFF0},
        {"two entries at one chunk", 16 + 12 + 8, first},
        {"width 0", first + 16, 0},
        {"width past 256", first + 16, 300},
        {"height past the bytes", first + 20, 200},
        {"hotspot past the picture", first + 24, 9},
        {"chunk header of another size", first, 40},
        {"nominal size not the table's", first + 8, 77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that a refusal is due to this one field.
        Bytes bad = file;
        ani_builder::put_u32(bad, c.at, c.value);
        write_file(in, bad);
        const tool_test::ProcessResult r = iconconv({"convert", "--to", "ani", in, out});
        EXPECT_EQ(r.status, 1);
        // Either wording will do, since some damage reads as a file that ends too early and some
        // as a contradiction within it.
        EXPECT_TRUE(r.err.find("damaged") != std::string::npos ||
                    r.err.find("cut short") != std::string::npos)
            << r.err;
        EXPECT_FALSE(exists(out));
    }
}

TEST(IconconvXcursor, HostileAnimationsFailAndWriteNothing) {
    using namespace ani_builder;
    tool_test::ScratchDir dir;
    const Bytes frame = cursor_file(pattern(4, 4, 1), 4, 4, FrameKind::Palette, 0, 0);
    const Bytes icons = list("LIST", "fram", {chunk("icon", frame), chunk("icon", frame)});
    const Bytes whole = riff({anih(2, 2, 1, 1), icons});
    // The first two anih numbers are the frames and the steps. The first file claims 5 frames but
    // holds 2, and the second has 3 steps of which the last names frame 9. The third claims 100000
    // steps with a sequence of two entries, and the last loses its final 9 bytes.
    const std::vector<Bytes> files = {
        riff({anih(5, 5, 1, 1), icons}),                                // frames past the frames
        riff({anih(2, 3, 1, 3), numbers("seq ", {0, 1, 9}), icons}),    // index out of range
        riff({anih(2, 100000, 1, 3), numbers("seq ", {0, 1}), icons}),  // 100000 steps, tiny file
        Bytes(whole.begin(), whole.end() - 9),                          // cut short
    };
    const std::string in = dir.file("in.ani");
    for (std::size_t k = 0; k < files.size(); ++k) {
        write_file(in, files[k]);
        // Converting to the other format, rewriting as .ani and listing the steps all have to
        // refuse the file, each with the same kind of message.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"convert", "--to", "xcursor", in, dir.file("out")},
              std::vector<std::string>{"convert", in, dir.file("out.ani")},
              std::vector<std::string>{"list", "--steps", in}}) {
            const tool_test::ProcessResult r = iconconv(args);
            EXPECT_EQ(r.status, 1) << k << " " << args[0];
            EXPECT_TRUE(r.err.find("damaged") != std::string::npos ||
                        r.err.find("cut short") != std::string::npos)
                << r.err;
            // The file has to be checked before the first row is printed, or list --steps would
            // leave part of a listing behind.
            EXPECT_TRUE(r.out.empty()) << k;
        }
        EXPECT_FALSE(exists(dir.file("out")));
        EXPECT_FALSE(exists(dir.file("out.ani")));
    }
}

// 40000 steps fit in an .ani as a list of indices to one frame, but Xcursor needs an image for
// each step at each size, and 2 x 40000 is over the 65536 allowed.
TEST(IconconvXcursor, TheStepLimitOfXcursorOutputIsStated) {
    using namespace ani_builder;
    tool_test::ScratchDir dir;
    // One frame of two sizes shown in 40000 steps: 80000 images.
    const Bytes frame = cursor_file_of_bitmaps(
        {{pattern(2, 2, 2), 2, IconHotspot{0, 0}}, {pattern(3, 3, 3), 3, IconHotspot{0, 0}}});
    // Asserted so that a fixture that could not be built is not mistaken for the refusal under
    // test.
    ASSERT_FALSE(frame.empty());
    write_file(dir.file("long.ani"),
               riff({anih(1, 40000, 1, 3), numbers("seq ", std::vector<uint32_t>(40000, 0)),
                     list("LIST", "fram", {chunk("icon", frame)})}));
    const tool_test::ProcessResult r =
        iconconv({"convert", "--to", "xcursor", dir.file("long.ani"), dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("at most 65536 images (steps x sizes)"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("out")));
}

// The created file is checked three times: as loaded by the library, as printed by list --steps,
// and as played by gdk-pixbuf.
TEST(IconconvAni, CreateOpensInGdkPixbufWithTheFramesAndDelaysGiven) {
    tool_test::ScratchDir dir;
    std::vector<std::string> frames;
    for (int f = 0; f < 3; ++f) {
        const iconconv_test::Picture p = iconconv_test::make_picture(16, 16, 3 + f, true, 10 + f);
        const std::string png = dir.file("f" + std::to_string(f) + ".png");
        iconconv_test::write_png(png, p);
        frames.push_back(png);
    }
    // One frame as a cursor file, which goes in byte for byte.
    ASSERT_EQ(
        iconconv({"create", "--cursor", "--hotspot", "2,2", "-o", dir.file("c.cur"), frames[2]})
            .status,
        0);
    const std::string out = dir.file("made.ani");
    // Frames 0 and 1 are PNG files and take their hotspot from --hotspot 5,6. Frame 2 is the
    // cursor file, which brings its own 2,2.
    const tool_test::ProcessResult r = iconconv(
        {"create", "--ani", "--rate", "3,10,12,30", "--sequence", "0,1,2,1", "--title", "Spinner",
         "--author", "Me", "--hotspot", "5,6", "-o", out, frames[0], frames[1], dir.file("c.cur")});
    ASSERT_EQ(r.status, 0) << r.err;
    ani_builder::ScopedAnimation a;
    ASSERT_EQ(icon_ani_load(a.get(), out.c_str()), ICON_OK);
    // Pairs of frame and jiffies, in the order of --sequence and --rate. Frame 1 appears twice
    // with different times, so times have to belong to steps and not to frames.
    const std::vector<std::pair<uint32_t, uint32_t>> steps = {{0, 3}, {1, 10}, {2, 12}, {1, 30}};
    EXPECT_EQ(ani_builder::steps_of(a.a), steps);
    EXPECT_STREQ(a->title, "Spinner");
    EXPECT_STREQ(a->author, "Me");
    EXPECT_EQ(a->frames[0].document->head.next->ih.hs.x, 5);
    // Looks at the frame's stored bytes, not its decoded picture, since a cursor file decoded and
    // encoded again could show the same picture in other bytes.
    EXPECT_EQ(
        read_bytes(dir.file("c.cur")),
        Bytes(a->frames[2].stored.bytes, a->frames[2].stored.bytes + a->frames[2].stored.size));
    // The columns are the file, the step, the frame it shows and its jiffies.
    const tool_test::ProcessResult listed = iconconv({"list", "--steps", out});
    EXPECT_EQ(listed.out, out + "\t0\t0\t3\n" + out + "\t1\t1\t10\n" + out + "\t2\t2\t12\n" + out +
                              "\t3\t1\t30\n");

    // gdk-pixbuf plays the steps with those frames, each for its time (which
    // gdk-pixbuf truncates to whole milliseconds).
    peers::TempDir tmp;
    const std::string script = std::string(ICONLIB_SOURCE_DIR) + "/tests/ani/gdk_steps.py";
    const peers::RunResult g =
        peers::run("/usr/bin/python3 " + peers::quote(script) + " " + peers::quote(out) + " " +
                       peers::quote(tmp.path() + "/s.rgba") + " 4",
                   tmp);
    if (g.exit_status == 77) GTEST_SKIP() << "gdk-pixbuf (python3-gi) not installed";
    ASSERT_EQ(g.exit_status, 0) << g.out << g.err;
    // Each line is a delay with the width and height. The 10 jiffies are 166.67 ms and show as
    // 166; 3, 12 and 30 come out whole at 50, 200 and 500.
    EXPECT_EQ(g.out, "50 16 16\n166 16 16\n200 16 16\n500 16 16\n");
    const std::string pictures = peers::read_file(tmp.path() + "/s.rgba");
    ASSERT_EQ(pictures.size(), 4u * 16 * 16 * 4);
    // The picture expected at a step is read from the PNG its frame was made from. That holds for
    // frame 2 as well, whose cursor file was created from frames[2].
    for (std::size_t s = 0; s < steps.size(); ++s) {
        iconconv_test::Picture expected;
        ASSERT_TRUE(iconconv_test::read_png(frames[steps[s].first], &expected));
        // One frame is 16 * 16 * 4 = 1024 bytes, so step 2 is bytes 2048 to 3071.
        const Bytes shown(pictures.begin() + static_cast<long>(s * 1024),
                          pictures.begin() + static_cast<long>((s + 1) * 1024));
        EXPECT_EQ(iconconv_test::clear_transparent(shown),
                  iconconv_test::clear_transparent(expected.rgba))
            << "step " << s;
    }

    // Mistakes are usage errors, and nothing is written.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"create", "--ani", "--sequence", "0,3", "-o", dir.file("x.ani"),
                                   frames[0]},
          std::vector<std::string>{"create", "--ani", "--rate", "1,2", "-o", dir.file("x.ani"),
                                   frames[0], frames[1], frames[2]},
          std::vector<std::string>{"create", "--ani", "-o", dir.file("x.ani"),
                                   dir.file("missing.cur")}}) {
        // One picture has no index 3, three pictures make three steps and so need three times, and
        // the last input does not exist.
        const tool_test::ProcessResult bad = iconconv(args);
        EXPECT_EQ(bad.status, 1);
        EXPECT_FALSE(bad.err.empty());
        EXPECT_FALSE(exists(dir.file("x.ani")));
    }
}

}  // namespace

namespace {

// iconconv show FILE.ani in a pseudo-terminal: what it drew, how it ended,
// and whether the terminal's modes were back as they were after it.
struct TerminalRun {
    std::string out;
    // Stays -1 when the player had to be killed or the shell ended by a signal, so comparing it
    // with 0 covers both.
    int status = -1;
    bool modes_restored = false;
};

// Runs the player under a shell in a new pseudo-terminal and watches it for up to play_ms. It then
// types keys, or nothing when keys is null, and waits for the shell to end. The extra options go
// before the file name.
TerminalRun show_in_terminal(const std::string &file, const std::vector<std::string> &extra,
                             const char *keys, int play_ms) {
    TerminalRun run;
    int master = -1;
    // The child gets the new terminal as its controlling terminal and as its standard streams.
    // That is why isatty holds for the player, and why a \x03 written to the master side arrives
    // as Ctrl+C would.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    // The child goes straight to exec. Should that fail it leaves through _exit, so that it does
    // not run the rest of the tests or the parent's exit handlers.
    if (pid == 0) {
        ::setenv("NO_COLOR", "1", 1);
        ::setenv("COLUMNS", "40", 1);
        // The shell prints the terminal's modes once the player is done,
        // and exits with the player's status (it ignores Ctrl+C itself, the
        // player sets its own handler).
        std::string command = "trap '' INT; " + peers::quote(ICONCONV_PATH) + " show";
        for (const std::string &e : extra) command += " " + peers::quote(e);
        // The status is saved at once because echo would replace it. The bare echo ends an
        // unfinished line, so the output of stty starts on its own.
        command += " " + peers::quote(file) + "; s=$?; echo; stty -a; exit $s";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Collects output in slices of 20 ms. Each pass counts as a full slice even when data was
    // ready at once, so ms is an upper limit, and a player that draws a lot makes it return
    // sooner.
    const auto read_for = [&](int ms) {
        char buffer[65536];
        for (int waited = 0; waited < ms; waited += 20) {
            struct pollfd p {
                master, POLLIN, 0
            };
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                // poll also wakes up when the other side has closed; the read then gives an error
                // or nothing, and there is no more to wait for.
                if (n <= 0) return;
                run.out.append(buffer, static_cast<std::size_t>(n));
            }
        }
    };
    read_for(play_ms);
    if (keys != nullptr) {
        ::write(master, keys, std::strlen(keys));
        read_for(500);
    }
    int status = 0;
    // The child ends by itself (a key, Ctrl+C, or drawing once); a player
    // still running after 3 s is stopped, and the run counts as not ended.
    // (Reads of a terminal whose other side is gone end at once, so the
    // wait sleeps its own time.)
    pid_t ended = 0;
    // Without WNOHANG a player that ignores its key would hang the test here.
    for (int waited = 0; waited < 3000 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0;
         waited += 20) {
        // Output is still taken while waiting, as the shell may have to print the terminal modes
        // before it can exit, and a full terminal buffer would hold it up.
        read_for(20);
        ::usleep(20000);
    }
    // Killed and then waited for, so that no zombie is left. The run is returned with status -1
    // and modes_restored false.
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(master);
        return run;
    }
    // Picks up what the shell wrote just before it ended, the modes among it.
    read_for(100);
    // stty -a starts with the line speed. The last match is taken so that the search begins at the
    // shell's report and not at anything drawn before it.
    const std::size_t modes = run.out.rfind("speed ");
    // A mode that is off is printed with a minus sign, so the space in front tells icanon from
    // -icanon. The space after echo keeps echoe and echok from matching.
    run.modes_restored = modes != std::string::npos &&
                         run.out.find(" icanon", modes) != std::string::npos &&
                         run.out.find(" echo ", modes) != std::string::npos &&
                         run.out.find("-icanon", modes) == std::string::npos;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(master);
    return run;
}

// For failure messages: a raw escape sequence in the test log would be obeyed by the terminal
// showing it.
std::string printable_escapes(const std::string &text) {
    std::string shown;
    for (char c : text) shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return shown;
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    // Moves on by one character after a match, so overlapping matches would count separately. The
    // texts searched for here cannot overlap themselves.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(IconconvAni, ListAndExtractTakeEachFrameAsAMember) {
    using namespace ani_builder;
    tool_test::ScratchDir dir;
    const Bytes frame0 = cursor_file(pattern(6, 6, 0), 6, 6, FrameKind::Palette, 1, 2);
    const Bytes frame1 = cursor_file(pattern(8, 8, 1), 8, 8, FrameKind::Bitmap32, 3, 4);
    const std::string file = dir.file("two.ani");
    // Three steps over two frames. The listing below has two rows, because list counts stored
    // frames and leaves the steps to --steps.
    write_file(file, riff({anih(2, 3, 3, 3), numbers("seq ", {0, 1, 0}),
                           list("LIST", "fram", {chunk("icon", frame0), chunk("icon", frame1)})}));
    const tool_test::ProcessResult listed = iconconv({"list", file});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The size column is the image data alone: the cursor file less its 6-byte header and one
    // 16-byte directory entry, 22 bytes together.
    EXPECT_EQ(listed.out, file + ":0\t0\tpalette\t6\t6\t8\t1\t2\t" +
                              std::to_string(frame0.size() - 22) + "\tok\n" + file +
                              ":1\t0\tbitmap\t8\t8\t32\t3\t4\t" +
                              std::to_string(frame1.size() - 22) + "\tok\n");
    const tool_test::ProcessResult extracted = iconconv({"extract", "-o", dir.path(), file});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    // The name is made of the base name, the frame, the image's index within the frame, and its
    // size.
    EXPECT_TRUE(exists(dir.file("two-0-0-6x6.png")));
    EXPECT_TRUE(exists(dir.file("two-1-0-8x8.png")));
    // A damaged animation: a clear status, no rows, nothing extracted.
    const std::string bad = dir.file("bad.ani");
    // Claims 5 frames and holds one. That one is intact, but no row may be printed and no picture
    // extracted for it.
    write_file(bad, riff({anih(5, 5, 3, 1), list("LIST", "fram", {chunk("icon", frame0)})}));
    const tool_test::ProcessResult refused = iconconv({"list", bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(bad), std::string::npos) << refused.err;
    EXPECT_EQ(iconconv({"extract", "-o", dir.path(), bad}).status, 1);
    EXPECT_FALSE(exists(dir.file("bad-0-0-6x6.png")));
}

TEST(IconconvXcursor, ListExtractAndShowTakeXcursorFiles) {
    tool_test::ScratchDir dir;
    write_file(dir.file("two_sizes.ani"), two_size_animation());
    const std::string file = dir.file("two");
    ASSERT_EQ(iconconv({"convert", "--to", "xcursor", dir.file("two_sizes.ani"), file}).status, 0);
    std::vector<XImage> images;
    ASSERT_TRUE(libxcursor_images(file, &images));
    ASSERT_EQ(images.size(), 12u);  // 6 steps at 16 and at 24

    // A row per image: the icon row's columns, then nominal size and delay.
    std::string rows;
    // Builds the expected listing from what libXcursor read. The byte count is the 36-byte chunk
    // header plus 4 bytes per pixel, so 36 + 1024 = 1060 for a 16x16 image.
    for (std::size_t k = 0; k < images.size(); ++k) {
        const XImage &x = images[k];
        rows += file + "\t" + std::to_string(k) + "\txcursor\t" + std::to_string(x.width) + "\t" +
                std::to_string(x.height) + "\t32\t" + std::to_string(x.xhot) + "\t" +
                std::to_string(x.yhot) + "\t" + std::to_string(36 + 4 * x.width * x.height) +
                "\tok\t" + std::to_string(x.size) + "\t" + std::to_string(x.delay) + "\n";
    }
    const tool_test::ProcessResult listed = iconconv({"list", file});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, rows);
    // A selection looks at the images' sides, as for an icon file.
    const tool_test::ProcessResult wide = iconconv({"list", "--width", "24", file});
    EXPECT_EQ(wide.status, 0) << wide.err;
    // The images are ordered by size and then by step, so 0 to 5 are the 16s and 6 to 11 the 24s.
    // The rows from image 6 to the end are the whole selection, and they keep their numbers.
    EXPECT_EQ(wide.out, rows.substr(rows.find(file + "\t6\t")));

    // BASE-SIZE-STEP.png, each the image's picture.
    const std::string out = dir.file("pictures");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    const tool_test::ProcessResult extracted = iconconv({"extract", "-o", out, file});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    // The next step number for each nominal size. A size seen for the first time starts at 0,
    // which gives two-16-0.png and two-24-0.png.
    std::map<unsigned, unsigned> step;
    for (const XImage &x : images) {
        const std::string png =
            out + "/two-" + std::to_string(x.size) + "-" + std::to_string(step[x.size]++) + ".png";
        iconconv_test::Picture p;
        ASSERT_TRUE(iconconv_test::read_png(png, &p)) << png;
        std::vector<uint32_t> pixels;
        // Xcursor pixels carry colours multiplied by alpha and PNG ones do not, so the PNG's are
        // converted before the two are compared.
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            pixels.push_back(premultiplied(&p.rgba[i]));
        EXPECT_EQ(pixels, x.pixels) << png;
    }
    EXPECT_EQ(iconconv_test::names_in(out).size(), 12u);
    const std::string one = dir.file("one");
    ASSERT_EQ(::mkdir(one.c_str(), 0777), 0);
    EXPECT_EQ(iconconv({"extract", "-i", "7", "-o", one, file}).status, 0);
    // Image 7 is the second of the 24s, which start at 6, so its step is 1.
    EXPECT_EQ(iconconv_test::names_in(one), std::vector<std::string>{"two-24-1.png"});

    // Drawn once where no one watches; played in a terminal, the steps of
    // the largest size over and over.
    const tool_test::ProcessResult piped = iconconv({"show", file});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(count(piped.out, ": xcursor "), 12u);
    EXPECT_NE(piped.out.find("0: xcursor 16x16, size 16, hotspot " +
                             std::to_string(images[0].xhot) + "," + std::to_string(images[0].yhot) +
                             ", " + std::to_string(images[0].delay) + " ms\n"),
              std::string::npos)
        << piped.out;
    // (The six steps take 1.4 s.)
    const TerminalRun run = show_in_terminal(file, {}, "q", 2000);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.modes_restored);
    EXPECT_GE(count(run.out, "6: xcursor 24x24"), 2u) << printable_escapes(run.out);
    for (int k = 7; k < 12; ++k)
        EXPECT_GE(count(run.out, std::to_string(k) + ": xcursor 24x24"), 1u) << k;
    EXPECT_EQ(count(run.out, "size 16"), 0u);

    // Images larger than an icon's are listed and extracted too.
    {
        // 300x280 is larger than the 256 that the conversion to .ani accepts, so these two
        // commands must not apply that limit.
        iconconv::xcursor::Image big;
        big.nominal = 300, big.width = 300, big.height = 280, big.xhot = 7, big.yhot = 9;
        big.rgba.assign(std::size_t(300) * 280 * 4, 200);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(iconconv::xcursor::write({big}, &bytes), ICON_OK);
        write_file(dir.file("big"), Bytes(bytes.begin(), bytes.end()));
        const tool_test::ProcessResult r = iconconv({"list", dir.file("big")});
        EXPECT_EQ(r.status, 0) << r.err;
        // 36 + 4 * 300 * 280 = 336036 bytes. The last column is the delay, which was not set.
        EXPECT_EQ(r.out,
                  dir.file("big") + "\t0\txcursor\t300\t280\t32\t7\t9\t336036\tok\t300\t0\n");
        EXPECT_EQ(iconconv({"extract", "-o", one, dir.file("big")}).status, 0);
        iconconv_test::Picture p;
        EXPECT_TRUE(iconconv_test::read_png(one + "/big-300-0.png", &p));
        EXPECT_EQ(p.width, 300);
    }

    // A damaged one: said, no rows.
    const Bytes bytes = read_bytes(file);
    // The header and a table of twelve entries take 16 + 12 * 12 = 160 bytes, so the cut at 100
    // falls inside the table.
    write_file(dir.file("cut"), Bytes(bytes.begin(), bytes.begin() + 100));
    const tool_test::ProcessResult cut = iconconv({"list", dir.file("cut")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_NE(cut.err.find(dir.file("cut")), std::string::npos) << cut.err;
}

// Xcursor has no pixels that invert the screen. They become black, and transparent pixels next to
// them become white so that the shape stands out on dark and on light.
TEST(IconconvXcursor, InvertedPixelsShowOnAnyBackground) {
    tool_test::ScratchDir dir;
    write_file(dir.file("ibeam.cur"), inverting_cursor());
    ASSERT_EQ(iconconv({"convert", "--to", "xcursor", dir.file("ibeam.cur"), dir.file("x")}).status,
              0);
    std::vector<XImage> images;
    ASSERT_TRUE(libxcursor_images(dir.file("x"), &images));
    ASSERT_EQ(images.size(), 1u);
    // The cursor is 16 pixels wide, so pixel (7, 5) is at index 5 * 16 + 7 = 87.
    const auto at = [&](int x, int y) { return images[0].pixels[std::size_t(y) * 16 + x]; };
    // Pixels are ARGB with alpha in the top byte, so a transparent one is plain 0.
    constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
    // The bar and serifs black, outlined in white; black stays black,
    // transparent away from them stays transparent.
    EXPECT_EQ(at(7, 5), kBlack);
    EXPECT_EQ(at(8, 13), kBlack);
    EXPECT_EQ(at(5, 2), kBlack);
    EXPECT_EQ(at(6, 5), kWhite);
    EXPECT_EQ(at(9, 5), kWhite);
    EXPECT_EQ(at(4, 2), kWhite);
    EXPECT_EQ(at(5, 1), kWhite);
    EXPECT_EQ(at(6, 3), kWhite);
    EXPECT_EQ(at(7, 14), kWhite);
    // Two pixels from the bar at x = 7, so the outline, one pixel wide, does not reach it.
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(4, 1), 0u);  // beside the outline only diagonally
    EXPECT_EQ(at(0, 0), kBlack);
    EXPECT_EQ(at(15, 15), 0u);
    EXPECT_EQ(images[0].xhot, 7u);
    EXPECT_EQ(images[0].yhot, 8u);
}

// An Xcursor animation needs an image for every step at each size it offers. Where a frame lacks a
// size, the missing picture is made from one it does have.
TEST(IconconvXcursor, FramesOfDifferentSizesGetEverySize) {
    using namespace ani_builder;
    tool_test::ScratchDir dir;
    // Frame 0 at 16 and 32, frame 1 at 32 only (hotspot 9, 21).
    std::vector<Bytes> icons;
    std::vector<Bytes> pictures;
    for (int f = 0; f < 2; ++f) {
        std::vector<CursorPicture> frame;
        for (int side : f == 0 ? std::vector<int>{16, 32} : std::vector<int>{32}) {
            const Bytes rgba = pattern(side, side, f * 3 + side);
            // Frame 1 has a single picture, so pictures[0] is its 32-pixel one, the source of the
            // resampled image checked below.
            if (f == 1) pictures.push_back(rgba);
            frame.push_back({rgba, side, f == 1 ? IconHotspot{9, 21} : IconHotspot{2, 3}});
        }
        const Bytes file = cursor_file_of_bitmaps(frame);
        ASSERT_FALSE(file.empty());
        icons.push_back(chunk("icon", file));
    }
    write_file(dir.file("mixed.ani"), riff({anih(2, 2, 6, 1), list("LIST", "fram", icons)}));
    const tool_test::ProcessResult r =
        iconconv({"convert", "--to", "xcursor", dir.file("mixed.ani"), dir.file("x")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<XImage> images;
    ASSERT_TRUE(libxcursor_images(dir.file("x"), &images));
    // Two steps at two sizes, although the .ani stores only three pictures.
    ASSERT_EQ(images.size(), 4u);
    // Ordered by size and then by step: images 0 and 1 are the two frames at 16, images 2 and 3
    // the same frames at 32. The delay of 100 ms is the 6 jiffies given to anih.
    const unsigned sizes[] = {16, 16, 32, 32};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(images[k].size, sizes[k]);
        EXPECT_EQ(images[k].width, sizes[k]);
        EXPECT_EQ(images[k].delay, 100u);
    }
    // Frame 1 at 16: its 32 resampled as create --sizes does, the hotspot
    // halved and rounded.
    Bytes small(16 * 16 * 4);
    ASSERT_EQ(icon_picture_resize_square(pictures[0].data(), 32, 32, small.data(), 16), ICON_OK);
    std::vector<uint32_t> want;
    for (std::size_t i = 0; i < small.size(); i += 4) want.push_back(premultiplied(&small[i]));
    EXPECT_EQ(images[1].pixels, want);
    EXPECT_EQ(images[1].xhot, 5u);   // 4.5 rounds up
    EXPECT_EQ(images[1].yhot, 11u);  // 10.5
    // The pictures that were present keep their own hotspots; only the resampled one is scaled.
    EXPECT_EQ(images[3].xhot, 9u);
    EXPECT_EQ(images[0].xhot, 2u);
}

TEST(IconconvAni, ShowPlaysInATerminalUntilAKeyOrCtrlC) {
    using namespace ani_builder;
    tool_test::ScratchDir dir;
    std::vector<Bytes> icons;
    for (int f = 0; f < 2; ++f)
        icons.push_back(
            chunk("icon", cursor_file(pattern(6, 6, f), 6, 6, FrameKind::Palette, 0, 0)));
    const std::string file = dir.file("two.ani");
    write_file(file, riff({anih(2, 2, 3, 1), list("LIST", "fram", icons)}));  // 50 ms a step

    // The second key is the character that the terminal turns into an interrupt. Both ways of
    // stopping have to give status 0 and leave the terminal's modes as they were.
    for (const char *keys : {"q", "\x03"}) {
        SCOPED_TRACE(keys[0] == 'q' ? "a key" : "Ctrl+C");
        // 400 ms is about eight steps of 50 ms, four for each frame. Asking for two of each leaves
        // room for a slow machine.
        const TerminalRun run = show_in_terminal(file, {}, keys, 400);
        EXPECT_EQ(run.status, 0) << printable_escapes(run.out);
        EXPECT_TRUE(run.modes_restored);
        // Played: both frames, over and over, the cursor hidden first and
        // shown again after the last frame.
        EXPECT_GE(count(run.out, "two.ani:0\r\n"), 2u);
        EXPECT_GE(count(run.out, "two.ani:1\r\n"), 2u);
        // Position 0 means that hiding the cursor is the very first thing written.
        EXPECT_EQ(run.out.find("\x1b[?25l"), 0u);
        EXPECT_NE(run.out.rfind("\x1b[?25h"), std::string::npos);
        // The last command to show the cursor has to follow the last frame drawn, or the user
        // would be left without one.
        EXPECT_GT(run.out.rfind("\x1b[?25h"), run.out.rfind("two.ani:"));
    }
    // With --frames, and where the output is not a terminal, each frame once.
    const TerminalRun once = show_in_terminal(file, {"--frames"}, nullptr, 300);
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(count(once.out, "two.ani:0\r\n"), 1u);
    EXPECT_EQ(count(once.out, "two.ani:1\r\n"), 1u);
    // Frames drawn once need no cursor movement or hiding, so no control sequence may appear even
    // on a terminal.
    EXPECT_EQ(once.out.find("\x1b["), std::string::npos);
    const tool_test::ProcessResult piped = iconconv({"show", file});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(count(piped.out, "two.ani:0\n"), 1u);
    EXPECT_EQ(count(piped.out, "two.ani:1\n"), 1u);
}

}  // namespace
