// The iconmaker dialogue.
//
// Per icon: "type width of required icon " and "type height of required icon "
// read decimal numbers; "type filename of palette or #n for n-colour
// grayscale " first throws away the rest of the height's line, then takes the
// next line as the answer: "#n" asks for a grey ramp of n colours, anything
// else names a palette file. Every pixel of the new icon is set to the
// transparent value, the complement of the palette index nearest to black.
// Then "do you want to add another icon (y/n)? " ends the loop on an answer
// that begins with n or N, and "Save file as: " takes the ICO file's name.
//
// Line answers go through one buffer of 260 characters, so a line of more
// than 259 characters is taken in pieces: its first 259 characters are the
// answer and the rest is read as the next line.
#include "dialogue.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "../common/tool_banner.h"

namespace {

// 259 characters and the terminating zero.
constexpr int kLineSize = 260;

// A number of more digits than this is past the int range whatever follows.
constexpr int64_t kDigitsCap = int64_t{INT_MAX} * 10;

struct ImageFree {
    void operator()(IconImage *image) const noexcept { icon_free(image); }
};
using ImagePtr = std::unique_ptr<IconImage, ImageFree>;

// The white space that "%d" and atoi skip, in the C locale.
[[nodiscard]] bool is_space(int c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] bool is_digit(int c) noexcept {
    return c >= '0' && c <= '9';
}

// Adds one digit to a magnitude that stops growing once it is past any int.
[[nodiscard]] int64_t add_digit(int64_t magnitude, int c) noexcept {
    return magnitude > kDigitsCap ? magnitude : magnitude * 10 + (c - '0');
}

// A signed magnitude saturated to the int range: a number too large for an
// int becomes INT_MAX or INT_MIN, never its low 32 bits.
[[nodiscard]] int saturate(bool negative, int64_t magnitude) noexcept {
    if (negative) return magnitude > -int64_t{INT_MIN} ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// The n of "#n", read as atoi reads it (leading white space, an optional
// sign, then digits; none give 0) but saturated instead of overflowing.
[[nodiscard]] int colour_count(const char *text) noexcept {
    while (is_space(static_cast<unsigned char>(*text))) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t magnitude = 0;
    for (; is_digit(*text); ++text) magnitude = add_digit(magnitude, *text);
    return saturate(negative, magnitude);
}

class Dialogue {
  public:
    Dialogue(std::FILE *in, std::FILE *out, const IconmakerFiles &files) noexcept
        : in_(in), out_(out), files_(files) {
        icon_doc_init(&document_, 1);
    }
    ~Dialogue() { icon_doc_reset(&document_, 1); }
    Dialogue(const Dialogue &) = delete;
    Dialogue &operator=(const Dialogue &) = delete;

    [[nodiscard]] int run();

  private:
    enum class Answer { ok, not_a_number, ended };
    enum class Pass { added, again, ended };

    void prompt(const char *text) noexcept {
        std::fputs(text, out_);
        std::fflush(out_);
    }
    [[nodiscard]] bool read_line() noexcept;
    void cut_newline() noexcept;
    [[nodiscard]] Answer read_number(int &value) noexcept;
    void discard_line() noexcept;
    [[nodiscard]] Answer ask_number(const char *text, int &value) noexcept;
    [[nodiscard]] Pass one_icon();
    [[nodiscard]] int input_ended() noexcept {
        std::fputs("\ninput ended, nothing saved\n", out_);
        std::fflush(out_);
        return 1;
    }

    std::FILE *in_;
    std::FILE *out_;
    const IconmakerFiles &files_;
    IconDocument document_;
    char line_[kLineSize] = {};
};

// One line, or its next 259 characters, into the buffer; false at the end
// of input (or on a read error, which ends the input as well).
bool Dialogue::read_line() noexcept {
    return std::fgets(line_, kLineSize, in_) != nullptr;
}

// A line that holds no newline (a piece of a long line, or the last line of
// the input) is left as it is.
void Dialogue::cut_newline() noexcept {
    char *newline = std::strchr(line_, '\n');
    if (newline != nullptr) *newline = '\0';
}

// A decimal number as "%d" reads it: white space (newlines included)
// skipped, an optional sign, digits up to the first other character, which
// is left unread. Out-of-range numbers saturate to the int limits.
Dialogue::Answer Dialogue::read_number(int &value) noexcept {
    int c;
    do c = std::getc(in_);
    while (is_space(c));
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = std::getc(in_);
    if (c == EOF) return Answer::ended;
    if (!is_digit(c)) {
        std::ungetc(c, in_);
        return Answer::not_a_number;
    }
    int64_t magnitude = 0;
    for (; is_digit(c); c = std::getc(in_)) magnitude = add_digit(magnitude, c);
    if (c != EOF) std::ungetc(c, in_);
    value = saturate(negative, magnitude);
    return Answer::ok;
}

// Throws away the input up to and including the next newline, however long.
void Dialogue::discard_line() noexcept {
    int c;
    do c = std::getc(in_);
    while (c != EOF && c != '\n');
}

Dialogue::Answer Dialogue::ask_number(const char *text, int &value) noexcept {
    prompt(text);
    const Answer answer = read_number(value);
    if (answer == Answer::not_a_number) {
        std::fputs("not a number\n", out_);
        discard_line();
    }
    return answer;
}

// One pass of the icon loop, from the width prompt to the insertion.
Dialogue::Pass Dialogue::one_icon() {
    int width = 0;
    int height = 0;
    Answer answer = ask_number("type width of required icon ", width);
    if (answer == Answer::ok) answer = ask_number("type height of required icon ", height);
    // Not a number: this icon's dialogue starts again; end of input ends it.
    if (answer == Answer::not_a_number) return Pass::again;
    if (answer == Answer::ended) return Pass::ended;
    prompt("type filename of palette or #n for n-colour grayscale ");
    // The first read takes the rest of the height's line, normally only its
    // newline; the palette answer is the line after it.
    if (!read_line() || !read_line()) return Pass::ended;
    cut_newline();

    const bool grey = line_[0] == '#';
    const int colours = grey ? colour_count(line_ + 1) : 0;
    ImagePtr image(icon_new(width, height, colours));
    if (image == nullptr) {
        // A side over 255, one side 0 but not the other, more than 256
        // colours, or no memory.
        std::fprintf(out_, "%dx%d, %d colour icon could not be created\n", width, height, colours);
        return Pass::again;
    }
    if (grey) {
        palette_grayscale(image->palette);
    } else {
        const Palette palette = files_.read_palette(files_.context, line_);
        if (palette.count < 1) {
            palette_free(palette);
            std::fprintf(out_, "%s not found\n", line_);
            return Pass::again;
        }
        palette_free(image->palette);
        image->palette = palette;
    }
    const PaletteEntry black = {0, 0, 0, 0};
    pixel_matrix_fill(image->pixel, ~palette_nearest(image->palette, black));
    std::fprintf(out_, "%dx%d, %d colour icon created\n", image->pixel.width, image->pixel.height,
                 image->palette.count);

    if (icon_insert_after(image.get(), document_.head.prev))
        image.release();  // the document owns it now
    else
        std::fputs("icon not added: a file holds at most 126 icons\n", out_);
    return Pass::added;
}

int Dialogue::run() {
    std::fputs(iconlib_tools::kBanner, out_);
    for (;;) {
        const Pass pass = one_icon();
        if (pass == Pass::ended) return input_ended();
        if (pass == Pass::again) continue;
        prompt("do you want to add another icon (y/n)? ");
        if (!read_line()) return input_ended();
        if (line_[0] == 'n' || line_[0] == 'N') break;
    }
    prompt("Save file as: ");
    if (!read_line()) return input_ended();
    cut_newline();
    // A failed save ends the run with status 1, so that a script can tell.
    const bool saved = files_.save(files_.context, &document_, line_) == ICON_OK;
    if (saved)
        std::fprintf(out_, "%s saved sucessfully\n", line_);
    else
        std::fprintf(out_, "Could not save %s\n", line_);
    std::fflush(out_);
    return saved ? 0 : 1;
}

}  // namespace

int iconmaker_dialogue(std::FILE *in, std::FILE *out, const IconmakerFiles &files) {
    Dialogue dialogue(in, out, files);
    return dialogue.run();
}
