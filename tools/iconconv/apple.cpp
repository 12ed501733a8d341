// Apple icon files (.icns) for list, extract, show, convert and create: an
// .icns file is a list of chunks rather than a directory of images, so it
// is listed and shown chunk by chunk (INDEX is the chunk's place in the
// file, KIND its four-character type), and written from pictures by size.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "iconconv.hpp"
#include "members.hpp"
#include "selection.hpp"

namespace iconconv {

namespace {

constexpr uint32_t T(const char (&c)[5]) {
    return ICON_ICNS_TYPE(c[0], c[1], c[2], c[3]);
}

// The chunks a picture of each side goes into: the PNG kinds at their own
// size and as the "@2x" kind of half that size, and the 24-bit and 8-bit
// mask pairs that older readers (and the system's small list views) use for
// 16 and 32.
struct SideChunks {
    int32_t side;
    uint32_t rle, mask;  // 0: none
    uint32_t png[2];     // 0: none
};
constexpr SideChunks kSideChunks[] = {
    {16, T("is32"), T("s8mk"), {T("icp4"), 0}},
    {32, T("il32"), T("l8mk"), {T("icp5"), T("ic11")}},
    {64, 0, 0, {T("icp6"), T("ic12")}},
    {128, 0, 0, {T("ic07"), 0}},
    {256, 0, 0, {T("ic08"), T("ic13")}},
    {512, 0, 0, {T("ic09"), T("ic14")}},
    {1024, 0, 0, {T("ic10"), 0}},
};

const SideChunks *side_chunks(int32_t side) {
    for (const SideChunks &s : kSideChunks)
        if (s.side == side) return &s;
    return nullptr;
}

// The order of a written file: the table of contents, the 24-bit pairs,
// then the PNG kinds from small to large, each plain kind before the "@2x"
// kind of the same pixels.
constexpr uint32_t kWriteOrder[] = {T("is32"), T("s8mk"), T("il32"), T("l8mk"), T("icp4"),
                                    T("ic11"), T("icp5"), T("ic12"), T("icp6"), T("ic07"),
                                    T("ic13"), T("ic08"), T("ic14"), T("ic09"), T("ic10")};

std::string type_text(uint32_t type) {
    // The type's bytes as they are (made printable when shown); a trailing
    // space, as in "TOC ", is left out.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(type >> shift & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Bits a pixel of what the chunk holds: a PNG's depth x channels, 24 for the
// run-coded colour (its alpha is the mask's 8), 32 for ARGB, 1, 4 and 8 for
// the old kinds; 0 for the rest.
int32_t chunk_bits(const IconIcnsChunk &c) {
    switch (c.kind) {
        case ICON_ICNS_PNG: {
            const uint8_t *p = c.data.bytes;
            if (c.width < 1 || c.data.size < 26) return 0;
            static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            return p[25] < 7 ? p[24] * kChannels[p[25]] : 0;
        }
        case ICON_ICNS_RLE24:
            return 24;
        case ICON_ICNS_ARGB:
            return 32;
        case ICON_ICNS_MASK8:
            return 8;
        case ICON_ICNS_MONO:
            return 1;
        case ICON_ICNS_PALETTE4:
            return 4;
        case ICON_ICNS_PALETTE8:
            return 8;
        default:
            return 0;
    }
}

// Whether a chunk is a picture of its own (a mask is part of its 24-bit
// chunk's picture; JPEG 2000 is kept but not decoded).
bool is_picture(const IconIcnsChunk &c) {
    return c.width > 0 && (c.kind == ICON_ICNS_PNG || c.kind == ICON_ICNS_RLE24 ||
                           c.kind == ICON_ICNS_ARGB || c.kind == ICON_ICNS_MONO ||
                           c.kind == ICON_ICNS_PALETTE4 || c.kind == ICON_ICNS_PALETTE8);
}

// How good a source of a picture each kind is, when several chunks hold one
// size: the full-colour kinds first, the old palette kinds last.
int rank(const IconIcnsChunk &c) {
    switch (c.kind) {
        case ICON_ICNS_PNG:
        case ICON_ICNS_ARGB:
            return 5;
        case ICON_ICNS_RLE24:
            return 4;
        case ICON_ICNS_PALETTE8:
            return 3;
        case ICON_ICNS_PALETTE4:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

std::optional<std::vector<int32_t>> parse_apple_sizes(const std::string &text, std::string *error) {
    std::vector<int32_t> sizes;
    if (text == "mac") {
        for (const SideChunks &s : kSideChunks) sizes.push_back(s.side);
        return sizes;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const bool digits = !item.empty() && item.size() <= 4 &&
                            item.find_first_not_of("0123456789") == std::string::npos;
        const int32_t side = digits ? std::stoi(item) : 0;
        if (side_chunks(side) == nullptr) {
            *error =
                "--sizes for an Apple icon file takes mac, or sides of 16, 32, 64, 128, 256, "
                "512 and 1024 separated by commas, not '" +
                item + "'";
            return std::nullopt;
        }
        for (int32_t seen : sizes)
            if (seen == side) {
                *error = "--sizes: " + item + " is listed twice";
                return std::nullopt;
            }
        sizes.push_back(side);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return sizes;
}

AppleIcon::AppleIcon() {
    icon_icns_init(&icns);
}
AppleIcon::~AppleIcon() {
    icon_icns_free(&icns);
}

bool is_apple_icon_name(const std::string &path) {
    return path.size() > 5 && strcasecmp(path.c_str() + path.size() - 5, ".icns") == 0;
}

bool is_apple_icon(const uint8_t *bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "icns", 4) == 0;
}

int split_apple_icon(const std::string &file, const uint8_t *bytes, std::size_t size,
                     std::vector<Member> *members) {
    Member &member = members->emplace_back();
    member.label = file;
    member.stem = file_stem(file);
    member.document = std::make_unique<Document>(0);
    member.apple = std::make_unique<AppleIcon>();
    // Damage is the member's to say, after what the file holds before it
    // has been listed or drawn: the member itself is given to the command.
    member.apple->status = icon_icns_load_memory(&member.apple->icns, bytes, size);
    if (member.apple->status == ICON_ERR_MEMORY) {
        member.status = ICON_ERR_MEMORY;
        member.reason = icon_status_text(ICON_ERR_MEMORY);
    }
    return ICON_OK;
}

int say_apple_damage(const std::string &label, const AppleIcon &icon) {
    if (icon.status == ICON_OK) return 0;
    // The reader stops at damage it cannot walk past: a length that does not
    // even cover its own header, or one the header's length cuts through.
    const std::string reason =
        icon.status == ICON_ERR_FORMAT
            ? "damaged Apple icon file: a length under 8 bytes, or past the file's own length"
            : icon_status_text(icon.status);
    complain(label, reason + (icon.icns.count > 0 ? " (the chunks before it are read)" : ""));
    return 1;
}

int render_chunk(const IconIcns &icns, uint32_t index, Picture *picture) {
    const IconIcnsChunk &c = icns.chunks[index];
    if (!is_picture(c)) return ICON_ERR_FORMAT;
    const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * 4;
    picture->rgba.reset(static_cast<uint8_t *>(std::malloc(bytes)));
    if (!picture->rgba) return ICON_ERR_MEMORY;
    picture->width = c.width;
    picture->height = c.height;
    return icon_icns_render_rgba(&icns, index, picture->rgba.get(), icon_png_codec());
}

std::string chunk_heading(const IconIcnsChunk &c) {
    std::string heading = printable(type_text(c.type)) + " " + icon_icns_kind_name(c.kind);
    if (c.width > 0) {
        const int32_t bits = chunk_bits(c);
        heading += " " + std::to_string(c.width) + "x" + std::to_string(c.height);
        if (bits > 0) heading += ", " + std::to_string(bits) + (bits == 1 ? " bit" : " bits");
    }
    return heading;
}

bool chunk_is_picture(const IconIcnsChunk &c) {
    return is_picture(c);
}

std::vector<ImageFacts> apple_facts(const AppleIcon &icon) {
    std::vector<ImageFacts> facts;
    for (uint32_t k = 0; k < icon.icns.count; ++k) {
        const IconIcnsChunk &c = icon.icns.chunks[k];
        ImageFacts f;
        f.width = c.width;
        f.height = c.height;
        f.bits = chunk_bits(c);
        f.picture = is_picture(c) || (c.kind == ICON_ICNS_JPEG2000 && c.width > 0);
        switch (c.kind) {
            case ICON_ICNS_PNG:
                f.kind = "png";
                break;
            case ICON_ICNS_RLE24:
            case ICON_ICNS_ARGB:
                f.kind = "bitmap";
                break;
            case ICON_ICNS_MONO:
            case ICON_ICNS_PALETTE4:
            case ICON_ICNS_PALETTE8:
                // The system's fixed colour tables: 2, 16 and 256 entries.
                f.kind = "palette";
                f.colours = int32_t{1} << f.bits;
                break;
            default:
                break;
        }
        facts.push_back(std::move(f));
    }
    return facts;
}

int list_apple_icon(const std::string &label, const AppleIcon &icon,
                    const std::vector<bool> &chosen) {
    const std::string shown = printable(label);
    for (uint32_t k = 0; k < icon.icns.count; ++k) {
        if (!chosen[k]) continue;
        const IconIcnsChunk &c = icon.icns.chunks[k];
        std::printf("%s\t%u\t%s\t%d\t%d\t%d\t0\t0\t%u\t%s\n", shown.c_str(), k,
                    printable(type_text(c.type)).c_str(), c.width, c.height, chunk_bits(c),
                    c.data.size, picture_status_text(c.status).c_str());
    }
    // A damaged file lists what it holds, and the run ends with status 1.
    return say_apple_damage(label, icon);
}

int extract_apple_icon(const std::string &file, const AppleIcon &icon, const std::string &dir,
                       const std::string &name, long only, const std::vector<bool> &chosen) {
    int result = say_apple_damage(file, icon);
    if (!holds_index(file, icon.icns.count, only)) return 1;
    for (uint32_t k = 0; k < icon.icns.count; ++k) {
        if (!chosen[k]) continue;
        const IconIcnsChunk &c = icon.icns.chunks[k];
        const std::string which = "chunk " + std::to_string(k) + " (" + type_text(c.type) + ")";
        const std::string out_base = dir + name + "-" + std::to_string(k) + "-" +
                                     std::to_string(c.width) + "x" + std::to_string(c.height);
        // A JPEG 2000 stream is written as it is stored, as a .jp2 file.
        if (c.kind == ICON_ICNS_JPEG2000) {
            errno = 0;
            const int saved =
                icon_png_write_stream((out_base + ".jp2").c_str(), c.data.bytes, c.data.size);
            if (saved != ICON_OK) return write_failed(out_base + ".jp2", saved), kWriteFailed;
            continue;
        }
        // A PNG stream that holds no picture is damage: said, and the
        // others written.
        if (c.kind == ICON_ICNS_PNG && !is_picture(c)) {
            complain(file, which + ": " + picture_status_text(c.status) + ", skipped");
            result = 1;
            continue;
        }
        // Masks, tables and names hold no picture of their own; asked for
        // by -i, that is said.
        if (!is_picture(c)) {
            if (only >= 0) {
                complain(file, which + ": no picture of its own, skipped");
                result = 1;
            }
            continue;
        }
        const std::string out = out_base + ".png";
        if (c.kind == ICON_ICNS_PNG && c.status == ICON_OK &&
            png_writable_as_stored(c.data.bytes, c.data.size, c.width, c.height)) {
            errno = 0;
            const int saved = icon_png_write_stream(out.c_str(), c.data.bytes, c.data.size);
            if (saved != ICON_OK) return write_failed(out, saved), kWriteFailed;
            continue;
        }
        Picture picture;
        if (!picture_to_write(file, which, render_chunk(icon.icns, k, &picture), &result)) continue;
        errno = 0;
        const int saved =
            icon_png_write_file(out.c_str(), picture.rgba.get(), picture.width, picture.height);
        if (saved != ICON_OK) return write_failed(out, saved), kWriteFailed;
    }
    return result;
}

int apple_icon_from_pictures(const std::vector<Picture> &pictures,
                             const std::vector<std::string> &names, IconIcns *icns) {
    // Each picture's PNG stream, encoded once for both kinds that hold it
    // (or taken as read when it is a plain RGBA stream of the picture).
    std::map<uint32_t, std::size_t> source;  // chunk type -> picture
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const SideChunks *s =
            pictures[k].width == pictures[k].height ? side_chunks(pictures[k].width) : nullptr;
        if (s == nullptr) {
            complain(names[k], std::to_string(pictures[k].width) + "x" +
                                   std::to_string(pictures[k].height) +
                                   " fits no kind of an Apple icon file (16, 32, 64, 128, 256, "
                                   "512 or 1024 a side)");
            return 1;
        }
        for (uint32_t type : {s->rle, s->mask, s->png[0], s->png[1]})
            if (type != 0) source[type] = k;
    }
    std::map<std::size_t, std::pair<uint8_t *, uint32_t>> streams;
    int status = ICON_OK;
    for (uint32_t type : kWriteOrder) {
        const auto found = source.find(type);
        if (found == source.end() || status != ICON_OK) continue;
        const Picture &p = pictures[found->second];
        const IconSize nominal = icon_icns_type_size(type);
        if (nominal.width != p.width) continue;
        const bool png =
            type != T("is32") && type != T("il32") && type != T("s8mk") && type != T("l8mk");
        if (!png) {
            status = icon_icns_append_picture(icns, type, p.rgba.get(), p.width, p.height, nullptr);
            continue;
        }
        auto stream = streams.find(found->second);
        if (stream == streams.end()) {
            uint8_t *bytes = nullptr;
            uint32_t size = 0;
            if (const uint32_t length = plain_rgba_png_length(p.stream.get(), p.stream_size)) {
                bytes = static_cast<uint8_t *>(std::malloc(length));
                if (bytes == nullptr) {
                    status = ICON_ERR_MEMORY;
                    continue;
                }
                std::memcpy(bytes, p.stream.get(), length);
                size = length;
            } else {
                status = icon_png_codec()->encode(p.rgba.get(), p.width, p.height, &bytes, &size);
                if (status != ICON_OK) continue;
            }
            stream = streams.emplace(found->second, std::make_pair(bytes, size)).first;
        }
        status = icon_icns_append(icns, type, stream->second.first, stream->second.second);
    }
    for (auto &s : streams) std::free(s.second.first);
    if (status == ICON_OK) status = icon_icns_set_toc(icns);
    if (status != ICON_OK) {
        complain(names.empty() ? "icns" : names[0], icon_status_text(status));
        return 1;
    }
    return 0;
}

int save_apple_icon(const IconIcns &icns, const std::string &file) {
    errno = 0;
    const int saved = icon_icns_save(&icns, file.c_str());
    if (saved == ICON_OK) return 0;
    return write_failed(file, saved);
}

int convert_to_apple_icon(Document *document, const std::string &in, const std::string &out) {
    // One picture per square side an Apple icon file holds; the first image
    // of each side, other sides left out with a word.
    std::vector<Picture> pictures;
    std::vector<std::string> names;
    std::map<int32_t, bool> taken;
    int index = 0;
    for (IconImage *image : document->images()) {
        Picture picture;
        const int rendered = render(image, &picture);
        const std::string which = "image " + std::to_string(index++);
        if (rendered != ICON_OK) {
            complain(in, which + ": " + picture_status_text(rendered));
            return 1;
        }
        if (picture.width != picture.height || side_chunks(picture.width) == nullptr) {
            complain(in, which + ": " + std::to_string(picture.width) + "x" +
                             std::to_string(picture.height) +
                             " fits no kind of an Apple icon file, left out");
            continue;
        }
        if (taken[picture.width]) continue;
        taken[picture.width] = true;
        pictures.push_back(std::move(picture));
        names.push_back(in);
    }
    if (pictures.empty()) {
        complain(in, "no picture of a side an Apple icon file holds, nothing written");
        return 1;
    }
    AppleIcon icon;
    if (apple_icon_from_pictures(pictures, names, &icon.icns) != 0) return 1;
    return save_apple_icon(icon.icns, out);
}

int convert_apple_icon(const std::string &in, const AppleIcon &icon, const std::string &out,
                       std::optional<Depth> depth) {
    if (say_apple_damage(in, icon) != 0) return 1;
    for (uint32_t k = 0; k < icon.icns.count; ++k)
        if (icon.icns.chunks[k].status != ICON_OK) {
            complain(in, "chunk " + std::to_string(k) + ": " +
                             picture_status_text(icon.icns.chunks[k].status) + ", nothing written");
            return 1;
        }
    // To another Apple icon file: every chunk as it is, JPEG 2000, tables
    // and unknown chunks included.
    if (is_apple_icon_name(out)) {
        if (depth) return usage_error("convert: --depth is for icon files, not .icns");
        return save_apple_icon(icon.icns, out);
    }
    // To an icon file: the best chunk of each side up to 256, in the order
    // of the sides.
    std::map<int32_t, uint32_t> best;
    for (uint32_t k = 0; k < icon.icns.count; ++k) {
        const IconIcnsChunk &c = icon.icns.chunks[k];
        if (!is_picture(c) || c.width != c.height || c.width > kMaxEntrySide) continue;
        const auto found = best.find(c.width);
        if (found == best.end() || rank(c) > rank(icon.icns.chunks[found->second]))
            best[c.width] = k;
    }
    if (best.empty()) {
        complain(in, "no picture of 1 to 256 pixels a side, nothing written");
        return 1;
    }
    Document document(kResTypeIcon);
    IconImage *last = &document.doc.head;
    for (const auto &[side, k] : best) {
        Picture picture;
        const int rendered = render_chunk(icon.icns, k, &picture);
        if (rendered != ICON_OK) {
            complain(in, "chunk " + std::to_string(k) + ": " + picture_status_text(rendered));
            return 1;
        }
        const IconIcnsChunk &c = icon.icns.chunks[k];
        // A PNG chunk of a plain RGBA stream goes in as it is stored.
        if (c.kind == ICON_ICNS_PNG) {
            picture.stream.reset(static_cast<uint8_t *>(std::malloc(c.data.size)));
            if (picture.stream) {
                std::memcpy(picture.stream.get(), c.data.bytes, c.data.size);
                picture.stream_size = c.data.size;
            }
        }
        const Depth chosen =
            !depth || *depth == Depth::Auto ? choose_depth(picture.rgba.get(), side, side) : *depth;
        IconImage *image = image_from_picture(picture, chosen);
        if (image == nullptr) {
            complain(in,
                     "chunk " + std::to_string(k) + ": " +
                         (too_large_for(chosen, side, side) ? palette_side_limit_text()
                                                            : icon_status_text(ICON_ERR_MEMORY)));
            return 1;
        }
        if (!icon_insert_after(image, last)) {
            icon_free(image);
            complain(out, icon_status_text(ICON_ERR_MEMORY));
            return 1;
        }
        last = image;
    }
    return save(&document, out);
}

}  // namespace iconconv
