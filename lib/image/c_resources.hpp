// Scope-owned C resources for the C++ inside of the library.
//
// Public records get their storage from the C allocator (their *_free
// functions release it with free), and a failed allocation must be seen as a
// null result rather than an exception. These owners give that storage and
// open files to a scope, so every early return releases them; ownership passes
// to a public record only by release().
#ifndef ICONLIB_IMAGE_C_RESOURCES_HPP
#define ICONLIB_IMAGE_C_RESOURCES_HPP

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace iconlib {

struct CFree {
    void operator()(void *p) const noexcept { std::free(p); }
};

// Storage from malloc/calloc, released with free.
template <class T>
using CPtr = std::unique_ptr<T, CFree>;

// count zero-filled elements of T, or null (count 0 also gives null).
template <class T>
[[nodiscard]] inline CPtr<T> c_calloc(std::size_t count) noexcept {
    if (count == 0) return CPtr<T>();
    return CPtr<T>(static_cast<T *>(std::calloc(count, sizeof(T))));
}

// An open stdio file, closed at the end of its scope. Code that must see the
// outcome of the close (a save) releases it and calls fclose itself.
struct FileClose {
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

}  // namespace iconlib

#endif
