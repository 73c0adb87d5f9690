/*
 * Builds a label that puts a fixed prefix before its text; create also updates its tracking areas.
 */
#include "views/portrait/SingerTextField.h"

std::shared_ptr<SingerTextField> SingerTextField::create(const plat::Rect& frame) {
    std::shared_ptr<SingerTextField> field(new SingerTextField(frame));
    field->updateTrackingAreas();
    return field;
}

void SingerTextField::setStringValue(const std::string& names) {
    PortraitTitleLabel::setStringValue("歌手 : " + names);
}
