#pragma once

#include <string>

class PolymButton;
class PolymCheckBox;

// The video page's button pictures, drawn by scripts/draw-mv-buttons.

/// "<base>", "<base>Hover", "<base>Down" and "<base>Disable".
void setMvButtonImages(PolymButton& button, const std::string& base);
/// Those, and the selected ones under "<base>On…".
void setMvCheckBoxImages(PolymCheckBox& box, const std::string& base);
