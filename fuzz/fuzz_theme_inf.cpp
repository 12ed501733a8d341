// Fuzz target for the install.inf reader of iconconv theme: any bytes as an
// install.inf. A scheme read is written again and read back: the same files
// for every role and the same name, where the name and files are plain
// printable ASCII (the writer replaces control characters, and other bytes
// go through UTF-16).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "theme_inf.hpp"

namespace {

bool printable_ascii(const std::string &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace iconconv::theme;
    Scheme scheme;
    std::string error;
    if (!read_inf(data, size, &scheme, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    bool plain = !scheme.name.empty() && printable_ascii(scheme.name);
    for (const std::string &file : scheme.files) plain = plain && printable_ascii(file);
    if (!plain) return 0;
    const std::vector<uint8_t> inf = write_inf(scheme.name, scheme.files);
    Scheme again;
    if (!read_inf(inf.data(), inf.size(), &again, &error)) std::abort();
    if (again.files != scheme.files || again.name != scheme.name) std::abort();
    return 0;
}
