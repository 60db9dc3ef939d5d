// Colours as the program's settings and forms store them: 0x00BBGGRR, or a
// system colour 0xFF0000nn (nn the number of the system colour).
#pragma once

#include <cstdint>

namespace toolkit {

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clHighlight = 0xFF00000D;
// The tool bars' light grey in place of the button face.
inline constexpr TColor clToolBarGrey = 0xD6D6D6;

inline constexpr bool isSystemColor(TColor c)
{
    return (c & 0xFF000000u) == 0xFF000000u;
}
inline constexpr int colorRed(TColor c)
{
    return int(c & 0xFF);
}
inline constexpr int colorGreen(TColor c)
{
    return int((c >> 8) & 0xFF);
}
inline constexpr int colorBlue(TColor c)
{
    return int((c >> 16) & 0xFF);
}
inline constexpr TColor rgbColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16;
}

}  // namespace toolkit
