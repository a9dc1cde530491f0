#include "platform/ui/image.h"

namespace engine::ui {

void Image::set_fill_amount(float amount) {
    if (!(amount > 0.0f)) {
        fill_amount = 0.0f;  // also catches NaN
    } else {
        fill_amount = amount < 1.0f ? amount : 1.0f;
    }
}

}  // namespace engine::ui
