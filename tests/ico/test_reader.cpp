// The ICO reader: whole-file and per-image statuses from small fixtures,
// hostile values, and exhaustive sweeps of two files.
#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

TEST(Reader, LoadsTheReferenceFile) {
    TempDir dir;
    const std::string path = dir.file("ref.ico");
    write_file(path, reference_file());
    Doc doc;
    ASSERT_EQ(ico_load(doc.get(), path.c_str()), ICON_OK);
    auto images = doc.images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->status, ICON_OK);
    EXPECT_EQ(picture_of(images[0]).cells, pattern(32, 32, 4).cells);
}

}  // namespace
