// Colour values as the stored settings and forms hold them: 0x00BBGGRR
// (red in the low byte), and the system colours, which have the high bit
// set.  System colours are pinned to fixed values instead of following the
// desktop theme, so that screens and prints look the same everywhere.
#pragma once

#include <QColor>

#include <cstdint>

namespace ui {

using TColor = int32_t;

constexpr TColor rgb(int red, int green, int blue)
{
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

// System colours (high bit set, index in the low byte).
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = static_cast<TColor>(0x80000005u);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
constexpr TColor clHighlight = static_cast<TColor>(0x8000000Du);
constexpr TColor clHighlightText = static_cast<TColor>(0x8000000Eu);
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor clBlack = rgb(0, 0, 0);
constexpr TColor clWhite = rgb(255, 255, 255);
constexpr TColor clRed = rgb(255, 0, 0);
constexpr TColor clBlue = rgb(0, 0, 255);

bool isSystemColor(TColor color);
// The RGB value of a colour; a system colour gives its pinned value
// (button face 240, 240, 240; window white; highlight 0, 120, 215).
TColor colorToRgb(TColor color);
QColor toQColor(TColor color);
// The colour value of a QColor (alpha is dropped).
TColor fromQColor(const QColor& color);

}  // namespace ui
