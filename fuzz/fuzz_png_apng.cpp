// Fuzz target for `iconconv convert --to apng`: any bytes as the animated
// cursor, Xcursor file or icon file to preview, run in-process, once at the
// largest size and once at a size the frames may lack (so their pictures are
// resized). When convert fails it must leave no file; when it succeeds the
// animated PNG must keep the format's rules (IHDR first, one acTL before the
// image data, as many fcTL chunks as acTL counts, each of the whole canvas,
// fcTL and fdAT sequence numbers counting from 0, every CRC right) and every
// frame's image data must decode as the picture of a plain PNG stream.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.hpp"
#include "iconconv.hpp"
#include "iconlib.h"
#include "iconlib_png.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The CRC-32 that closes a chunk, of its type and data.
uint32_t crc32(const uint8_t *p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put32(Bytes *out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

void put_chunk(Bytes *out, const char *type, const uint8_t *data, std::size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + size);
    put32(out, crc32(out->data() + start, size + 4));
}

Bytes read_all(const char *path) {
    Bytes bytes;
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) std::abort();
    uint8_t block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// A frame's image data decoded as the only image of a plain stream.
void decode_frame(const Bytes &header, const Bytes &data, uint32_t width, uint32_t height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes png(kSignature, kSignature + 8);
    put_chunk(&png, "IHDR", header.data(), header.size());
    put_chunk(&png, "IDAT", data.data(), data.size());
    put_chunk(&png, "IEND", nullptr, 0);
    Bytes rgba(std::size_t{width} * height * 4);
    if (icon_png_codec()->decode(png.data(), static_cast<uint32_t>(png.size()), rgba.data(),
                                 static_cast<int32_t>(width),
                                 static_cast<int32_t>(height)) != ICON_OK)
        std::abort();
}

void check_animated_png(const char *path) {
    const Bytes png = read_all(path);
    uint8_t *still = nullptr;
    int32_t w = 0, h = 0;
    if (icon_png_read_file(path, &still, &w, &h) != ICON_OK) std::abort();
    std::free(still);
    std::size_t pos = 8;
    uint32_t frames = 0, controls = 0, sequence = 0;
    bool image_data = false;
    Bytes header, data;
    const auto frame_done = [&] {
        if (controls > 0) {
            if (data.empty()) std::abort();
            decode_frame(header, data, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        }
        data.clear();
    };
    while (pos < png.size()) {
        if (png.size() - pos < 12) std::abort();
        const uint32_t length = be32(&png[pos]);
        if (length > png.size() - pos - 12) std::abort();
        const uint8_t *type = &png[pos + 4], *body = &png[pos + 8];
        if (crc32(type, std::size_t{length} + 4) != be32(body + length)) std::abort();
        const std::string name(type, type + 4);
        if (pos == 8 && name != "IHDR") std::abort();
        if (name == "IHDR") {
            header.assign(body, body + length);
        } else if (name == "acTL") {
            if (frames != 0 || image_data || length != 8) std::abort();
            frames = be32(body);
            if (frames == 0) std::abort();
        } else if (name == "fcTL") {
            if (frames == 0 || length != 26 || be32(body) != sequence++) std::abort();
            if (be32(body + 4) != static_cast<uint32_t>(w) ||
                be32(body + 8) != static_cast<uint32_t>(h) || be32(body + 12) != 0 ||
                be32(body + 16) != 0 || body[24] > 2 || body[25] > 1)
                std::abort();
            frame_done();
            ++controls;
        } else if (name == "IDAT") {
            if (controls != 1) std::abort();  // the still image is the first frame
            image_data = true;
            data.insert(data.end(), body, body + length);
        } else if (name == "fdAT") {
            if (controls < 2 || length < 4 || be32(body) != sequence++) std::abort();
            data.insert(data.end(), body + 4, body + length);
        } else if (name == "IEND") {
            frame_done();
            if (pos + 12 != png.size() || controls != frames) std::abort();
            return;
        }
        pos += 12 + length;
    }
    std::abort();  // no IEND
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzScratch scratch("fuzz_png_apng", ".png");
    if (!scratch.write_input(data, size)) return 0;
    for (const char *side : {"", "7"}) {
        ::unlink(scratch.out());
        std::vector<std::string> args = {"--to", "apng", scratch.in(), scratch.out()};
        if (*side != '\0') args.insert(args.begin(), {"--size", side});
        if (iconconv::run_convert(args) != 0) {
            if (::access(scratch.out(), F_OK) == 0) std::abort();  // left a file behind
            return 0;
        }
        check_animated_png(scratch.out());
    }
    return 0;
}
