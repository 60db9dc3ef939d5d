// Points and rectangles in pixels.
#pragma once

namespace toolkit {

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom lie just outside the rectangle.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint mkPoint(int x, int y)
{
    return {x, y};
}
inline TRect mkRect(int left, int top, int right, int bottom)
{
    return {left, top, right, bottom};
}

}  // namespace toolkit
