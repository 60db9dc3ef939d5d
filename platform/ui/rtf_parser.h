// The reading half of the rich-text codec, without Qt: RTF text (as the
// Windows rich-edit control, word processors and our own writer produce
// it) becomes a flat list of paragraphs holding runs of equally formatted
// text and pictures.  rtf_codec.h builds a QTextDocument from it.
//
// The reader never trusts its input: the work is linear in the input's
// length, what it keeps is bounded by it, nesting deeper than
// kMaxRtfDepth is read but its formatting ignored, \binN never reads past
// the end, and a missing closing brace just ends the document.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui::rtf {

inline constexpr int kMaxRtfDepth = 256;

enum class Align { Left, Center, Right, Justify };

struct Color {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Color&) const = default;
};

struct CharProps {
    std::string font;  // family name, "" = the document's default
    int halfPoints = 24;  // \fs
    bool bold = false, italic = false, underline = false, strike = false;
    bool hasColor = false;  // false = automatic (the text colour)
    Color color;
    bool operator==(const CharProps&) const = default;
};

// A picture kept as the file bytes of a format Qt reads: "png", "jpeg",
// "bmp" (a device-independent bitmap with its file header put in front);
// "wmf" and "emf" are kept but not shown.
struct Picture {
    std::string format;
    std::string bytes;
    int widthTwips = 0, heightTwips = 0;  // displayed size, 0 = natural
};

struct Item {
    CharProps props;
    std::string text;  // UTF-8; "\t" for a tab, U+2028 for \line
    bool isPicture = false;
    Picture picture;
};

struct ParaProps {
    Align align = Align::Left;
    int firstTwips = 0;  // \fi, relative to the left indent (may be negative)
    int leftTwips = 0;  // \li
    int rightTwips = 0;  // \ri
    int spaceBeforeTwips = 0, spaceAfterTwips = 0;  // \sb, \sa
    bool bullet = false;
    bool operator==(const ParaProps&) const = default;
};

struct Paragraph {
    ParaProps props;
    std::vector<Item> items;
};

struct Document {
    std::vector<Paragraph> paragraphs;
    // What the reader met but could not use (an unknown code page, a
    // picture format that is not shown, input cut short).  For the log.
    std::vector<std::string> warnings;
};

Document parseRtf(std::string_view rtf);

// True when the bytes start like an RTF document ("{\rtf").
bool looksLikeRtf(std::string_view bytes);

}  // namespace ui::rtf
