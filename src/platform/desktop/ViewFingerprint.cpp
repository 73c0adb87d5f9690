#include "platform/desktop/ViewFingerprint.h"

#include "platform/layer/Layer.h"
#include "platform/view/View.h"

namespace plat {

namespace {

void mixRect(std::uint64_t& hash, const Rect& r) {
    mixFingerprint(hash, r.minX());
    mixFingerprint(hash, r.minY());
    mixFingerprint(hash, r.width());
    mixFingerprint(hash, r.height());
}

void mixLayer(std::uint64_t& hash, const Layer& layer) {
    mixFingerprint(hash, layer.changeCount());
    mixFingerprint(hash, std::uint64_t{reinterpret_cast<std::uintptr_t>(&layer)});
    for (const auto& sub : layer.sublayers()) mixLayer(hash, *sub);
}

}  // namespace

void mixFingerprint(std::uint64_t& hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

void mixFingerprint(std::uint64_t& hash, double value) {
    mixFingerprint(hash, std::uint64_t{std::hash<double>{}(value)});
}

void mixViewFingerprint(std::uint64_t& hash, View& view, const std::function<void(View&)>& visit) {
    if (visit) visit(view);
    mixFingerprint(hash, std::uint64_t{reinterpret_cast<std::uintptr_t>(&view)});
    mixRect(hash, view.frame());
    mixFingerprint(hash, view.bounds().origin.x);
    mixFingerprint(hash, view.bounds().origin.y);
    mixFingerprint(hash, std::uint64_t{view.isHidden()} | std::uint64_t{view.needsDisplay()} << 1);
    mixFingerprint(hash, view.alphaValue());
    if (view.layer()) mixLayer(hash, *view.layer());
    for (const auto& sub : view.subviews()) mixViewFingerprint(hash, *sub, visit);
}

}  // namespace plat
