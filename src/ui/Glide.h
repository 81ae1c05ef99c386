#pragma once

namespace quorvin {

inline constexpr int kGlideStep = 20;

// One step of the glide of the main window towards the screen's top-left
// corner: both coordinates move by the step and stop at 0.
struct GlidePoint {
    int left;
    int top;
    friend bool operator==(const GlidePoint&, const GlidePoint&) = default;
};
constexpr bool GlideGoesOn(GlidePoint p) {
    return p.left > 0 || p.top > 0;
}
constexpr GlidePoint GlideStep(GlidePoint p) {
    p.left -= kGlideStep;
    p.top -= kGlideStep;
    if (p.left < 0)
        p.left = 0;
    if (p.top < 0)
        p.top = 0;
    return p;
}

} // namespace quorvin
