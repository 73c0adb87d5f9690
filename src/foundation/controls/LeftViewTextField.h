#pragma once

#include "platform/controls/TextField.h"

#include <memory>
#include <optional>
#include <string>

/// An input field with a fixed title drawn inside its left end, its text
/// after that title (see `VerCenterTextFieldCell`), and a border colour on
/// its layer that follows keyboard focus. Two fields that name each other
/// as `needUnfocusResponder` show the focus border on one at a time.
///
/// Thread contract: main thread only.
class LeftViewTextField : public plat::TextField {
public:
    /// The title shown until one is set.
    static constexpr const char* kDefaultTitle = "默认的";

    /// From code: comes with its title and cell.
    static std::shared_ptr<LeftViewTextField> create(const plat::Rect& frame);
    /// The path of fields made from an interface file: the title and the
    /// cell follow at `awakeFromNib`.
    LeftViewTextField() = default;

    const std::optional<std::string>& leftTitle() const { return leftTitle_; }
    /// Updates the title's text, font and colour from the field's.
    void setLeftTitle(std::string title);
    const std::shared_ptr<plat::TextField>& leftLabel() const { return leftLabel_; }

    const std::optional<plat::Color>& normalBorderColor() const { return normalBorderColor_; }
    void setNormalBorderColor(std::optional<plat::Color> color) { normalBorderColor_ = std::move(color); }
    const std::optional<plat::Color>& selectedBorderColor() const { return selectedBorderColor_; }
    void setSelectedBorderColor(std::optional<plat::Color> color) { selectedBorderColor_ = std::move(color); }
    /// Held weakly: two fields name each other.
    std::shared_ptr<plat::Responder> needUnfocusResponder() const { return needUnfocusResponder_.lock(); }
    void setNeedUnfocusResponder(const std::shared_ptr<plat::Responder>& responder) {
        needUnfocusResponder_ = responder;
    }

    bool isSelected() const { return selected_; }
    /// Shows the border colour of the new value on the layer; an unset
    /// colour changes nothing.
    void setSelected(bool selected);

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void awakeFromNib() override { innerInit(); }
    /// The title takes no clicks: they reach the field.
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    std::string className() const override { return "LeftViewTextField"; }

private:
    explicit LeftViewTextField(const plat::Rect& frame) : TextField(frame) {}
    void innerInit();

    std::optional<std::string> leftTitle_;
    std::shared_ptr<plat::TextField> leftLabel_;
    std::optional<plat::Color> normalBorderColor_;
    std::optional<plat::Color> selectedBorderColor_;
    std::weak_ptr<plat::Responder> needUnfocusResponder_;
    bool selected_ = false;
};
