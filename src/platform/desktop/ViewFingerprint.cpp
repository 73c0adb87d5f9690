/*
 * Condenses the drawn state of a view tree into a hash, so that two looks can be compared without
 * rendering. One recursive walk goes through views, their layers, masks and sublayers, and mixes
 * in serials, geometry, flags and change counts. The plain fingerprint puts everything into the
 * one hash, while a `TreeLook` has the same walk set opaque pictures and display marks apart.
 */
#include "platform/desktop/ViewFingerprint.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/View.h"

namespace plat {

namespace {

/// One walk for both kinds of look: with `pictures`, opaque pictures are
/// listed there instead of mixed into the hash, and marks are noted apart.
struct Walk {
    std::uint64_t& hash;
    std::vector<TreeLook::Picture>* pictures;
    bool* marked;
    const std::function<void(View&)>& visit;

    void mix(std::uint64_t value) { mixFingerprint(hash, value); }
    void mix(double value) { mixFingerprint(hash, value); }

    void mixRect(const Rect& r) {
        mix(r.minX());
        mix(r.minY());
        mix(r.width());
        mix(r.height());
    }

    // With no separate flag to set, the mark goes into the hash, so a view that becomes marked
    // changes the plain fingerprint.
    void mark(bool needsDisplay) {
        if (marked) *marked = *marked || needsDisplay;
        else mix(std::uint64_t{needsDisplay});
    }

    void layer(const Layer& layer) {
        mix(layer.serial());
        // Contents changes are taken out of the total, since they are mixed or listed on their own
        // below. Otherwise a swapped opaque picture would change the hash as well.
        mix(layer.changeCount() - layer.contentsChangeCount());
        mark(layer.needsDisplay());
        const auto& image = layer.contents();
        if (!image) {
            mix(std::uint64_t{0});
        } else if (pictures && image->isOpaque()) {
            // Width goes in the upper half and height in the lower, so 2 by 3 and 3 by 2 differ. A
            // swap for a picture of another size therefore still changes the hash.
            mix(std::uint64_t(image->pixelWidth()) << 32 | std::uint64_t(image->pixelHeight()));
            pictures->push_back({layer.serial(), layer.contentsChangeCount(), image->generation()});
        } else {
            mix(layer.contentsChangeCount());
            mix(image->generation());
        }
        if (const auto& mask = layer.mask()) this->layer(*mask);
        // The child count marks where a level ends, so moving a layer between parents does not
        // leave the same sequence of values.
        mix(std::uint64_t{layer.sublayers().size()});
        for (const auto& sub : layer.sublayers()) this->layer(*sub);
    }

    void view(View& view) {
        // Called before the view's properties are read, so changes the visitor makes to this view
        // are part of the look.
        if (visit) visit(view);
        mix(view.serial());
        mixRect(view.frame());
        mix(view.bounds().origin.x);
        mix(view.bounds().origin.y);
        mix(std::uint64_t{view.isHidden()} | std::uint64_t{view.isFlipped()} << 1);
        mark(view.needsDisplay());
        mix(view.alphaValue());
        if (view.layer()) layer(*view.layer());
        mix(std::uint64_t{view.subviews().size()});
        for (const auto& sub : view.subviews()) this->view(*sub);
    }
};

}  // namespace

void mixFingerprint(std::uint64_t& hash, std::uint64_t value) {
    // The shifts feed the old hash back in, which makes the result depend on the order of the
    // values as well as on the values.
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

void mixFingerprint(std::uint64_t& hash, double value) {
    mixFingerprint(hash, std::uint64_t{std::hash<double>{}(value)});
}

void mixViewFingerprint(std::uint64_t& hash, View& view, const std::function<void(View&)>& visit) {
    Walk{hash, nullptr, nullptr, visit}.view(view);
}

void TreeLook::take(View& root, const std::function<void(View&)>& visit) {
    fingerprint = 0;
    marked = false;
    pictures.clear();
    Walk{fingerprint, &pictures, &marked, visit}.view(root);
}

}  // namespace plat
