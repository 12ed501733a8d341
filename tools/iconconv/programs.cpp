// Windows programs and libraries as containers: each icon or cursor group
// is a member of its own, named after the group.
//
// Names. A group's NAME is its integer id in decimal or its string name.
// When one name has several languages, each member is NAME@LANG (the
// language id in decimal). An icon group and a cursor group may share a name
// (Wine's user32.dll has both an icon and a cursor 32512): the cursor group's
// member is then NAME-cursor, so labels and picture names stay apart, while
// whole groups are told apart by their extension (.ico and .cur).
//
// In file names NAME keeps its characters but for "/", control characters
// (C0, DEL, C1) and leading dots, each replaced by "_", so a group's name can
// neither leave DIR nor hide its file.
#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "iconconv.hpp"
#include "members.hpp"

namespace iconconv {

bool is_program(const uint8_t *bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

std::string safe_file_name(const std::string &name) {
    std::string out;
    bool leading = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || (leading && c == '.')) {
            out += '_';
            continue;
        }
        leading = false;
        // C1 controls, U+0080 to U+009F, are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
            out += '_';
            ++i;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out.empty() ? "_" : out;
}

namespace {

// A group's name as its members show it, before languages and kinds: the
// id in decimal, or the string's every unit. The library writes U+0000 as
// "\0", a backslash as "\\" and an unpaired surrogate as "\uXXXX"; here they
// become the characters themselves (the surrogate in the three bytes UTF-8
// would give it), so that printing a label shows each the one way the
// printer shows such bytes ("\0", "\\", "\xNN"), which replace takes back.
std::string group_name(const IconResourceGroup &g) {
    if (g.id >= 0) return std::to_string(g.id);
    const std::string text = g.name;
    std::string raw;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            raw += text[i];
        } else if (text[i + 1] == '0' || text[i + 1] == '\\') {
            raw += text[i + 1] == '0' ? '\0' : '\\';
            ++i;
        } else if (text[i + 1] == 'u' && i + 6 <= text.size()) {
            const unsigned long unit = std::stoul(text.substr(i + 2, 4), nullptr, 16);
            raw += static_cast<char>(0xe0 | (unit >> 12));
            raw += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            raw += static_cast<char>(0x80 | (unit & 0x3f));
            i += 5;
        } else {
            raw += text[i];
        }
    }
    return raw;
}

// Owns the groups icon_resources_read gave.
struct GroupList {
    IconResourceGroup *groups = nullptr;
    std::size_t count = 0;
    ~GroupList() { icon_resources_free(groups, count); }
};

}  // namespace

int program_groups(const uint8_t *bytes, std::size_t size, std::vector<ProgramGroup> *out) {
    out->clear();
    GroupList list;
    const int status = icon_resources_read(bytes, size, &list.groups, &list.count);
    if (status != ICON_OK) return status;
    // Languages per (kind, name), and which names both kinds use.
    std::map<std::pair<int32_t, std::string>, int> languages;
    for (std::size_t i = 0; i < list.count; ++i)
        ++languages[{list.groups[i].kind, group_name(list.groups[i])}];
    for (std::size_t i = 0; i < list.count; ++i) {
        const IconResourceGroup &g = list.groups[i];
        ProgramGroup p;
        p.kind = g.kind;
        p.status = g.status;
        p.language = g.language;
        const std::string name = group_name(g);
        const bool shared = g.kind == ICON_GROUP_CURSOR && languages.count({ICON_GROUP_ICON, name});
        const std::string language =
            languages[{g.kind, name}] > 1 ? "@" + std::to_string(g.language) : "";
        p.name = name + (shared ? "-cursor" : "") + language;
        p.file_name =
            safe_file_name(name) + language + (g.kind == ICON_GROUP_CURSOR ? ".cur" : ".ico");
        p.stem = safe_file_name(name) + (shared ? "-cursor" : "") + language;
        if (g.file) p.bytes.assign(g.file, g.file + g.file_size);
        out->push_back(std::move(p));
    }
    return ICON_OK;
}

int split_program(const std::string &file, const uint8_t *bytes, std::size_t size,
                  std::vector<Member> *members) {
    std::vector<ProgramGroup> groups;
    const int status = program_groups(bytes, size, &groups);
    if (status != ICON_OK) return status;
    for (const ProgramGroup &g : groups) {
        std::string label = member_label(file, g.name);
        std::string stem = member_stem(file, g.stem);
        if (g.status == ICON_OK) {
            add_member(members, std::move(label), std::move(stem), g.bytes.data(), g.bytes.size());
        } else {
            add_failed_member(members, std::move(label), std::move(stem), g.status);
        }
    }
    return ICON_OK;
}

int extract_groups(const std::vector<std::string> &files, const std::string &dir) {
    int result = 0;
    std::map<std::string, std::string> written;  // output name, the file it came from
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes;
        std::string reason;
        const int read = read_whole_file(file, &bytes, &reason);
        if (read != ICON_OK) {
            complain(file, "cannot read: " + reason);
            result = 1;
            continue;
        }
        if (!is_program(bytes.data(), bytes.size())) {
            complain(file, "not a program (--groups takes .exe and .dll files)");
            result = 1;
            continue;
        }
        std::vector<ProgramGroup> groups;
        const int status = program_groups(bytes.data(), bytes.size(), &groups);
        if (status != ICON_OK) {
            complain(file, icon_status_text(status));
            result = 1;
            continue;
        }
        const std::string base = file_stem(file);
        for (const ProgramGroup &g : groups) {
            const std::string label = file + ":" + g.name;
            if (g.status != ICON_OK) {
                complain(label, std::string(icon_status_text(g.status)) + ", not written");
                result = 1;
                continue;
            }
            const std::string out = dir + base + "-" + g.file_name;
            const auto earlier = written.find(out);
            if (earlier != written.end()) {
                complain(label, out + " was already written from " + earlier->second +
                                    " in this run, skipped");
                result = 1;
                continue;
            }
            // The group's bytes as they are (the stream writer checks
            // nothing). A group that cannot be written ends the run: the
            // others would go to the same place.
            errno = 0;
            const int saved = icon_png_write_stream(out.c_str(), g.bytes.data(),
                                                    static_cast<uint32_t>(g.bytes.size()));
            if (saved != ICON_OK) return write_failed(out, saved);
            written.emplace(out, label);
        }
    }
    return result;
}

}  // namespace iconconv
