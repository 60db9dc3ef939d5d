/*
 * Reads RTF in one pass and produces paragraphs made of text runs and pictures. A stack of group
 * states mirrors the braces: opening copies the current state, closing drops it, so formatting
 * ends with its group. Bytes, control symbols and control words change the top state or go to that
 * group's destination, which may be the text, a table, a picture or nothing. Malformed input is
 * not rejected; lengths, depths and numbers are limited, and some oddities are noted as warnings.
 * A separate test recognises RTF by its first characters.
 */
#include "platform/ui/rtf_parser.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace ui::rtf {

namespace {

// Says where the content of a group goes. Skip and BulletText both drop their text, but formatting
// words are still carried out in BulletText and ignored in Skip.
enum class Dest { Text, Skip, FontTable, ColorTable, Picture, BulletText };

// What a closing brace restores. A property that must outlive its group has to be stored in an
// outer state or in the parser itself.
struct GroupState {
    CharProps chars;
    // Kept beside the font name because addCodeByte needs the table entry to see the charset; -1
    // means that no font is selected.
    int fontIndex = -1;
    ParaProps para;
    int uc = 1;
    Dest dest = Dest::Text;
};

// The name is stored as UTF-8. The charset matters for the value 2, the symbol font, whose bytes
// are not letters.
struct FontEntry {
    std::string name;
    int charset = 0;
};

// Returns -1 for anything that is no hex digit; callers use that to pass over line breaks and to
// spot a broken \' escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Destinations whose content is never text of the document.
bool isSkippedDestination(std::string_view word)
{
    // These groups are dropped even without a leading \*. "fldinst" is listed but "fldrslt" is
    // not, so a field shows its result without its instruction. "listtext" repeats the bullet as
    // text, which \ls already turns into the bullet property.
    static const char* const words[] = {"info",         "stylesheet",
                                        "header",       "footer",
                                        "headerl",      "headerr",
                                        "headerf",      "footerl",
                                        "footerr",      "footerf",
                                        "footnote",     "annotation",
                                        "listtable",    "listoverridetable",
                                        "listtext",     "revtbl",
                                        "rsidtbl",      "filetbl",
                                        "generator",    "xmlnstbl",
                                        "themedata",    "colorschememapping",
                                        "latentstyles", "datastore",
                                        "fldinst",      "nonshppict",
                                        "pn",           "object",
                                        "objdata",      "pgdsctbl",
                                        "template",     "bkmkstart",
                                        "bkmkend",      "mmathPr",
                                        "author",       "operator",
                                        "title",        "subject",
                                        "keywords",     "comment",
                                        "doccomm",      "shpinst",
                                        "sp",           "sn",
                                        "sv",           "txfieldtext",
                                        "userprops",    "wgrffmtfilter",
                                        "pnseclvl"};
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::string_view in) : FIn(in) {}

    Document run()
    {
        // The bottom state belongs to no brace. closeGroup refuses to remove it, so st() has an
        // element to return even after stray closing braces.
        FStack.push_back(GroupState {});
        while (FPos < FIn.size()) {
            const char c = FIn[FPos];
            if (c == '{') {
                ++FPos;
                openGroup();
            } else if (c == '}') {
                ++FPos;
                closeGroup();
            } else if (c == '\\') {
                ++FPos;
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in the source are layout of the file and not text; paragraphs end at
                // \par.
                ++FPos;
            } else {
                ++FPos;
                if (FSkipChars > 0) {
                    --FSkipChars;
                    continue;
                }
                textByte(static_cast<unsigned char>(c));
            }
        }
        if (FStack.size() > 1 || FOverflow > 0)
            FDoc.warnings.push_back("unterminated group");
        // Groups left open go through the normal closing, so that an unfinished picture or font
        // entry is still kept. Excess depth is counted down first, which is why the loop watches
        // the stack and not the number of calls.
        while (FStack.size() > 1)
            closeGroup();
        // Text after the last \par forms a final paragraph. Nothing is added when the input ends
        // right after \par, so no empty paragraph appears at the end.
        if (!FPara.items.empty())
            endParagraph();
        return std::move(FDoc);
    }

private:
    // The reference points into the stack's vector and becomes invalid when openGroup adds an
    // element.
    GroupState& st() { return FStack.back(); }

    void openGroup()
    {
        // A brace ends the run of substitute characters, so a short one cannot swallow text of the
        // next group.
        FSkipChars = 0;
        if (FStack.size() >= static_cast<size_t>(kMaxRtfDepth)) {
            ++FOverflow;  // read on, formatting of such depths is ignored
            return;
        }
        GroupState next = st();
        FStack.push_back(next);
        FStarOpen = true;  // a "\*" right after the brace marks an optional destination
    }

    // Finishes what the group was collecting before its state is removed, because the finishing
    // functions still read the top state.
    void closeGroup()
    {
        FSkipChars = 0;
        // The groups above the depth limit are the innermost ones, so closing braces belong to
        // them first.
        if (FOverflow > 0) {
            --FOverflow;
            return;
        }
        if (FStack.size() <= 1)
            return;  // a stray closing brace
        const Dest dest = st().dest;
        // Groups inside \pict inherit the picture destination. Only when the enclosing group is
        // not a picture does the picture really end; otherwise an inner brace would cut off the
        // data that follows.
        if (dest == Dest::Picture && (FStack.size() < 2 || FStack[FStack.size() - 2].dest != Dest::Picture))
            finishPicture();
        // Keeps an entry that lacks its closing semicolon. After a semicolon the entry index is -1
        // and this call stores nothing.
        if (dest == Dest::FontTable)
            finishFontEntry();
        // The \pn group is left when the stack is as deep as it was at that word.
        if (FStack.size() == FInPn)
            FInPn = 0;
        FStack.pop_back();
    }

    // Routes one plain byte by the destination of the current group.
    void textByte(unsigned char byte)
    {
        GroupState& s = st();
        switch (s.dest) {
        case Dest::Skip:
        case Dest::BulletText:
            return;
        case Dest::FontTable:
            if (byte == ';') {
                finishFontEntry();
            } else {
                // Collected as raw bytes; finishFontEntry decodes the whole name at once.
                FFontName += static_cast<char>(byte);
            }
            return;
        case Dest::ColorTable:
            if (byte == ';') {
                // A semicolon without any component before it is the automatic colour.
                // ";\red255\green0\blue0;" thus gives an automatic entry 0 and red as entry 1.
                // Both vectors grow together and share their index.
                FColors.push_back(FColorSet ? FColor : Color {});
                FColorAuto.push_back(!FColorSet);
                FColor = Color {};
                FColorSet = false;
            }
            return;
        case Dest::Picture: {
            const int v = hexValue(static_cast<char>(byte));
            if (v < 0)
                return;
            // Two digits make a byte, and the first waits in FHexHigh because a line break may
            // stand between them: '8' and then '9' give 8 * 16 + 9 = 137.
            if (FHexHigh < 0) {
                FHexHigh = v;
            } else {
                FPicture.bytes += static_cast<char>(FHexHigh * 16 + v);
                FHexHigh = -1;
            }
            return;
        }
        case Dest::Text:
            break;
        }
        if (byte < 0x20)
            return;
        // Below 0x80 the byte is taken as ASCII; from there on its meaning depends on the font and
        // the code page.
        if (byte < 0x80) {
            addChar(byte);
        } else {
            addCodeByte(byte);
        }
    }

    void addCodeByte(unsigned char byte)
    {
        const int fi = st().fontIndex;
        auto it = FFonts.find(fi);
        if (it != FFonts.end() && it->second.charset == 2) {
            // The symbol font: only its bullet and dash matter in letters.
            if (byte == 0xB7)
                return addChar(0x2022);
            if (byte == 0xBE)
                return addChar(0x2014);
        }
        // Other fonts are decoded with the document's code page, whatever charset their entry
        // names.
        addChar(rtl::CodePageToUnicode(byte, FCodePage));
    }

    // Adds a code point to the paragraph and joins surrogate halves. From 0xD83D and 0xDE00 it
    // computes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    void addChar(char32_t c)
    {
        if (FPendingHigh != 0) {
            const char32_t high = FPendingHigh;
            // Cleared whatever comes next: a high half not followed by a low one is lost, and the
            // new character is added normally.
            FPendingHigh = 0;
            if (c >= 0xDC00 && c <= 0xDFFF) {
                c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            return;  // an unpaired half: dropped
        GroupState& s = st();
        if (s.dest != Dest::Text)
            return;
        // Characters of equal format gather in one item. A picture or a changed property starts a
        // new one, while a format switched on and off without text between leaves no empty item.
        if (FPara.items.empty() || FPara.items.back().isPicture || !(FPara.items.back().props == s.chars)) {
            Item item;
            item.props = s.chars;
            FPara.items.push_back(std::move(item));
        }
        rtl::AppendUtf8(FPara.items.back().text, c);
    }

    void endParagraph()
    {
        // The properties are taken at the end of the paragraph, so an alignment word counts
        // wherever it stands before \par. They are not reset, and the next paragraph inherits them
        // until \pard.
        FPara.props = st().para;
        FDoc.paragraphs.push_back(std::move(FPara));
        FPara = Paragraph {};
    }

    // Reached from the next \f, from the semicolon and from the closing brace. The negative index
    // marks that no entry is open, so a repeated call does not overwrite the stored one.
    void finishFontEntry()
    {
        if (FFontEntryIndex >= 0) {
            std::string name = FFontName;
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            while (!name.empty() && name.front() == ' ')
                name.erase(name.begin());
            // Uses the code page in force at this point, so it matters that the code page word
            // stands before the font table.
            FFonts[FFontEntryIndex] = FontEntry {rtl::CodePageToUtf8(name, FCodePage), FFontCharset};
        }
        FFontEntryIndex = -1;
        FFontName.clear();
        FFontCharset = 0;
    }

    void finishPicture()
    {
        if (FPictureDone)
            return;
        // Marks the picture as delivered until another \pict begins, so it cannot be added twice.
        FPictureDone = true;
        Picture pic = std::move(FPicture);
        FPicture = Picture {};
        // The scale is a percentage: a goal of 1500 twips at 50 gives 750. Without a goal the
        // result is 0, which the document side reads as "use the image's own size".
        pic.widthTwips = static_cast<int>(static_cast<long long>(FGoalW) * FScaleX / 100);
        pic.heightTwips = static_cast<int>(static_cast<long long>(FGoalH) * FScaleY / 100);
        // 40 bytes is the size of the common bitmap info header. The check also keeps the reads
        // below inside the data, the last of them ending at byte 35.
        if (pic.format == "dib" && pic.bytes.size() >= 40) {
            // A device-independent bitmap: put the file header in front.
            const auto u32 = [&](size_t at) {
                return static_cast<uint32_t>(static_cast<unsigned char>(pic.bytes[at])) |
                       static_cast<uint32_t>(static_cast<unsigned char>(pic.bytes[at + 1])) << 8 |
                       static_cast<uint32_t>(static_cast<unsigned char>(pic.bytes[at + 2])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(pic.bytes[at + 3])) << 24;
            };
            const uint32_t headerSize = u32(0);
            const uint16_t bits = static_cast<uint16_t>(static_cast<unsigned char>(pic.bytes[14]) |
                                                        static_cast<unsigned char>(pic.bytes[15]) << 8);
            // A count of 0 means the full palette for the depth: 8 bits give 256 colours. Deeper
            // images have no palette by default.
            uint32_t colors = u32(32);
            if (colors == 0 && bits <= 8)
                colors = 1u << bits;
            // The pixels start behind the 14-byte file header, the info header and 4 bytes per
            // palette entry. With a 40-byte header that is 54 for 24 bits and 14 + 40 + 1024 =
            // 1078 for 8 bits. The sum is done in 64 bits so that large header values do not wrap.
            const uint64_t offset = 14ull + headerSize + 4ull * colors;
            const uint64_t total = 14ull + pic.bytes.size();
            std::string file = "BM";
            // Writes the low 32 bits with the lowest byte first, as the BMP format demands.
            auto put32 = [&](uint64_t v) {
                for (int i = 0; i < 4; ++i)
                    file += static_cast<char>((v >> (8 * i)) & 0xFF);
            };
            put32(total);
            // The two reserved 16-bit fields of the file header.
            put32(0);
            put32(offset);
            pic.bytes = file + pic.bytes;
            pic.format = "bmp";
        }
        if (pic.format == "wmf" || pic.format == "emf")
            FDoc.warnings.push_back("picture format " + pic.format + " is kept but not shown");
        // A group without a known format word or without data leaves no item.
        if (pic.format.empty() || pic.bytes.empty())
            return;
        Item item;
        item.props = st().chars;
        item.isPicture = true;
        item.picture = std::move(pic);
        FPara.items.push_back(std::move(item));
    }

    // Reads the control word or symbol after a backslash.
    void controlWord()
    {
        if (FPos >= FIn.size())
            return;
        const char c = FIn[FPos];
        // The flag is taken and cleared here, so that a \* further inside the group no longer
        // marks the destination.
        const bool starAllowed = FStarOpen;
        FStarOpen = false;
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++FPos;
            controlSymbol(c, starAllowed);
            return;
        }
        size_t start = FPos;
        // At most 32 letters are kept for comparison; the loop after it consumes the rest, so an
        // overlong word does not spill into the text.
        while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos])) && FPos - start < 32)
            ++FPos;
        std::string_view word = FIn.substr(start, FPos - start);
        while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos])))
            ++FPos;
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        // The minus belongs to the word only if a digit follows; otherwise it stays in the input
        // as text.
        if (FPos < FIn.size() && FIn[FPos] == '-' && FPos + 1 < FIn.size() &&
            std::isdigit(static_cast<unsigned char>(FIn[FPos + 1]))) {
            negative = true;
            ++FPos;
        }
        int digits = 0;
        while (FPos < FIn.size() && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) {
            // Twelve digits fit easily into the 64-bit number. Further digits are consumed but not
            // added, and the result is then limited to the range of int.
            if (digits < 12)
                param = param * 10 + (FIn[FPos] - '0');
            ++digits;
            hasParam = true;
            ++FPos;
        }
        // One space ends the word and is part of it. A second space is text.
        if (FPos < FIn.size() && FIn[FPos] == ' ')
            ++FPos;
        if (negative)
            param = -param;
        param = std::clamp<long long>(param, INT_MIN, INT_MAX);
        const int p = static_cast<int>(param);

        // Handled before the checks for substitutes and depth, because the raw bytes must be
        // jumped over in any group. They may contain braces and backslashes that would upset the
        // nesting.
        if (word == "bin") {
            // Raw bytes follow; never read past the end of the input.
            const size_t n = std::min<size_t>(param > 0 ? static_cast<size_t>(param) : 0, FIn.size() - FPos);
            if (FOverflow == 0 && st().dest == Dest::Picture)
                FPicture.bytes.append(FIn.substr(FPos, n));
            FPos += n;
            return;
        }
        // A whole control word counts as one substitute character and is not carried out.
        if (FSkipChars > 0) {
            --FSkipChars;
            return;
        }
        // Above the depth limit words have no state of their own; applying them would change the
        // deepest stored group for good. Plain text is still kept there.
        if (FOverflow > 0)
            return;
        applyWord(word, hasParam, p);
    }

    void controlSymbol(char c, bool starAllowed)
    {
        if (c == '\'') {
            // Stays -1 if the two characters are no hex digits or the input ends early. \'fc gives
            // 15 * 16 + 12 = 252.
            int v = -1;
            if (FPos + 1 < FIn.size()) {
                const int h = hexValue(FIn[FPos]), l = hexValue(FIn[FPos + 1]);
                if (h >= 0 && l >= 0)
                    v = h * 16 + l;
            }
            // Both characters are consumed even when they are malformed, limited to what is left
            // of the input.
            FPos += std::min<size_t>(2, FIn.size() - FPos);
            if (FSkipChars > 0) {
                --FSkipChars;
                return;
            }
            if (v < 0 || FOverflow > 0)
                return;
            if (st().dest == Dest::FontTable) {
                FFontName += static_cast<char>(v);  // 8-bit names: decoded when kept
                return;
            }
            if (st().dest == Dest::Text)
                addCodeByte(static_cast<unsigned char>(v));
            return;
        }
        if (FSkipChars > 0) {
            --FSkipChars;
            return;
        }
        // As with control words, symbols above the depth limit have no effect.
        if (FOverflow > 0)
            return;
        switch (c) {
        case '*':
            if (starAllowed)
                FStarPending = true;
            FStarOpen = true;  // the destination word follows
            return;
        case '\\':
        case '{':
        case '}':
            // Goes through the byte routing and not straight to the text, so an escaped brace can
            // also be part of a font name.
            textByte(static_cast<unsigned char>(c));
            return;
        case '~':
            addChar(0xA0);
            return;
        case '_':
            addChar(0x2011);
            return;
        case '-':
            return;  // an optional hyphen
        // A backslash before a line break means the same as \par.
        case '\r':
        case '\n':
            if (st().dest == Dest::Text)
                endParagraph();
            return;
        case '\t':
            addChar('\t');
            return;
        default:
            return;
        }
    }

    // The order of the checks matters. Words that open a destination come first, then the groups
    // to be dropped, then the tables and the picture, where words have their own meaning: \f
    // declares a font in the table but selects one in text. What remains is formatting and
    // characters.
    void applyWord(std::string_view w, bool hasParam, int p)
    {
        GroupState& s = st();
        const bool star = FStarPending;
        FStarPending = false;
        // A switch without a number or with any number but 0 turns on: \b and \b1 set bold, \b0
        // clears it.
        const bool on = !hasParam || p != 0;

        // Destinations.
        if (w == "fonttbl") {
            s.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = Dest::ColorTable;
            // Both vectors are emptied together, since a table entry is looked up in both by the
            // same index.
            FColors.clear();
            FColorAuto.clear();
            return;
        }
        if (w == "pict") {
            s.dest = Dest::Picture;
            // Clears everything the last picture left behind, a waiting half byte and the scale
            // included.
            FPicture = Picture {};
            FPictureDone = false;
            FHexHigh = -1;
            FGoalW = FGoalH = 0;
            FScaleX = FScaleY = 100;
            return;
        }
        if (w == "pntext") {
            s.dest = Dest::BulletText;
            return;
        }
        if (w == "pn") {
            // The paragraph numbering of the rich-edit control; only the
            // bullet kind is kept (\pnlvlblt inside this group).
            s.dest = Dest::Skip;
            // Stack depth at this word. It lets \pnlvlblt be recognised in groups nested below,
            // and closeGroup clears it.
            FInPn = FStack.size();
            return;
        }
        if (s.dest == Dest::Skip) {
            if (FInPn != 0 && FStack.size() >= FInPn && w == "pnlvlblt" && FStack.size() >= 2) {
                // Looks outward from the group that encloses \pn for the nearest text group. With
                // FInPn = 3 the first index tried is 1. The flag has to go there because the state
                // of the \pn group itself vanishes at its closing brace.
                for (size_t i = FInPn - 1; i-- > 0;) {
                    if (FStack[i].dest == Dest::Text) {
                        FStack[i].para.bullet = true;
                        break;
                    }
                }
            }
            return;
        }
        // Destinations handled above, such as \pict and \pn, have already returned, so they work
        // with or without the star.
        if (star) {
            // An optional destination: skipped unless it holds a picture.
            if (w != "shppict")
                s.dest = Dest::Skip;
            return;
        }
        if (isSkippedDestination(w)) {
            s.dest = Dest::Skip;
            return;
        }

        if (s.dest == Dest::FontTable) {
            if (w == "f") {
                // A new number also closes the entry before it, for tables that leave out the
                // semicolon.
                finishFontEntry();
                FFontEntryIndex = p;
            } else if (w == "fcharset") {
                FFontCharset = p;
            }
            return;
        }
        // The flag, not the value, tells black from automatic: \red0\green0\blue0 is a real colour
        // although its components equal the defaults.
        if (s.dest == Dest::ColorTable) {
            if (w == "red")
                FColor.red = std::clamp(p, 0, 255), FColorSet = true;
            if (w == "green")
                FColor.green = std::clamp(p, 0, 255), FColorSet = true;
            if (w == "blue")
                FColor.blue = std::clamp(p, 0, 255), FColorSet = true;
            return;
        }
        if (s.dest == Dest::Picture) {
            if (w == "pngblip")
                FPicture.format = "png";
            else if (w == "jpegblip")
                FPicture.format = "jpeg";
            else if (w == "dibitmap")
                FPicture.format = "dib";
            else if (w == "wmetafile")
                FPicture.format = "wmf";
            else if (w == "emfblip")
                FPicture.format = "emf";
            else if (w == "picwgoal")
                FGoalW = std::clamp(p, 0, 31680);
            else if (w == "pichgoal")
                FGoalH = std::clamp(p, 0, 31680);
            else if (w == "picscalex")
                FScaleX = std::clamp(p, 1, 1000);
            else if (w == "picscaley")
                FScaleY = std::clamp(p, 1, 1000);
            return;
        }
        if (s.dest != Dest::Text && s.dest != Dest::BulletText)
            return;

        if (w == "ansicpg") {
            if (p == 1252)
                FCodePage = rtl::CodePage::Cp1252;
            else if (p == 850)
                FCodePage = rtl::CodePage::Cp850;
            else
                FDoc.warnings.push_back("code page " + std::to_string(p) + " read as 1252");
        } else if (w == "pc" || w == "pca") {
            FCodePage = rtl::CodePage::Cp850;
        } else if (w == "deff") {
            // Remembered because \plain goes back to this font. The header usually names it before
            // the table exists, so the name is looked up anew at each use.
            FDefaultFont = p;
            applyFont(s, p);
        } else if (w == "plain") {
            s.chars = CharProps {};
            s.fontIndex = -1;
            applyFont(s, FDefaultFont);
        } else if (w == "f") {
            applyFont(s, p);
        } else if (w == "fs") {
            // A missing, zero or negative size leaves the current one in place.
            if (hasParam && p > 0)
                s.chars.halfPoints = std::clamp(p, 2, 3276);
        } else if (w == "b") {
            s.chars.bold = on;
        } else if (w == "i") {
            s.chars.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash") {
            // The different underline styles all become a simple underline.
            s.chars.underline = on;
        } else if (w == "ulnone") {
            s.chars.underline = false;
        } else if (w == "strike") {
            s.chars.strike = on;
        } else if (w == "cf") {
            // Entry 0, a number outside the table and an automatic entry all mean no explicit
            // colour. The test against the size comes before the lookup in FColorAuto.
            if (p > 0 && static_cast<size_t>(p) < FColors.size() && !FColorAuto[static_cast<size_t>(p)]) {
                s.chars.hasColor = true;
                s.chars.color = FColors[static_cast<size_t>(p)];
            } else {
                s.chars.hasColor = false;
                s.chars.color = Color {};
            }
        } else if (w == "uc") {
            s.uc = std::clamp(p, 0, 16);
        } else if (w == "u") {
            int v = p;
            // Numbers above 32767 are written as negative: -3913 + 65536 = 61623. Values still
            // outside 16 bits add no character.
            if (v < 0)
                v += 65536;
            if (v >= 0 && v <= 0xFFFF) {
                if (v >= 0xD800 && v <= 0xDBFF) {
                    FPendingHigh = static_cast<char32_t>(v);
                } else {
                    addChar(static_cast<char32_t>(v));
                }
            }
            // Set even if no character was added, so the substitutes are dropped in that case too.
            FSkipChars = s.uc;
        } else if (w == "par" || w == "sect") {
            // A \par inside the bullet text must not split the paragraph it belongs to.
            if (s.dest == Dest::Text)
                endParagraph();
        } else if (w == "line") {
            // Qt's line separator, which breaks the line inside a paragraph; the writer turns it
            // back into \line.
            addChar(0x2028);
        } else if (w == "tab") {
            addChar('\t');
        } else if (w == "emdash") {
            addChar(0x2014);
        } else if (w == "endash") {
            addChar(0x2013);
        } else if (w == "bullet") {
            addChar(0x2022);
        } else if (w == "lquote") {
            addChar(0x2018);
        } else if (w == "rquote") {
            addChar(0x2019);
        } else if (w == "ldblquote") {
            addChar(0x201C);
        } else if (w == "rdblquote") {
            addChar(0x201D);
        } else if (w == "pard") {
            // Clears the bullet flag along with alignment and indents, which ends a run of bullet
            // paragraphs.
            s.para = ParaProps {};
        } else if (w == "ql") {
            s.para.align = Align::Left;
        } else if (w == "qc") {
            s.para.align = Align::Center;
        } else if (w == "qr") {
            s.para.align = Align::Right;
        } else if (w == "qj") {
            s.para.align = Align::Justify;
        } else if (w == "fi") {
            s.para.firstTwips = std::clamp(p, -31680, 31680);
        } else if (w == "li") {
            s.para.leftTwips = std::clamp(p, -31680, 31680);
        } else if (w == "ri") {
            s.para.rightTwips = std::clamp(p, -31680, 31680);
        } else if (w == "sb") {
            s.para.spaceBeforeTwips = std::clamp(p, 0, 31680);
        } else if (w == "sa") {
            s.para.spaceAfterTwips = std::clamp(p, 0, 31680);
        } else if (w == "ls") {
            s.para.bullet = true;  // a word processor's list: shown as bullets
        }
    }

    void applyFont(GroupState& s, int index)
    {
        // The number is kept even if the table lacks it; the empty name then tells the document
        // side to use its default font.
        s.fontIndex = index;
        auto it = FFonts.find(index);
        s.chars.font = it == FFonts.end() ? std::string() : it->second.name;
    }

    // A view of the caller's bytes, which have to stay in place until run returns.
    std::string_view FIn;
    size_t FPos = 0;
    std::vector<GroupState> FStack;
    // Number of open groups above the depth limit that have no state on the stack.
    size_t FOverflow = 0;
    int FSkipChars = 0;
    // The first says that a \* would still be accepted, the second that one was read and applies
    // to the next control word.
    bool FStarOpen = false, FStarPending = false;
    // The first half of a surrogate pair, or 0 if none is waiting.
    char32_t FPendingHigh = 0;
    rtl::CodePage FCodePage = rtl::CodePage::Cp1252;
    int FDefaultFont = 0;
    size_t FInPn = 0;

    std::map<int, FontEntry> FFonts;
    int FFontEntryIndex = -1;
    int FFontCharset = 0;
    std::string FFontName;

    std::vector<Color> FColors;
    std::vector<bool> FColorAuto;
    Color FColor;
    bool FColorSet = false;

    Picture FPicture;
    // Starts as true because there is no picture to deliver before the first \pict.
    bool FPictureDone = true;
    int FHexHigh = -1;
    int FGoalW = 0, FGoalH = 0, FScaleX = 100, FScaleY = 100;

    Paragraph FPara;
    Document FDoc;
};

}  // namespace

// Does not check for the RTF signature; text without it would be read as one document body, so
// callers ask looksLikeRtf first.
Document parseRtf(std::string_view rtf)
{
    return Parser(rtf).run();
}

// Accepts spaces, tabs and line breaks before the brace and compares five characters, so the
// version number plays no part. Empty or blank input gives false, as substr at the very end
// returns an empty view.
bool looksLikeRtf(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t'))
        ++i;
    return bytes.substr(i, 5) == "{\\rtf";
}

}  // namespace ui::rtf
