/*
 * Blends two property values for animation: `interpolate` settles flags and mismatched kinds
 * itself and sends the rest to the `mix` overload for their type, which works component by
 * component down to plain numbers.
 */
#include "platform/layer/LayerValue.h"

namespace plat {

namespace {

// `t` is not clamped: from 10 to 20 at 1.5 gives 25.
double mix(double a, double b, double t) { return a + (b - a) * t; }
Point mix(const Point& a, const Point& b, double t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t)}; }
Size mix(const Size& a, const Size& b, double t) { return {mix(a.width, b.width, t), mix(a.height, b.height, t)}; }
Rect mix(const Rect& a, const Rect& b, double t) { return {mix(a.origin, b.origin, t), mix(a.size, b.size, t)}; }
Color mix(const Color& a, const Color& b, double t) {
    return {mix(a.red, b.red, t), mix(a.green, b.green, t), mix(a.blue, b.blue, t), mix(a.alpha, b.alpha, t)};
}
Transform mix(const Transform& a, const Transform& b, double t) {
    return {mix(a.a, b.a, t), mix(a.b, b.b, t),   mix(a.c, b.c, t),
            mix(a.d, b.d, t), mix(a.tx, b.tx, t), mix(a.ty, b.ty, t)};
}
// A fade under way in `a` is cut short: its new picture is what fades out.
LayerContents mix(const LayerContents& a, const LayerContents& b, double t) {
    if (t <= 0) return a;
    // An unchanged picture needs no fade. Otherwise, a fade from X to Y heading for Z at 0.25
    // becomes Z over Y with amount 0.25.
    if (t >= 1 || a.image == b.image) return b;
    return {b.image, a.image, t};
}

}  // namespace

LayerValue interpolate(const LayerValue& from, const LayerValue& to, double t) {
    if (from.index() != to.index() || std::holds_alternative<bool>(to)) return t > 0 ? to : from;
    return std::visit(
        [&](const auto& a) -> LayerValue {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, bool>) return a;
            else return mix(a, std::get<T>(to), t);
        },
        from);
}

}  // namespace plat
