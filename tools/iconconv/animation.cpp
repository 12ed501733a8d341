// iconconv and animated cursors: list --steps and create --ani.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animation.hpp"
#include "members.hpp"

namespace iconconv {

namespace {

// A step's time in an animation made without --rate: 10 jiffies, 1/6 s.
constexpr uint32_t kDefaultJiffies = 10;

// "N[,N...]": whole decimal numbers 0 to max; false with *error (naming
// the option) otherwise.
bool parse_numbers(const std::string &text, const char *option, uint32_t max,
                   std::vector<uint32_t> *numbers, std::string *error) {
    // The list is emptied first and filled as the pieces are read, so after a failure it may hold
    // the numbers before the bad one; only the return value or *error tells. With "1,,2" the 1 is
    // stored and then the empty piece fails. A comma at the end fails too: the last piece is then
    // the empty text after it.
    numbers->clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string piece =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        unsigned long value = 0;
        // Ten digits are enough for UINT32_MAX (4294967295). The digit test keeps out the signs
        // and leading spaces that strtoul would accept, and errno catches ten digits too large
        // where unsigned long has 32 bits.
        bool ok = !piece.empty() && piece.size() <= 10 &&
                  piece.find_first_not_of("0123456789") == std::string::npos;
        if (ok) {
            errno = 0;
            value = std::strtoul(piece.c_str(), nullptr, 10);
            ok = errno == 0 && value <= max;
        }
        if (!ok) {
            *error = std::string(option) + " takes numbers 0 to " + std::to_string(max) +
                     " separated by commas, not '" + text + "'";
            return false;
        }
        numbers->push_back(static_cast<uint32_t>(value));
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

// The images' own statuses that mean part of a file was lost in reading.
bool damaged(int status) {
    // Other statuses of an image do not stop its file from being used as a frame.
    return status == ICON_ERR_READ || status == ICON_ERR_MEMORY || status == ICON_ERR_FORMAT;
}

// A frame from an icon or cursor file: its document, and its bytes kept so
// that the frame goes into the animation byte for byte.
bool frame_from_file(const std::string &file, IconAnimation *a) {
    // On each failure path the animation's frame count is unchanged and the file has been left to
    // a message; create_animation compares the count to see whether a frame was added.
    std::vector<uint8_t> bytes;
    if (!read_whole(file, &bytes)) return false;
    IconDocument *doc = icon_doc_new(0);
    if (doc == nullptr) {
        complain(file, icon_status_text(ICON_ERR_MEMORY));
        return false;
    }
    const int status = ico_load_memory(doc, bytes.data(), bytes.size());
    if (status != ICON_OK) {
        icon_doc_free(doc);
        complain(file, icon_status_text(status));
        return false;
    }
    int index = 0;
    // The images form a ring through doc->head, so the walk ends on coming back to it. One damaged
    // image refuses the whole file.
    for (const IconImage *image = doc->head.next; image != &doc->head; image = image->next, ++index)
        if (damaged(image->status)) {
            complain(file, "image " + std::to_string(index) + ": " +
                               icon_status_text(image->status) + ", nothing written");
            icon_doc_free(doc);
            return false;
        }
    // At least one byte is asked for, because malloc(0) may return null, which would look like a
    // lack of memory.
    auto *stored = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    // The buffer is obtained before the frame is added, so nothing can fail once the animation has
    // the frame. Until the add succeeds the document still belongs to this function, which frees
    // it.
    if (stored == nullptr || icon_ani_add_frame(a, doc) != ICON_OK) {
        std::free(stored);
        icon_doc_free(doc);
        complain(file, icon_status_text(ICON_ERR_MEMORY));
        return false;
    }
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(stored, bytes.data(), bytes.size());
    a->frames[a->frame_count - 1].stored = IconData{stored, static_cast<uint32_t>(bytes.size())};
    return true;
}

// A frame from a PNG picture (or an SVG document, drawn at its own size): a
// cursor of one image, hotspot as given.
bool frame_from_picture(const std::string &file, IconHotspot hotspot, IconAnimation *a) {
    Picture p;
    std::string reason;
    if (read_picture(file, &p, &reason) != ICON_OK) {
        complain(file, reason);
        return false;
    }
    if (p.width > kMaxEntrySide || p.height > kMaxEntrySide) {
        complain(file, std::to_string(p.width) + "x" + std::to_string(p.height) +
                           " is too large: an image is 1 to " + std::to_string(kMaxEntrySide) +
                           " pixels a side");
        return false;
    }
    // Hotspots count from 0, so in a picture 32 pixels wide x may be 0 to 31, and 32 is refused.
    if (hotspot.x >= p.width || hotspot.y >= p.height) {
        complain(file, "the hotspot " + std::to_string(hotspot.x) + "," +
                           std::to_string(hotspot.y) + " lies outside the picture");
        return false;
    }
    IconImage *image = image_from_picture(p, choose_depth(p.rgba.get(), p.width, p.height));
    IconDocument *doc = image == nullptr ? nullptr : icon_doc_new(kResTypeCursor);
    // A missing image leaves doc null as well, so this one test covers all three failures. The
    // image is not yet linked into the document here, which is why the two are freed separately.
    if (doc == nullptr || icon_ani_add_frame(a, doc) != ICON_OK) {
        icon_free(image);
        icon_doc_free(doc);
        complain(file, icon_status_text(ICON_ERR_MEMORY));
        return false;
    }
    image->ih.hs = hotspot;
    // Linked only now that the animation holds the document, through which the image is reached
    // from here on. Unlike frame_from_file, this sets no stored bytes for the frame.
    icon_insert_after(image, &doc->head);
    return true;
}

// Set by the interrupt and termination signals while an animation plays;
// the player stops at its next step (the wait for the step ends at once).
volatile std::sig_atomic_t stop_playing = 0;

// Setting a volatile sig_atomic_t is among the few things a signal handler may do; the terminal is
// put back later, by PlayerTerminal's destructor in normal code.
extern "C" void on_stop_signal(int) {
    stop_playing = 1;
}

// The shortest wait between two steps: a step of 0 jiffies still lets the
// terminal draw.
constexpr int kShortestStepMs = 10;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
// Erases from the cursor to the end of the screen.
constexpr char kClearBelow[] = "\x1b[J";

// The terminal's state while the player runs, put back at the end of its
// scope whatever way the player leaves.
class PlayerTerminal {
  public:
    PlayerTerminal() {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: the wait for a step ends when a signal comes.
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
        // The flag outlives a player, so one stopped by a signal would otherwise end the next at
        // its first wait.
        stop_playing = 0;
        // Keys are watched only when standard input is a terminal whose settings could be saved.
        // With a pipe or a file as input, nothing is changed and only a signal or an output error
        // ends the playing.
        keys_ = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (keys_) {
            struct termios raw = saved_;
            // Keys arrive one by one and are not echoed; Ctrl+C still
            // interrupts (ISIG stays on).
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            // Outside canonical mode these two rule how read waits; both at 0 make it return at
            // once, with or without a key.
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            // If the settings cannot be changed, keys_ goes back to false, and then neither wait
            // nor the destructor touches the input.
            keys_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        std::fputs(kHideCursor, stdout);
    }
    ~PlayerTerminal() {
        // Flushed at once, so that the cursor is visible again before the settings and the signal
        // handlers are put back.
        std::fputs(kShowCursor, stdout);
        std::fflush(stdout);
        if (keys_) {
            // The keys pressed are not left for the shell to read.
            ::tcflush(STDIN_FILENO, TCIFLUSH);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
    }
    // A copy would put the terminal and the handlers back a second time, possibly while the first
    // is still playing.
    PlayerTerminal(const PlayerTerminal &) = delete;
    PlayerTerminal &operator=(const PlayerTerminal &) = delete;

    // Waits ms milliseconds; false when a key or a stop signal ended the wait.
    bool wait(int ms) const {
        struct pollfd key {
            STDIN_FILENO, POLLIN, 0
        };
        // Without keys, poll has nothing to watch and serves as a sleep that a signal can cut
        // short.
        const int ready = ::poll(keys_ ? &key : nullptr, keys_ ? 1 : 0, ms);
        // Tested before ready: a signal makes poll return -1, which the next line would take for a
        // step that ran its time.
        if (stop_playing != 0) return false;
        // A hang-up of the terminal counts as a key, since poll would otherwise return at once for
        // every step. The key itself is not read here; the destructor discards it.
        return ready <= 0 || (key.revents & (POLLIN | POLLHUP)) == 0;
    }

  private:
    struct termios saved_ {};
    struct sigaction old_int_ {
    }, old_term_{};
    bool keys_ = false;
};

}  // namespace

// True means that the option was one of these two, not that its value was good: the caller must
// look at *error as well. An error already set by take_option is kept, and the value is then not
// parsed.
bool StepOptions::take(const std::vector<std::string> &args, std::size_t *i, std::string *error) {
    std::string value;
    if (take_option(args, i, "--rate", nullptr, &value, error)) {
        if (error->empty()) parse_numbers(value, "--rate", UINT32_MAX, &rates, error);
        return true;
    }
    if (take_option(args, i, "--sequence", nullptr, &value, error)) {
        // Only the format's limit is checked here, because frames may still follow on the command
        // line; create_animation compares the numbers with the frames given.
        if (error->empty())
            parse_numbers(value, "--sequence", ICON_ANI_MAX_FRAMES - 1, &sequence, error);
        return true;
    }
    return false;
}

std::string StepOptions::rates_error() const {
    // The sequence must be complete before this is asked, including the default one that
    // create_animation fills in. Three frames without --sequence make 3 steps, so two rates are
    // refused, while none, one or three pass.
    if (rates.size() <= 1 || rates.size() == sequence.size()) return "";
    return "--rate gives " + std::to_string(rates.size()) + " times for " +
           std::to_string(sequence.size()) + " steps (give one for all, or one per step)";
}

uint32_t StepOptions::jiffies(std::size_t s) const {
    // One rate serves every step: with "5", step 3 takes rates[0]. With "1,2,3", step 2 takes 3.
    // Several rates must have passed rates_error first, or s could run past the end.
    return rates.empty() ? kDefaultJiffies : rates[rates.size() > 1 ? s : 0];
}

// Plays round and round until a key or signal (returns 0) or failing output (returns 1). The
// animation needs at least one step, since the step number is taken modulo step_count, and frames
// must hold a text for every frame number the steps name.
int play_animation(const std::vector<std::string> &frames, const IconAnimation &animation) {
    PlayerTerminal terminal;
    std::size_t shown_lines = 0;
    for (uint32_t s = 0;; s = (s + 1) % animation.step_count) {
        const IconAniStep &step = animation.steps[s];
        const std::string &text = frames[step.frame];
        // Back to the top of the frame drawn before, then this one over it.
        std::string out = shown_lines > 0 ? "\r\x1b[" + std::to_string(shown_lines) + "A" : "";
        out += text;
        // Clears what a taller frame before this one left underneath.
        out += kClearBelow;
        if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0) return 1;
        shown_lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        // A jiffy is 1/60 s, and adding 30 rounds to the nearest millisecond: 10 jiffies give
        // 10030 / 60 = 167. The product needs 64 bits, as a large 32-bit count times 1000 would
        // overflow.
        const uint64_t ms = (uint64_t{step.jiffies} * 1000 + 30) / 60;
        // Limited before the cast, because a negative time would make poll wait without end.
        if (!terminal.wait(static_cast<int>(std::clamp<uint64_t>(ms, kShortestStepMs, INT_MAX))))
            return 0;
    }
}

int split_animation(const std::string &file, const uint8_t *bytes, std::size_t size,
                    std::vector<Member> *members) {
    // A failure goes back as a status, with no message and no members added. Members are named by
    // frame number, so a frame shown in several steps comes out once.
    Animation animation;
    const int status = icon_ani_load_memory(&animation.a, bytes, size);
    if (status != ICON_OK) return status;
    for (uint32_t f = 0; f < animation.a.frame_count; ++f) {
        const IconData &frame = animation.a.frames[f].stored;
        const std::string name = std::to_string(f);
        add_member(members, member_label(file, name), member_stem(file, name), frame.bytes,
                   frame.size);
    }
    return ICON_OK;
}

int list_steps(const std::vector<std::string> &files) {
    int result = 0;
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes;
        Animation animation;
        if (!read_whole(file, &bytes) || !load_animation(file, bytes, &animation)) {
            // A file that fails is skipped and the rest are still listed; the failure shows in the
            // result.
            result = 1;
            continue;
        }
        const std::string shown = printable(file);
        for (uint32_t s = 0; s < animation.a.step_count; ++s)
            std::printf("%s\t%u\t%u\t%u\n", shown.c_str(), s, animation.a.steps[s].frame,
                        animation.a.steps[s].jiffies);
    }
    return flush_output() | result;
}

int create_animation(const std::vector<std::string> &args) {
    std::string out, title, author;
    bool have_title = false, have_author = false, have_hotspot = false;
    IconHotspot hotspot{0, 0};
    StepOptions steps;
    std::vector<uint32_t> &sequence = steps.sequence;
    std::vector<std::string> frames;
    // The loop does not advance i itself: each take function moves it past what it used, and --ani
    // is stepped over by hand.
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--ani") {
            ++i;
            continue;
        }
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            out = value;
            continue;
        }
        if (steps.take(args, &i, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            continue;
        }
        if (take_option(args, &i, "--title", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            title = value, have_title = true;
            continue;
        }
        if (take_option(args, &i, "--author", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            author = value, have_author = true;
            continue;
        }
        if (take_option(args, &i, "--hotspot", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            if (!parse_hotspot(value, &hotspot))
                return usage_error("create: --hotspot takes X,Y (0 to 65535), not '" + value + "'");
            have_hotspot = true;
            continue;
        }
        if (!take_operand(args, &i, "create", &frames)) return 1;
    }
    if (out.empty()) return usage_error("create: no output file given (-o OUT.ani)");
    if (frames.empty()) return usage_error("create: no FRAME given");
    if (frames.size() > ICON_ANI_MAX_FRAMES)
        return usage_error("create: an animated cursor holds at most " +
                           std::to_string(ICON_ANI_MAX_FRAMES) + " frames");
    // Both are handed on as C strings, which would end at the first zero byte.
    if (title.find('\0') != std::string::npos || author.find('\0') != std::string::npos)
        return usage_error("create: a title or author cannot hold a zero byte");
    // Without --sequence each frame is shown once, in order: three frames give 0, 1, 2. This has
    // to come before the checks on steps and rates below.
    if (sequence.empty())
        for (std::size_t f = 0; f < frames.size(); ++f)
            sequence.push_back(static_cast<uint32_t>(f));
    if (sequence.size() > ICON_ANI_MAX_STEPS)
        return usage_error("create: an animated cursor holds at most " +
                           std::to_string(ICON_ANI_MAX_STEPS) + " steps");
    for (uint32_t f : sequence)
        if (f >= frames.size())
            return usage_error("create: --sequence names frame " + std::to_string(f) + ", but " +
                               std::to_string(frames.size()) + " frames are given");
    if (!steps.rates_error().empty()) return usage_error("create: " + steps.rates_error());

    Animation animation;
    IconAnimation &a = animation.a;
    int result = 0;
    bool hotspot_taken = false;  // by a picture or an icon file
    // A bad frame does not end the loop, so one run reports the problems of all the files.
    for (const std::string &frame : frames) {
        const uint32_t before = a.frame_count;
        bool ok = false;
        if (is_picture_name(frame)) {
            ok = frame_from_picture(frame, hotspot, &a);
            hotspot_taken = true;
        } else {
            ok = frame_from_file(frame, &a);
            // Every frame is stored as a cursor file: an icon file's images
            // kept, with the hotspot given (else 0,0).
            const uint32_t last = a.frame_count - 1;
            // ok is tested first: if the very first file failed, frame_count is 0 and last has
            // wrapped round to UINT32_MAX, far outside the array.
            if (ok && a.frames[last].document->nh.ResType != kResTypeCursor) {
                hotspot_taken = true;
                ok = frame_as_cursor(frame, &a, last, hotspot);
            }
        }
        if (!ok) result = 1;
        if (a.frame_count == before) {
            // Keep the frame numbering of the arguments for the messages to
            // come; the animation is not written anyway.
            IconDocument *doc = icon_doc_new(0);
            // The empty document only holds the place of the failed frame; result is already 1, so
            // the function returns before anything is saved.
            if (doc == nullptr || icon_ani_add_frame(&a, doc) != ICON_OK) {
                icon_doc_free(doc);
                return 1;
            }
        }
    }
    if (result != 0) return result;
    // Asked only now because whether a file is an icon or a cursor is known from its contents, not
    // its name.
    if (have_hotspot && !hotspot_taken)
        return usage_error("create: --hotspot is for PNG and icon frames (a cursor keeps its own)");
    // The animation's own time is that of the first step; every step is also given its time below.
    a.jiffies = steps.jiffies(0);
    a.flags = ICON_ANI_FLAG_ICON;
    for (std::size_t s = 0; s < sequence.size(); ++s)
        if (icon_ani_add_step(&a, sequence[s], steps.jiffies(s)) != ICON_OK) {
            complain(out, icon_status_text(ICON_ERR_MEMORY));
            return 1;
        }
    // The flags, not the text, decide, so an empty title given on the command line is still set.
    if ((have_title && icon_ani_set_title(&a, title.c_str()) != ICON_OK) ||
        (have_author && icon_ani_set_author(&a, author.c_str()) != ICON_OK)) {
        complain(out, icon_status_text(ICON_ERR_MEMORY));
        return 1;
    }
    // Cleared so that no error left from reading the frames is still there after the save.
    errno = 0;
    const int saved = icon_ani_save(&a, out.c_str());
    if (saved == ICON_OK) return 0;
    return write_failed(out, saved);
}

}  // namespace iconconv
