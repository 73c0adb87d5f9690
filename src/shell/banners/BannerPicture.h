#pragma once

#include "platform/notify/UserNotification.h"

#include <memory>

namespace plat {
class Image;
}

/// The cover as a banner carries it: scaled down, never up, to fit
/// `maxSide` × `maxSide` pixels, its pixels as straight RGBA.
std::shared_ptr<const plat::UserNotificationImage> bannerPicture(const plat::Image& cover, int maxSide);
