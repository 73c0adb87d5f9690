/*
 * Checks how the photo handler keeps its default picture: a missing file gives null and is not
 * remembered as missing, while a loaded picture comes back as the same object, even after clear().
 * The fixture swaps the program-wide resource folder for an empty temporary one.
 */
#include "views/portrait/photos/PhotoImageHandler.h"

#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

/// The resource folder pointed at an empty folder for the test's life.
class PhotoImageHandlerTest : public ::testing::Test {
protected:
    // The old folder is read in the initialiser list, before the body replaces it. Members die
    // after the destructor body, so the temporary folder still exists when the old one is put
    // back.
    PhotoImageHandlerTest() : previous_(plat::resourceFolder()) { plat::setResourceFolder(resources_.path()); }
    ~PhotoImageHandlerTest() override { plat::setResourceFolder(previous_); }

    void shipDefaultImage() const {
        const plat::Image picture({8, 8}, 1.0);
        ASSERT_TRUE(picture.writePng(resources_ / "defaultImage.png"));
    }

private:
    test::TempDir resources_;
    std::filesystem::path previous_;
};

TEST_F(PhotoImageHandlerTest, TheDefaultPictureIsTriedAgainWhileMissingThenKept) {
    PhotoImageHandler handler;
    EXPECT_EQ(handler.getDefaultImage(), nullptr);
    shipDefaultImage();
    const auto first = handler.getDefaultImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (plat::Size{8, 8}));
    EXPECT_EQ(handler.getDefaultImage(), first);
}

TEST_F(PhotoImageHandlerTest, ClearKeepsTheDefaultPictureAndRestartsTheRotation) {
    shipDefaultImage();
    PhotoImageHandler handler;
    const auto picture = handler.getDefaultImage();
    handler.clear();
    EXPECT_EQ(handler.currentSingerIndex(), -1);
    EXPECT_EQ(handler.getDefaultImage(), picture);
}

}  // namespace
