#pragma once

#include "mv/player/MvQuality.h"
#include "platform/view/ViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

class PolymCheckBox;

/// The content of the quality popover, from the interface "MvQuality": a
/// button for each offered quality, stacked from the top, the one playing
/// selected. A click switches the registered video page to that quality.
///
/// Thread contract: main thread only.
class MvQualityController : public plat::ViewController {
public:
    /// The buttons of the four qualities, made by the interface.
    struct Outlets {
        std::weak_ptr<PolymCheckBox> baseButton;
        std::weak_ptr<PolymCheckBox> highButton;
        std::weak_ptr<PolymCheckBox> superButton;
        std::weak_ptr<PolymCheckBox> blurButton;
    };

    static constexpr const char* kInterfaceName = "MvQuality";
    /// Above the first button, and between two buttons.
    static constexpr double kTopMargin = 20;
    static constexpr double kButtonGap = 18;
    /// What the view's height adds to the buttons and their gaps.
    static constexpr double kExtraHeight = 22;

    MvQualityController();

    /// Before the view loads: the quality playing and those offered.
    void updateQualityStatus(MvQuality type, std::vector<MvQuality> qualities);
    MvQuality type() const { return type_; }
    const std::vector<MvQuality>& qualities() const { return qualities_; }

    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
    std::shared_ptr<PolymCheckBox> buttonOf(MvQuality quality) const;

    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    Outlets outlets_;
    MvQuality type_ = MvQuality::kBase;
    std::vector<MvQuality> qualities_;
};
