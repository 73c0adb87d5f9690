#pragma once

#include "platform/view/ViewController.h"

#include <memory>

class MVView;
namespace plat {
class Slider;
}

/// The content of the volume popover, from the interface "MvVolume": one
/// slider of whole steps 0–100 for the volume songs and videos share. Made
/// by name, it reads and sets that volume through the video view that opens
/// it, which is set before the view loads.
///
/// Thread contract: main thread only.
class MvVolumeController : public plat::ViewController {
public:
    static constexpr const char* kInterfaceName = "MvVolume";
    static constexpr double kSteps = 100;

    MvVolumeController();

    std::shared_ptr<MVView> parentMVView() const { return parentMVView_.lock(); }
    void setParentMVView(const std::shared_ptr<MVView>& view) { parentMVView_ = view; }
    std::shared_ptr<plat::Slider> volumeSlider() const { return volumeSlider_.lock(); }
    void setVolumeSlider(const std::shared_ptr<plat::Slider>& slider) { volumeSlider_ = slider; }

    /// The slider's whole step as a volume, to the view.
    void volumeChanged();

    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    std::weak_ptr<MVView> parentMVView_;
    std::weak_ptr<plat::Slider> volumeSlider_;
};
