// iconconv: what the commands share about animated cursors (.ani) and
// Xcursor files.
#ifndef ICONLIB_TOOLS_ICONCONV_ANIMATION_HPP
#define ICONLIB_TOOLS_ICONCONV_ANIMATION_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "iconconv.hpp"
#include "xcursor.hpp"

namespace iconconv {

// An animation record for one scope.
struct Animation {
    IconAnimation a{};
    Animation() = default;
    ~Animation() { icon_ani_free(&a); }
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;
};

// Whether the bytes start as an animated cursor does: a RIFF form "ACON".
bool is_animation(const uint8_t *data, std::size_t size);

// The largest file read whole: an animated cursor's RIFF form and an
// Xcursor file's positions count in 32 bits.
inline constexpr std::size_t kMaxWholeFile = std::size_t{0xFFFFFFFFu} + 8;

// Whether the file's first bytes are an animated cursor's (false when it
// cannot be read).
bool is_animation_file(const std::string &file);

// Reads file whole into *bytes; on failure says why on standard error.
bool read_whole(const std::string &file, std::vector<uint8_t> *bytes);

// Writes size bytes as file out: into a new file beside it, renamed over it
// once complete, so a failure leaves out as it was. ICON_OK, ICON_ERR_OPEN
// or ICON_ERR_WRITE.
int write_file_atomically(const std::string &out, const uint8_t *bytes, std::size_t size);

// Makes frame f a cursor file when it is an icon file, as every frame of an
// animated cursor must be: Windows reads each frame's directory as a
// cursor's, so an icon frame's planes and bit-count words would be taken for
// its hotspot. The images are kept byte for byte; each entry gets hotspot.
// A cursor frame is left as it is. False, having said why (as file), when
// the hotspot lies outside one of the frame's images.
bool frame_as_cursor(const std::string &file, IconAnimation *a, uint32_t f, IconHotspot hotspot);

// Loads an animated cursor from its bytes; on failure says why (as file) on
// standard error.
bool load_animation(const std::string &file, const std::vector<uint8_t> &bytes,
                    Animation *animation);

// Reads the images of an Xcursor file from its bytes (sides up to
// xcursor::kMaxSide); on failure says why (as file) on standard error.
bool load_xcursor(const std::string &file, const std::vector<uint8_t> &bytes,
                  std::vector<xcursor::Image> *images);

// What a reader's status says of a file of the kind named ("animated
// cursor", "Xcursor file"): the status text, but for ICON_ERR_FORMAT, whose
// text speaks of icon files, "damaged, or not an KIND".
std::string reading_status_text(int status, const char *kind);

// The file kinds convert moves between beside icon files.
enum class CursorKind { Icon, Ani, Xcursor, Cur };

// What a regular file's first bytes say it is: an animated cursor, an
// Xcursor file, or (anything else, or not a regular file) an icon file.
CursorKind read_head(const std::string &file);

// convert IN OUT for animated cursors and Xcursor files: IN of any kind
// (told by its bytes), OUT as `to` says. 0, or 1 having said why on
// standard error; nothing is written on failure. hotspot (null when not
// given: 0,0) is the hotspot of a frame that is an icon file, which an
// animated cursor or a .cur file holds as a cursor file.
int convert_cursor(const std::string &in, const std::string &out, CursorKind to,
                   const IconHotspot *hotspot = nullptr);

// The steps of an animation that create makes (--ani, --apng), as given:
// --rate N[,N...], one time in jiffies for every step or one per step, and
// --sequence F[,F...], the frames the steps show (each frame once in order
// when not given).
struct StepOptions {
    std::vector<uint32_t> rates, sequence;
    // Takes --rate or --sequence at args[*i] as take_option does: true when
    // it was one of them, *error then saying what is wrong with it (or "").
    bool take(const std::vector<std::string> &args, std::size_t *i, std::string *error);
    // The usage error of a --rate that gives neither one time nor one per
    // step of the sequence ("" when it fits).
    std::string rates_error() const;
    // Step s's time: its own, the one given for all, else 10 jiffies (1/6 s).
    uint32_t jiffies(std::size_t s) const;
};

// Animated PNG pictures (apng.cpp). take_apng_size takes --size N (a side
// of 1 to 8192) at args[*i] as take_option does; a bad value is a usage
// error, its result in *result. convert_to_apng: IN an animated cursor, an
// Xcursor file or an icon or cursor file, OUT an animated PNG at size (0:
// the largest). create_apng: create --apng, the arguments after "create".
// 0, or 1 having said why on standard error; nothing is written on failure.
bool take_apng_size(const std::vector<std::string> &args, std::size_t *i, const char *command,
                    int32_t *size, int *result);
int convert_to_apng(const std::string &in, const std::string &out, int32_t size);
int create_apng(const std::vector<std::string> &args);

// list --steps FILE...: "FILE\tSTEP\tFRAME\tJIFFIES" per step.
int list_steps(const std::vector<std::string> &files);

// create --ani: the arguments after "create"; see iconconv(1).
int create_animation(const std::vector<std::string> &args);

// Plays an animation in the terminal: frames[f] is frame f drawn as text
// (lines ending in a newline), shown for each step in turn at the step's
// time, over and over until a key is pressed (when standard input is a
// terminal) or an interrupt (Ctrl+C) or termination signal comes. The
// terminal's cursor is hidden while it plays and its input mode changed
// (no echo, no line buffering); both are restored before it returns, and
// the last frame stays on the screen. 0, or 1 when standard output failed.
int play_animation(const std::vector<std::string> &frames, const IconAnimation &animation);

}  // namespace iconconv

#endif
