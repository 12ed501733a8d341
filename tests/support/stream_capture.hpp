// What a piece of code writes to a stdio stream, as a string.
#ifndef ICONLIB_TESTS_STREAM_CAPTURE_HPP
#define ICONLIB_TESTS_STREAM_CAPTURE_HPP

#include <cstdio>
#include <string>

namespace test_support {

// Runs writer(FILE *) on a fresh stream and gives back everything it wrote.
// The stream is a temporary file rather than a memory stream, so the writer
// may seek, flush and use its descriptor as on any file. "<no stream>" when
// no temporary file can be had.
template <class Writer>
std::string capture(Writer writer) {
    std::FILE *stream = std::tmpfile();
    if (stream == nullptr) return "<no stream>";
    writer(stream);
    std::string text;
    if (std::fflush(stream) == 0 && std::fseek(stream, 0, SEEK_SET) == 0) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, got);
    }
    std::fclose(stream);
    return text;
}

}  // namespace test_support

#endif
