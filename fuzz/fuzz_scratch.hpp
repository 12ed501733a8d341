// Scratch files for a fuzz target of something that reads or writes paths
// (palette files, the programs): the input is written to one private file
// for the reader under test, and a round trip writes a second one beside it.
// One pair per process, removed at exit.
#ifndef ICONLIB_FUZZ_FUZZ_SCRATCH_HPP
#define ICONLIB_FUZZ_FUZZ_SCRATCH_HPP

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzScratch {
  public:
    // prefix names the target; out_suffix ends the second file's name.
    FuzzScratch(const char *prefix, const char *out_suffix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        const int fd = mkstemp(&pattern[0]);
        if (fd < 0) std::abort();
        close(fd);
        in_ = pattern;
        out_ = in_ + out_suffix;
    }
    ~FuzzScratch() {
        unlink(in_.c_str());
        unlink(out_.c_str());
    }
    FuzzScratch(const FuzzScratch &) = delete;
    FuzzScratch &operator=(const FuzzScratch &) = delete;

    // Writes the fuzzer's bytes as the input file; false when it cannot.
    [[nodiscard]] bool write_input(const uint8_t *data, size_t size) const {
        std::FILE *f = std::fopen(in_.c_str(), "wb");
        if (f == nullptr) return false;
        if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
        return true;
    }
    [[nodiscard]] const char *in() const { return in_.c_str(); }
    [[nodiscard]] const char *out() const { return out_.c_str(); }

  private:
    std::string in_, out_;
};

#endif
