/*
 * Works out a text style's font for the current arrangement.
 */
#include "account/auth_metrics.h"

#include "ui/font_scale_settings.h"

namespace zelvora {

QFont AuthMetrics::font(const TextStyle& style, double wideSize) const {
    QFont f = style.font();
    // A wideSize of 15 at font scale 1.2 gives 18 pixels; 0 keeps the style's size.
    if (wide && wideSize > 0)
        f.setPixelSize(std::max(1, qRound(wideSize * FontScaleSettings::instance().value())));
    return f;
}

}  // namespace zelvora
