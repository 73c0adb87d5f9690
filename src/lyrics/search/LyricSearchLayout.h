#pragma once

#include "platform/value/Value.h"

#include <memory>

namespace plat {
class ScrollView;
class TextField;
class View;
}  // namespace plat
class LeftViewTextField;
class LyricContainerView;
class PolymButton;
class ZQButton;

/// The lyric search window's interface: the view tree with its controls,
/// pictures and outlets, the buttons sending their actions to the owner.
/// The title sits above the separator line, the fields and the search
/// button below it, the previews in the middle between the page buttons,
/// the page label and the use button at the bottom.
struct LyricSearchLayout {
    static constexpr double kWidth = 420;
    static constexpr double kHeight = 500;

    std::shared_ptr<plat::View> view;
    std::shared_ptr<LeftViewTextField> textFieldOfSinger;
    std::shared_ptr<LeftViewTextField> textFieldOfSong;
    std::shared_ptr<ZQButton> buttonOfSearch;
    std::shared_ptr<ZQButton> buttonOfUse;
    std::shared_ptr<PolymButton> buttonOfPrevious;
    std::shared_ptr<PolymButton> buttonOfNext;
    std::shared_ptr<PolymButton> buttonOfExit;
    std::shared_ptr<plat::TextField> textFieldOfIndex;
    std::shared_ptr<plat::View> viewOfNotFound;
    std::shared_ptr<plat::ScrollView> scrollView;
    std::shared_ptr<LyricContainerView> lyricContainerView;

    static LyricSearchLayout make(const plat::ObjectRef& owner);
};
