// How the library opens the files it reads and replaces the files it writes,
// shared by ICO files and palette files.
//
// Reading never waits in the open: a name that is not a file (a FIFO with no
// writer, a directory, a socket) is refused at once.
//
// Writing never destroys the file it replaces when it can help it: the new
// contents go to a temporary file beside the target, which is renamed over it
// only once every write, the flush, the sync and the close succeeded. A new
// name is given its file only once the file is whole (new_file.hpp).
#ifndef ICONLIB_IMAGE_FILE_ACCESS_HPP
#define ICONLIB_IMAGE_FILE_ACCESS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "c_resources.hpp"

namespace iconlib {

// path opened for reading byte for byte, or null. Regular files, block
// devices and character devices are read; directories, FIFOs and sockets
// are refused without waiting (a FIFO's open would wait for a writer that
// may never come). The open itself never blocks, and the file is read in
// blocking mode after it: a character device gives what it gives, so
// /dev/null ends at once and a terminal waits for what the user types, as
// every program that reads one does.
[[nodiscard]] std::FILE *open_for_reading(const char *path) noexcept;

// Bytes read from a file, in storage from the C allocator: size bytes are
// held, in room for capacity.
struct ReadBytes {
    CPtr<uint8_t> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// How a bounded read ended.
enum class ReadEnd { Done, NoMemory, Failed };

// Fills buffer (empty before) with the head_size bytes at head, which were
// read from the file already, followed by what the file gives from its
// position on, until its end or until buffer holds limit bytes. The storage
// follows the bytes: a regular file's size sizes it once (a whole file takes
// one allocation), and a stream that cannot tell its size (a device, a pipe)
// doubles it as it fills, so nothing is allocated that is more than twice
// what the file gave. Done (also at the limit), NoMemory (buffer then empty),
// or Failed for a read error.
[[nodiscard]] ReadEnd read_rest(std::FILE *file, const uint8_t *head, std::size_t head_size,
                                std::size_t limit, ReadBytes *buffer) noexcept;

// The results of save_replacing that do not come from the writer.
struct SaveFailures {
    int not_created;   // nothing could be opened or created under the name
    int write_failed;  // the flush, the sync or the close failed
};

// Writes the whole new contents to file: 0 when every write succeeded, or
// the nonzero status that the save then returns.
using SaveWriter = int (*)(void *context, std::FILE *file);

// Saves under path through write. When path names nothing, or a regular
// file with one link that may be written, the contents go to a new file
// ".iconlib-XXXXXX.tmp" in the same directory (a short name whatever the
// length of path's own, so that leftovers of a killed save are easy to
// recognise), with the old file's owner and permission bits, renamed over
// path at the end; on failure it is removed and the old file is untouched.
// Anything else (a device, a FIFO, a symbolic link, a file with several
// links, a directory where no temporary file can be made, a file whose owner
// and group the new file cannot be given) is written in place: a rename
// would replace the device node or the link, split the links, or give the
// file to the saver. write may be called a second time, in place, when the rename is
// refused where writing in place is allowed. Returns 0, the writer's status,
// or one of failures.
//
// A path that names nothing is given the new file in one change of its
// directory where the system allows: the contents go to an unnamed file in
// the directory (synced), linked under path once whole; where that cannot be
// done, by the temporary file as above. NewName::Temporary always takes the
// temporary file (for the tests of that way).
enum class NewName { Unnamed, Temporary };
[[nodiscard]] int save_replacing(const char *path, SaveWriter write, void *context,
                                 SaveFailures failures,
                                 NewName new_name = NewName::Unnamed) noexcept;

// The same with any callable write(std::FILE *) -> int.
template <class Write>
[[nodiscard]] int save_replacing(const char *path, Write &write, SaveFailures failures,
                                 NewName new_name = NewName::Unnamed) noexcept {
    const SaveWriter call = [](void *context, std::FILE *file) {
        return (*static_cast<Write *>(context))(file);
    };
    return save_replacing(path, call, &write, failures, new_name);
}

}  // namespace iconlib

#endif
