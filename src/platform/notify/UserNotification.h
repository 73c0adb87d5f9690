#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

/// A notification's picture: rows of `rowStride` bytes, four 8-bit samples
/// a pixel in the order red, green, blue, alpha, alpha not premultiplied.
struct UserNotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    std::vector<std::uint8_t> rgba;
};

/// One banner of the application. Its identity is the object: the centre
/// and its back-end hold it by pointer.
struct UserNotification {
    /// How the user reached the application through the banner.
    enum class ActivationType { None, ContentsClicked, ActionButtonClicked };

    std::string title;
    std::string subtitle;
    bool hasActionButton = false;
    std::string actionButtonTitle;
    /// The action button's key where the desktop names its actions.
    std::string actionIdentifier;
    std::shared_ptr<const UserNotificationImage> contentImage;
    /// Set by the centre when the banner is activated.
    ActivationType activationType = ActivationType::None;
};

}  // namespace plat
