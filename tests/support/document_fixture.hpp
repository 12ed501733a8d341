// A test fixture holding one document: at the end of the test every image
// and undo step in it is freed, and no block the allocator counted as live
// at the start may be left over.
#ifndef ICONLIB_TESTS_DOCUMENT_FIXTURE_HPP
#define ICONLIB_TESTS_DOCUMENT_FIXTURE_HPP

#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "iconlib.h"
#include "scoped_document.hpp"

namespace test_support {

class DocumentTest : public ::testing::Test {
  protected:
    void SetUp() override { before_ = seam::live(); }
    void TearDown() override {
        scoped_.reset();
        EXPECT_EQ(seam::live(), before_) << "the document leaked";
    }
    ScopedDocument scoped_;
    IconDocument &doc_ = scoped_.doc;
    // Live blocks when the test began.
    long before_ = 0;
};

}  // namespace test_support

#endif
