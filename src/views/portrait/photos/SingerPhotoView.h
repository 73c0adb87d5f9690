#pragma once

#include "platform/view/View.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class ClipView;
class ScrollView;
}
class SingerPhotoItem;

/// The strip of singer photos, the document of a horizontal scroll view:
/// its items stand side by side, `insertSpaceWidth` in from both ends and
/// `itemSpace` apart. A drag moves it with the pointer inside its scroll
/// range and at a fifth of the pointer's pace beyond it; a release beyond
/// either end slides it back in 0.35 s. Presses and moves stop here.
///
/// Thread contract: main thread only.
class SingerPhotoView : public plat::View {
public:
    static constexpr double kSpringBackDuration = 0.35;
    /// The share of the pointer's movement that a drag beyond an end keeps.
    static constexpr double kElasticFactor = 0.2;

    using View::View;

    /// Appends the item at the right end, widens the strip to hold it and shows it.
    void addItem(const std::shared_ptr<SingerPhotoItem>& item);
    /// Removes every item; the strip keeps its origin and height, width 0.
    void clear();
    int getCount() const { return static_cast<int>(itemArray_.size()); }
    /// The item at `position`; nullptr outside 0 ..< count.
    std::shared_ptr<SingerPhotoItem> getIndex(int position) const;

    const std::vector<std::shared_ptr<SingerPhotoItem>>& itemArray() const { return itemArray_; }
    std::int64_t itemSpace() const { return itemSpace_; }
    void setItemSpace(std::int64_t space) { itemSpace_ = space; }
    std::int64_t insertSpaceWidth() const { return insertSpaceWidth_; }
    void setInsertSpaceWidth(std::int64_t width) { insertSpaceWidth_ = width; }

    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseMoved(const plat::Event& /*event*/) override {}
    void mouseDragged(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "SingerPhotoView"; }

private:
    std::shared_ptr<plat::ClipView> clipView() const;
    std::shared_ptr<plat::ScrollView> scrollView() const;
    /// The offset beyond the nearer end that a release has to undo; 0 within range.
    double overshoot(double offset) const;

    std::vector<std::shared_ptr<SingerPhotoItem>> itemArray_;
    std::int64_t itemSpace_ = 0;
    std::int64_t insertSpaceWidth_ = 0;
    /// Counts the spring-backs started, so that a drag stops the one running.
    std::uint64_t springGeneration_ = 0;
};
