// libspng contexts for the codec and the file functions: created with the C
// allocator (so storage failures are ours to see and test), freed by scope.
#ifndef ICONLIB_PNG_PNG_SPNG_HPP
#define ICONLIB_PNG_PNG_SPNG_HPP

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace iconlib::png {

struct ContextFree {
    void operator()(spng_ctx *ctx) const noexcept { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// A decoder (flags 0) or an encoder (SPNG_CTX_ENCODER) on malloc and free.
[[nodiscard]] inline Context new_context(int flags) noexcept {
    spng_alloc alloc{&std::malloc, &std::realloc, &std::calloc, &std::free};
    return Context(spng_ctx_new2(&alloc, flags));
}

// The IconStatus for a libspng error: a stream that ends early is cut short,
// a refused allocation is out of memory, everything else is a stream that
// is not an acceptable PNG.
[[nodiscard]] int status_of(int spng_error) noexcept;

// Decodes the stream held in png[0, size) into rgba, which holds width x
// height 8-bit RGBA pixels and is cleared first. ICON_ERR_FORMAT unless the
// stream's header gives exactly width x height; rows read before a failure
// stay in rgba.
[[nodiscard]] int decode(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
                         int32_t height) noexcept;

// The stream's picture size, from its header; ICON_ERR_FORMAT for a side
// outside 1 to ICON_PNG_MAX_SIDE.
[[nodiscard]] int read_size(const uint8_t *png, std::size_t size, int32_t *width,
                            int32_t *height) noexcept;

// The result of the codec's own decoder for a stream it leaves to libspng.
inline constexpr int kNotTaken = -1;

// Decodes a whole plain stream (png_decode.cpp) into rgba, writing every
// byte of it: ICON_OK, ICON_ERR_MEMORY, or kNotTaken for any stream it does
// not take whole (rgba then holds anything).
[[nodiscard]] int decode_plain(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
                               int32_t height) noexcept;

// The sides from a header that decode_plain takes: ICON_OK or kNotTaken.
[[nodiscard]] int read_plain_size(const uint8_t *png, std::size_t size, int32_t *width,
                                  int32_t *height) noexcept;

// Inflates the whole zlib stream of in[0, in_size) into exactly out_size
// bytes (libdeflate, else zlib): ICON_OK; ICON_ERR_MEMORY; kNotTaken for a
// stream that is broken, fails its Adler-32, gives fewer or more bytes, or
// has bytes after its end.
[[nodiscard]] int inflate_whole(const uint8_t *in, std::size_t in_size, uint8_t *out,
                                std::size_t out_size) noexcept;

// decode through libspng alone, as when the codec's own decoder does not
// take the stream: rgba cleared first, the rows that are there decoded.
[[nodiscard]] int decode_with_libspng(const uint8_t *png, std::size_t size, uint8_t *rgba,
                                      int32_t width, int32_t height) noexcept;

}  // namespace iconlib::png

#endif
