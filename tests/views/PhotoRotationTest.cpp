#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PhotoImageHandler.h"

#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Picture = std::shared_ptr<plat::Image>;

/// A handler with a shipped default picture, photos filed by name ("a0",
/// "b1" …, the singer is the first letter) and a random source that gives
/// the starts the test queues.
class PhotoRotationTest : public ::testing::Test {
protected:
    PhotoRotationTest() : previous_(plat::resourceFolder()) {
        plat::setResourceFolder(resources_.path());
        EXPECT_TRUE(plat::Image({4, 4}, 1.0).writePng(resources_ / "defaultImage.png"));
        handler.setRandomSource([this] {
            EXPECT_FALSE(starts.empty()) << "an unexpected random start";
            if (starts.empty()) return 0u;
            const unsigned start = starts.front();
            starts.pop_front();
            return start;
        });
    }
    ~PhotoRotationTest() override { plat::setResourceFolder(previous_); }

    /// Files the photos in order; a name ending in "!" failed to download,
    /// one ending in "-" is hidden.
    void file(const std::vector<std::string>& names) {
        for (auto name : names) {
            const bool failed = name.back() == '!';
            const bool hidden = name.back() == '-';
            if (failed || hidden) name.pop_back();
            auto photo = std::make_shared<PortraitURLViewModel>();
            photo->singerID = name.substr(0, 1);
            photo->hidden = hidden;
            if (!failed) photo->image = std::make_shared<plat::Image>(plat::Size{1, 1}, 1.0);
            photos[name] = photo;
            handler.addData(std::make_shared<PhotoImageData>(PhotoImageData{photo}), photo->singerID);
        }
    }

    /// The names of what successive cycles show: "default" for the default
    /// picture, "-" for nothing.
    std::vector<std::string> cycle(int times) {
        std::vector<std::string> shown;
        for (int i = 0; i < times; ++i) shown.push_back(nameOf(handler.cycleGetImage()));
        return shown;
    }

    std::string nameOf(const Picture& picture) {
        if (!picture) return "-";
        if (picture == handler.getDefaultImage()) return "default";
        for (const auto& [name, photo] : photos) {
            if (photo->image == picture) return name;
        }
        return "?";
    }

    PhotoImageHandler handler;
    std::map<std::string, std::shared_ptr<PortraitURLViewModel>> photos;
    std::deque<unsigned> starts;

private:
    test::TempDir resources_;
    std::filesystem::path previous_;
};

TEST_F(PhotoRotationTest, OneSingerAfterAnotherEachInOrderFromARandomStart) {
    file({"a0", "a1", "a2", "b0", "b1"});
    starts = {1, 4};  // A starts after a1, B after b0 (4 mod 2)
    EXPECT_EQ(cycle(6), (std::vector<std::string>{"a2", "b1", "a0", "b0", "a1", "b1"}));
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(handler.getSingerNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(handler.currentSingerIndex(), 1);
    EXPECT_EQ(handler.getCurrentShowingImageData()->model.lock(), photos["b1"]);
}

TEST_F(PhotoRotationTest, HiddenAndFailedPhotosAndEmptyHandler) {
    const struct {
        const char* name;
        std::vector<std::string> filed;
        std::deque<unsigned> starts;
        std::vector<std::string> shown;
        int singerAfter;
    } cases[] = {
        {"empty handler", {}, {}, {"default", "default"}, -1},
        // A singer with nothing to show keeps no place: each call draws a start.
        {"one singer, one hidden photo", {"a0-"}, {0, 0, 0}, {"default", "default", "default"}, -1},
        {"p0 hidden, p1 shown", {"a0-", "a1"}, {0}, {"a1", "a1", "a1"}, 0},
        // A's failed a0 gives nothing, so B shows; A's place is past a0 then.
        {"a failed photo is skipped", {"a0!", "a1", "b0"}, {1, 0}, {"b0", "a1", "b0", "b0"}, 1},
        {"every photo hidden", {"a0-", "b0-"}, {0, 0, 0, 0}, {"default", "default"}, -1},
    };
    for (const auto& c : cases) {
        handler.clear();
        photos.clear();
        file(c.filed);
        starts = c.starts;
        EXPECT_EQ(cycle(static_cast<int>(c.shown.size())), c.shown) << c.name;
        EXPECT_EQ(handler.currentSingerIndex(), c.singerAfter) << c.name;
        EXPECT_TRUE(starts.empty()) << c.name;
    }
}

TEST_F(PhotoRotationTest, APickedPhotoIsShownAndTheRotationGoesOnFromIt) {
    file({"a0", "a1", "a2", "b0", "b1"});
    starts = {0, 0};
    EXPECT_EQ(cycle(1), std::vector<std::string>{"a1"});

    EXPECT_EQ(nameOf(handler.forceSetCycleImageWithName("a", 2)), "a2");
    EXPECT_EQ(handler.getCurrentShowingImageData()->model.lock(), photos["a2"]);
    EXPECT_EQ(cycle(2), (std::vector<std::string>{"b1", "a0"}));

    // Nothing for an unknown singer or a place outside the list: unchanged.
    for (const auto& [name, index] : std::vector<std::pair<std::string, int>>{{"c", 0}, {"b", 2}, {"b", -1}}) {
        EXPECT_EQ(handler.forceSetCycleImageWithName(name, index), nullptr) << name << index;
        EXPECT_EQ(handler.getCurrentShowingImageData()->model.lock(), photos["a0"]) << name << index;
    }
    // A hidden photo is shown when picked.
    photos["b0"]->hidden = true;
    EXPECT_EQ(nameOf(handler.forceSetCycleImageWithName("b", 0)), "b0");
}

TEST_F(PhotoRotationTest, OneSingerPickedGoesOnToTheNextPhotoOfTheSame) {
    file({"a0", "a1", "a2"});
    EXPECT_EQ(nameOf(handler.forceSetCycleImageWithName("a", 2)), "a2");
    EXPECT_EQ(cycle(2), (std::vector<std::string>{"a0", "a1"}));
}

TEST_F(PhotoRotationTest, PositionsFromTheStripOutsideTheListAreIgnored) {
    file({"a0", "a1", "b0"});
    EXPECT_EQ(handler.getSingerNamePhotoCount("a"), 2);
    EXPECT_EQ(handler.getSingerNamePhotoCount("c"), 0);
    EXPECT_EQ(handler.getData(1, "a")->model.lock(), photos["a1"]);
    for (const int index : {-1, 2, 100}) EXPECT_EQ(handler.getData(index, "a"), nullptr) << index;
    EXPECT_EQ(handler.getData(0, "c"), nullptr);

    handler.updateDataWithSinger("a", 1, false);
    handler.updateDataWithSinger("a", 2, false);
    handler.updateDataWithSinger("c", 0, false);
    EXPECT_TRUE(photos["a1"]->hidden);
    EXPECT_FALSE(photos["a0"]->hidden);
    handler.updateDataWithSinger("a", 1, true);
    EXPECT_FALSE(photos["a1"]->hidden);

    // The view model owns the photos: once it lets go, nothing is there.
    photos.clear();
    EXPECT_EQ(handler.getData(0, "a")->model.lock(), nullptr);
    handler.updateDataWithSinger("a", 0, false);
}

}  // namespace
