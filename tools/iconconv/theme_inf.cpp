// install.inf files of cursor schemes: see theme_inf.hpp.
#include "theme_inf.hpp"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>

namespace iconconv::theme {

namespace {

// Folds ASCII letters alone, whatever the locale. Bytes of 0x80 and above pass through unchanged,
// so UTF-8 sequences survive lowering.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string s) {
    for (char &c : s) c = lower(c);
    return s;
}

// Carriage returns and line feeds are not in the set: parse has to take those off itself. Text of
// nothing but blanks comes back empty.
std::string trimmed(const std::string &s) {
    const std::size_t begin = s.find_first_not_of(" \t\v\f");
    if (begin == std::string::npos) return std::string();
    const std::size_t end = s.find_last_not_of(" \t\v\f");
    return s.substr(begin, end - begin + 1);
}

// Expects a code point that is no surrogate, which decoded sees to before calling. For example
// 0xE9 takes the two-byte branch and gives C3 A9.
void append_utf8(std::string *out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The file's text as UTF-8: UTF-16 of either byte order by its byte-order
// mark (a lone surrogate becomes U+FFFD, an odd last byte is dropped), a
// UTF-8 byte-order mark dropped, anything else as it is.
std::string decoded(const uint8_t *data, std::size_t size) {
    const bool le = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool be = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (!le && !be) {
        // The test yields 0 or 1, which the next line turns into the mark's length of 0 or 3
        // bytes.
        std::size_t skip = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        skip *= 3;
        return std::string(reinterpret_cast<const char *>(data) + skip, size - skip);
    }
    std::string text;
    text.reserve(size / 2);
    // Reads the two bytes at i and i + 1 without a bounds check, so the loop's conditions must
    // prove both exist first.
    const auto unit = [&](std::size_t i) {
        return le ? uint32_t{data[i]} | (uint32_t{data[i + 1]} << 8)
                  : (uint32_t{data[i]} << 8) | uint32_t{data[i + 1]};
    };
    // Starts behind the two-byte mark. Requiring i + 1 to be inside the data is what drops an odd
    // last byte.
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        uint32_t c = unit(i);
        // Without a whole unit after it, a high surrogate fails this test and falls to the branch
        // below, which replaces it.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            const uint32_t next = unit(i + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                // D83D DE00, for example, gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                // extra step of i then passes over the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                i += 2;
            } else {
                // Only the high surrogate is replaced. i stays put, so the unit after it is
                // decoded in its own right on the next turn.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(&text, c);
    }
    return text;
}

// One line of a section, split into its key (before an '=' outside quotes,
// empty when there is none) and its comma-separated fields, each trimmed
// and unquoted.
struct Line {
    std::string key;
    // Tells a line that starts with '=' (a key, though empty) from one that has no '=' at all.
    bool has_key = false;
    // After split_line this holds at least one field, perhaps an empty one, since the end of the
    // line finishes a field too.
    std::vector<std::string> fields;
};

// Splits a line whose comment is already gone. A quoted part keeps its
// spaces and commas; "" inside quotes is one quote.
Line split_line(const std::string &text) {
    // Walks the text once, gathering characters in field until a comma, the key's '=' or the end
    // of the line closes it. The line HKCU,"a, b",,0 gives four fields: HKCU, then a, b with its
    // comma, then an empty one, then 0.
    Line line;
    std::string field;
    // quoted is true only between the quotes; had_quotes stays true until the field ends. The
    // second one keeps finish from trimming spaces that were inside the quotes.
    bool quoted = false, had_quotes = false;
    const auto finish = [&]() {
        line.fields.push_back(had_quotes ? field : trimmed(field));
        field.clear();
        had_quotes = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The pair must be tested before the single quote, or the first half of "" would end
            // the quoted part. Thus "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
            continue;
        }
        if (c == '"') {
            // Spaces before the quote do not belong to the field.
            if (!had_quotes) field = trimmed(field);
            quoted = had_quotes = true;
        } else if (c == ',') {
            finish();
        } else if (c == '=' && !line.has_key && line.fields.empty()) {
            // Only the first '=' ahead of any comma makes a key. A later one, as in a = b=c, stays
            // in the value, here b=c.
            line.key = had_quotes ? field : trimmed(field);
            line.has_key = true;
            field.clear();
            had_quotes = false;
        } else if (had_quotes && (c == ' ' || c == '\t')) {
            // Spaces after a closing quote are dropped.
        } else {
            field.push_back(c);
        }
    }
    // The last field has no comma to close it. A line ending in a comma therefore gains an empty
    // last field, and a quote left open simply ends with the line.
    finish();
    return line;
}

// The text of one line before its comment: a ';' outside quotes.
std::string without_comment(const std::string &line) {
    // A doubled quote flips this twice and leaves it as it was, so "" inside a quoted part needs
    // no case of its own.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// The file as sections of lines, section names lowered; a section given
// twice is one section of both parts' lines, as Windows takes it.
struct Inf {
    // Kept in file order, which decides which of several equal entries wins when the sections are
    // walked later.
    std::vector<std::pair<std::string, std::vector<Line>>> sections;
    // Holds indices, not pointers, because sections moves its elements when it grows.
    std::map<std::string, std::size_t> by_name;
    // The name must already be lowered. The pointer returned stays good only while no section is
    // added.
    const std::vector<Line> *section(const std::string &name) const {
        const auto found = by_name.find(name);
        return found == by_name.end() ? nullptr : &sections[found->second].second;
    }
    // emplace leaves an existing entry alone, so the index returned is the old section's for a
    // repeated name and the new one's otherwise. The vector must grow in the same step to keep the
    // two in agreement.
    std::size_t open(const std::string &name) {
        const auto found = by_name.emplace(name, sections.size());
        if (found.second) sections.emplace_back(name, std::vector<Line>());
        return found.first->second;
    }
};

// Each physical line loses its comment and outer blanks, is joined to any continued part before
// it, and then either opens a section or is split into the current one.
Inf parse(const std::string &text) {
    Inf inf;
    // Points into inf.sections, so a new section may leave it dangling. It is set again right
    // after each open and not used in between.
    std::vector<Line> *current = nullptr;
    std::string pending;
    std::size_t at = 0;
    // The <= gives the text after the last newline its turn even when it is empty. That last turn
    // sets at past the size and ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(at, end - at);
        at = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // The comment goes first, so a backslash followed by a comment still counts as the end of
        // the line and continues it.
        std::string line = trimmed(without_comment(raw));
        // A backslash at the end of a line joins the next one to it.
        if (!line.empty() && line.back() == '\\' && at <= text.size()) {
            // The blanks before the backslash are kept, while those that start the next line are
            // trimmed: "a, \" followed by "  b" becomes "a, b". On the last line of the file the
            // backslash is left in place, as nothing can follow it.
            line.pop_back();
            pending += line;
            continue;
        }
        // Runs for an empty line as well, so a blank line after a continued one ends the joined
        // line.
        line = trimmed(pending + line);
        pending.clear();
        if (line.empty()) continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // For [Strings] close is 8, so 7 characters are taken from position 1. Without a ']'
            // the rest of the line is the name, and whatever follows a ']' is ignored.
            const std::string name = lowered(trimmed(
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            current = &inf.sections[inf.open(name)].second;
            continue;
        }
        // Lines ahead of the first section header belong to no section and are dropped.
        if (current != nullptr) current->push_back(split_line(line));
    }
    return inf;
}

// [Strings] (and, for keys it lacks, any localised [Strings.LANG]), keys lowered.
std::map<std::string, std::string> strings_of(const Inf &inf) {
    // emplace never overwrites, so the first value of a key wins. That is why the plain section
    // must be taken before the localised ones, which follow in file order.
    std::map<std::string, std::string> strings;
    const auto take = [&](const std::vector<Line> &lines) {
        for (const Line &line : lines)
            if (line.has_key && !line.fields.empty())
                strings.emplace(lowered(line.key), line.fields.front());
    };
    if (const auto *plain = inf.section("strings")) take(*plain);
    for (const auto &s : inf.sections)
        if (s.first.compare(0, 8, "strings.") == 0) take(s.second);
    return strings;
}

// Substitutes %KEY% from [Strings] (and %10%, the Windows folder) in one
// pass; %% is a percent sign, there and in a value; an unknown key stays
// as written.
std::string substituted(const std::string &text,
                        const std::map<std::string, std::string> &strings) {
    // Text is copied up to each pair of percent signs and the pair replaced. With CUR_DIR =
    // Cursors\N and pointer = arrow.cur, %10%\%CUR_DIR%\%pointer% becomes
    // C:\Windows\Cursors\N\arrow.cur. An inserted value is not searched again, so a value naming
    // its own key cannot loop.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('%', open + 1);
        // A percent sign without a partner stays literal: the copy after the loop takes it along
        // with the rest.
        if (close == std::string::npos) break;
        out += text.substr(at, open - at);
        const std::string key = lowered(text.substr(open + 1, close - open - 1));
        const auto found = strings.find(key);
        // Tested ahead of the lookup's result, so %% is a percent sign even if [Strings] has an
        // entry with an empty key.
        if (key.empty()) {
            out += '%';
        } else if (found != strings.end()) {
            // In a [Strings] value, %% is one percent sign.
            const std::string &value = found->second;
            // Skips the second sign of each pair, so a stored 50%% comes out as 50%. A single
            // percent sign in a value is copied as it is.
            for (std::size_t i = 0; i < value.size(); ++i) {
                out += value[i];
                if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
            }
        } else if (key == "10") {
            // Reached only when [Strings] has no key 10 of its own. The drive does not matter to
            // read_scheme, which keeps just the last part of each file's path.
            out += "C:\\Windows";
        } else {
            out += text.substr(open, close - open + 1);
            // Both signs are used up, so the closing one cannot open another key: with a unknown,
            // %a%b% is left whole.
            at = close + 1;
            continue;
        }
        at = close + 1;
    }
    out += text.substr(at);
    return out;
}

// The last part of a path, after its last backslash or slash.
std::string last_part(const std::string &path) {
    // A path with no separator is returned whole, and one that ends in a separator gives an empty
    // name.
    const std::size_t slash = path.find_last_of("\\/");
    return trimmed(slash == std::string::npos ? path : path.substr(slash + 1));
}

// A registry key as written, compared without case, its separators and
// doubled backslashes made one.
std::string key_path(const std::string &key) {
    std::string out;
    for (char c : key) {
        const char d = c == '/' ? '\\' : lower(c);
        if (d == '\\' && !out.empty() && out.back() == '\\') continue;
        out.push_back(d);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// The index returned is also the role's place in Scheme::files and in a scheme line.
std::optional<std::size_t> role_of(const std::string &registry_name) {
    for (std::size_t r = 0; r < kRoleCount; ++r)
        if (same_name_any_case(registry_name, kRoles[r].registry)) return r;
    return std::nullopt;
}

// Whether the sections hold the registry lines: those AddReg of the install
// sections names, else every section.
std::vector<const std::vector<Line> *> registry_sections(const Inf &inf) {
    // Keeps the order in which AddReg names the sections, which matters because read_scheme lets
    // the first scheme line win. The pointers lead into inf, which must outlive them unchanged.
    std::vector<const std::vector<Line> *> named;
    // Several install sections often name the same AddReg section; this lets it be listed once
    // only.
    std::set<const std::vector<Line> *> seen;
    for (const char *install : {"defaultinstall", "defaultinstall.nt", "defaultinstall.ntx86",
                                "defaultinstall.ntamd64"}) {
        const auto *lines = inf.section(install);
        if (lines == nullptr) continue;
        for (const Line &line : *lines)
            if (line.has_key && same_name_any_case(line.key, "AddReg"))
                for (const std::string &field : line.fields)
                    if (const auto *s = inf.section(lowered(field)))
                        if (seen.insert(s).second) named.push_back(s);
    }
    // Names of sections the file does not have were skipped above, so a file whose AddReg lines
    // lead nowhere also falls back to every section.
    if (!named.empty()) return named;
    for (const auto &s : inf.sections) named.push_back(&s.second);
    return named;
}

// Gathers the scheme line and the per-role lines separately, and merges them only after all
// sections are read, so their order in the file does not matter.
bool read_scheme(const uint8_t *data, std::size_t size, Scheme *scheme, std::string *error) {
    *scheme = Scheme();
    // Checked before decoding, so an oversized file costs no copy of its text.
    if (size > kMaxInfBytes) {
        *error = "larger than any install.inf (" + std::to_string(size) + " bytes)";
        return false;
    }
    const Inf inf = parse(decoded(data, size));
    const auto strings = strings_of(inf);
    bool have_scheme_line = false, have_role_line = false;
    std::string scheme_name, current_name;
    std::array<std::string, kRoleCount> per_role;
    for (const auto *lines : registry_sections(inf)) {
        for (const Line &line : *lines) {
            // A registry line is root, key, value name, flags, value. It has no '=' key, and fewer
            // than three fields cannot name a value.
            if (line.has_key || line.fields.size() < 3) continue;
            const std::string root = lowered(line.fields[0]);
            if (root != "hkcu" && root != "hkey_current_user") continue;
            // Substitution comes before key_path, so case and separators that come from a
            // [Strings] value are evened out too.
            const std::string key = key_path(substituted(line.fields[1], strings));
            const std::string value_name = substituted(line.fields[2], strings);
            // The value is the fifth field, at index 4, behind the flags. Shorter lines are passed
            // over before that index is read.
            const bool has_value = line.fields.size() >= 5;
            if (key == "control panel\\cursors\\schemes" && has_value && !have_scheme_line) {
                have_scheme_line = true;
                scheme_name = value_name;
                // Split first: a substituted folder name may hold a comma.
                const std::string &list = line.fields[4];
                std::size_t at = 0;
                // Here a.cur,,b.cur fills roles 0 and 2 and leaves 1 empty. The <= gives an empty
                // piece after a last comma its turn. r may run past the roles, and those extra
                // pieces are ignored.
                for (std::size_t r = 0; at <= list.size(); ++r) {
                    std::size_t comma = list.find(',', at);
                    if (comma == std::string::npos) comma = list.size();
                    if (r < kRoleCount)
                        scheme->files[r] =
                            last_part(substituted(list.substr(at, comma - at), strings));
                    at = comma + 1;
                }
            } else if (key == "control panel\\cursors" && has_value) {
                const std::string value = substituted(line.fields[4], strings);
                // An empty value name means the key's default value, which holds the name of the
                // current scheme.
                if (value_name.empty()) {
                    if (current_name.empty()) current_name = value;
                } else if (const auto r = role_of(value_name)) {
                    // The first line that gives a role a file wins; one that yields an empty name
                    // leaves the place open for a later line.
                    if (per_role[*r].empty()) per_role[*r] = last_part(value);
                    have_role_line = have_role_line || !per_role[*r].empty();
                }
            }
        }
    }
    // Roles the scheme line leaves empty take a per-role line's file.
    for (std::size_t r = 0; r < kRoleCount; ++r)
        if (scheme->files[r].empty()) scheme->files[r] = per_role[r];
    // Asked after the merge, so a scheme line of empty fields is still accepted when per-role
    // lines supply a file.
    const bool any = std::any_of(scheme->files.begin(), scheme->files.end(),
                                 [](const std::string &f) { return !f.empty(); });
    if (!any) {
        *error = have_scheme_line || have_role_line
                     ? "its cursor scheme names no file for any role"
                     : "names no cursor scheme (no HKCU,\"Control Panel\\Cursors\\Schemes\" line "
                       "and no HKCU,\"Control Panel\\Cursors\",ROLE line)";
        return false;
    }
    // The map's keys are lowered, so the key passed here must be in lower case.
    const auto string = [&](const char *key) {
        const auto found = strings.find(key);
        return found == strings.end() ? std::string() : found->second;
    };
    // Each fallback runs only while the name is blank after trimming, so a scheme line with an
    // empty value name does not hide the later sources.
    scheme->name = trimmed(scheme_name);
    if (scheme->name.empty()) scheme->name = trimmed(current_name);
    if (scheme->name.empty()) scheme->name = trimmed(string("scheme_name"));
    // A CUR_DIR of Cursors\My Set gives the name My Set.
    if (scheme->name.empty()) scheme->name = last_part(string("cur_dir"));
    return true;
}

// Text for a quoted install.inf value: a quote doubled, a percent sign
// doubled (it would start a substitution), control characters as spaces.
std::string quoted(const std::string &text) {
    // The text 5% "x" is written as "5%% ""x""". On reading, split_line undoes the doubled quotes
    // and substituted the doubled percent signs.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '%') out.push_back(c);
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
    }
    return out + "\"";
}

// A folder name Windows can hold: no \ / : * ? " < > | or control
// characters, no dots or spaces at the end, not empty.
std::string folder_name(const std::string &name) {
    // The percent sign is replaced as well, since the result goes into a [Strings] value. Dots and
    // spaces are cut after the replacing: "My: Set." gives "My_ Set", and "..." leaves nothing and
    // becomes Cursors.
    std::string out;
    for (char c : name) {
        const bool bad = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                         std::string("\\/:*?\"<>|%").find(c) != std::string::npos;
        out.push_back(bad ? '_' : c);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? std::string("Cursors") : out;
}

// UTF-8 to UTF-16LE with a byte-order mark; a byte that is not part of
// well-formed UTF-8 becomes U+FFFD.
std::vector<uint8_t> utf16le(const std::string &text) {
    std::vector<uint8_t> out = {0xFF, 0xFE};
    // Takes one 16-bit unit, low byte first. Larger code points must be split into surrogates
    // before they get here.
    const auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // These defaults stand when no sequence is accepted: one U+FFFD is written and a single
        // byte passed, so the bytes after it get a fresh try.
        uint32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else {
            const int more = b >= 0xF0 && b < 0xF5   ? 3
                             : b >= 0xE0             ? 2
                             : b >= 0xC2 && b < 0xE0 ? 1
                                                     : 0;
            // Makes sure that the last continuation byte lies inside the text before any is read.
            if (more > 0 && i + static_cast<std::size_t>(more) < text.size()) {
                uint32_t v = b & (0x3F >> more);
                bool ok = true;
                for (int k = 1; k <= more && ok; ++k) {
                    const auto t =
                        static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
                    ok = (t & 0xC0) == 0x80;
                    v = (v << 6) | (t & 0x3F);
                }
                // The smallest value that needs each length. E0 80 80 decodes to 0, below 0x800,
                // and is refused as overlong.
                const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
                if (ok && v >= least[more] && v <= 0x10FFFF && (v < 0xD800 || v >= 0xE000)) {
                    c = v;
                    n = static_cast<std::size_t>(more) + 1;
                }
            }
        }
        if (c >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600: its upper bits give D83D and its low ten bits DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        i += n;
    }
    return out;
}

}  // namespace

// Bytes outside ASCII must match exactly, so accented letters that differ in case count as
// different.
bool same_name_any_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Turns a failed allocation into an error text. *scheme may be partly filled in that case, so use
// it only after true.
bool read_inf(const uint8_t *data, std::size_t size, Scheme *scheme, std::string *error) {
    try {
        return read_scheme(data, size, scheme, error);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
}

std::vector<uint8_t> write_inf(const std::string &given,
                               const std::array<std::string, kRoleCount> &files) {
    // Control characters would break the lines apart.
    std::string name = given;
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // One pass over the roles builds all three, so the path keys in the scheme line, the files to
    // copy and the [Strings] entries stay in step.
    std::string scheme_line, copied, keys;
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        // The comma is written before the empty test, because a role is known by its position
        // alone. With only Arrow and Wait, three commas stand between them and eleven follow.
        if (r > 0) scheme_line += ",";
        if (files[r].empty()) continue;
        // Written as keys, not as the file's name: %Arrow% is looked up in [Strings], where the
        // line Arrow = "..." built below supplies it.
        scheme_line += std::string("%10%\\%CUR_DIR%\\%") + kRoles[r].registry + "%";
        copied += files[r] + "\r\n";
        keys += std::string(kRoles[r].registry) + " = " + quoted(files[r]) + "\r\n";
    }
    std::string text = "; " + name +
                       ": a cursor scheme. To install it, right click this file and choose\r\n"
                       "; Install, then pick the scheme under Mouse settings, Pointers.\r\n"
                       "\r\n"
                       "[Version]\r\n"
                       "signature=\"$CHICAGO$\"\r\n"
                       "\r\n"
                       "[DefaultInstall]\r\n"
                       "CopyFiles = Scheme.Cur\r\n"
                       "AddReg = Scheme.Reg\r\n"
                       "\r\n"
                       "[DestinationDirs]\r\n"
                       "Scheme.Cur = 10,\"%CUR_DIR%\"\r\n"
                       "\r\n"
                       "[Scheme.Reg]\r\n"
                       "HKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,\"" +
                       scheme_line +
                       "\"\r\n"
                       "\r\n"
                       "[Scheme.Cur]\r\n" +
                       copied +
                       "\r\n"
                       "[Strings]\r\n"
                       "CUR_DIR = " +
                       quoted("Cursors\\" + folder_name(name)) +
                       "\r\nSCHEME_NAME = " + quoted(name) + "\r\n" + keys;
    // Tests the whole text, so a file name beyond ASCII brings on UTF-16 just as the scheme's name
    // does.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::vector<uint8_t>(text.begin(), text.end());
    return utf16le(text);
}

}  // namespace iconconv::theme
