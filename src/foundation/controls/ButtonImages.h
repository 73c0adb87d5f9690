#pragma once

#include <string>

class PolymButton;
class PolymCheckBox;

// The pictures of a button named after one base name; they only store, and
// the caller refreshes with `updateImage`.

/// "<base>", "<base>Hover", "<base>Down" and "<base>Disable".
void setButtonImages(PolymButton& button, const std::string& base);
/// A check box's selected pictures: "<base>On", "<base>OnHover",
/// "<base>OnDown" and "<base>OnDisable".
void setSelectedImages(PolymCheckBox& box, const std::string& base);
