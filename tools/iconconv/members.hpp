// iconconv: the icons a file holds, as members.
//
// list, extract, show and convert take icon and cursor files and also files
// that hold icon or cursor files inside them (a container): a program's icon
// groups, an animated cursor's frames. Each command reads a file given to it
// through read_members, which reads the file whole (bounded) and splits it
// into members: each member one icon or cursor file, loaded, with the names
// the commands give it. A command then treats every member as it treats an
// icon file of its own, so its output for a plain .ico or .cur file is what
// it always was.
//
// The kinds of container are the rows of one table (kContainerKinds in
// members.cpp), tried in order on the file's bytes; the first whose sniff
// takes them splits the file. The last row is the plain icon or cursor
// file, which takes anything (damaged bytes give that member a status), so
// a file always has a kind.
//
// Adding a kind of container takes one row and one source file:
//   1. In the kind's own source file (programs.cpp, animation.cpp, ...),
//      define its sniff and split, as declared below:
//        bool is_KIND(const uint8_t *bytes, std::size_t size);
//        int split_KIND(const std::string &file, const uint8_t *bytes,
//                       std::size_t size, std::vector<Member> *members);
//      sniff looks only at the bytes (a magic number, a header); split
//      appends one member per icon or cursor file inside, in the order the
//      commands should give them, each made by add_member (bytes of an ICO
//      or CUR file, loaded here) or add_failed_member (one that could not be
//      assembled), with labels and stems made by member_label and
//      member_stem. split's result is ICON_OK, or the status of damage to
//      the container as a whole (ICON_ERR_FORMAT, ICON_ERR_READ for a
//      container cut short, ICON_ERR_MEMORY), said once for the file; the
//      members appended before the damage are still given to the command.
//   2. Declare the two functions in the list below and add the row to
//      kContainerKinds, before the icon file's row.
//   3. Add the source file to tools/iconconv/CMakeLists.txt.
// Nothing else changes: every command takes the new kind from then on.
#ifndef ICONLIB_TOOLS_ICONCONV_MEMBERS_HPP
#define ICONLIB_TOOLS_ICONCONV_MEMBERS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iconconv.hpp"
#include "xcursor.hpp"

namespace iconconv {

// One icon or cursor file found in a file given to a command.
struct Member {
    // The file column of list, and the subject of every message about the
    // member: FILE for a plain icon file, FILE:NAME for a container's member
    // (as given; the commands make it printable where they print it).
    std::string label;
    // What extract's output names start with: BASE (the file's name without
    // its directory and last extension) for a plain icon file, BASE-NAME for
    // a container's member.
    std::string stem;
    // ICON_OK when document holds the member, loaded; else why it could not
    // be loaded (document then empty) and the reason to give for it.
    int status = ICON_OK;
    std::string reason;
    std::unique_ptr<Document> document;
    // An Apple icon file's chunks, when the member is one (document then
    // empty): its entries have no directory entry, reach 1024 pixels, and
    // include kinds no IconDocument image holds (JPEG 2000 streams, masks
    // apart from their pictures, tables of contents), so the commands take
    // it chunk by chunk (apple.cpp).
    std::unique_ptr<AppleIcon> apple;
    // An Xcursor file's images in file order, when the member is one
    // (document then empty): they have a nominal size and a delay beside
    // their sides and hotspot, and no icon directory (xcursor_members.cpp).
    std::unique_ptr<std::vector<xcursor::Image>> xcursor;
};

// One kind of file that holds icon or cursor files.
struct ContainerKind {
    const char *name;  // for messages: "program", "animated cursor", ...
    // Whether the file's bytes are of this kind (all of them are given).
    bool (*sniff)(const uint8_t *bytes, std::size_t size);
    // Appends the file's members; ICON_OK or the container's own status.
    int (*split)(const std::string &file, const uint8_t *bytes, std::size_t size,
                 std::vector<Member> *members);
};

// What read_members found.
struct MemberFile {
    const ContainerKind *kind = nullptr;  // null when the file could not be read
    int status = ICON_OK;                 // the read's or the split's status
    std::vector<Member> members;
};

// Reads file whole (at most kMaxMemberFile bytes) and splits it by the first
// kind that takes its bytes. When the file cannot be read ("iconconv: FILE:
// cannot read: " and the system's reason), or the split gives a status of
// its own, says why on standard error ("iconconv: FILE: reason")
// and sets status; members then holds what was found before the damage (none
// when the file could not be read). Each member whose status is not ICON_OK
// is the command's to report, with say_member_failed.
MemberFile read_members(const std::string &file);

// Reads file whole into *bytes as read_members does (at most kMaxMemberFile
// bytes; a directory, a FIFO or a socket refused at once): ICON_OK,
// ICON_ERR_OPEN, ICON_ERR_READ or ICON_ERR_MEMORY, the system's reason in
// *reason when given ("No such file or directory"; read_members says
// "FILE: cannot read: REASON"). For commands that take a container's bytes
// themselves (extract --groups).
int read_whole_file(const std::string &file, std::vector<uint8_t> *bytes,
                    std::string *reason = nullptr);

// "iconconv: LABEL: reason" for a member that could not be loaded.
void say_member_failed(const Member &member);

// The loop of list, extract and show: read_members(file), then work(member)
// (giving 0, or 1 having said why) for each member that loaded, and
// say_member_failed for each other one. 0 when the file was read and split
// whole, every member loaded and every work gave 0; else 1.
template <class Work>
int for_each_member(const std::string &file, Work &&work) {
    const MemberFile found = read_members(file);
    int result = found.status == ICON_OK ? 0 : 1;
    for (const Member &member : found.members) {
        if (member.status != ICON_OK) {
            say_member_failed(member);
            result = 1;
            continue;
        }
        result |= work(member);
    }
    return result;
}

// The most bytes read_members reads of one file: as far as any ICO file can
// reach (a 32-bit location and a block of up to 4 GB after it).
inline constexpr uint64_t kMaxMemberFile = uint64_t{0xFFFFFFFFu} * 2;

// For the kinds' split functions.
//
// FILE:NAME and BASE-NAME for a member called name in file.
std::string member_label(const std::string &file, const std::string &name);
std::string member_stem(const std::string &file, const std::string &name);
// (file_stem, in iconconv.hpp, is BASE.)
// Appends a member that is the ICO or CUR file of size bytes at bytes,
// loaded from them (the bytes are not kept); its status is the load's.
Member &add_member(std::vector<Member> *members, std::string label, std::string stem,
                   const uint8_t *bytes, std::size_t size);
// Appends a member that could not be assembled, with its status and the
// reason to give (icon_status_text of status when reason is empty).
Member &add_failed_member(std::vector<Member> *members, std::string label, std::string stem,
                          int status, std::string reason = std::string());

// The kinds. A Windows program or library ("MZ"), one member per icon or
// cursor group (programs.cpp).
bool is_program(const uint8_t *bytes, std::size_t size);
int split_program(const std::string &file, const uint8_t *bytes, std::size_t size,
                  std::vector<Member> *members);
// An animated cursor (animation.cpp): one member per frame,
// FILE:F and BASE-F for frame F.
bool is_animation(const uint8_t *bytes, std::size_t size);
int split_animation(const std::string &file, const uint8_t *bytes, std::size_t size,
                    std::vector<Member> *members);
// An Apple icon file (magic "icns"), one member holding its
// chunks (apple.cpp).
bool is_apple_icon(const uint8_t *bytes, std::size_t size);
int split_apple_icon(const std::string &file, const uint8_t *bytes, std::size_t size,
                     std::vector<Member> *members);
// An Xcursor file (magic "Xcur"), one member holding its images
// (xcursor_members.cpp).
bool is_xcursor(const uint8_t *bytes, std::size_t size);
int split_xcursor(const std::string &file, const uint8_t *bytes, std::size_t size,
                  std::vector<Member> *members);
// list: a row per chosen image, "FILE INDEX xcursor WIDTH HEIGHT 32
// HOTSPOT_X HOTSPOT_Y BYTES ok NOMINAL DELAY_MS" (the icon row's columns,
// then the image's nominal size and delay). extract: BASE-NOMINAL-STEP.png
// per chosen image (STEP its place among the images of its nominal size).
// chosen: one flag per image, as Selection::choose gives them (index: -i,
// said when the file has no such image). 0, or 1 having said why (extract:
// kWriteFailed when a picture could not be written, which ends the run).
int list_xcursor(const Member &member, const std::vector<bool> &chosen);
int extract_xcursor(const Member &member, const std::string &dir, long index,
                    const std::vector<bool> &chosen);
// The images of one nominal size (the largest), the steps the file plays.
std::vector<const xcursor::Image *> xcursor_largest_steps(
    const std::vector<xcursor::Image> &images);
// A plain icon or cursor file: any bytes, one member.
bool is_icon_file(const uint8_t *bytes, std::size_t size);
int split_icon_file(const std::string &file, const uint8_t *bytes, std::size_t size,
                    std::vector<Member> *members);

// Every kind, in the order they are tried; ends with the icon file's row.
extern const ContainerKind kContainerKinds[];
extern const std::size_t kContainerKindCount;

}  // namespace iconconv

#endif
