// iconconv replace [--cursor] PROGRAM NAME ICONFILE [-o OUT] [--language N]
// [--drop-signature]: puts an icon file into a Windows program as its icon
// group NAME (with --cursor a cursor file as its cursor group NAME),
// replacing the group or adding it, and saves the program as OUT (or over
// PROGRAM) through a temporary file.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "iconconv.hpp"
#include "members.hpp"

namespace iconconv {

namespace {

// A --language value: a whole decimal number 0 to 65535.
bool parse_language(const std::string &text, int32_t *language, std::string *error) {
    long value = 0;
    bool ok = !text.empty() && text.size() <= 5;
    for (char c : text) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) value = value * 10 + (c - '0');
    }
    if (!ok || value > 65535) {
        *error = "--language takes a language id 0 to 65535, not '" + text + "'";
        return false;
    }
    *language = static_cast<int32_t>(value);
    return true;
}

// A group NAME as list shows it, turned into the library's form. list
// prints a label's bytes with "\\" for a backslash, "\0" for NUL and "\xHH"
// for other bytes no terminal should see; a string name's U+0000 is a NUL
// byte there, an unpaired surrogate the three bytes UTF-8 would give it. The
// library takes a name with "\\", "\0" and "\uXXXX" for those units. A
// backslash before anything else stands for itself.
std::string library_name(const std::string &typed) {
    std::string raw;
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        const char next = i + 1 < typed.size() ? typed[i + 1] : '\0';
        if (c == '\\' && (next == '\\' || next == '0')) {
            raw += next == '0' ? '\0' : '\\';
            ++i;
        } else if (c == '\\' && next == 'x' && i + 3 < typed.size() && hex(typed[i + 2]) >= 0 &&
                   hex(typed[i + 3]) >= 0) {
            raw += static_cast<char>(hex(typed[i + 2]) * 16 + hex(typed[i + 3]));
            i += 3;
        } else if (c == '\\' && next == 'u' && i + 5 < typed.size() && hex(typed[i + 2]) >= 0 &&
                   hex(typed[i + 3]) >= 0 && hex(typed[i + 4]) >= 0 && hex(typed[i + 5]) >= 0) {
            // One UTF-16 unit by its number, in UTF-8's form (a surrogate too).
            const unsigned unit =
                static_cast<unsigned>(hex(typed[i + 2]) << 12 | hex(typed[i + 3]) << 8 |
                                      hex(typed[i + 4]) << 4 | hex(typed[i + 5]));
            if (unit < 0x80) {
                raw += static_cast<char>(unit);
            } else if (unit < 0x800) {
                raw += static_cast<char>(0xc0 | (unit >> 6));
                raw += static_cast<char>(0x80 | (unit & 0x3f));
            } else {
                raw += static_cast<char>(0xe0 | (unit >> 12));
                raw += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
                raw += static_cast<char>(0x80 | (unit & 0x3f));
            }
            i += 5;
        } else {
            raw += c;
        }
    }
    std::string out;
    constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b == 0) {
            out += "\\0";
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b == 0xed && i + 2 < raw.size() &&
                   (static_cast<unsigned char>(raw[i + 1]) & 0xe0) == 0xa0 &&
                   (static_cast<unsigned char>(raw[i + 2]) & 0xc0) == 0x80) {
            // A surrogate in UTF-8's form: the unit by its number.
            const unsigned unit = 0xd000u | (static_cast<unsigned char>(raw[i + 1]) & 0x3fu) << 6 |
                                  (static_cast<unsigned char>(raw[i + 2]) & 0x3fu);
            out += std::string("\\u") + kHex[unit >> 12] + kHex[(unit >> 8) & 15] +
                   kHex[(unit >> 4) & 15] + kHex[unit & 15];
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Which file a refusal is about.
const std::string &subject(int32_t reason, const std::string &program, const std::string &icon) {
    return reason == ICON_REPLACE_ICON_DAMAGED || reason == ICON_REPLACE_NOT_ICON ||
                   reason == ICON_REPLACE_NOT_CURSOR
               ? icon
               : program;
}

// The languages of group name (the library's form) of kind in program, as
// "1031, 1033": what --language may name.
std::string group_languages(const std::vector<uint8_t> &bytes, int32_t kind,
                            const std::string &name) {
    IconResourceGroup *groups = nullptr;
    std::size_t count = 0;
    if (icon_resources_read(bytes.data(), bytes.size(), &groups, &count) != ICON_OK) return "";
    // Digits are an id (the library refused any above 65535 before this).
    long id = -1;
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        for (char c : name) id = std::min(100000L, (id < 0 ? 0 : id) * 10 + (c - '0'));
    const auto upper = [](std::string text) {
        for (char &c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    std::vector<int> languages;
    for (std::size_t i = 0; i < count; ++i) {
        const IconResourceGroup &g = groups[i];
        if (g.kind != kind) continue;
        const bool match = id >= 0 ? g.id == id : g.id < 0 && upper(g.name) == upper(name);
        if (match) languages.push_back(g.language);
    }
    icon_resources_free(groups, count);
    std::sort(languages.begin(), languages.end());
    std::string list;
    for (int language : languages) list += (list.empty() ? "" : ", ") + std::to_string(language);
    return list;
}

}  // namespace

int run_replace(const std::vector<std::string> &args) {
    std::string out;
    bool have_out = false;
    int32_t language = ICON_LANGUAGE_ANY;
    uint32_t options = 0;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("replace: " + error);
            out = value;
            have_out = true;
            continue;
        }
        if (take_option(args, &i, "--language", nullptr, &value, &error)) {
            if (!error.empty() || !parse_language(value, &language, &error))
                return usage_error("replace: " + error);
            continue;
        }
        if (args[i] == "--drop-signature" || args[i] == "--cursor") {
            options |= args[i] == "--cursor" ? ICON_REPLACE_CURSOR : ICON_REPLACE_DROP_SIGNATURE;
            ++i;
            continue;
        }
        if (!take_operand(args, &i, "replace", &operands)) return 1;
    }
    const bool cursor = (options & ICON_REPLACE_CURSOR) != 0;
    if (operands.size() != 3)
        return usage_error(cursor ? "replace: takes PROGRAM NAME CURFILE"
                                  : "replace: takes PROGRAM NAME ICONFILE");
    const std::string &program = operands[0];
    const std::string name = library_name(operands[1]);
    const std::string &icon = operands[2];
    const std::string &target = have_out ? out : program;

    // The inputs are read here first, so a file that cannot be read is
    // named with the system's reason; what the library then fails to open
    // or write is the output.
    std::vector<uint8_t> program_bytes, icon_bytes;
    for (const auto &[file, bytes] :
         {std::pair<const std::string &, std::vector<uint8_t> *>{program, &program_bytes},
          {icon, &icon_bytes}}) {
        std::string reason;
        const int read = read_whole_file(file, bytes, &reason);
        if (read != ICON_OK) {
            complain(file, read == ICON_ERR_OPEN || !reason.empty()
                               ? "cannot read: " + reason
                               : std::string(icon_status_text(read)));
            return 1;
        }
    }
    int32_t reason = ICON_REPLACE_DONE;
    errno = 0;
    const int status = icon_resources_replace_file(program.c_str(), icon.c_str(), name.c_str(),
                                                   language, options, target.c_str(), &reason);
    if (status == ICON_OK) return 0;
    if (reason == ICON_REPLACE_DONE) return write_failed(target, status);
    std::string why = icon_replace_reason_text(reason);
    if (reason == ICON_REPLACE_ICON_DAMAGED || reason == ICON_REPLACE_PROGRAM_DAMAGED)
        why += std::string(" (") + icon_status_text(status) + ")";
    if (reason == ICON_REPLACE_SIGNED) why += ": --drop-signature removes the signature";
    if (reason == ICON_REPLACE_LANGUAGE_NEEDED)
        why += " (" +
               group_languages(program_bytes, cursor ? ICON_GROUP_CURSOR : ICON_GROUP_ICON, name) +
               "): choose one with --language";
    if (reason == ICON_REPLACE_BAD_NAME || reason == ICON_REPLACE_LANGUAGE_NEEDED)
        why = "group " + operands[1] + ": " + why;
    complain(subject(reason, program, icon), why + ", nothing written");
    return 1;
}

}  // namespace iconconv
