// Replay driver for the fuzz targets outside libFuzzer: feeds every file named
// on the command line (directories are walked, one level) to the target once.
// Lets CTest run the seed corpus, and any crash input, in every build. A name
// that does not exist, a file that cannot be read, or a run that finds no
// input at all fails: a replay that runs nothing must not pass.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
bool run_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}
}  // namespace

int main(int argc, char **argv) {
    int runs = 0;
    bool failed = false;
    auto replay = [&](const std::filesystem::path &file) {
        if (run_file(file))
            ++runs;
        else
            failed = true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(p, error)) {
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) replay(e.path());
        } else if (std::filesystem::is_regular_file(p, error)) {
            replay(p);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            failed = true;
        }
    }
    std::printf("replayed %d inputs\n", runs);
    if (runs == 0) std::fprintf(stderr, "no input to replay\n");
    return failed || runs == 0 ? 1 : 0;
}
