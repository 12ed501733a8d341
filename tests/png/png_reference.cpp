/*
 * Decodes a PNG with Pillow or ImageMagick by running each as a shell command that writes raw RGBA
 * to its standard output, then sets a picture of ours against both. decode_file quotes the path,
 * hands the command to run, and checks exit status and byte count before it fills *rgba. compare
 * reads three buffers that must be equally long. The programs are looked for at fixed paths, so
 * available is asked before any decoding.
 */
#include "png_reference.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace png_reference {

std::string quote(const std::string &word) {
    std::string q = "'";
    // A quote inside the word closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives -1 when the pipe cannot be opened or the shell does not exit normally. Error output is
// dropped, so *out holds only the picture bytes.
int run(const std::string &command, std::string *out) {
    out->clear();
    std::FILE *pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out->append(chunk, got);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool available(Decoder decoder) {
    std::string out;
    if (decoder == Decoder::ImageMagick) return ::access("/usr/bin/convert", X_OK) == 0;
    return ::access("/usr/bin/python3", X_OK) == 0 &&
           run("/usr/bin/python3 -c 'import PIL.PngImagePlugin'", &out) == 0;
}

bool decode_file(Decoder decoder, const std::string &path, int width, int height,
                 std::vector<uint8_t> *rgba, std::string *error) {
    std::string command;
    if (decoder == Decoder::Pillow)
        command =
            "/usr/bin/python3 -c 'import sys; from PIL import Image; "
            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' " +
            quote(path);
    else
        command = "/usr/bin/convert " + quote("png:" + path) + " -depth 8 rgba:-";
    std::string out;
    const int status = run(command, &out);
    // Only the number of pixels is checked: 10 x 2 and 2 x 10 both want 80 bytes.
    const std::size_t want = std::size_t(width) * std::size_t(height) * 4;
    if (status != 0 || out.size() != want) {
        *error = command + ": status " + std::to_string(status) + ", " +
                 std::to_string(out.size()) + " bytes for " + std::to_string(want);
        return false;
    }
    rgba->assign(out.begin(), out.end());
    return true;
}

Agreement compare(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &pillow,
                  const std::vector<uint8_t> &magick, int width, bool any_transparent) {
    Agreement a;
    const std::size_t pixels = ours.size() / 4;
    auto same = [&](const uint8_t *p, const uint8_t *q) {
        if (any_transparent && p[3] == 0 && q[3] == 0) return true;
        return std::memcmp(p, q, 4) == 0;
    };
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t *o = &ours[4 * i], *p = &pillow[4 * i], *m = &magick[4 * i];
        if (!same(p, m)) {
            ++a.disagreed;
            continue;
        }
        ++a.compared;
        // Later differences are still counted as compared, but only the first is described. With
        // width 10, i = 25 is pixel (5, 2).
        if (a.first_difference.empty() && !same(o, p)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "pixel (%zu, %zu): ours %u,%u,%u,%u, references %u,%u,%u,%u",
                          i % std::size_t(width), i / std::size_t(width), o[0], o[1], o[2], o[3],
                          p[0], p[1], p[2], p[3]);
            a.first_difference = text;
        }
    }
    return a;
}

}  // namespace png_reference
