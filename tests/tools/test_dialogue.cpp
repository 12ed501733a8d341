// The iconmaker dialogue driven in-process: scripted answers on a memory
// stream, the transcript compared byte for byte, and the document it hands to
// the save inspected. Palette files and saves are stand-ins here; the
// end-to-end tests use the real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "tool_banner.h"
#include "tool_run.h"

// Feeds scripted answers to run_dialogue and checks three results: the transcript, the exit status
// and the document as it stood at save time. FakeFiles takes the place of the disk. It serves
// palettes from a map and copies the images out when the dialogue saves, and the tests read those
// copies afterwards. The comparison below works on raw bytes, so the fourth byte of an entry
// counts too. It stands outside the unnamed namespace so that std::vector's own comparison can
// find it through argument-dependent lookup.
bool operator==(const PaletteEntry &a, const PaletteEntry &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

using namespace tool_test;

// One image as the save saw it.
struct SavedImage {
    int width = 0;
    int height = 0;
    std::vector<PaletteEntry> palette;
    // Pixel (x, y) is at x * height + y.
    std::vector<int32_t> pixels;  // column after column
};

// Stand-in file operations: palettes from a table, saves recorded.
struct FakeFiles {
    // Keyed by the path exactly as the dialogue passes it, so "grey.pal " with a trailing blank
    // misses the entry "grey.pal".
    std::map<std::string, std::vector<PaletteEntry>> palettes;
    // Paths are recorded before the lookup, so a name that is not found appears here as well.
    std::vector<std::string> palette_names;
    // Returned by save after the document has been recorded, so a failing save still leaves its
    // images to inspect.
    int save_result = ICON_OK;
    // Stays empty when the dialogue ends before it tries to save, which is how the tests tell that
    // case from a save of no images.
    std::vector<std::string> save_names;
    int res_type = -1;
    // Holds the latest save only, because save clears it first.
    std::vector<SavedImage> saved;

    // The context is this object's own address, so the FakeFiles must stay where it is until the
    // dialogue has returned.
    IconmakerFiles files() { return {read_palette, save, this}; }

    // A hit returns a fresh palette from palette_new, which the dialogue then has to free: the
    // tests count live allocations afterwards. A miss returns null entries and count 0, which the
    // dialogue reports as "not found".
    static Palette read_palette(void *context, const char *path) {
        auto &self = *static_cast<FakeFiles *>(context);
        self.palette_names.push_back(path);
        const auto found = self.palettes.find(path);
        if (found == self.palettes.end()) return Palette{nullptr, 0};
        Palette p = palette_new(static_cast<int32_t>(found->second.size()));
        // The loop runs to the count that palette_new gave back and not to the table's size, so a
        // palette that came back with count 0 is returned without a write.
        for (int32_t i = 0; i < p.count; ++i) p.entries[i] = found->second[i];
        return p;
    }

    // The document belongs to the dialogue, and the tests look at the result after it has
    // returned. Whatever they need is therefore copied into vectors here, and no pointer into the
    // document is kept.
    static int save(void *context, IconDocument *document, const char *path) {
        auto &self = *static_cast<FakeFiles *>(context);
        self.save_names.push_back(path);
        self.res_type = document->nh.ResType;
        self.saved.clear();
        // The images form a ring that leads back to the head, and index -1 marks the end of the
        // walk.
        for (IconImage *i = document->head.next; i->index != -1; i = i->next) {
            SavedImage s;
            s.width = i->pixel.width;
            s.height = i->pixel.height;
            // With count 0 the range is empty, so an icon without colours gives an empty vector.
            s.palette.assign(i->palette.entries, i->palette.entries + i->palette.count);
            // The columns are read as one block starting at cols[0]. A 3 x 2 image gives 6 values,
            // two for each column. Without the null test, an image that has no matrix would be
            // dereferenced at cols[0].
            if (i->pixel.cols != nullptr)
                s.pixels.assign(i->pixel.cols[0],
                                i->pixel.cols[0] + i->pixel.width * i->pixel.height);
            self.saved.push_back(s);
        }
        return self.save_result;
    }
};

// Spreads n greys evenly from 0 to 255 with integer division: n = 4 gives 0, 85, 170, 255 and n =
// 3 gives 0, 127, 255. For n = 0 the result is empty.
std::vector<PaletteEntry> grey_ramp(int n) {
    std::vector<PaletteEntry> ramp;
    for (int i = 0; i < n; ++i) {
        // A single colour is black; the test for n == 1 also keeps the division by n - 1 away from
        // zero.
        const auto g = static_cast<uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
        ramp.push_back({g, g, g, 0});
    }
    return ramp;
}

// What follows the banner for one icon answered and saved as `name`.
std::string one_icon_saved(int w, int h, int n, const std::string &name) {
    // The text from created already holds the width, height and palette prompts, so a case puts
    // only the refused attempts in front of this.
    return created(w, h, n) + kAnother + kSaveAs + name + " saved sucessfully\n";
}

struct TranscriptCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and made
    // of letters, digits and underscores.
    const char *name;
    std::string input;
    std::string expected;  // after the banner
    int status;
    int saved_images;  // -1: the save is never tried
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const TranscriptCase &c, std::ostream *os) {
    *os << c.name;
}

class DialogueTranscript : public testing::TestWithParam<TranscriptCase> {};

// Each case gets its own FakeFiles, so nothing recorded by one case reaches another. The one
// palette file on offer is grey.pal with four greys; any other name is answered as missing.
TEST_P(DialogueTranscript, MatchesByteForByte) {
    const TranscriptCase &c = GetParam();
    FakeFiles fake;
    fake.palettes["grey.pal"] = grey_ramp(4);
    const DialogueResult r = run_dialogue(c.input, fake.files());
    EXPECT_EQ(r.out, std::string(iconlib_tools::kBanner) + c.expected);
    EXPECT_EQ(r.status, c.status);
    // A negative count asks for proof that save was never called. Otherwise there must be exactly
    // one call, with the given number of images and resource type 1, an icon file.
    if (c.saved_images < 0) {
        EXPECT_TRUE(fake.save_names.empty());
    } else {
        ASSERT_EQ(fake.save_names.size(), 1u);
        EXPECT_EQ(static_cast<int>(fake.saved.size()), c.saved_images);
        EXPECT_EQ(fake.res_type, 1);
    }
    EXPECT_EQ(r.live_change, 0) << "the dialogue leaves nothing allocated";
}

// Copies as std::string, so that an expected text can start with kW + kH; two C strings cannot be
// added.
const std::string kA = kAnother;
const std::string kS = kSaveAs;
const std::string kW = kWidth;
const std::string kH = kHeight;
const std::string kP = kPalette;
const std::string kNaN = "not a number\n";

// A refused icon or a bad number leads straight back to the width prompt without the y/n question,
// so those cases have no kA at that point. In ExtremeSides four icons are typed and two refused,
// which leaves 2 saved. Numbers too large for 32 bits must clamp: 4294967312 is 2^32 + 16 and
// would pass as 16 if it wrapped, but the transcript has to show 2147483647. Input that runs out
// before the file name gives kEnded, status 1 and no save.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogueTranscript,
    testing::Values(
        TranscriptCase{"Basic", "16\n16\n#16\nn\nicon.ico\n",
                       one_icon_saved(16, 16, 16, "icon.ico"), 0, 1},
        TranscriptCase{"SizesOnOneLine", "16 16\n#16\nn\nicon.ico\n",
                       one_icon_saved(16, 16, 16, "icon.ico"), 0, 1},
        TranscriptCase{"TextAfterHeightThrownAway", "16 8 and more\n#2\nn\nx\n",
                       one_icon_saved(16, 8, 2, "x"), 0, 1},
        TranscriptCase{"BlanksAndSignsBeforeNumbers", " \t\n +16\n\n  16\n#2\nn\nx\n",
                       one_icon_saved(16, 16, 2, "x"), 0, 1},
        TranscriptCase{"OneColour", "4 4\n#1\nn\nx\n", one_icon_saved(4, 4, 1, "x"), 0, 1},
        TranscriptCase{"HashAlone", "4 4\n#\nn\nx\n", one_icon_saved(4, 4, 0, "x"), 0, 1},
        TranscriptCase{"HashZero", "4 4\n#0\nn\nx\n", one_icon_saved(4, 4, 0, "x"), 0, 1},
        TranscriptCase{"HashAsAtoiReadsIt", "4 4\n#  12abc\nn\nx\n", one_icon_saved(4, 4, 12, "x"),
                       0, 1},
        TranscriptCase{"HashNegativeIsNoColours", "4 4\n#-3\nn\nx\n", one_icon_saved(4, 4, 0, "x"),
                       0, 1},
        TranscriptCase{"Hash256Accepted", "4 4\n#256\nn\nx\n", one_icon_saved(4, 4, 256, "x"), 0,
                       1},
        TranscriptCase{"Hash257Refused", "4 4\n#257\n4 4\n#2\nn\nx\n",
                       kW + kH + kP + "4x4, 257 colour icon could not be created\n" +
                           one_icon_saved(4, 4, 2, "x"),
                       0, 1},
        TranscriptCase{"ZeroByZero", "0 0\n#16\nn\nx\n", one_icon_saved(0, 0, 16, "x"), 0, 1},
        TranscriptCase{"ExtremeSides", "255 255\n#2\ny\n256 1\n#2\n0 5\n#2\n1 1\n#2\nn\nx\n",
                       created(255, 255, 2) + kA + kW + kH + kP +
                           "256x1, 2 colour icon could not be created\n" + kW + kH + kP +
                           "0x5, 2 colour icon could not be created\n" +
                           one_icon_saved(1, 1, 2, "x"),
                       0, 2},
        TranscriptCase{"MissingPaletteFile", "4 4\nnothing.pal\n4 4\ngrey.pal\nn\nx\n",
                       kW + kH + kP + "nothing.pal not found\n" + one_icon_saved(4, 4, 4, "x"), 0,
                       1},
        TranscriptCase{"EmptyPaletteAnswer", "4 4\n\n4 4\n#2\nn\nx\n",
                       kW + kH + kP + " not found\n" + one_icon_saved(4, 4, 2, "x"), 0, 1},
        TranscriptCase{"BlanksKeptInPaletteName",
                       "4 4\n grey.pal\n4 4\ngrey.pal \n4 4\ngrey.pal\nn\nx\n",
                       kW + kH + kP + " grey.pal not found\n" + kW + kH + kP +
                           "grey.pal  not found\n" + one_icon_saved(4, 4, 4, "x"),
                       0, 1},
        TranscriptCase{"SmallNoEndsTheLoop", "1 1\n#2\nno\nx\n", one_icon_saved(1, 1, 2, "x"), 0,
                       1},
        TranscriptCase{"CapitalNEndsTheLoop", "1 1\n#2\nN\nx\n", one_icon_saved(1, 1, 2, "x"), 0,
                       1},
        TranscriptCase{"CapitalNoEndsTheLoop", "1 1\n#2\nNo\nx\n", one_icon_saved(1, 1, 2, "x"), 0,
                       1},
        TranscriptCase{"OtherAnswersGoOn",
                       "1 1\n#2\ny\n1 1\n#2\nY\n1 1\n#2\nyes\n1 1\n#2\n\n"
                       "1 1\n#2\n no\n1 1\n#2\nn\nx\n",
                       created(1, 1, 2) + kA + created(1, 1, 2) + kA + created(1, 1, 2) + kA +
                           created(1, 1, 2) + kA + created(1, 1, 2) + kA +
                           one_icon_saved(1, 1, 2, "x"),
                       0, 6},
        TranscriptCase{"WidthNotANumber", "abc 12\n16 16\n#2\nn\nx\n",
                       kW + kNaN + one_icon_saved(16, 16, 2, "x"), 0, 1},
        TranscriptCase{"HeightNotANumber", "16 x\n16\n16\n#2\nn\nx\n",
                       kW + kH + kNaN + one_icon_saved(16, 16, 2, "x"), 0, 1},
        TranscriptCase{"SignWithoutDigits", "- 5\n+\n16 16\n#2\nn\nx\n",
                       kW + kNaN + kW + kNaN + one_icon_saved(16, 16, 2, "x"), 0, 1},
        TranscriptCase{"DigitsRunIntoText", "16x16\n16 16\n#2\nn\nx\n",
                       kW + kH + kNaN + one_icon_saved(16, 16, 2, "x"), 0, 1},
        TranscriptCase{
            "HugeWidthSaturates", "99999999999 16\n#2\n",
            kW + kH + kP + "2147483647x16, 2 colour icon could not be created\n" + kW + kEnded, 1,
            -1},
        TranscriptCase{
            "HugeNegativeWidthSaturates", "-99999999999 4\n#2\n",
            kW + kH + kP + "-2147483648x4, 2 colour icon could not be created\n" + kW + kEnded, 1,
            -1},
        TranscriptCase{"WrappingWidthRefused", "4294967312 4294967312\n#2\n",
                       kW + kH +
                           kP + "2147483647x2147483647, 2 colour icon could not be created\n" + kW +
                           kEnded,
                       1, -1},
        TranscriptCase{
            "WrappingColourCountRefused", "4 4\n#4294967312\n",
            kW + kH + kP + "4x4, 2147483647 colour icon could not be created\n" + kW + kEnded, 1,
            -1},
        TranscriptCase{"EndAtStart", "", kW + kEnded, 1, -1},
        TranscriptCase{"EndAtWidthAfterBlanks", " \n\t\n", kW + kEnded, 1, -1},
        TranscriptCase{"EndAtWidthAfterSign", "-", kW + kEnded, 1, -1},
        TranscriptCase{"EndAtHeight", "16", kW + kH + kEnded, 1, -1},
        TranscriptCase{"EndAfterHeightOnItsLine", "16 16", kW + kH + kP + kEnded, 1, -1},
        TranscriptCase{"EndAtPalette", "16 16\n", kW + kH + kP + kEnded, 1, -1},
        TranscriptCase{"EndAtAnother", "16 16\n#2\n", created(16, 16, 2) + kA + kEnded, 1, -1},
        TranscriptCase{"EndAtSaveAs", "16 16\n#2\nn\n", created(16, 16, 2) + kA + kS + kEnded, 1,
                       -1},
        TranscriptCase{"EndAfterNotANumber", "16 zz", kW + kH + kNaN + kW + kEnded, 1, -1},
        TranscriptCase{"LastLineWithoutNewline", "16 16\n#2\nn\nname",
                       one_icon_saved(16, 16, 2, "name"), 0, 1},
        TranscriptCase{"EmptyFileNameIsTried", "16 16\n#2\nn\n\n", one_icon_saved(16, 16, 2, ""), 0,
                       1}),
    [](const testing::TestParamInfo<TranscriptCase> &info) { return info.param.name; });

// The sixteen-colour answer of the basic session: a grey ramp from black to
// white, every pixel -1 (masked, colour index 0: black is entry 0).
TEST(Dialogue, GreyRampIconIsAllTransparent) {
    // The counts cover no colours, a single one, both sides of the step from 2 to 3, and the
    // largest palette accepted.
    for (int n : {0, 1, 2, 3, 16, 255, 256}) {
        FakeFiles fake;
        const std::string input = "16\n16\n#" + std::to_string(n) + "\nn\nicon.ico\n";
        const DialogueResult r = run_dialogue(input, fake.files());
        EXPECT_EQ(r.status, 0);
        // These two checks are ASSERTs because saved[0] is read next and would not exist if the
        // save had been skipped.
        ASSERT_EQ(fake.save_names, std::vector<std::string>{"icon.ico"}) << n;
        ASSERT_EQ(fake.saved.size(), 1u);
        const SavedImage &s = fake.saved[0];
        EXPECT_EQ(s.width, 16);
        EXPECT_EQ(s.height, 16);
        EXPECT_EQ(s.palette, grey_ramp(n)) << n;
        // The 256 here is 16 * 16 pixels and does not depend on n: even an icon without colours
        // gets a full matrix of -1.
        EXPECT_EQ(s.pixels, std::vector<int32_t>(256, -1)) << n;
    }
}

// With a palette file, the transparent value is the complement of the entry
// nearest to black, wherever that entry stands.
TEST(Dialogue, PaletteFileGivesPaletteAndItsTransparentValue) {
    FakeFiles fake;
    // Black stands last, at index 3, behind a near-black at index 2. Taking the near-black would
    // give ~2 = -3, and assuming index 0 would give -1, so neither mistake can pass. The 7 in the
    // fourth byte shows that this byte is carried through unchanged.
    const std::vector<PaletteEntry> colours = {
        {255, 255, 255, 0}, {0, 0, 200, 0}, {10, 10, 10, 7}, {0, 0, 0, 0}};
    fake.palettes["my palette.pal"] = colours;
    const DialogueResult r = run_dialogue("3 2\nmy palette.pal\nn\nout.ico\n", fake.files());
    EXPECT_EQ(r.out, std::string(iconlib_tools::kBanner) + one_icon_saved(3, 2, 4, "out.ico"));
    EXPECT_EQ(fake.palette_names, std::vector<std::string>{"my palette.pal"});
    ASSERT_EQ(fake.saved.size(), 1u);
    EXPECT_EQ(fake.saved[0].palette, colours);
    // Six values for 3 x 2 pixels, each ~3 = -4.
    EXPECT_EQ(fake.saved[0].pixels, std::vector<int32_t>(6, ~3));
}

TEST(Dialogue, IconsAreSavedInTheOrderTyped) {
    FakeFiles fake;
    // The darker entry is at index 1, so the transparent value is ~1 = -2.
    fake.palettes["p"] = {{9, 9, 9, 0}, {1, 2, 3, 0}};
    // Three icons with different sides and palettes: a swap in the saved order would show up in
    // the widths 1, 3 and 0.
    const DialogueResult r =
        run_dialogue("1 2\n#2\ny\n3 4\np\nyes\n0 0\n#0\nN\nthree.ico\n", fake.files());
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(fake.saved.size(), 3u);
    EXPECT_EQ(fake.saved[0].width, 1);
    EXPECT_EQ(fake.saved[0].height, 2);
    EXPECT_EQ(fake.saved[1].width, 3);
    EXPECT_EQ(fake.saved[1].palette, fake.palettes["p"]);
    // 3 x 4 pixels make 12 values.
    EXPECT_EQ(fake.saved[1].pixels, std::vector<int32_t>(12, -2));
    EXPECT_EQ(fake.saved[2].width, 0);
    // A 0 x 0 icon is still an image in the file; it just has no pixels, and here no colours
    // either.
    EXPECT_TRUE(fake.saved[2].pixels.empty());
    EXPECT_TRUE(fake.saved[2].palette.empty());
}

// A file holds at most 126 icons: the 127th and later are announced, then
// reported as not added, and the loop goes on.
TEST(Dialogue, IconsPastTheLimitAreReportedNotAdded) {
    FakeFiles fake;
    std::string input;
    std::string expected = iconlib_tools::kBanner;
    for (int i = 0; i < 128; ++i) {
        input += "2 2\n#2\ny\n";
        expected += created(2, 2, 2);
        // i counts from 0, so icons 0 to 125 fit and the refusals start at i = 126. The y/n
        // question follows in both cases.
        if (i >= 126) expected += "icon not added: a file holds at most 126 icons\n";
        expected += kAnother;
    }
    // The 129th icon is refused too, and the save still goes ahead with the first 126. Its side of
    // 1 differs from the others, so the width check on saved[125] would notice if it had replaced
    // the last icon.
    input += "1 1\n#4\nn\nfull.ico\n";
    expected += created(1, 1, 4) + "icon not added: a file holds at most 126 icons\n" + kAnother +
                kSaveAs + "full.ico saved sucessfully\n";
    const DialogueResult r = run_dialogue(input, fake.files());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(fake.saved.size(), 126u);
    EXPECT_EQ(fake.saved[125].width, 2);
    EXPECT_EQ(r.live_change, 0);
}

TEST(Dialogue, FailedSaveEndsWithStatusOne) {
    // The kind of error makes no difference to the user: the message and status 1 are the same for
    // each code.
    for (int status : {ICON_ERR_OPEN, ICON_ERR_WRITE, ICON_ERR_MEMORY}) {
        FakeFiles fake;
        fake.save_result = status;
        const DialogueResult r = run_dialogue("16 16\n#16\nn\n/no/such/dir/x.ico\n", fake.files());
        EXPECT_EQ(r.out, std::string(iconlib_tools::kBanner) + created(16, 16, 16) + kAnother +
                             kSaveAs + "Could not save /no/such/dir/x.ico\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Lines of more than 259 characters are taken in pieces of 259: the rest of
// the line is read as the next answer.
TEST(Dialogue, LongLinesAreTakenInPieces) {
    FakeFiles fake;
    // The palette answer's first 259 characters read as #2; the next piece,
    // "n", answers the y/n prompt.
    const std::string palette = "#2" + std::string(257, ' ') + "n\n";
    // Of these 300 characters, 259 become the file name and 41 stay unread.
    const std::string name(300, 'f');
    const DialogueResult r = run_dialogue("4 4\n" + palette + name + "\n", fake.files());
    // The file name is cut to its first 259 characters; the rest of its line
    // is never read.
    EXPECT_EQ(r.out, std::string(iconlib_tools::kBanner) + created(4, 4, 2) + kAnother + kSaveAs +
                         name.substr(0, 259) + " saved sucessfully\n");
    ASSERT_EQ(fake.save_names.size(), 1u);
    EXPECT_EQ(fake.save_names[0], name.substr(0, 259));

    // A palette-file name of exactly 259 characters leaves its newline
    // unread; after the name is reported missing, the width prompt skips it
    // as white space.
    FakeFiles fake2;
    // Exactly as long as one piece, so the name is complete but its newline is still waiting in
    // the stream.
    const std::string long_name(259, 'p');
    const DialogueResult r2 =
        run_dialogue("4 4\n" + long_name + "\n4 4\n#2\nn\nx\n", fake2.files());
    EXPECT_EQ(r2.out, std::string(iconlib_tools::kBanner) + kWidth + kHeight + kPalette +
                          long_name + " not found\n" + one_icon_saved(4, 4, 2, "x"));
    EXPECT_EQ(fake2.palette_names, std::vector<std::string>{long_name});

    // A height line with more than 259 characters after the number: the
    // first read throws away 259 of them and the rest is the palette answer.
    FakeFiles fake3;
    const std::string tail = std::string(259, ' ') + "#4\n";
    const DialogueResult r3 = run_dialogue("4 4" + tail + "n\nx\n", fake3.files());
    EXPECT_EQ(r3.out, std::string(iconlib_tools::kBanner) + one_icon_saved(4, 4, 4, "x"));
}

// Whatever allocation fails, the dialogue goes on in order (an icon that
// cannot be made is reported and asked for again), ends at the end of the
// input, and leaves nothing allocated.
TEST(Dialogue, AllocationFailuresAreReportedAndLeakNothing) {
    // A refused icon shifts the answers that follow. If the first icon fails, "y" is read as a
    // width and rejected, then the 4 x 4 icon is made and saved with status 0. If the second
    // fails, "n" and "x" are rejected as widths and the input ends with status 1.
    const std::string input = "8 8\n#16\ny\n4 4\npal\nn\nx\n";
    DialogueResult r;
    FakeFiles fake;
    fake.palettes["pal"] = grey_ramp(3);
    // The first function is the run under test and the second checks it with failure number k.
    // Both share r and fake; save clears its images each time, so repeated runs do not add up.
    const long allocations = seam::for_each_failure(
        [&] { r = run_dialogue(input, fake.files()); },
        [&](long k) {
            EXPECT_EQ(r.live_change, 0) << k;
            EXPECT_TRUE(r.out.find("could not be created\n") != std::string::npos ||
                        r.out.find("pal not found\n") != std::string::npos)
                << k;
            EXPECT_TRUE(r.status == 0 || r.status == 1) << k;
        });
    // Guards against a seam that intercepts nothing, in which case the checks above would prove
    // nothing.
    EXPECT_GT(allocations, 0);
    // r and fake now hold the last run, which must be a complete session with both icons saved.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fake.saved.size(), 2u);
}

}  // namespace
