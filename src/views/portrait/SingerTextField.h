#pragma once

#include "views/portrait/PortraitTitleLabel.h"

/// The singer line: the names after a fixed prefix.
class SingerTextField : public PortraitTitleLabel {
public:
    static std::shared_ptr<SingerTextField> create(const plat::Rect& frame);

    /// Shows "歌手 : " and the names.
    void setStringValue(const std::string& names);
    std::string className() const override { return "SingerTextField"; }

private:
    using PortraitTitleLabel::PortraitTitleLabel;
};
