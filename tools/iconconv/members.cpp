// The icons a file holds, as members: see members.hpp.
#include "members.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace iconconv {

// Every kind of container, tried in this order; the plain icon or cursor
// file takes what no other kind takes, so it comes last.
const ContainerKind kContainerKinds[] = {
    {"program", is_program, split_program},
    {"animated cursor", is_animation, split_animation},
    {"Apple icon file", is_apple_icon, split_apple_icon},
    {"Xcursor file", is_xcursor, split_xcursor},
    {"icon file", is_icon_file, split_icon_file},
};
const std::size_t kContainerKindCount = sizeof kContainerKinds / sizeof kContainerKinds[0];

namespace {

// A stream that cannot tell its size (a character or block device) is read
// this far at most: /dev/zero never ends. A regular file is read whole.
constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

// The most bytes one file may give here, as a size in memory.
constexpr std::size_t kMaxFileBytes =
    kMaxMemberFile < SIZE_MAX ? static_cast<std::size_t>(kMaxMemberFile) : SIZE_MAX;

}  // namespace

// Reads file whole into *bytes, refusing what ico_load refuses: a
// directory, a FIFO or a socket (at once: the open never waits for a
// writer). ICON_OK, ICON_ERR_OPEN or ICON_ERR_READ (ICON_ERR_MEMORY when
// the bytes do not fit in memory), with the system's reason in *reason.
int read_whole_file(const std::string &file, std::vector<uint8_t> *bytes, std::string *reason) {
    std::string ignored;
    if (reason == nullptr) reason = &ignored;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return ICON_ERR_OPEN;
    }
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool known = ::fstat(fd, &st) == 0;
    const bool readable =
        known && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    if (!readable || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *reason = known && S_ISDIR(st.st_mode)    ? std::strerror(EISDIR)
                  : known && S_ISFIFO(st.st_mode) ? "a FIFO, not a file"
                  : known && S_ISSOCK(st.st_mode) ? "a socket, not a file"
                                                  : std::strerror(errno);
        ::close(fd);
        return ICON_ERR_OPEN;
    }
    std::size_t limit = kMaxStreamBytes;
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
        limit = size < kMaxFileBytes ? static_cast<std::size_t>(size) : kMaxFileBytes;
    }
    int status = ICON_OK;
    bytes->clear();
    // A regular file is read into storage of its size (plus one byte, to
    // see that it ends there); a device in blocks as they come.
    constexpr std::size_t kBlock = 64 * 1024;
    std::size_t room = S_ISREG(st.st_mode) && limit < kMaxFileBytes ? limit + 1 : kBlock;
    try {
        bytes->resize(room);
        std::size_t got = 0;
        for (;;) {
            if (got == bytes->size()) {
                if (got >= limit + (S_ISREG(st.st_mode) ? 1 : 0) || got >= kMaxFileBytes) break;
                bytes->resize(got + kBlock);
            }
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *reason = std::strerror(errno);
                status = ICON_ERR_READ;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            if (!S_ISREG(st.st_mode) && got >= limit) break;
        }
        // A regular file that grew while it was read is taken as far as it
        // reaches in all.
        bytes->resize(got < kMaxFileBytes ? got : kMaxFileBytes);
    } catch (const std::bad_alloc &) {
        bytes->clear();
        bytes->shrink_to_fit();
        *reason = icon_status_text(ICON_ERR_MEMORY);
        status = ICON_ERR_MEMORY;
    }
    ::close(fd);
    return status;
}

std::string file_stem(const std::string &path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

Source source_of(const std::string &name) {
    Source source{name};
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) source.device = st.st_dev, source.inode = st.st_ino;
    return source;
}

std::string member_label(const std::string &file, const std::string &name) {
    return file + ":" + name;
}

std::string member_stem(const std::string &file, const std::string &name) {
    return file_stem(file) + "-" + name;
}

Member &add_member(std::vector<Member> *members, std::string label, std::string stem,
                   const uint8_t *bytes, std::size_t size) {
    Member &member = members->emplace_back();
    member.label = std::move(label);
    member.stem = std::move(stem);
    member.document = std::make_unique<Document>(0);
    member.status = ico_load_memory(&member.document->doc, bytes, size);
    if (member.status != ICON_OK) member.reason = icon_status_text(member.status);
    return member;
}

Member &add_failed_member(std::vector<Member> *members, std::string label, std::string stem,
                          int status, std::string reason) {
    Member &member = members->emplace_back();
    member.label = std::move(label);
    member.stem = std::move(stem);
    member.document = std::make_unique<Document>(0);
    member.status = status;
    member.reason = reason.empty() ? std::string(icon_status_text(status)) : std::move(reason);
    return member;
}

bool is_icon_file(const uint8_t *, std::size_t) {
    return true;
}

int split_icon_file(const std::string &file, const uint8_t *bytes, std::size_t size,
                    std::vector<Member> *members) {
    add_member(members, file, file_stem(file), bytes, size);
    return ICON_OK;
}

void say_member_failed(const Member &member) {
    complain(member.label, member.reason);
}

MemberFile read_members(const std::string &file) {
    MemberFile found;
    std::vector<uint8_t> bytes;
    std::string reason;
    found.status = read_whole_file(file, &bytes, &reason);
    if (found.status != ICON_OK) {
        complain(file, "cannot read: " + reason);
        return found;
    }
    for (std::size_t k = 0; k < kContainerKindCount; ++k) {
        const ContainerKind &kind = kContainerKinds[k];
        if (!kind.sniff(bytes.data(), bytes.size())) continue;
        found.kind = &kind;
        found.status = kind.split(file, bytes.data(), bytes.size(), &found.members);
        if (found.status != ICON_OK) complain(file, icon_status_text(found.status));
        break;
    }
    return found;
}

}  // namespace iconconv
