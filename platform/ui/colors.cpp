/*
 * Turns stored colour values into plain RGB and QColor, and QColor back; toQColor resolves system
 * colours through colorToRgb first.
 */
#include "platform/ui/colors.h"

namespace ui {

bool isSystemColor(TColor color)
{
    // Compares the whole top byte, not just the high bit: clNone (0x1FFFFFFF) is no system colour,
    // and colorToRgb masks it to white.
    return (static_cast<uint32_t>(color) & 0xFF000000u) == 0x80000000u;
}

TColor colorToRgb(TColor color)
{
    if (!isSystemColor(color))
        return color & 0x00FFFFFF;
    switch (static_cast<uint32_t>(color) & 0xFFu) {
    case 0x05: return rgb(255, 255, 255);  // window
    case 0x08: return rgb(0, 0, 0);        // window text
    case 0x0D: return rgb(0, 120, 215);    // highlight
    case 0x0E: return rgb(255, 255, 255);  // highlight text
    case 0x0F: return rgb(240, 240, 240);  // button face
    default: return rgb(240, 240, 240);
    }
}

QColor toQColor(TColor color)
{
    const TColor v = colorToRgb(color);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColor fromQColor(const QColor& color)
{
    return rgb(color.red(), color.green(), color.blue());
}

}  // namespace ui
