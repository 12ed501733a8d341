// iconconv theme -o OUT SOURCE: a whole cursor set from one desktop to the
// other. A Windows scheme (an install.inf and the .cur and .ani files it
// names) becomes an Xcursor theme (index.theme and cursors/, each role's
// file under its first name and a relative symbolic link for each other
// name); an Xcursor theme becomes a Windows scheme (a .cur or .ani per role
// and an install.inf that installs them). The roles and names are those of
// theme_inf.hpp.
//
// OUT is built in a new folder beside it and renamed to OUT only when
// complete, so a failure (a missing or damaged file, a full disk) leaves no
// half-made set behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cursor_convert.hpp"
#include "iconconv.hpp"
#include "members.hpp"
#include "theme_inf.hpp"
#include "xcursor.hpp"

namespace iconconv {

namespace {

namespace fs = std::filesystem;
using theme::kRoleCount;
using theme::kRoles;

// The biggest side a Windows cursor image has.
constexpr uint32_t kMaxWindowsSide = 256;

std::string directory_of(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string base_name(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string joined(const std::string &dir, const std::string &name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string role_text(std::size_t r) {
    return std::string(kRoles[r].title) + ", " + kRoles[r].registry;
}

// A name for a line of text: control characters as spaces, trimmed.
std::string one_line(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The new folder OUT is made in: beside OUT, removed with all it holds at
// the end of its scope unless it became OUT.
class Staging {
  public:
    explicit Staging(const std::string &out) : out_(out) {
        std::string pattern = joined(directory_of(out), ".iconconv-theme-XXXXXX");
        if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    bool made() const { return !path_.empty(); }
    const std::string &path() const { return path_; }

    // Renames the folder to OUT (an empty folder there is replaced), its
    // permission bits those a new folder gets. 0, or 1 having said why.
    int finish() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(path_.c_str(), 0777 & ~mask);
        if (::rename(path_.c_str(), out_.c_str()) != 0) return write_failed(out_, ICON_ERR_WRITE);
        path_.clear();
        return 0;
    }

  private:
    std::string out_, path_;
};

// Writes bytes as a new file; false having said why (subject: shown).
bool write_new(const std::string &path, const std::string &shown, const uint8_t *bytes,
               std::size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes, 1, size, f) == size;
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) complain(shown, std::string("cannot write: ") + std::strerror(errno));
    return ok;
}

// OUT must not hold anything yet: an empty folder or nothing.
bool out_is_free(const std::string &out) {
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0) return true;
    std::error_code ec;
    if (S_ISDIR(st.st_mode) && fs::is_empty(out, ec) && !ec) return true;
    complain(out, "already exists: give the name of a new folder, nothing written");
    return false;
}

// A file name in dir equal to name but for the case of its letters (the
// exact name first); empty when there is none.
std::string find_any_case(const std::string &dir, const std::string &name) {
    // A zero byte would end the name early: no file is called that.
    if (name.find('\0') != std::string::npos) return std::string();
    struct stat st {};
    if (::stat(joined(dir, name).c_str(), &st) == 0) return name;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (theme::same_name_any_case(entry, name)) return entry;
    }
    return std::string();
}

// A scheme's install.inf and files as a theme: each role's cursor as an
// Xcursor file under the role's first name, links for the others.
int scheme_to_theme(const std::string &inf_path, const std::string &out, std::string name,
                    const std::optional<std::vector<int32_t>> &sizes) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (read_whole_file(inf_path, &bytes, &reason) != ICON_OK) {
        complain(inf_path, "cannot read: " + reason);
        return 1;
    }
    theme::Scheme scheme;
    std::string error;
    if (!theme::read_inf(bytes.data(), bytes.size(), &scheme, &error)) {
        complain(inf_path, error + ", nothing written");
        return 1;
    }
    if (name.empty()) name = one_line(scheme.name);
    if (name.empty()) name = base_name(out);
    if (!out_is_free(out)) return 1;

    // Every file first: a missing one stops the work before anything is made.
    const std::string dir = directory_of(inf_path);
    std::array<std::string, kRoleCount> paths;
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        if (scheme.files[r].empty()) continue;
        const std::string found = find_any_case(dir, scheme.files[r]);
        if (found.empty()) {
            complain(joined(dir, scheme.files[r]), "missing (" + base_name(inf_path) +
                                                       " names it for " + role_text(r) +
                                                       "), nothing written");
            return 1;
        }
        paths[r] = joined(dir, found);
    }

    Staging staging(out);
    if (!staging.made()) {
        return write_failed(out, ICON_ERR_OPEN);
    }
    const std::string cursors = joined(staging.path(), "cursors");
    if (::mkdir(cursors.c_str(), 0777) != 0) {
        complain(out, std::string("cannot make cursors/: ") + std::strerror(errno));
        return 1;
    }
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        if (paths[r].empty()) continue;
        std::vector<uint8_t> cursor;
        if (read_whole_file(paths[r], &cursor, &reason) != ICON_OK) {
            complain(paths[r], "cannot read: " + reason + ", nothing written");
            return 1;
        }
        std::vector<xcursor::Image> images;
        if (!xcursor_images_of_windows_cursor(paths[r], cursor, sizes ? &*sizes : nullptr,
                                              &images)) {
            complain(out, "nothing written");
            return 1;
        }
        std::vector<uint8_t> file;
        const int status = xcursor::write(images, &file);
        if (status != ICON_OK) {
            complain(paths[r], std::string(icon_status_text(status)) + ", nothing written");
            return 1;
        }
        const std::string first = kRoles[r].names[0];
        if (!write_new(joined(cursors, first), joined(joined(out, "cursors"), first), file.data(),
                       file.size()))
            return 1;
        for (std::size_t k = 1; k < kRoles[r].names.size() && kRoles[r].names[k] != nullptr; ++k) {
            const std::string link = joined(cursors, kRoles[r].names[k]);
            if (::symlink(first.c_str(), link.c_str()) != 0) {
                complain(joined(joined(out, "cursors"), kRoles[r].names[k]),
                         std::string("cannot make the link: ") + std::strerror(errno));
                return 1;
            }
        }
    }
    const std::string index =
        "[Icon Theme]\nName=" + name + "\nComment=Cursors made from a Windows cursor scheme\n";
    if (!write_new(joined(staging.path(), "index.theme"), joined(out, "index.theme"),
                   reinterpret_cast<const uint8_t *>(index.data()), index.size()))
        return 1;
    return staging.finish();
}

// The Name of index.theme's [Icon Theme] section; empty when there is none.
std::string theme_name(const std::string &theme_dir) {
    std::vector<uint8_t> bytes;
    if (read_whole_file(joined(theme_dir, "index.theme"), &bytes) != ICON_OK ||
        bytes.size() > theme::kMaxInfBytes)
        return std::string();
    const std::string text(bytes.begin(), bytes.end());
    bool in_section = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_section = line == "[Icon Theme]";
            continue;
        }
        if (in_section && line.compare(0, 5, "Name=") == 0) return one_line(line.substr(5));
    }
    return std::string();
}

// An Xcursor theme as a scheme: each role's cursor (the first of its names
// the theme has) as ROLE.cur, or ROLE.ani where a size has several images,
// and the install.inf.
int theme_to_scheme(const std::string &theme_dir, const std::string &out, std::string name) {
    const std::string cursors = joined(theme_dir, "cursors");
    if (name.empty()) name = theme_name(theme_dir);
    if (name.empty()) name = base_name(theme_dir);
    if (!out_is_free(out)) return 1;
    Staging staging(out);
    if (!staging.made()) {
        return write_failed(out, ICON_ERR_OPEN);
    }
    std::array<std::string, kRoleCount> files;
    bool any = false;
    for (std::size_t r = 0; r < kRoleCount; ++r) {
        // The first of the role's names the theme has, aliases included.
        std::string path;
        for (const char *candidate : kRoles[r].names) {
            if (candidate == nullptr) break;
            const std::string p = joined(cursors, candidate);
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0) continue;
            if (::stat(p.c_str(), &st) != 0) {
                complain(p, std::string(errno == ELOOP    ? "a loop of symbolic links"
                                        : errno == ENOENT ? "a symbolic link to nothing"
                                                          : std::strerror(errno)) +
                                ", nothing written");
                return 1;
            }
            path = p;
            break;
        }
        if (path.empty()) continue;
        std::vector<uint8_t> bytes;
        std::string reason;
        if (read_whole_file(path, &bytes, &reason) != ICON_OK) {
            complain(path, "cannot read: " + reason + ", nothing written");
            return 1;
        }
        std::vector<xcursor::Image> all;
        const int status = xcursor::read(bytes.data(), bytes.size(), &all, xcursor::kMaxThemeSide);
        if (status != ICON_OK) {
            complain(path, reading_status_text(status, "Xcursor file") + ", nothing written");
            return 1;
        }
        // A Windows cursor holds sizes up to 256.
        std::vector<xcursor::Image> images;
        for (xcursor::Image &image : all)
            if (image.nominal <= kMaxWindowsSide && image.width <= int32_t{kMaxWindowsSide} &&
                image.height <= int32_t{kMaxWindowsSide})
                images.push_back(std::move(image));
        if (images.empty()) {
            complain(path, "no image of 256 pixels or less, which a Windows cursor holds");
            return 1;
        }
        std::vector<uint8_t> file;
        bool animated = false;
        if (!windows_cursor_of_xcursor_images(path, images, CursorKind::Icon, &file, &animated)) {
            complain(out, "nothing written");
            return 1;
        }
        files[r] = std::string(kRoles[r].registry) + (animated ? ".ani" : ".cur");
        if (!write_new(joined(staging.path(), files[r]), joined(out, files[r]), file.data(),
                       file.size()))
            return 1;
        any = true;
    }
    if (!any) {
        complain(theme_dir, "holds no cursor of any role (cursors/left_ptr, cursors/watch, ...)");
        return 1;
    }
    const std::vector<uint8_t> inf = theme::write_inf(name, files);
    if (!write_new(joined(staging.path(), "install.inf"), joined(out, "install.inf"), inf.data(),
                   inf.size()))
        return 1;
    return staging.finish();
}

bool is_directory(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The install.inf of a folder: install.inf in any case, else its only .inf.
std::string inf_in(const std::string &dir) {
    const std::string named = find_any_case(dir, "install.inf");
    if (!named.empty()) return joined(dir, named);
    std::string only;
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() > 4 && theme::same_name_any_case(entry.substr(entry.size() - 4), ".inf")) {
            only = entry;
            ++count;
        }
    }
    return count == 1 ? joined(dir, only) : std::string();
}

}  // namespace

int run_theme(const std::vector<std::string> &args) {
    std::string out, name;
    std::optional<std::vector<int32_t>> sizes;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("theme: " + error);
            out = value;
            continue;
        }
        if (take_option(args, &i, "--name", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("theme: " + error);
            name = one_line(value);
            if (name.empty()) return usage_error("theme: --name needs a name");
            continue;
        }
        if (take_option(args, &i, "--sizes", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("theme: " + error);
            sizes = parse_sizes(value, &error);
            if (!sizes) return usage_error("theme: " + error);
            continue;
        }
        if (!take_operand(args, &i, "theme", &sources)) return 1;
    }
    if (out.empty()) return usage_error("theme: no output folder given (-o OUT)");
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (sources.size() != 1) return usage_error("theme: takes one SOURCE");
    const std::string &source = sources[0];
    if (is_directory(source) && is_directory(joined(source, "cursors"))) {
        if (sizes)
            return usage_error(
                "theme: --sizes is for a Windows scheme made into a theme; a scheme takes the "
                "theme's sizes");
        return theme_to_scheme(source, out, name);
    }
    if (is_directory(source)) {
        const std::string inf = inf_in(source);
        if (inf.empty()) {
            complain(source,
                     "neither an Xcursor theme (no cursors folder) nor a Windows cursor scheme "
                     "(no install.inf)");
            return 1;
        }
        return scheme_to_theme(inf, out, name, sizes);
    }
    return scheme_to_theme(source, out, name, sizes);
}

}  // namespace iconconv
