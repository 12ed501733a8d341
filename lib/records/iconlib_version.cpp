/*
 * Joins the version macros into dotted text at compile time; C callers get that static text or the
 * number.
 */
#include "iconlib/iconlib_version.h"

namespace {
#define ICONLIB_STRINGIZE_(x) #x
// This extra level expands x first; # alone would quote the macro's name.
#define ICONLIB_STRINGIZE(x) ICONLIB_STRINGIZE_(x)
constexpr const char kVersion[] = ICONLIB_STRINGIZE(ICONLIB_VERSION_MAJOR) "." ICONLIB_STRINGIZE(
    ICONLIB_VERSION_MINOR) "." ICONLIB_STRINGIZE(ICONLIB_VERSION_PATCH);
#undef ICONLIB_STRINGIZE
#undef ICONLIB_STRINGIZE_
}  // namespace

extern "C" {

const char *iconlib_version(void) {
    return kVersion;
}

int32_t iconlib_version_number(void) {
    return ICONLIB_VERSION;
}

}  // extern "C"
