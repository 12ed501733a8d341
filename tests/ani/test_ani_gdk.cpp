// Animated cursors beside gdk-pixbuf, the one peer that reads them: the
// real files of Debian packages and generated ones of every layout play in
// gdk-pixbuf with the frames and delays this library reads.
//
// gdk-pixbuf 2.42 is wrong in known ways, where the files it is given here
// are only played and its outcome printed:
//   - it refuses an INFO list before "anih" ("Invalid header in
//     animation"), and frames whose image is a PNG;
//   - chunks of unknown kind: before "anih" refused as truncated, right
//     after it an abort of the whole process (an assertion in
//     gdk_pixbuf_animation_new_from_file), inside the fram list the frames
//     shown are the wrong ones;
//   - an "anih" longer than 36 bytes aborts the process the same way;
//   - it refuses 1024 frames or more ("Invalid header in animation").
// And it truncates a step's time, jiffies * 1000 / 60 (10 jiffies are
// 166.67 ms: it says 166), where this library rounds (167): the test
// expects gdk-pixbuf's own number.
// Skipped where /usr/bin/python3 cannot import gdk-pixbuf.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ani_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "peer_support.hpp"

namespace {

using namespace ani_builder;

// The most frames gdk-pixbuf reads.
constexpr int kGdkMostFrames = 1023;

const std::string kScript = std::string(ICONLIB_SOURCE_DIR) + "/tests/ani/gdk_steps.py";

bool have_gdk() {
    static const int status = [] {
        peers::TempDir dir;
        return peers::run(
                   "/usr/bin/python3 -c 'import gi; gi.require_version(\"GdkPixbuf\", "
                   "\"2.0\"); from gi.repository import GdkPixbuf'",
                   dir)
            .exit_status;
    }();
    return status == 0;
}

struct GdkStep {
    int delay = 0, width = 0, height = 0;
    Bytes rgba;
};

// The steps of one pass as gdk-pixbuf plays them; false when it refuses the
// file (*refusal then holds its message).
bool gdk_steps(const std::string &path, uint32_t steps, std::vector<GdkStep> *out,
               std::string *refusal) {
    peers::TempDir dir;
    const std::string pictures = dir.path() + "/steps.rgba";
    const peers::RunResult r =
        peers::run("/usr/bin/python3 " + peers::quote(kScript) + " " + peers::quote(path) + " " +
                       peers::quote(pictures) + " " + std::to_string(steps),
                   dir);
    if (r.exit_status != 0) {
        *refusal = r.out + r.err;
        return false;
    }
    const std::string all = peers::read_file(pictures);
    std::istringstream lines(r.out);
    std::size_t at = 0;
    GdkStep step;
    while (lines >> step.delay >> step.width >> step.height) {
        const std::size_t n = static_cast<std::size_t>(step.width) * step.height * 4;
        if (at + n > all.size()) break;
        step.rgba.assign(all.begin() + static_cast<long>(at),
                         all.begin() + static_cast<long>(at + n));
        at += n;
        out->push_back(step);
    }
    return true;
}

peers::Picture as_picture(const Bytes &rgba, int w, int h) {
    peers::Picture p;
    p.width = w;
    p.height = h;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        p.pixels.push_back(peers::Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    return p;
}

// Our picture of a frame at the size gdk-pixbuf shows: the frame's image of
// that size (the first one).
bool our_picture(const IconAniFrame &frame, int w, int h, Bytes *rgba) {
    for (const IconImage *image = frame.document->head.next; image->index != -1;
         image = image->next) {
        const IconSize size = icon_picture_size(image);
        if (size.width != w || size.height != h) continue;
        rgba->assign(static_cast<std::size_t>(w) * h * 4, 0);
        return icon_render_rgba(image, rgba->data(), icon_png_codec()) == ICON_OK;
    }
    return false;
}

// gdk-pixbuf's (truncated) milliseconds for a step.
int gdk_delay(uint32_t jiffies) {
    return static_cast<int>(uint64_t{jiffies} * 1000 / 60);
}

// The file played in gdk-pixbuf against what this library reads. Where
// gdk-pixbuf is known to go wrong on the file (known_wrong) its outcome is
// only reported: refused, aborted, or played with other frames.
void compare_with_gdk(const std::string &path, bool known_wrong) {
    SCOPED_TRACE(path);
    ScopedAnimation a;
    ASSERT_EQ(icon_ani_load(a.get(), path.c_str()), ICON_OK);
    std::vector<GdkStep> steps;
    std::string refusal;
    const bool played = gdk_steps(path, a->step_count, &steps, &refusal);
    int differences = 0;
    std::string first;
    for (uint32_t s = 0; played && s < a->step_count && s < steps.size(); ++s) {
        const IconAniStep &step = a->steps[s];
        Bytes ours;
        std::string difference;
        if (steps[s].delay != gdk_delay(step.jiffies)) {
            difference = "delay " + std::to_string(steps[s].delay) + " ms, expected " +
                         std::to_string(gdk_delay(step.jiffies));
        } else if (!our_picture(a->frames[step.frame], steps[s].width, steps[s].height, &ours)) {
            difference = "no frame image of " + std::to_string(steps[s].width) + "x" +
                         std::to_string(steps[s].height);
        } else {
            difference = peers::compare(as_picture(ours, steps[s].width, steps[s].height),
                                        as_picture(steps[s].rgba, steps[s].width, steps[s].height));
        }
        if (!difference.empty() && differences++ == 0)
            first = "step " + std::to_string(s) + ": " + difference;
    }
    if (played && steps.size() != a->step_count && differences++ == 0)
        first = std::to_string(steps.size()) + " steps";
    if (known_wrong) {
        std::printf(
            "gdk-pixbuf on %s: %s\n", path.c_str(),
            !played ? ("not played: " + refusal).c_str()
            : differences > 0
                ? ("played " + std::to_string(differences) + " steps wrong, " + first).c_str()
                : "played right");
        return;
    }
    ASSERT_TRUE(played) << "gdk-pixbuf refused it: " << refusal;
    EXPECT_EQ(differences, 0) << first;
}

TEST(AniGdk, RealFilesPlayAlike) {
    if (!have_gdk()) GTEST_SKIP() << "gdk-pixbuf (python3-gi) not installed";
    struct Real {
        const char *path;
        bool refused;
    };
    const Real files[] = {
        // INFO before anih.
        {"/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani", true},
        {"/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani", false},
        {"/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani", false},
        {"/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani", false},
    };
    int found = 0;
    for (const Real &r : files) {
        if (std::ifstream(r.path).good()) {
            ++found;
            compare_with_gdk(r.path, r.refused);
        }
    }
    if (found == 0) GTEST_SKIP() << "no animated cursors of Debian packages installed";
}

TEST(AniGdk, GeneratedFilesPlayAlike) {
    if (!have_gdk()) GTEST_SKIP() << "gdk-pixbuf (python3-gi) not installed";
    peers::TempDir dir;
    struct Case {
        const char *name;
        int frames;
        FrameKind kind;
        bool rate, seq, info_first;
        int unknown;  // 0 none, 1 inside the fram list, 2 right after anih
        uint32_t anih_size;
    };
    const Case cases[] = {
        {"one", 1, FrameKind::Palette, false, false, false, 0, 36},
        {"rate", 5, FrameKind::Palette, true, false, false, 0, 36},
        {"seq", 6, FrameKind::Bitmap32, false, true, false, 0, 36},
        {"rate_seq", 30, FrameKind::Bitmap32, true, true, false, 0, 36},
        {"info_first", 3, FrameKind::Palette, true, false, true, 0, 36},
        {"unknown_in_fram", 3, FrameKind::Palette, true, true, false, 1, 36},
        {"unknown_after_anih", 3, FrameKind::Palette, true, true, false, 2, 36},
        {"long_anih", 3, FrameKind::Palette, false, false, false, 0, 40},
        {"png", 4, FrameKind::Png, false, false, false, 0, 36},
        {"many_frames", 1100, FrameKind::Palette, false, false, false, 0, 36},
    };
    for (const Case &c : cases) {
        std::vector<Bytes> icons;
        std::vector<uint32_t> order, rates;
        for (int f = 0; f < c.frames; ++f) {
            const Bytes frame = cursor_file(pattern(16, 16, f), 16, 16, c.kind,
                                            static_cast<uint16_t>(f), 3, icon_png_codec());
            icons.push_back(chunk("icon", frame));
            if (c.unknown == 1) icons.push_back(chunk("note", Bytes{7}));
            order.push_back(static_cast<uint32_t>(f));
        }
        if (c.seq)
            for (int f = c.frames - 1; f >= 0; --f) order.push_back(static_cast<uint32_t>(f));
        for (std::size_t s = 0; s < order.size(); ++s)
            rates.push_back(static_cast<uint32_t>(1 + (s * 5) % 13));
        std::vector<Bytes> chunks;
        const Bytes info = list("LIST", "INFO", {text("INAM", "odd"), text("IART", "x")});
        if (c.info_first) chunks.push_back(info);
        Bytes header = anih(static_cast<uint32_t>(c.frames), static_cast<uint32_t>(order.size()), 4,
                            c.seq ? 3u : 1u, 0, 0, c.anih_size);
        header.resize(8 + c.anih_size);
        put_u32(header, 4, c.anih_size);
        chunks.push_back(header);
        if (c.unknown == 2) chunks.push_back(chunk("junk", Bytes{1, 2, 3}));
        if (c.rate) chunks.push_back(numbers("rate", rates));
        if (c.seq) chunks.push_back(numbers("seq ", order));
        chunks.push_back(list("LIST", "fram", icons));
        if (!c.info_first) chunks.push_back(info);
        const std::string path = dir.path() + "/" + c.name + ".ani";
        const Bytes file = riff(chunks);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), static_cast<long>(file.size()));
        compare_with_gdk(path, c.info_first || c.unknown != 0 || c.anih_size != 36 ||
                                   c.kind == FrameKind::Png || c.frames > kGdkMostFrames);
    }
}

}  // namespace
