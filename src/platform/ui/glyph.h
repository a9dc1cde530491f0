#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::ui {

// A drawn sign inside its object's rectangle: an arrow pointing at `angle` degrees (0 up, 90
// right, clockwise, as on a clock), or a cross of four short strokes around the middle (a hit
// marker), or the same cross in a ring, or a chevron pointing at `angle` on an arc of a ring
// around a point behind it (`ring` of the rectangle's half-sizes away): where a hit came from,
// on a ring around the crosshair.
class Glyph : public engine::Component {
  public:
    enum class Kind { Arrow, Cross, RingedCross, Chevron };
    Kind kind = Kind::Cross;
    Color color;
    float angle = 0.0f;
    float ring = 0.0f;
};

inline const char* glyph_kind_name(Glyph::Kind kind) {
    switch (kind) {
        case Glyph::Kind::Arrow:
            return "arrow";
        case Glyph::Kind::Cross:
            return "cross";
        case Glyph::Kind::RingedCross:
            return "ringed cross";
        case Glyph::Kind::Chevron:
            return "chevron";
    }
    return "cross";
}

}  // namespace engine::ui
