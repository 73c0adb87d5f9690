#pragma once

#include "platform/controls/TableCellView.h"

#include <memory>
#include <string>

namespace plat {
class RunLoopTimer;
class TextField;
class TrackingArea;
}  // namespace plat

/// One family in the font list: its name, bright while chosen or under the
/// pointer, dimmed otherwise.
///
/// Thread contract: main thread only.
class FontCellView : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "FontCellView";
    static constexpr double kDimAlpha = 0.6;
    /// How often a highlighted cell checks that the pointer is still on it.
    static constexpr double kHighlightCheck = 0.05;
    static constexpr unsigned kTrackingOptions = 0x83;

    /// A cell with its label, as the list's table builds it.
    static std::shared_ptr<FontCellView> create(const plat::Rect& frame);
    using TableCellView::TableCellView;
    ~FontCellView() override;

    const std::string& fontName() const { return fontName_; }
    void setFontName(const std::string& name);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    std::shared_ptr<plat::TextField> label() const { return label_.lock(); }
    void setLabel(const std::shared_ptr<plat::TextField>& label) { label_ = label; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    bool isCheckingPointer() const { return timer_ != nullptr; }

    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    /// The row, not its label, takes a press; the first press into the
    /// list's window already picks, as the list is gone once the pointer
    /// leaves.
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    void updateTrackingAreas() override;
    void mouseMoved(const plat::Event& event) override;
    /// Leaving is left to the highlight check.
    void mouseExited(const plat::Event& /*event*/) override {}
    void mouseEntered(const plat::Event& /*event*/) override {}

    std::string className() const override { return "FontCellView"; }

private:
    /// Whether a point of the superview's space is on the cell.
    bool isOnCell(const plat::Point& inSuperview) const;
    void startHighlightCheck();
    void stopHighlightCheck();

    std::string fontName_;
    std::weak_ptr<plat::TextField> label_;
    bool selected_ = false;
    bool highlighted_ = false;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    std::shared_ptr<plat::RunLoopTimer> timer_;
};
