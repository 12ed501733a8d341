// iconconv theme end to end, beside the peers that read the results:
// Windows schemes made of real cursors (both install.inf styles, UTF-16
// among them) become Xcursor themes that libXcursor's own theme lookup
// (xcursor_theme_dump) loads by every name a desktop asks for, with the
// cursors' sizes, hotspots, steps, delays and pixels; the Xcursor themes
// installed here become Windows schemes whose install.inf names a file for
// every role the theme has, each file holding the theme's images (the
// animated ones also as gdk-pixbuf plays them), and back again. Hostile
// sets fail with a message naming the culprit and leave nothing behind.
// Peers or themes missing: skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "theme_inf.hpp"
#include "xcursor_peer.hpp"

namespace {

using ani_builder::Bytes;
using iconconv::theme::kRoleCount;
using iconconv::theme::kRoles;
using iconconv_test::iconconv;
using namespace xcursor_peer;
namespace fs = std::filesystem;

// These paths are optional inputs: scheme_sources adds only those that exist, so the tests run
// with three to eight sources. Each path has to end in a four-character .cur or .ani, because
// make_scheme cuts the last four characters off as the extension.
const char *const kRealCursors[] = {
    "/usr/share/doc/wx3.2-examples/examples/samples/image/horse.cur",
    "/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani",
    "/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani",
    "/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani",
    "/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani",
};

// The role a scheme below leaves out.
constexpr std::size_t kLeftOut = 6;  // Handwriting

// lstat looks at the link itself, where stat would follow it and report the target. A path that
// does not exist also gives false, so a false answer alone does not prove that a plain file is
// there.
bool is_link(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True for whatever occupies the name, including a dangling link or a link that is part of a loop.
// That makes it the strict test for "nothing was written", and it also finds theme names that are
// links.
bool any_name(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Gives the text stored in the link, not the resolved path, so comparing it with a bare name
// proves the link is relative and points straight at that name. A path that is missing or is no
// link gives an empty string. readlink adds no terminator, hence the explicit length.
std::string link_target(const std::string &path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Whatever the runs left beside OUT: the folders a theme is built in.
std::vector<std::string> leftovers(const std::string &dir) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of the name.
        if (name.rfind(".iconconv", 0) == 0) found.push_back(name);
    }
    return found;
}

// What libXcursor's theme lookup loads for each name at one size, with
// XCURSOR_PATH the given folder; a name it does not find has no images.
std::map<std::string, std::vector<XImage>> theme_lookup(const std::string &path,
                                                        const std::string &theme, unsigned size,
                                                        const std::vector<std::string> &names) {
    // The helper takes the search folder, the theme, the size and then the names. Its answer is
    // read back as a name and an image count, followed by one record per image: six numbers and
    // the pixels as one hex word.
    std::vector<std::string> args = {path, theme, std::to_string(size)};
    args.insert(args.end(), names.begin(), names.end());
    const tool_test::ProcessResult r = tool_test::run_process(XCURSOR_THEME_DUMP_PATH, args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<XImage>> found;
    std::istringstream in(r.out);
    std::string name;
    int count = 0;
    while (in >> name >> count) {
        // Indexing creates the entry even when the count is 0. A name the lookup did not find is
        // therefore present with an empty vector, while a name the helper never printed is absent
        // from the map; callers can tell the two apart.
        std::vector<XImage> &images = found[name];
        for (int i = 0; i < count; ++i) {
            XImage x;
            std::string hex;
            in >> x.size >> x.width >> x.height >> x.xhot >> x.yhot >> x.delay >> hex;
            // Eight hex digits make one 32-bit pixel, so a word of 16 digits gives two pixels. The
            // bound k + 8 keeps an incomplete group at the end from being read as a pixel.
            for (std::size_t k = 0; k + 8 <= hex.size(); k += 8)
                x.pixels.push_back(
                    static_cast<uint32_t>(std::stoul(hex.substr(k, 8), nullptr, 16)));
            images.push_back(x);
        }
    }
    return found;
}

// Collects a role's names in table order and skips the null slots. The order matters to callers:
// the first name is the one written as a real file, and the later ones are expected to be links to
// it. The role must be below kRoleCount.
std::vector<std::string> names_of(std::size_t role) {
    std::vector<std::string> names;
    for (const char *n : kRoles[role].names)
        if (n != nullptr) names.push_back(n);
    return names;
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// UTF-16LE with a byte-order mark of ASCII text.
Bytes utf16le(const std::string &text) {
    Bytes out = {0xFF, 0xFE};
    // Each byte becomes one code unit with a zero high byte, so 'A' is written as 41 00. This
    // holds for ASCII only; the bytes of a longer UTF-8 sequence would each turn into a character
    // of their own.
    for (char c : text) out.push_back(static_cast<uint8_t>(c)), out.push_back(0);
    return out;
}

// The cursors the schemes are made of: generated ones (two sizes in an
// animation, a still cursor, one that inverts the screen) and the real
// ones of Debian packages that are installed.
std::vector<std::string> scheme_sources(const tool_test::ScratchDir &dir) {
    // The order of the first three is relied on elsewhere: the sizes test reads roles 0 to 2 as
    // these three sources, and the hostile-set test takes sources[1] as its good still cursor. New
    // sources belong after them.
    std::vector<std::string> sources = {dir.file("two_sizes.ani"), dir.file("still.cur"),
                                        dir.file("ibeam.cur")};
    write_file(sources[0], two_size_animation());
    const iconconv_test::Picture p = iconconv_test::make_picture(20, 20, 5, true, 3);
    iconconv_test::write_png(dir.file("p.png"), p);
    // The still cursor is made by the program under test from a 20 x 20 picture with its hotspot
    // at 3,4, so a broken create command shows up here before any theme is converted.
    EXPECT_EQ(
        iconconv({"create", "--cursor", "--hotspot", "3,4", "-o", sources[1], dir.file("p.png")})
            .status,
        0);
    write_file(sources[2], inverting_cursor());
    for (const char *real : kRealCursors)
        if (exists(real)) sources.push_back(real);
    return sources;
}

// A scheme folder: each role but one gets a source (in turn), copied as
// FILEk.CUR/.ANI while the install.inf names it filek.cur/.ani.
struct SchemeFolder {
    // source remembers the original path for each role, so a test can work out the expected images
    // from the input and need not read the copies in the scheme folder.
    std::string dir, inf;
    std::array<std::string, kRoleCount> source;  // per role, empty: left out
};

// Writes the cursor files and an install.inf in one of two styles. Sources are dealt out by r %
// sources.size(), so with three sources role 7 gets source 1 and several roles share one file.
// Both styles are built in the same loop, and scheme_line picks the one that is written.
SchemeFolder make_scheme(const std::string &dir, const std::vector<std::string> &sources,
                         bool scheme_line) {
    SchemeFolder s{dir, dir + "/install.inf", {}};
    fs::create_directories(dir);
    std::string strings, lines, list;
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        // The comma is added before the left-out role is skipped, so that role still takes up an
        // empty field. Skipping first would move every later role one place forward in the scheme
        // line, where position alone tells which role a file belongs to.
        if (r > 0) list += ",";
        if (r == kLeftOut) continue;
        const std::size_t k = r % sources.size();
        s.source[r] = sources[k];
        const std::string ext = sources[k].substr(sources[k].size() - 4);
        const std::string file = "file" + std::to_string(k) + ext;
        // A file shared by several roles is written once. It is stored in upper case while the
        // install.inf names it in lower case, so on a case-sensitive file system the conversion
        // succeeds only if it matches names without regard to case.
        if (!exists(dir + "/" + upper(file)))
            write_file(dir + "/" + upper(file), read_bytes(sources[k]));
        // The key is defined as KeyN, but the scheme line below refers to it as %KEYN%. The
        // per-role lines use the defined spelling. Together they require that string names are
        // looked up without regard to case.
        const std::string key = "Key" + std::to_string(r);
        strings += key + " = \"" + file + "\"\n";
        list += "%10%\\%CUR_DIR%\\%" + upper(key) + "%";
        lines += "HKCU,\"Control Panel\\Cursors\"," + std::string(kRoles[r].registry) +
                 ",0x00020000,\"%10%\\%CUR_DIR%\\%" + key + "%\"\n";
    }
    if (scheme_line) {
        // ASCII with CRLF, the scheme line, quoted values.
        std::string text =
            "; made for a test\n[Version]\nsignature=\"$CHICAGO$\"\n\n"
            "[DefaultInstall]\nCopyFiles = Scheme.Cur\nAddReg = Scheme.Reg\n\n"
            "[Scheme.Reg]\nHKCU,\"Control Panel\\Cursors\\Schemes\","
            "\"%SCHEME_NAME%\",,\"" +
            list + "\"\n\n[Strings]\nCUR_DIR = \"Cursors\\Line\"\n" +
            "SCHEME_NAME = \"Line style\"\n" + strings;
        // The text is assembled with bare line feeds and converted in one pass at the end, so the
        // pieces gathered in the loop above can serve both styles unchanged.
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_file(s.inf, Bytes(crlf.begin(), crlf.end()));
    } else {
        // UTF-16 with LF, a line per role, bare values and comments.
        const std::string text =
            "[version]\nsignature=$CHICAGO$ ; bare\n[defaultinstall]\n"
            "addreg=Roles\n[roles]\n; one line per role\n" +
            lines + "[strings]\ncur_dir=Cursors\\Roles\n" + strings;
        // This style varies the other details too: section and key names in lower case, cur_dir
        // defined in lower case but used as %CUR_DIR%, and a comment after a value on the same
        // line.
        write_file(s.inf, utf16le(text));
    }
    return s;
}

// For each install.inf style the test converts the scheme, checks index.theme and the links, then
// asks libXcursor for every name of every role at each size its source has. The expected images
// come from the source cursors, so the comparison covers the whole path from Windows file to
// loaded cursor.
TEST(IconconvTheme, SchemesBecomeThemesThatLibXcursorLoadsByEveryName) {
    tool_test::ScratchDir dir;
    const std::vector<std::string> sources = scheme_sources(dir);
    for (const bool scheme_line : {true, false}) {
        SCOPED_TRACE(scheme_line ? "scheme line, ASCII, CRLF" : "per-role lines, UTF-16, LF");
        const std::string tag = scheme_line ? "line" : "roles";
        const SchemeFolder s = make_scheme(dir.file("scheme-" + tag), sources, scheme_line);
        const std::string icons = dir.file("icons-" + tag);
        fs::create_directories(icons);
        const std::string theme = icons + "/made";
        // The folder or its install.inf.
        const tool_test::ProcessResult r =
            iconconv({"theme", "-o", theme, scheme_line ? s.dir : s.inf});
        ASSERT_EQ(r.status, 0) << r.err;
        // The first style takes its name from the SCHEME_NAME string. The per-role style has no
        // scheme line to carry a name, and the expected "Roles" agrees with the last part of its
        // cur_dir.
        EXPECT_EQ(peers::read_file(theme + "/index.theme"),
                  std::string("[Icon Theme]\nName=") + (scheme_line ? "Line style" : "Roles") +
                      "\nComment=Cursors made from a Windows cursor scheme\n");
        for (std::size_t r = 0; r < kRoleCount; ++r) {
            SCOPED_TRACE(kRoles[r].registry);
            const std::vector<std::string> names = names_of(r);
            if (r == kLeftOut) {
                // any_name is used here because a dangling link left under one of these names
                // would also be wrong, and a test that follows links would miss it.
                for (const std::string &n : names) EXPECT_FALSE(any_name(theme + "/cursors/" + n));
                continue;
            }
            // The first name is the file, the others relative links to it.
            EXPECT_FALSE(is_link(theme + "/cursors/" + names[0]));
            // Every further name must point directly at the first one, not at another link, and
            // without a folder in the target, so the theme keeps working when it is moved.
            for (std::size_t k = 1; k < names.size(); ++k)
                EXPECT_EQ(link_target(theme + "/cursors/" + names[k]), names[0]) << names[k];
            const std::vector<XImage> want = expected_images(s.source[r]);
            std::map<unsigned, std::vector<XImage>> by_size;
            // The lookup returns the images of one size per call, so the expected images are
            // grouped by nominal size first. Within a group they stay in source order, which is
            // the order of the animation steps.
            for (const XImage &x : want) by_size[x.size].push_back(x);
            for (const auto &[size, images] : by_size) {
                const auto found = theme_lookup(icons, "made", size, names);
                for (const std::string &n : names) {
                    // A name missing from the output is reported separately from a name with wrong
                    // images. The assertion also guards the iterator, which is dereferenced in the
                    // next check.
                    const auto it = found.find(n);
                    ASSERT_TRUE(it != found.end()) << n;
                    EXPECT_EQ(it->second, images) << n << " at " << size;
                }
            }
        }
    }
}

// Asks for three sizes and checks that no others appear. Sizes the source already has must come
// through unchanged, and the rest are checked for sides, hotspot and delay; their pixels are not
// compared here.
TEST(IconconvTheme, SizesGiveExactlyThoseNominalSizes) {
    tool_test::ScratchDir dir;
    const std::vector<std::string> sources = scheme_sources(dir);
    const SchemeFolder s = make_scheme(dir.file("scheme"), sources, true);
    const std::string theme = dir.file("sized");
    const tool_test::ProcessResult r =
        iconconv({"theme", "--sizes", "24,48,96", "--name", "Sized", "-o", theme, s.dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(peers::read_file(theme + "/index.theme").find("Name=Sized\n"), std::string::npos);
    // There are at least three sources, so r % sources.size() leaves these roles with sources 0, 1
    // and 2: the two-size animation, the still cursor and the inverting cursor. They are there
    // whether or not any packaged cursor is installed.
    for (std::size_t role : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(s.source[role]);
        std::vector<XImage> got;
        ASSERT_TRUE(libxcursor_images(theme + "/cursors/" + kRoles[role].names[0], &got));
        const std::vector<XImage> source = expected_images(s.source[role]);
        std::map<unsigned, std::vector<XImage>> by_size;
        for (const XImage &x : got) by_size[x.size].push_back(x);
        ASSERT_EQ(by_size.size(), 3u);
        std::map<unsigned, std::size_t> source_steps;
        for (const XImage &x : source) ++source_steps[x.size];
        // The map is ordered by size, so its last key is the largest nominal size in the source,
        // the one the missing sizes are made from.
        const unsigned largest = source_steps.rbegin()->first;
        for (const auto &[size, images] : by_size) {
            SCOPED_TRACE(size);
            EXPECT_TRUE(size == 24 || size == 48 || size == 96);
            // Each output size must hold as many images as the source has steps. The count is
            // taken from the source's smallest size, which presumes that its sizes all have
            // equally many steps.
            ASSERT_EQ(images.size(), source_steps.begin()->second);
            std::vector<XImage> exact;
            for (const XImage &x : source)
                if (x.size == size) exact.push_back(x);
            // A size the cursor has is kept as it is; any other is made from
            // its largest image, the hotspot scaled and rounded.
            if (!exact.empty()) {
                EXPECT_EQ(images, exact);
                continue;
            }
            std::vector<XImage> big;
            for (const XImage &x : source)
                if (x.size == largest) big.push_back(x);
            // Image k of a made size corresponds to step k of the largest size, so the two lists
            // are walked side by side.
            for (std::size_t k = 0; k < images.size(); ++k) {
                EXPECT_EQ(images[k].width, size);
                EXPECT_EQ(images[k].height, size);
                const unsigned square = std::max(big[k].width, big[k].height);
                // Moves the hotspot into the centred square, scales it and rounds to nearest;
                // doubling both parts keeps the half exact in integers. A hotspot of 3 in a
                // 20-pixel square at size 48 gives (3*48*2 + 20) / 40 = 7, for an exact 7.2.
                const auto scaled = [&](unsigned hot, unsigned side) {
                    const unsigned v =
                        ((hot + (square - side) / 2) * size * 2 + square) / (2 * square);
                    // Rounding can land just past the edge when shrinking: 63 in a 64-pixel square
                    // at size 24 gives (63*48 + 64) / 128 = 24, one beyond the last pixel, so it
                    // is held at 23.
                    return std::min(v, size - 1);
                };
                EXPECT_EQ(images[k].xhot, scaled(big[k].xhot, big[k].width));
                EXPECT_EQ(images[k].yhot, scaled(big[k].yhot, big[k].height));
                EXPECT_EQ(images[k].delay, big[k].delay);
            }
        }
    }
}

// The installed Xcursor themes that are there.
std::vector<std::string> installed_themes() {
    std::vector<std::string> found;
    for (const char *name :
         {"Adwaita", "DMZ-White", "DMZ-Black", "redglass", "whiteglass", "handhelds"}) {
        const std::string path = std::string("/usr/share/icons/") + name;
        // An icon theme can be installed without any cursors, so the cursors folder is what
        // decides, not the theme folder.
        if (exists(path + "/cursors")) found.push_back(path);
    }
    return found;
}

// An install.inf as Windows reads the scheme line: per role the file it
// names (through [Strings]), empty where the field is.
std::array<std::string, kRoleCount> scheme_files(const std::string &inf) {
    // Reads the file line by line, collecting the [Strings] values and the scheme line, and
    // resolves the fields only after the loop. The strings may therefore come after the line that
    // uses them.
    std::array<std::string, kRoleCount> files;
    std::map<std::string, std::string> strings;
    std::istringstream in(inf);
    std::string line, list;
    bool in_strings = false;
    // getline removes only the line feed, so the patterns demand the carriage return themselves. A
    // file written with bare line feeds would match nothing and fail the check that the list is
    // not empty.
    const std::regex value("^(\\w+) = \"([^\"]*)\"\r$");
    const std::regex scheme(
        "^HKCU,\"Control Panel\\\\Cursors\\\\Schemes\",\"%SCHEME_NAME%\",,\"(.*)\"\r$");
    while (std::getline(in, line)) {
        std::smatch m;
        // Every section header sets or clears the flag, so lines of the same key = "value" form in
        // other sections are not taken for strings.
        if (line.rfind("[", 0) == 0) in_strings = line == "[Strings]\r";
        if (in_strings && std::regex_match(line, m, value)) strings[m[1]] = m[2];
        if (std::regex_match(line, m, scheme)) list = m[1];
    }
    EXPECT_FALSE(list.empty()) << inf;
    std::size_t r = 0, at = 0;
    // The bound is at <= size, not <, so that an empty last field still counts. For "a,," the
    // fields start at 0, 2 and 3, and the third, at the very end of the text, is the empty one.
    for (; r < kRoleCount && at <= list.size(); ++r) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string field = list.substr(at, comma - at);
        at = comma + 1;
        if (field.empty()) continue;
        const std::string prefix = "%10%\\%CUR_DIR%\\%";
        EXPECT_EQ(field.rfind(prefix, 0), 0u) << field;
        // Cuts off the fixed prefix and the closing percent sign, so %10%\%CUR_DIR%\%Key0% gives
        // Key0, which is then looked up among the strings.
        const std::string key = field.substr(prefix.size(), field.size() - prefix.size() - 1);
        EXPECT_TRUE(strings.count(key)) << key;
        files[r] = strings[key];
    }
    EXPECT_EQ(r, kRoleCount) << "fields in the scheme line";
    return files;
}

// A theme file's images as a Windows cursor holds them: sides up to 256.
std::vector<XImage> windows_sized(const std::vector<XImage> &images) {
    std::vector<XImage> kept;
    for (const XImage &x : images)
        if (x.size <= 256 && x.width <= 256 && x.height <= 256) kept.push_back(x);
    return kept;
}

// The frame images of a .cur or .ani file, step by step: for each step the
// pictures (premultiplied, as Xcursor holds them), sides and hotspots of
// its frame, in the frame's order, and the step's jiffies.
struct Step {
    // A jiffy is a sixtieth of a second, the time unit of .ani files. A still cursor is
    // represented as a single step of 0 jiffies.
    uint32_t jiffies = 0;
    std::vector<XImage> images;  // size = the side, delay unused
};

// Turns either kind of file into the same list of steps, so callers can compare still and animated
// cursors with one loop. The kind is chosen by the extension, which has to be in lower case.
std::vector<Step> windows_steps(const std::string &path) {
    std::vector<Step> steps;
    const auto images_of = [](const IconDocument *doc) {
        std::vector<XImage> out;
        // The images form a ring with doc->head as its sentinel, which holds no picture itself.
        // The walk starts after it and ends on coming back to it, so an empty document gives no
        // images.
        for (const IconImage *i = doc->head.next; i != &doc->head; i = i->next) {
            const IconSize s = icon_picture_size(i);
            Bytes rgba(std::size_t(s.width) * s.height * 4);
            EXPECT_EQ(icon_render_rgba(i, rgba.data(), icon_png_codec()), ICON_OK);
            XImage x;
            x.width = unsigned(s.width), x.height = unsigned(s.height);
            // A Windows cursor stores no nominal size, so the longer side stands in for it.
            // Expected images have to be given the same size before they are compared with these.
            x.size = std::max(x.width, x.height);
            x.xhot = i->ih.hs.x, x.yhot = i->ih.hs.y;
            for (std::size_t p = 0; p < rgba.size(); p += 4)
                x.pixels.push_back(premultiplied(&rgba[p]));
            out.push_back(x);
        }
        return out;
    };
    ani_builder::ScopedAnimation a;
    // The length test comes first because path.size() - 4 would wrap around for a shorter path.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ani") == 0) {
        EXPECT_EQ(icon_ani_load(a.get(), path.c_str()), ICON_OK) << path;
        // A step names its frame by index, and several steps may show the same frame. Going
        // through the steps and not the frames gives the images in playing order, repeats
        // included.
        for (uint32_t s = 0; s < a->step_count; ++s)
            steps.push_back(
                Step{a->steps[s].jiffies, images_of(a->frames[a->steps[s].frame].document)});
        return steps;
    }
    test_support::ScopedDocument doc(0);
    EXPECT_EQ(ico_load(doc.get(), path.c_str()), ICON_OK) << path;
    // Resource type 2 marks a cursor, where 1 would be an icon. In an icon the hotspot fields have
    // another meaning, so this is checked as well as the successful load.
    EXPECT_EQ(doc->nh.ResType, 2) << path;
    steps.push_back(Step{0, images_of(doc.get())});
    return steps;
}

uint32_t nearest_jiffies(unsigned ms) {
    // Adding 500 before the division rounds to the nearest jiffy: 100 ms gives 6500 / 1000 = 6,
    // and 25 ms, exactly 1.5 jiffies, gives 2000 / 1000 = 2. The product is formed in 64 bits so
    // that a long delay cannot overflow it.
    return static_cast<uint32_t>((uint64_t{ms} * 60 + 500) / 1000);
}

// gdk-pixbuf plays the .ani with the steps and pictures of the file.
void expect_gdk_plays(const std::string &path, const std::vector<Step> &steps) {
    peers::TempDir tmp;
    const std::string script = std::string(ICONLIB_SOURCE_DIR) + "/tests/ani/gdk_steps.py";
    // The script is told how many steps to play. It prints a delay, width and height for each and
    // puts the raw pixels of all of them one after another in s.rgba.
    const peers::RunResult g =
        peers::run("/usr/bin/python3 " + peers::quote(script) + " " + peers::quote(path) + " " +
                       peers::quote(tmp.path() + "/s.rgba") + " " + std::to_string(steps.size()),
                   tmp);
    if (g.exit_status == 77) return;  // gdk-pixbuf (python3-gi) not installed
    ASSERT_EQ(g.exit_status, 0) << g.out << g.err;
    const std::string pictures = peers::read_file(tmp.path() + "/s.rgba");
    std::istringstream lines(g.out);
    std::size_t at = 0, s = 0;
    int delay = 0;
    unsigned w = 0, h = 0;
    for (; lines >> delay >> w >> h; ++s) {
        // Stops before steps[s] is read out of range if the player reports more steps than the
        // file has. The check after the loop catches the opposite case, too few steps.
        ASSERT_LT(s, steps.size());
        // gdk-pixbuf truncates the milliseconds.
        EXPECT_EQ(delay, int(uint64_t{steps[s].jiffies} * 1000 / 60)) << "step " << s;
        // gdk-pixbuf shows one picture per step even where a frame holds several sizes, so the
        // first image with the same sides is the one to compare.
        const XImage *ours = nullptr;
        for (const XImage &x : steps[s].images)
            if (x.width == w && x.height == h && ours == nullptr) ours = &x;
        ASSERT_NE(ours, nullptr) << "no image of " << w << "x" << h;
        std::vector<uint32_t> shown;
        for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
            shown.push_back(
                premultiplied(reinterpret_cast<const uint8_t *>(&pictures[at + p * 4])));
        // The pictures lie back to back without separators, so the offset has to advance by the
        // size of the one just read, at four bytes per pixel.
        at += std::size_t(w) * h * 4;
        EXPECT_EQ(shown, ours->pixels) << "step " << s;
    }
    EXPECT_EQ(s, steps.size());
}

// Each installed theme is turned into a scheme and that scheme into a theme again. For every role
// the scheme file is compared with the original Xcursor file first, and the returned theme is then
// compared with what those verified steps should give.
TEST(IconconvTheme, InstalledThemesBecomeSchemesAndBack) {
    const std::vector<std::string> themes = installed_themes();
    if (themes.empty()) GTEST_SKIP() << "no Xcursor theme installed (adwaita-icon-theme)";
    tool_test::ScratchDir dir;
    for (const std::string &theme : themes) {
        SCOPED_TRACE(theme);
        const std::string base = theme.substr(theme.rfind('/') + 1);
        const std::string scheme = dir.file(base + "-scheme");
        const tool_test::ProcessResult r = iconconv({"theme", "-o", scheme, theme});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::array<std::string, kRoleCount> files =
            scheme_files(peers::read_file(scheme + "/install.inf"));
        // Collects every file the install.inf refers to, starting with itself. Roles may share a
        // file, which a set absorbs, and at the end it must equal the folder's contents.
        std::set<std::string> named = {"install.inf"};
        const std::string back = dir.file(base + "-back");
        ASSERT_EQ(iconconv({"theme", "-o", back, scheme}).status, 0);
        for (std::size_t role = 0; role < kRoleCount; ++role) {
            SCOPED_TRACE(kRoles[role].registry);
            std::string source;
            // The first existing name in table order wins, and source.empty() keeps later names
            // from replacing it. Links count, since themes commonly offer a cursor under further
            // names that way.
            for (const std::string &n : names_of(role))
                if (source.empty() && any_name(theme + "/cursors/" + n))
                    source = theme + "/cursors/" + n;
            // A file for every role the theme has, and none for another.
            ASSERT_EQ(files[role].empty(), source.empty()) << files[role];
            if (source.empty()) continue;
            named.insert(files[role]);
            std::vector<XImage> original;
            ASSERT_TRUE(libxcursor_images(source, &original));
            // Images too large for a Windows cursor are dropped from the expectation before steps
            // and sizes are counted, since the scheme cannot contain them.
            original = windows_sized(original);
            // Each size's images in file order are the steps.
            std::vector<unsigned> sizes;
            std::map<unsigned, std::vector<XImage>> by_size;
            for (const XImage &x : original) {
                // sizes keeps the order in which sizes first appear in the file, which the map
                // loses by sorting. The emptiness test has to come before the push below, or no
                // size would ever be recorded.
                if (by_size[x.size].empty()) sizes.push_back(x.size);
                by_size[x.size].push_back(x);
            }
            // The first size in the file sets the number of steps, and its delays are the ones
            // expected in the scheme. One step makes a .cur, more than one an .ani.
            const std::size_t step_count = by_size[sizes[0]].size();
            const std::string file = scheme + "/" + files[role];
            EXPECT_EQ(file.substr(file.size() - 4), step_count > 1 ? ".ani" : ".cur");
            const std::vector<Step> steps = windows_steps(file);
            ASSERT_EQ(steps.size(), step_count);
            for (std::size_t s = 0; s < step_count; ++s) {
                ASSERT_EQ(steps[s].images.size(), sizes.size()) << "step " << s;
                if (step_count > 1) {
                    EXPECT_EQ(steps[s].jiffies, nearest_jiffies(by_size[sizes[0]][s].delay));
                }
                // Image n of a step is expected to be size n of the original, in file order. The
                // size and delay are overwritten in the copy because windows_steps gives the
                // longer side as the size and leaves the delay at 0.
                for (std::size_t n = 0; n < sizes.size(); ++n) {
                    XImage want = by_size[sizes[n]][s];
                    want.size = std::max(want.width, want.height);
                    want.delay = 0;
                    EXPECT_EQ(steps[s].images[n], want) << "step " << s << " size " << sizes[n];
                }
            }
            if (step_count > 1) expect_gdk_plays(file, steps);

            // Back as a theme: the same images, size by size, each nominal
            // size the image's side and each delay to the nearest jiffy.
            std::vector<XImage> again;
            ASSERT_TRUE(libxcursor_images(back + "/cursors/" + kRoles[role].names[0], &again));
            std::vector<XImage> want;
            for (unsigned size : sizes)
                for (std::size_t s = 0; s < step_count; ++s) {
                    // The expected delay is worked out from the jiffies in the scheme, not from
                    // the original milliseconds, because the first conversion has already rounded
                    // them. Adding 30 rounds to the nearest millisecond: 7 jiffies give 7030 / 60
                    // = 117.
                    XImage x = by_size[size][s];
                    x.size = std::max(x.width, x.height);
                    x.delay = step_count > 1
                                  ? unsigned((uint64_t{steps[s].jiffies} * 1000 + 30) / 60)
                                  : 0;
                    want.push_back(x);
                }
            // The returned theme is expected in ascending order of size. The sort has to be
            // stable, because the images of one size are the animation steps and must keep their
            // order.
            std::stable_sort(want.begin(), want.end(),
                             [](const XImage &a, const XImage &b) { return a.size < b.size; });
            // Where the theme's nominal sizes are its images' sides, the
            // same images come back. Some themes give images of other sides
            // (redglass: 16 x 16 at size 12, 63 x 63 among 64 x 64 steps);
            // their sides become the sizes, and the steps without a size
            // get it resampled: every image still comes back.
            const bool sides_are_sizes =
                std::all_of(
                    original.begin(), original.end(),
                    [](const XImage &x) { return x.size == std::max(x.width, x.height); }) &&
                std::all_of(sizes.begin(), sizes.end(), [&](unsigned size) {
                    return std::all_of(by_size[size].begin(), by_size[size].end(),
                                       [&](const XImage &x) {
                                           return x.width == by_size[size][0].width &&
                                                  x.height == by_size[size][0].height;
                                       });
                });
            if (sides_are_sizes) {
                EXPECT_EQ(again, want);
            } else {
                // Here the returned file may hold additional resampled images, so only the
                // presence of each original image is required, not its position or the total
                // count.
                for (const XImage &x : want)
                    EXPECT_NE(std::find(again.begin(), again.end(), x), again.end()) << x;
            }
        }
        // The scheme holds the files its install.inf names, nothing else.
        std::set<std::string> present;
        for (const std::string &n : iconconv_test::names_in(scheme)) present.insert(n);
        EXPECT_EQ(present, named);
    }
}

// Each case builds one bad source, runs the conversion and checks the exit status, the message and
// that neither OUT nor a build folder remains. The last part covers an OUT folder that already
// exists, once with something in it and once empty.
TEST(IconconvTheme, HostileSetsFailClearlyAndLeaveNothing) {
    tool_test::ScratchDir dir;
    const std::vector<std::string> sources = scheme_sources(dir);
    const Bytes still = read_bytes(sources[1]);
    Bytes xcursor;
    ASSERT_EQ(iconconv({"convert", "--to", "xcursor", sources[1], dir.file("still.x")}).status, 0);
    xcursor = read_bytes(dir.file("still.x"));
    // Writes a minimal install.inf with bare file names and no strings. The three commas put the
    // second file in field 3, the role whose name the missing-file case expects in the message;
    // the fields after it are not given at all.
    const auto scheme_of = [&](const std::string &folder, const std::string &arrow,
                               const std::string &busy) {
        fs::create_directories(folder);
        const std::string inf =
            "[DefaultInstall]\nAddReg=R\n[R]\nHKCU,\"Control "
            "Panel\\Cursors\\Schemes\",\"S\",,\"" +
            arrow + ",,," + busy + "\"\n";
        write_file(folder + "/install.inf", Bytes(inf.begin(), inf.end()));
    };
    // Makes a theme with a single valid cursor. The cases below then break or add one thing each,
    // so that the thing changed is what causes the failure.
    const auto theme_of = [&](const std::string &folder) {
        fs::create_directories(folder + "/cursors");
        write_file(folder + "/cursors/left_ptr", xcursor);
        write_file(folder + "/index.theme", Bytes{'[', ']'});
    };
    struct Case {
        const char *name;
        // The source is built only when its case runs, in a folder of its own. The lambdas hold
        // references to the locals above, so those must outlive the table.
        std::function<std::string(const std::string &)> make;  // gives SOURCE
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"a missing file",
         [&](const std::string &f) {
             scheme_of(f, "a.cur", "gone.ani");
             write_file(f + "/a.cur", still);
             return f;
         },
         {"gone.ani", "missing", "Busy, Wait", "nothing written"}},
        {"a damaged cursor after a good one",
         [&](const std::string &f) {
             scheme_of(f, "a.cur", "cut.cur");
             write_file(f + "/a.cur", still);
             // Forty bytes cover the 6-byte header and the one 16-byte directory entry and end 18
             // bytes into the image data. The file still looks like a cursor at its start and
             // fails only when its image is read.
             write_file(f + "/cut.cur", Bytes(still.begin(), still.begin() + 40));
             return f;
         },
         {"cut.cur"}},
        {"a cursor that is no cursor",
         [&](const std::string &f) {
             scheme_of(f, "a.cur", "text.ani");
             write_file(f + "/a.cur", still);
             write_file(f + "/text.ani", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
             return f;
         },
         {"text.ani"}},
        {"an install.inf with no scheme",
         [&](const std::string &f) {
             fs::create_directories(f);
             write_file(f + "/install.inf", Bytes{'[', 'V', ']', '\n'});
             return f;
         },
         {"install.inf", "names no cursor scheme", "nothing written"}},
        {"a folder with neither",
         [&](const std::string &f) {
             fs::create_directories(f);
             return f;
         },
         {"neither an Xcursor theme", "nor a Windows cursor scheme"}},
        {"a loop of symbolic links in a theme",
         [&](const std::string &f) {
             theme_of(f);
             fs::remove(f + "/cursors/left_ptr");
             // left_ptr and default point at each other, so the name exists in the folder but can
             // never be opened. The message has to say that, and not that the file is missing.
             fs::create_symlink("default", f + "/cursors/left_ptr");
             fs::create_symlink("left_ptr", f + "/cursors/default");
             return f;
         },
         {"cursors/left_ptr", "a loop of symbolic links", "nothing written"}},
        {"a theme file that is no Xcursor",
         [&](const std::string &f) {
             theme_of(f);
             write_file(f + "/cursors/watch", Bytes{'n', 'o', 'p', 'e'});
             return f;
         },
         {"cursors/watch", "not an Xcursor file", "nothing written"}},
        {"a damaged Xcursor file",
         [&](const std::string &f) {
             theme_of(f);
             // Only the last five bytes are removed, so the file still starts as an Xcursor file
             // and the fault is found while its contents are read.
             write_file(f + "/cursors/hand2", Bytes(xcursor.begin(), xcursor.end() - 5));
             return f;
         },
         {"cursors/hand2", "nothing written"}},
        {"a theme of no role",
         [&](const std::string &f) {
             theme_of(f);
             // The cursor itself stays valid; it merely has a name that no role looks for.
             fs::rename(f + "/cursors/left_ptr", f + "/cursors/something_else");
             return f;
         },
         {"holds no cursor of any role"}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::string source = cases[k].make(dir.file("case" + std::to_string(k)));
        // All cases share one output path. A case that left something there would disturb the next
        // one, which is one more reason to check its absence each time.
        const std::string out = dir.file("out");
        const tool_test::ProcessResult r = iconconv({"theme", "-o", out, source});
        EXPECT_EQ(r.status, 1);
        for (const std::string &said : cases[k].said)
            EXPECT_NE(r.err.find(said), std::string::npos) << said << " in " << r.err;
        EXPECT_FALSE(any_name(out));
        // The search is made in the scratch folder, the parent of OUT, since that is where a theme
        // is built before it takes its final name.
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>());
    }
    // An OUT that holds anything is not touched.
    scheme_of(dir.file("good"), "a.cur", "");
    write_file(dir.file("good/a.cur"), still);
    fs::create_directories(dir.file("taken"));
    write_file(dir.file("taken/mine"), Bytes{'x'});
    const tool_test::ProcessResult taken =
        iconconv({"theme", "-o", dir.file("taken"), dir.file("good")});
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.err.find("already exists"), std::string::npos) << taken.err;
    // The file that was already there must be the folder's only content, which shows that nothing
    // was added to it and nothing removed.
    EXPECT_EQ(iconconv_test::names_in(dir.file("taken")), std::vector<std::string>{"mine"});
    // An empty folder is OUT's to fill.
    fs::create_directories(dir.file("empty"));
    EXPECT_EQ(iconconv({"theme", "-o", dir.file("empty"), dir.file("good")}).status, 0);
    EXPECT_TRUE(exists(dir.file("empty/cursors/left_ptr")));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>());
}

// Each row is a complete argument list for a mistaken command. It must fail with its own message
// and the pointer to the help text, and OUT must not appear.
TEST(IconconvTheme, UsageMistakesAreSaidAndNothingIsMade) {
    tool_test::ScratchDir dir;
    // An empty cursors folder is enough of a source here: the row that gives --sizes for a theme
    // is answered by what kind of source it is, before any cursor is needed.
    fs::create_directories(dir.file("t/cursors"));
    const std::string out = dir.file("out");
    struct Row {
        const char *name;
        std::vector<std::string> args;
        std::string said;
    };
    const Row rows[] = {
        {"no OUT", {"theme", dir.file("t")}, "theme: no output folder given (-o OUT)"},
        {"no SOURCE", {"theme", "-o", out}, "theme: takes one SOURCE"},
        {"two SOURCEs",
         {"theme", "-o", out, dir.file("t"), dir.file("t")},
         "theme: takes one SOURCE"},
        {"a bad size",
         {"theme", "-o", out, "--sizes", "24,300", dir.file("t")},
         "a side is 1 to 256"},
        {"sizes for a theme",
         {"theme", "-o", out, "--sizes", "24", dir.file("t")},
         "--sizes is for a Windows scheme made into a theme"},
        {"an empty name",
         {"theme", "-o", out, "--name", " ", dir.file("t")},
         "--name needs a name"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const tool_test::ProcessResult r = iconconv(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'iconconv --help'."), std::string::npos) << r.err;
        EXPECT_FALSE(any_name(out));
    }
    const tool_test::ProcessResult help = iconconv({"theme", "--help"});
    // Help that was asked for is a success and goes to standard output, whereas the hint after a
    // mistake goes to standard error with status 1.
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: iconconv theme -o OUT", 0), 0u) << help.out;
}

// A registry export of Wine (UTF-16LE with a byte-order mark) as UTF-8.
std::string utf8_of_utf16le(const std::string &bytes) {
    std::string out;
    // Starting at 2 skips the byte-order mark, and the bound i + 1 ignores a single odd byte at
    // the end. The uint8_t casts below keep bytes above 127 from being sign-extended into the code
    // unit.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t c = uint8_t(bytes[i]) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = uint8_t(bytes[i + 2]) | (uint32_t(uint8_t(bytes[i + 3])) << 8);
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The low half is used up here, so i moves on by another two bytes in addition to the
            // loop's own step.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits. U+2192, the arrow in the test's second name,
            // becomes E2 86 92, the same bytes the test spells out, so the name can be searched
            // for directly.
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The install.inf a theme becomes installs as Windows installs it (Wine's
// setupapi, through the right-click Install command's rundll32 line): the
// files are copied into Cursors\NAME of the Windows folder, byte for byte,
// and the scheme's registry value names each role's file there, in the
// roles' order, an empty field for a role left out. An ASCII name and one
// that makes the install.inf UTF-16.
TEST(IconconvTheme, SchemesInstallThroughWinesSetupApi) {
    if (::access("/usr/bin/wine", X_OK) != 0) GTEST_SKIP() << "Wine (wine64) not installed";
    tool_test::ScratchDir dir;
    const std::vector<std::string> sources = scheme_sources(dir);
    const SchemeFolder s = make_scheme(dir.file("scheme"), sources, true);
    // The Xcursor theme is made once from the generated scheme and then turned back into a scheme
    // under each name. The role left out at the start is therefore still missing in both.
    ASSERT_EQ(iconconv({"theme", "-o", dir.file("theme"), s.dir}).status, 0);
    // Wine gets a prefix of its own in a temporary folder, so the files and registry values it
    // installs stay out of the user's own Wine setup.
    peers::TempDir prefix;
    // (A Wine that waits for something, a display or a dialog, is stopped.)
    const std::string env = "WINEPREFIX=" + peers::quote(prefix.path() + "/wine") +
                            " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 120 ";
    for (const std::string name : {"Plain cursors", "Z\xC3\xA9ro \xE2\x86\x92 1"}) {
        SCOPED_TRACE(name);
        // The folder is named after the name's length in bytes, 13 and 11 here. That keeps the two
        // apart while the path stays plain ASCII, so only the scheme's name is under test.
        const std::string scheme = dir.file("win-" + std::to_string(name.size()));
        ASSERT_EQ(iconconv({"theme", "--name", name, "-o", scheme, dir.file("theme")}).status, 0);
        // Wine's drive Z: stands for the root of the host file system by default, so an absolute
        // host path becomes a Windows path by adding the drive and turning the slashes round.
        std::string windows_path = "Z:" + scheme + "/install.inf";
        std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
        const peers::RunResult installed = peers::run(
            env + "/usr/bin/wine rundll32 setupapi.dll,InstallHinfSection DefaultInstall 132 " +
                peers::quote(windows_path),
            prefix);
        ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
        // Both passes export to the same file, so /y is needed to overwrite the first without a
        // question. The second export also contains the first scheme, which is why the value is
        // then looked up by its name.
        const peers::RunResult exported =
            peers::run(env + "/usr/bin/wine reg export " +
                           peers::quote("HKCU\\Control Panel\\Cursors\\Schemes") + " " +
                           peers::quote("Z:" + prefix.path() + "/schemes.reg") + " /y",
                       prefix);
        ASSERT_EQ(exported.exit_status, 0) << exported.out << exported.err;
        const std::string reg = utf8_of_utf16le(peers::read_file(prefix.path() + "/schemes.reg"));
        const std::string key = "\"" + name + "\"=\"";
        const std::size_t at = reg.find(key);
        ASSERT_NE(at, std::string::npos) << reg;
        // The value ends at a quote followed directly by a line end. The search starts after the
        // key, so the quotes that belong to the key itself are not found.
        const std::size_t end = reg.find("\"\r\n", at + key.size());
        ASSERT_NE(end, std::string::npos);
        const std::string value = reg.substr(at + key.size(), end - at - key.size());
        // The .reg text doubles each backslash.
        const std::string folder = "C:\\\\windows\\\\Cursors\\\\" + name + "\\\\";
        const std::string cursors = prefix.path() + "/wine/drive_c/windows/Cursors/" + name + "/";
        std::vector<std::string> fields;
        // Splits at each comma and keeps empty fields, so "a,,b" gives three. The loop ends only
        // after the piece behind the last comma is stored, so an empty last field counts too.
        for (std::size_t from = 0;;) {
            const std::size_t comma = value.find(',', from);
            fields.push_back(value.substr(from, comma == std::string::npos ? comma : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        ASSERT_EQ(fields.size(), kRoleCount) << value;
        for (std::size_t r = 0; r < kRoleCount; ++r) {
            SCOPED_TRACE(kRoles[r].registry);
            if (r == kLeftOut) {
                EXPECT_EQ(fields[r], "");
                continue;
            }
            // Asserted before the substr below, which relies on the field being at least as long
            // as the folder.
            ASSERT_EQ(fields[r].rfind(folder, 0), 0u) << fields[r];
            const std::string file = fields[r].substr(folder.size());
            EXPECT_EQ(file.rfind(kRoles[r].registry, 0), 0u) << file;
            const std::string copied = peers::read_file(cursors + file);
            // Two empty reads would compare equal in the next check, so the copied file is first
            // required to have contents.
            EXPECT_FALSE(copied.empty()) << file;
            EXPECT_EQ(copied, peers::read_file(scheme + "/" + file)) << file;
        }
    }
    // Ends the Wine server of this prefix, which can stay alive after the last command, before the
    // temporary folder it works in is removed.
    peers::run(env + "/usr/bin/wineserver -k", prefix);
}

}  // namespace
