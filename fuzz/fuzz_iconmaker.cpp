// Fuzz target for the iconmaker dialogue: arbitrary bytes as the answers.
//
// The dialogue opens and writes whatever names it is given, and fuzzing may
// run as root, so every file it touches stays inside a scratch directory of
// its own. Every '/' of the input is turned into '_' before the dialogue sees
// it, and the file operations given to the dialogue take each name inside
// that directory; they refuse a name with a '/' (which cannot occur) and the
// names "." and "..", so no name can lead out of it. (The process keeps its
// working directory: libFuzzer writes its corpus and artifacts relative to
// it.) A few palette files lie in the directory for the answers to name.
//
// Checked on every input: the dialogue ends (status 0 after a save, 1 after
// a failed save or when the input ran out first), the transcript begins with the
// banner and ends with the matching message, a saved file loads back with
// every image ICON_OK and the same palettes and pixels, and nothing leaks
// (under the sanitizers).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue.h"
#include "iconlib.h"
#include "tool_banner.h"

namespace {

// Names of the palette files in the scratch directory; a save to one of
// them goes to kSaved instead, so they survive every input.
constexpr const char *kFixtures[] = {"p", "q", "z", "j"};
constexpr char kSaved[] = "saved.ico";

std::string g_dir;  // the scratch directory, made once per process

void check(bool ok) {
    if (!ok) std::abort();
}

void remove_scratch() {
    std::error_code ignored;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ignored);
}

// The path of a name inside the scratch directory.
std::string in_scratch(const char *name) {
    return g_dir + "/" + name;
}

// A name that stays inside the scratch directory: no '/' (the input has
// none left), and not one of the two names of directories.
bool confined(const char *name) {
    check(std::strchr(name, '/') == nullptr);
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void set_up() {
    if (!g_dir.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-iconmaker-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    g_dir = pattern;
    std::atexit(remove_scratch);

    // p: four colours, black not first; q: 256 colours; z: no colours;
    // j: not a palette file.
    PaletteEntry four[4] = {{255, 255, 255, 0}, {0, 0, 255, 0}, {0, 0, 0, 0}, {9, 9, 9, 0}};
    PaletteEntry all[256];
    for (int i = 0; i < 256; ++i) all[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    if (!palette_file_write(in_scratch("p").c_str(), Palette{four, 4}) ||
        !palette_file_write(in_scratch("q").c_str(), Palette{all, 256}) ||
        !palette_file_write(in_scratch("z").c_str(), Palette{nullptr, 0}))
        std::abort();
    std::FILE *junk = std::fopen(in_scratch("j").c_str(), "wb");
    if (junk == nullptr) std::abort();
    std::fputs("Glyphsmith Palette Fil", junk);
    std::fclose(junk);
}

bool is_fixture(const char *path) {
    for (const char *f : kFixtures)
        if (std::strcmp(path, f) == 0) return true;
    return false;
}

struct Session {
    int saves = 0;
};

Palette read_palette(void *, const char *name) {
    if (!confined(name)) return Palette{nullptr, 0};
    return palette_file_read(in_scratch(name).c_str());
}

// The saved file must give back every image whole: same size, the palette
// in front of its padding, the same pixel values.
void check_round_trip(const IconDocument *document, const char *path) {
    IconDocument loaded;
    icon_doc_init(&loaded, 0);
    check(ico_load(&loaded, path) == ICON_OK);
    check(icon_count(&loaded.head) == icon_count(const_cast<IconImage *>(&document->head)));
    const IconImage *a = document->head.next;
    const IconImage *b = loaded.head.next;
    for (; a->index != -1; a = a->next, b = b->next) {
        check(b->status == ICON_OK);
        check(a->pixel.width == b->pixel.width && a->pixel.height == b->pixel.height);
        check(b->palette.count >= a->palette.count);
        if (a->palette.count > 0)
            check(std::memcmp(a->palette.entries, b->palette.entries,
                              sizeof(PaletteEntry) * a->palette.count) == 0);
        if (a->pixel.cols != nullptr)
            check(std::memcmp(a->pixel.cols[0], b->pixel.cols[0],
                              sizeof(int32_t) * a->pixel.width * a->pixel.height) == 0);
    }
    icon_doc_reset(&loaded, 0);
}

int save(void *context, IconDocument *document, const char *name) {
    ++static_cast<Session *>(context)->saves;
    if (!confined(name)) return ICON_ERR_OPEN;
    const std::string target = in_scratch(is_fixture(name) ? kSaved : name);
    const int status = ico_save(document, target.c_str());
    if (status == ICON_OK) {
        check_round_trip(document, target.c_str());
        check(std::remove(target.c_str()) == 0);
    }
    return status;
}

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    set_up();  // the replay driver does not call the initializer
    std::vector<char> input(data, data + size);
    for (char &c : input)
        if (c == '/') c = '_';
    static char no_input[1];
    std::FILE *in = fmemopen(input.empty() ? no_input : input.data(), input.size(), "r");
    char *text = nullptr;
    size_t text_size = 0;
    std::FILE *out = open_memstream(&text, &text_size);
    check(in != nullptr && out != nullptr);

    Session session;
    const IconmakerFiles files = {read_palette, save, &session};
    const int status = iconmaker_dialogue(in, out, files);
    std::fclose(in);
    std::fclose(out);
    const std::string transcript(text, text_size);
    std::free(text);

    check(transcript.rfind(iconlib_tools::kBanner, 0) == 0);
    if (session.saves == 0) {
        check(status == 1);
        check(ends_with(transcript, "\ninput ended, nothing saved\n"));
    } else {
        check(session.saves == 1);
        if (status == 0)
            check(ends_with(transcript, " saved sucessfully\n"));
        else
            check(status == 1 &&
                  transcript.find("Save file as: Could not save ") != std::string::npos);
    }
    return 0;
}
