// iconconv replace PROGRAM NAME ICONFILE [-o OUT] [--language N]
// [--drop-signature]: puts an icon file into a Windows program as its icon
// group NAME, replacing the group or adding it, and saves the program as OUT
// (or over PROGRAM) through a temporary file.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "iconconv.hpp"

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

// Which file a refusal is about.
const std::string &subject(int32_t reason, const std::string &program, const std::string &icon) {
    return reason == ICON_REPLACE_ICON_DAMAGED || reason == ICON_REPLACE_NOT_ICON ? icon : program;
}

// The languages of icon group name in program, as "1031, 1033" (empty when
// the program cannot be read): what --language may name.
std::string group_languages(const std::string &program, const std::string &name) {
    std::ifstream in(program, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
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
        if (g.kind != ICON_GROUP_ICON) continue;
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
        if (args[i] == "--drop-signature") {
            options |= ICON_REPLACE_DROP_SIGNATURE;
            ++i;
            continue;
        }
        if (!take_operand(args, &i, "replace", &operands)) return 1;
    }
    if (operands.size() != 3) return usage_error("replace: takes PROGRAM NAME ICONFILE");
    const std::string &program = operands[0];
    const std::string &name = operands[1];
    const std::string &icon = operands[2];
    const std::string &target = have_out ? out : program;

    int32_t reason = ICON_REPLACE_DONE;
    const int status = icon_resources_replace_file(program.c_str(), icon.c_str(), name.c_str(),
                                                   language, options, target.c_str(), &reason);
    if (status == ICON_OK) return 0;
    if (reason == ICON_REPLACE_DONE) {
        // The files themselves: an input that could not be read, or the
        // output that could not be written.
        complain(status == ICON_ERR_WRITE ? target : program + " or " + icon,
                 icon_status_text(status));
        return 1;
    }
    std::string why = icon_replace_reason_text(reason);
    if (reason == ICON_REPLACE_ICON_DAMAGED || reason == ICON_REPLACE_PROGRAM_DAMAGED)
        why += std::string(" (") + icon_status_text(status) + ")";
    if (reason == ICON_REPLACE_SIGNED) why += ": --drop-signature removes the signature";
    if (reason == ICON_REPLACE_LANGUAGE_NEEDED)
        why += " (" + group_languages(program, name) + "): choose one with --language";
    if (reason == ICON_REPLACE_BAD_NAME || reason == ICON_REPLACE_LANGUAGE_NEEDED)
        why = "group " + name + ": " + why;
    complain(subject(reason, program, icon), why + ", nothing written");
    return 1;
}

}  // namespace iconconv
