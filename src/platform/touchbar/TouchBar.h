#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

/// Names of the system's template images that a bar item may show.
inline constexpr const char* kTouchBarSkipToStartTemplate = "skipToStart";
inline constexpr const char* kTouchBarPlayTemplate = "play";
inline constexpr const char* kTouchBarPauseTemplate = "pause";
inline constexpr const char* kTouchBarSkipToEndTemplate = "skipToEnd";

/// Identifiers that the system places itself.
inline constexpr const char* kTouchBarOtherItemsProxy = "touchbar.otherItemsProxy";
inline constexpr const char* kTouchBarFlexibleSpace = "touchbar.flexibleSpace";

/// The control an item shows. No desktop draws it on Linux: the model keeps
/// what the system would show, and a click is an action call.
class TouchBarView {
public:
    using Action = std::function<void()>;
    virtual ~TouchBarView() = default;
};

/// Image segments; the selected index is what the action reads. While
/// tracking is momentary a touch selects a segment only while pressed;
/// otherwise (as made) the touched segment stays selected.
class TouchBarSegmentedControl final : public TouchBarView {
public:
    static constexpr int kSegmentCount = 3;
    /// Receives the control, whose selected segment says which was touched.
    using SegmentAction = std::function<void(const TouchBarSegmentedControl& sender)>;
    TouchBarSegmentedControl(std::array<std::string, kSegmentCount> images, SegmentAction action);

    const std::string& imageForSegment(int segment) const { return images_.at(segment); }
    void setImage(int segment, std::string image) { images_.at(segment) = std::move(image); }
    bool momentaryTracking() const { return momentary_; }
    void setMomentaryTracking(bool momentary) { momentary_ = momentary; }
    /// -1 when no segment is pressed.
    int selectedSegment() const { return selected_; }
    /// A touch on `segment`: selected while the action runs, then released
    /// when tracking is momentary.
    void press(int segment);

private:
    std::array<std::string, kSegmentCount> images_;
    SegmentAction action_;
    int selected_ = -1;
    bool momentary_ = false;
};

class TouchBarButton final : public TouchBarView {
public:
    TouchBarButton(std::string title, std::optional<std::string> image, Action action);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& image() const { return image_; }
    void setImage(std::optional<std::string> image) { image_ = std::move(image); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    /// A disabled button does not act.
    void press() const;

private:
    std::string title_;
    std::optional<std::string> image_;
    bool enabled_ = true;
    Action action_;
};

/// An item of the bar: its identifier and the control it shows.
class TouchBarItem {
public:
    TouchBarItem(std::string identifier, std::shared_ptr<TouchBarView> view)
        : identifier_(std::move(identifier)), view_(std::move(view)) {}
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<TouchBarView>& view() const { return view_; }
    void setView(std::shared_ptr<TouchBarView> view) { view_ = std::move(view); }

private:
    std::string identifier_;
    std::shared_ptr<TouchBarView> view_;
};

/// Makes the items of a bar by identifier; none for an unknown one.
class TouchBarDelegate {
public:
    virtual ~TouchBarDelegate() = default;
    virtual std::shared_ptr<TouchBarItem> makeItemForIdentifier(const std::string& identifier) = 0;
};

/// A bar: what it may show, in order, and who makes its items.
/// Thread contract: main thread only.
class TouchBar {
public:
    void setDelegate(std::weak_ptr<TouchBarDelegate> delegate) { delegate_ = std::move(delegate); }
    void setCustomizationIdentifier(std::string identifier) { customizationIdentifier_ = std::move(identifier); }
    const std::string& customizationIdentifier() const { return customizationIdentifier_; }
    void setDefaultItemIdentifiers(std::vector<std::string> identifiers) { defaults_ = std::move(identifiers); }
    const std::vector<std::string>& defaultItemIdentifiers() const { return defaults_; }
    void setCustomizationAllowedItemIdentifiers(std::vector<std::string> identifiers) {
        allowed_ = std::move(identifiers);
    }
    const std::vector<std::string>& customizationAllowedItemIdentifiers() const { return allowed_; }

    /// What the system asks when it shows the item: the delegate's item,
    /// else none (also for the system's own identifiers).
    std::shared_ptr<TouchBarItem> itemForIdentifier(const std::string& identifier) const;

private:
    std::weak_ptr<TouchBarDelegate> delegate_;
    std::string customizationIdentifier_;
    std::vector<std::string> defaults_;
    std::vector<std::string> allowed_;
};

}  // namespace plat
