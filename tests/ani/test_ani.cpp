// The animated cursor reader and writer: generated files of every layout
// read right and come back byte for byte, hostile ones give a clear status
// and an empty record, every allocation failure is seen, and the real files
// of Debian packages read (skipped where the package is missing).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "ani_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "scratch_dir.hpp"

namespace {

using namespace ani_builder;

// How a generated file is laid out.
enum class Info { None, First, Last };
// Adding a field here means giving it a value in each row of kLayouts, in this order, since the
// rows are filled by position.
struct Layout {
    const char *name;
    int frames;
    FrameKind kind;
    bool rate, seq;
    Info info;
    bool unknown;  // chunks of other kinds between the known ones
    bool odd_title;
};

// A generated file and what it holds.
struct Generated {
    // The bytes to load, with the fields below holding what a reader must find in them; both are
    // built from the same values in generate().
    Bytes file;
    std::vector<Bytes> frames;
    // One pair per step, the frame shown and its time in jiffies, in the form that steps_of()
    // results are compared with.
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    std::string title, author;
};

// Goes into the header of each generated file, so it is also the expected time of every step when
// the layout has no rate chunk.
constexpr uint32_t kDefaultJiffies = 6;

// Builds the expected values first and the chunks from them. The order of the push_back calls is
// the order of chunks in the file, and the byte-for-byte test relies on the library's writer using
// that same order, so moving one breaks the comparison.
Generated generate(const Layout &l) {
    Generated g;
    for (int f = 0; f < l.frames; ++f) {
        // Sides go 8, 10, 12 and round again, and the hotspot's x is f % side, so neighbouring
        // frames differ in size. Frame 9 has side 8 and hotspot x 1. The reading test repeats this
        // formula and must change with it.
        const int side = 8 + 2 * (f % 3);
        g.frames.push_back(cursor_file(pattern(side, side, f), side, side, l.kind,
                                       static_cast<uint16_t>(f % side), 1, icon_png_codec()));
    }
    // With seq: forwards then backwards (each frame but the ends twice).
    std::vector<uint32_t> order;
    for (int f = 0; f < l.frames; ++f) order.push_back(static_cast<uint32_t>(f));
    // Five frames give 0 1 2 3 4 3 2 1, eight steps. With one or two frames the loop adds nothing.
    if (l.seq)
        for (int f = l.frames - 2; f > 0; --f) order.push_back(static_cast<uint32_t>(f));
    std::vector<uint32_t> rates;
    for (std::size_t s = 0; s < order.size(); ++s) {
        // Times run 1 to 7 and start again at the eighth step, so a rate read from the wrong place
        // shows up as a wrong step.
        const uint32_t j = l.rate ? static_cast<uint32_t>(1 + s % 7) : kDefaultJiffies;
        rates.push_back(j);
        g.steps.emplace_back(order[s], j);
    }
    // "Working" and its zero make 8 bytes and need no pad byte, so the two titles cover both
    // cases.
    g.title = l.odd_title ? "Busy" : "Working";  // "Busy" + zero: odd, padded
    g.author = "iconlib tests";
    const Bytes info = list("LIST", "INFO", {text("INAM", g.title), text("IART", g.author)});
    const Bytes unknown = chunk("junk", Bytes{1, 2, 3});  // odd, padded

    std::vector<Bytes> chunks;
    if (l.info == Info::First) chunks.push_back(info);
    if (l.unknown) chunks.push_back(unknown);
    // The step count is that of the order, not of the frames: with seq it is larger from three
    // frames on. The flag value 2 is set exactly when a seq chunk follows.
    chunks.push_back(anih(static_cast<uint32_t>(l.frames), static_cast<uint32_t>(order.size()),
                          kDefaultJiffies, 1u | (l.seq ? 2u : 0u)));
    if (l.rate) chunks.push_back(numbers("rate", rates));
    if (l.seq) chunks.push_back(numbers("seq ", order));
    if (l.unknown) chunks.push_back(unknown);
    std::vector<Bytes> icons;
    for (const Bytes &f : g.frames) {
        icons.push_back(chunk("icon", f));
        // Unknown chunks also sit between the frames, so a reader that takes every chunk of the
        // list for a frame would miscount.
        if (l.unknown) icons.push_back(unknown);
    }
    chunks.push_back(list("LIST", "fram", icons));
    if (l.info == Info::Last) chunks.push_back(info);
    // The INFO list was built but not added, so the expected texts become empty, which is how the
    // test reads a null title or author.
    if (l.info == Info::None) g.title.clear(), g.author.clear();
    g.file = riff(chunks);
    return g;
}

// Two tests pick rows by index: the allocation test uses row 3 and the truncation test row 5,
// which must keep its INFO list first. Add new rows at the end.
const Layout kLayouts[] = {
    {"one_frame", 1, FrameKind::Palette, false, false, Info::None, false, false},
    {"rate", 4, FrameKind::Palette, true, false, Info::None, false, false},
    {"seq", 5, FrameKind::Bitmap32, false, true, Info::None, false, false},
    {"rate_and_seq", 6, FrameKind::Bitmap32, true, true, Info::Last, false, false},
    {"info_first_odd_title", 3, FrameKind::Palette, true, false, Info::First, false, true},
    {"png_frames_odd_sizes", 7, FrameKind::Png, false, true, Info::First, false, true},
    {"unknown_chunks", 4, FrameKind::Png, true, true, Info::Last, true, false},
    {"thirty_frames", 30, FrameKind::Palette, true, true, Info::First, false, false},
};

class Generated_ : public ::testing::TestWithParam<Layout> {};

TEST_P(Generated_, ReadsEveryFrameAndStepAndSavesBackByteForByte) {
    const Layout &l = GetParam();
    const Generated g = generate(l);
    for (const Bytes &f : g.frames) ASSERT_FALSE(f.empty());
    // PNG sizes depend on the compressor, so the test checks that at least one frame is odd.
    // Otherwise the pad byte after an icon chunk would go untested here without notice.
    if (l.kind == FrameKind::Png) {
        bool odd = false;
        for (const Bytes &f : g.frames) odd = odd || (f.size() & 1) != 0;
        EXPECT_TRUE(odd) << "the PNG frames were meant to have odd chunk sizes";
    }
    ScopedAnimation a;
    ASSERT_EQ(icon_ani_load_memory(a.get(), g.file.data(), g.file.size()), ICON_OK);
    // An assertion that stops the test, because the loop below uses the loaded count to index
    // g.frames.
    ASSERT_EQ(a->frame_count, g.frames.size());
    EXPECT_EQ(steps_of(a.a), g.steps);
    EXPECT_EQ(a->title ? a->title : "", g.title);
    EXPECT_EQ(a->author ? a->author : "", g.author);
    EXPECT_EQ(a->info_first != 0, l.info == Info::First);
    for (uint32_t f = 0; f < a->frame_count; ++f) {
        const IconAniFrame &frame = a->frames[f];
        EXPECT_EQ(frame.status, ICON_OK) << f;
        // The stored bytes are the chunk's data alone: a pad byte after an odd frame must not be
        // counted in.
        ASSERT_EQ(Bytes(frame.stored.bytes, frame.stored.bytes + frame.stored.size), g.frames[f]);
        ASSERT_NE(frame.document, nullptr);
        // Checked before head.next is used, so that it is known to be an image and not the list's
        // head again.
        ASSERT_EQ(icon_count(&frame.document->head), 1);
        const IconImage *image = frame.document->head.next;
        EXPECT_EQ(image->ih.hs.x, f % (8 + 2 * (f % 3)));
        EXPECT_EQ(icon_picture_size(image).width, static_cast<int32_t>(8 + 2 * (f % 3)));
    }
    int status = ICON_OK;
    const Bytes again = saved(a.get(), &status);
    ASSERT_EQ(status, ICON_OK);
    if (!l.unknown) {
        EXPECT_EQ(again, g.file);
    } else {
        // The unknown chunks are left out; what remains is the same file.
        Layout plain = l;
        plain.unknown = false;
        EXPECT_EQ(again, generate(plain).file);
    }
    // A frame whose document changed is encoded from it, the others stay.
    icon_ani_frame_changed(a.get(), 0);
    // Frame 0 may now have other bytes than the generated ones, so the comparison below starts at
    // frame 1, while the steps must still all agree.
    const Bytes encoded = saved(a.get(), &status);
    ASSERT_EQ(status, ICON_OK);
    ScopedAnimation b;
    ASSERT_EQ(icon_ani_load_memory(b.get(), encoded.data(), encoded.size()), ICON_OK);
    EXPECT_EQ(steps_of(b.a), g.steps);
    for (uint32_t f = 1; f < b->frame_count; ++f)
        EXPECT_EQ(
            Bytes(b->frames[f].stored.bytes, b->frames[f].stored.bytes + b->frames[f].stored.size),
            g.frames[f]);
}

// The layout names become test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Layouts, Generated_, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

// Every way a file can be damaged, with the status it must give.
struct Hostile {
    const char *name;
    Bytes file;
    int status;
};

// Most cases start from a sound file with two equal frames and spoil one thing. ICON_ERR_READ is
// expected where the bytes end too early, ICON_ERR_FORMAT where they are there but contradict each
// other or the format.
std::vector<Hostile> hostile_files() {
    const Bytes frame = cursor_file(pattern(4, 4, 1), 4, 4, FrameKind::Palette, 0, 0);
    const Bytes icons = list("LIST", "fram", {chunk("icon", frame), chunk("icon", frame)});
    std::vector<Hostile> cases;
    cases.push_back(
        {"not_riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'C', 'O', 'N'}, ICON_ERR_FORMAT});
    cases.push_back({"not_acon", list("RIFF", "WAVE", {}), ICON_ERR_FORMAT});
    cases.push_back({"riff_head_cut", Bytes{'R', 'I', 'F'}, ICON_ERR_READ});
    cases.push_back({"empty", Bytes{}, ICON_ERR_READ});
    cases.push_back({"no_anih", riff({icons}), ICON_ERR_FORMAT});
    {
        // A RIFF size smaller than the form's own type, before more bytes.
        Bytes f = riff({anih(2, 2, 1, 1), icons});
        // Byte 4 holds the RIFF size, which counts what follows it, including the four bytes of
        // the form's type, so 0 is too small.
        put_u32(f, 4, 0);
        cases.push_back({"riff_size_below_its_type", f, ICON_ERR_FORMAT});
    }
    cases.push_back({"no_frames", riff({anih(2, 2, 1, 1)}), ICON_ERR_FORMAT});
    cases.push_back({"short_anih", riff({chunk("anih", Bytes(20)), icons}), ICON_ERR_FORMAT});
    cases.push_back({"zero_frames", riff({anih(0, 2, 1, 1), icons}), ICON_ERR_FORMAT});
    cases.push_back({"zero_steps", riff({anih(2, 0, 1, 1), icons}), ICON_ERR_FORMAT});
    cases.push_back(
        {"frame_count_past_the_frames", riff({anih(3, 3, 1, 1), icons}), ICON_ERR_FORMAT});
    // Without seq, step s shows frame s, so three steps need a third frame that is not there.
    cases.push_back(
        {"steps_past_the_frames_without_seq", riff({anih(2, 3, 1, 1), icons}), ICON_ERR_FORMAT});
    // Two frames allow the indices 0 and 1; the last entry, 2, is the first one out of range.
    cases.push_back({"seq_index_out_of_range",
                     riff({anih(2, 3, 1, 3), numbers("seq ", {0, 1, 2}), icons}), ICON_ERR_FORMAT});
    cases.push_back({"seq_shorter_than_the_steps",
                     riff({anih(2, 3, 1, 3), numbers("seq ", {0, 1}), icons}), ICON_ERR_FORMAT});
    cases.push_back({"rate_shorter_than_the_steps",
                     riff({anih(2, 2, 1, 1), numbers("rate", {4}), icons}), ICON_ERR_FORMAT});
    // The seq chunk holds only two entries, so the step count in the header must not be believed
    // without comparing it with the data.
    cases.push_back({"hundred_thousand_steps_in_a_tiny_file",
                     riff({anih(2, 100000, 1, 3), numbers("seq ", {0, 1}), icons}),
                     ICON_ERR_FORMAT});
    cases.push_back(
        {"hundred_thousand_steps_no_seq", riff({anih(2, 100000, 1, 1), icons}), ICON_ERR_FORMAT});
    cases.push_back({"a_million_frames", riff({anih(1000000, 1, 1, 1), icons}), ICON_ERR_FORMAT});
    {
        // A chunk whose size runs past the end of a whole form.
        Bytes f = riff({anih(2, 2, 1, 1), icons});
        // The first chunk follows the 12 bytes of the RIFF head, and 4 more skip its id, so this
        // overwrites the size of anih.
        put_u32(f, 12 + 4, 0x7FFFFFF0u);
        cases.push_back({"chunk_size_past_the_end", f, ICON_ERR_FORMAT});
    }
    {
        // A frame chunk past the end of its list, inside the form.
        Bytes f = riff({anih(2, 2, 1, 1), icons, chunk("junk", Bytes(64))});
        // Before the first icon chunk come 12 bytes of RIFF head, 44 of anih (8 of chunk head and
        // 36 of data) and 12 of LIST head; 4 more skip the id and reach the size at byte 72.
        put_u32(f, 12 + 44 + 12 + 4, 0x100000u);
        cases.push_back({"icon_chunk_past_its_list", f, ICON_ERR_FORMAT});
    }
    {
        // The same when the bytes end first: cut short.
        Bytes f = riff({anih(2, 2, 1, 1), icons});
        // The RIFF size is left as it was and still promises the missing ten bytes, which makes
        // this a short read and not a bad format.
        f.resize(f.size() - 10);
        cases.push_back({"last_frame_cut_short", f, ICON_ERR_READ});
    }
    {
        Bytes f = riff({anih(2, 2, 1, 1), icons});
        put_u32(f, 4, 0xFFFFFFFFu);
        // Keeps 76 bytes: the RIFF head, anih, the LIST head and the 8-byte head of the first icon
        // chunk, so the file ends just where the first frame would begin.
        f.resize(12 + 44 + 20);
        cases.push_back({"riff_size_past_the_end_and_frames_cut", f, ICON_ERR_READ});
    }
    {
        Bytes f = riff({anih(2, 2, 1, 1), list("LIST", "INFO", {text("INAM", "x")}), icons});
        // Byte 72 again, but here the first list is INFO, so this is the size of the title's
        // chunk.
        put_u32(f, 12 + 44 + 12 + 4, 1000);
        cases.push_back({"info_text_past_its_list", f, ICON_ERR_FORMAT});
    }
    return cases;
}

TEST(AniHostile, EachGivesItsStatusAndLeavesTheRecordEmpty) {
    for (const Hostile &h : hostile_files()) {
        SCOPED_TRACE(h.name);
        ScopedAnimation a;
        EXPECT_EQ(icon_ani_load_memory(a.get(), h.file.data(), h.file.size()), h.status);
        EXPECT_EQ(a->frames, nullptr);
        EXPECT_EQ(a->steps, nullptr);
        EXPECT_EQ(a->frame_count, 0u);
        EXPECT_EQ(a->step_count, 0u);
    }
}

TEST(AniHostile, EveryTruncationIsCutShort) {
    // With the INFO list first, the frames are the last chunk: every prefix
    // of the file lacks something the animation needs.
    const Generated g = generate(kLayouts[5]);
    // Runs from the empty file to one byte short of the whole; the full length is left out because
    // it loads.
    for (std::size_t n = 0; n < g.file.size(); ++n) {
        ScopedAnimation a;
        ASSERT_EQ(icon_ani_load_memory(a.get(), g.file.data(), n), ICON_ERR_READ) << n;
        ASSERT_EQ(a->frame_count, 0u);
    }
}

TEST(AniTolerance, RealFilesQuirksAreRead) {
    const Bytes frame = cursor_file(pattern(4, 4, 2), 4, 4, FrameKind::Palette, 1, 2);
    const Bytes frames = list("LIST", "fram", {chunk("icon", frame)});
    // A RIFF size 8 bytes larger than the file.
    Bytes f = riff({anih(1, 1, 3, 1), frames});
    put_u32(f, 4, get_u32(f, 4) + 8);
    // The same record takes all the loads of this test, so the later ones start from a record that
    // is already filled.
    ScopedAnimation a;
    EXPECT_EQ(icon_ani_load_memory(a.get(), f.data(), f.size()), ICON_OK);
    // Bytes after the form; more icon chunks than the header counts; a
    // frame whose last chunk has no pad byte at the end of the file.
    Bytes g = riff(
        {anih(1, 1, 3, 1), list("LIST", "fram", {chunk("icon", frame), chunk("icon", frame)})});
    g.insert(g.end(), {9, 9, 9});
    EXPECT_EQ(icon_ani_load_memory(a.get(), g.data(), g.size()), ICON_OK);
    // The header's count decides: the second icon chunk is passed over.
    EXPECT_EQ(a->frame_count, 1u);
    Bytes odd = frame;
    odd.push_back(0x55);  // an odd-sized frame
    // The false leaves out the pad byte that would follow the odd-sized frame.
    Bytes h = riff({anih(1, 1, 3, 1), list("LIST", "fram", {chunk("icon", odd, false)})});
    EXPECT_EQ(icon_ani_load_memory(a.get(), h.data(), h.size()), ICON_OK);
    // A frame that is no icon file is the frame's status, not the file's.
    Bytes bad = riff({anih(2, 2, 3, 1),
                      list("LIST", "fram", {chunk("icon", Bytes{1, 2, 3}), chunk("icon", frame)})});
    ASSERT_EQ(icon_ani_load_memory(a.get(), bad.data(), bad.size()), ICON_OK);
    EXPECT_NE(a->frames[0].status, ICON_OK);
    EXPECT_EQ(a->frames[1].status, ICON_OK);
    int status = ICON_OK;
    EXPECT_EQ(saved(a.get(), &status), bad) << "a damaged frame is kept as it was";
}

TEST(AniFailures, EveryAllocationFailureIsReportedAndNothingLeaks) {
    const Generated g = generate(kLayouts[3]);
    const long before = seam::live();
    // A plain record, not a ScopedAnimation, so that it can be freed by hand before the last count
    // of live allocations.
    IconAnimation a{};
    const long allocations = seam::for_each_failure(
        [&] {
            const int status = icon_ani_load_memory(&a, g.file.data(), g.file.size());
            // The pass in which no allocation fails must load the file, and it leaves a filled for
            // the saving half below.
            if (!seam::fired()) {
                EXPECT_EQ(status, ICON_OK);
            }
        },
        [&](long k) {
            // After a failed load the record must be empty and hold no memory, as the next pass
            // loads into it again.
            EXPECT_EQ(a.frame_count, 0u) << k;
            EXPECT_EQ(seam::live(), before) << k;
        });
    // A lower bound, so the test cannot pass by having met hardly any allocations.
    EXPECT_GT(allocations, 6);
    // Saving under every failure: ICON_ERR_MEMORY, no bytes handed out.
    seam::for_each_failure(
        [&] {
            // Neither null nor zero to begin with, so finding both cleared after a failure proves
            // that the save call wrote them.
            uint8_t *data = reinterpret_cast<uint8_t *>(1);
            std::size_t size = 1;
            icon_ani_frame_changed(&a, 0);  // so a frame is encoded too
            const int status = icon_ani_save_memory(&a, &data, &size);
            if (seam::fired()) {
                EXPECT_EQ(status, ICON_ERR_MEMORY);
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(size, 0u);
            }
            icon_bytes_free(data);
        },
        [](long) {});
    icon_ani_free(&a);
    EXPECT_EQ(seam::live(), before);
}

TEST(AniBuild, AnAnimationMadeByCallsSavesAndReadsBack) {
    ScopedAnimation a;
    for (int f = 0; f < 3; ++f) {
        const Bytes file = cursor_file(pattern(6, 6, f), 6, 6, FrameKind::Bitmap32, 2, 3);
        // The test does not free doc once it has been added; from then on it is reached only
        // through the animation.
        IconDocument *doc = icon_doc_new(0);
        ASSERT_EQ(ico_load_memory(doc, file.data(), file.size()), ICON_OK);
        ASSERT_EQ(icon_ani_add_frame(a.get(), doc), ICON_OK);
    }
    // Gives the steps (2, 7), (0, 5), (1, 6), (0, 5): out of order and with unequal times, so
    // neither the order of the frames nor the default time could stand in for them.
    for (uint32_t f : {2u, 0u, 1u, 0u}) ASSERT_EQ(icon_ani_add_step(a.get(), f, 5 + f), ICON_OK);
    a->jiffies = 5;
    ASSERT_EQ(icon_ani_set_title(a.get(), "Spinner"), ICON_OK);
    int status = ICON_OK;
    const Bytes file = saved(a.get(), &status);
    ASSERT_EQ(status, ICON_OK);
    ScopedAnimation b;
    ASSERT_EQ(icon_ani_load_memory(b.get(), file.data(), file.size()), ICON_OK);
    EXPECT_EQ(steps_of(b.a), steps_of(a.a));
    EXPECT_STREQ(b->title, "Spinner");
    EXPECT_EQ(b->author, nullptr);
    // 3 is 1 with the 2 that goes with a seq chunk, though the test never set the flags itself.
    EXPECT_EQ(b->flags, 3u);

    // A step past the frames is refused by the writer, and nothing is written.
    ASSERT_EQ(icon_ani_add_step(a.get(), 3, 1), ICON_OK);
    test_support::ScratchDir dir;
    const std::string path = dir.file("out.ani");
    EXPECT_EQ(icon_ani_save(a.get(), path.c_str()), ICON_ERR_FORMAT);
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    // Drops the bad step, which is the last, by lowering the count; the four good ones stay and
    // the save now succeeds.
    a->step_count -= 1;
    ASSERT_EQ(icon_ani_save(a.get(), path.c_str()), ICON_OK);
    ScopedAnimation c;
    ASSERT_EQ(icon_ani_load(c.get(), path.c_str()), ICON_OK);
    EXPECT_EQ(steps_of(c.a), steps_of(a.a));
    // On Linux a directory can be opened for reading with fopen and fails only when read, yet it
    // must give the same status as a missing file.
    EXPECT_EQ(icon_ani_load(c.get(), dir.path().c_str()), ICON_ERR_OPEN);
    EXPECT_EQ(icon_ani_load(c.get(), dir.file("missing.ani").c_str()), ICON_ERR_OPEN);
}

// ---- real files from Debian packages ---------------------------------------

struct RealFile {
    const char *path;
    uint32_t frames, steps;
    bool info_first;
    bool riff_size_too_large;  // the writer counted the RIFF head in its size
};

const RealFile kRealFiles[] = {
    {"/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani", 20, 20, true, true},
    {"/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani", 4, 4, false, true},
    {"/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani", 18, 18, false, false},
    {"/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani", 1, 1, false, false},
};

TEST(AniRealFiles, ReadAndSaveBackByteForByte) {
    int found = 0;
    for (const RealFile &r : kRealFiles) {
        SCOPED_TRACE(r.path);
        const Bytes file = [&] {
            Bytes b;
            if (FILE *f = std::fopen(r.path, "rb")) {
                // An int, since EOF has to differ from the byte 0xFF.
                int c;
                while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
                std::fclose(f);
            }
            return b;
        }();
        // A missing file leaves the bytes empty and is passed over; the test counts as skipped
        // only if none was found.
        if (file.empty()) continue;
        ++found;
        ScopedAnimation a;
        ASSERT_EQ(icon_ani_load(a.get(), r.path), ICON_OK);
        EXPECT_EQ(a->frame_count, r.frames);
        EXPECT_EQ(a->step_count, r.steps);
        EXPECT_EQ(a->info_first != 0, r.info_first);
        for (uint32_t f = 0; f < a->frame_count; ++f) EXPECT_EQ(a->frames[f].status, ICON_OK);
        int status = ICON_OK;
        Bytes again = saved(a.get(), &status);
        ASSERT_EQ(status, ICON_OK);
        Bytes expected = file;
        // The library writes the true size, so the expected bytes are corrected first: a file of
        // 1000 bytes that states 1000 comes back stating 992.
        if (r.riff_size_too_large) put_u32(expected, 4, get_u32(expected, 4) - 8);
        EXPECT_EQ(again, expected);
    }
    if (found == 0) GTEST_SKIP() << "no animated cursors of Debian packages installed";
}

}  // namespace
