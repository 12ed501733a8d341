// Scratch directories and whole-file helpers shared by the test suites.
#ifndef ICONLIB_TESTS_SCRATCH_DIR_HPP
#define ICONLIB_TESTS_SCRATCH_DIR_HPP

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

// A new private directory under the system's temporary directory ($TMPDIR or
// /tmp), removed with everything in it at the end of its scope. A test that
// cannot have one cannot run, so failing to make it ends the process.
class ScratchDir {
  public:
    explicit ScratchDir(const char *prefix = "iconlib-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    [[nodiscard]] const std::string &path() const { return path_; }
    [[nodiscard]] std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries in the directory.
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto &e : std::filesystem::directory_iterator(path_, ignored))
            names.push_back(e.path().filename().string());
        return names;
    }

  private:
    std::string path_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's content with bytes.
inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support

#endif
