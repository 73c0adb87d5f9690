#pragma once

#include <string>

class LyricView;
class PolymButton;

/// The looks of the menu-bar item by appearance: each button's four state
/// images (and the selected ones of play and like), and the lyric styles.
namespace statusbarstyle {

enum class Button { Previous, Next, Play, Like, Delete, Logo };

inline constexpr const char* kLogoDark = "StatusBarLogoDark";
inline constexpr const char* kLogoLight = "StatusBarLogoLight";
inline constexpr const char* kProgressImage = "progressLogoButton";

/// Sets the images of `button` for the appearance and shows the one of its state.
void styleButton(PolymButton& button, Button kind, bool dark);

/// "nodraw" in the appearance's text colour and "draw" in the played blue,
/// both the system font of 13 points, named in that order.
void styleLyric(LyricView& view, bool dark);

}  // namespace statusbarstyle
