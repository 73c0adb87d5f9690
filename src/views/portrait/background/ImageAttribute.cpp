/*
 * Wraps a picture in a private object so that a generic value can carry it, and unwraps it again.
 */
#include "views/portrait/background/ImageAttribute.h"

#include "platform/graphics/Image.h"

namespace {

class ImageHolder final : public plat::Object {
public:
    explicit ImageHolder(std::shared_ptr<plat::Image> image) : image(std::move(image)) {}
    const std::shared_ptr<plat::Image> image;
};

}  // namespace

plat::Value valueOfImage(std::shared_ptr<plat::Image> image) {
    if (!image) return {};
    return plat::Value(plat::ObjectRef(std::make_shared<ImageHolder>(std::move(image))));
}

std::shared_ptr<plat::Image> imageOfValue(const plat::Value& value) {
    // An object of another type fails the cast and gives null, just as a non-object does.
    const auto holder = value.isObject() ? std::dynamic_pointer_cast<ImageHolder>(value.object()) : nullptr;
    return holder ? holder->image : nullptr;
}
