/*
 * Turns UTF-8 text, plain or with simple HTML tags, into runs of one format and breaks the runs
 * into measured lines. plainRuns or htmlRuns builds the runs; layoutRuns cuts them into words,
 * blanks and breaks and hands these to a LineBuilder, which places fragments and appends finished
 * lines to the result. Widths, heights and ascents come from one cache of font metrics tied to a
 * single in-memory image, so the same runs and width give the same lines whatever the output. The
 * run builders drop one final line break because layoutRuns closes a last line in any case.
 */
#include "platform/report/text_layout.h"
#include "platform/rtl/scope_guard.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>

namespace report {

namespace {

// The measuring device: 960 dots per inch, ten device pixels per unit, so
// glyph hinting plays no part in the widths.
constexpr double kMeasureDpi = 960;
constexpr double kPixelsPerUnit = kMeasurePixelsPerUnit;
// Ten pixels per unit at 960 dots per inch makes a unit 1/96 inch; changing either constant alone
// stops the build.
static_assert(kMeasureDpi / 96.0 == kMeasurePixelsPerUnit);

QPaintDevice* measureDevice()
{
    // Built on the first call and kept for the life of the process, since the cached metrics are
    // made for this device.
    static QImage* image = [] {
        auto* img = new QImage(4, 4, QImage::Format_ARGB32);
        // Qt wants dots per metre: 960 / 0.0254 is 37795.3, and the added half makes the cast
        // round to 37795.
        int dpm = static_cast<int>(kMeasureDpi / 0.0254 + 0.5);
        img->setDotsPerMeterX(dpm);
        img->setDotsPerMeterY(dpm);
        return img;
    }();
    return image;
}

// Covers what the metrics are keyed on; colour is left out because it changes no width. The size
// goes in as thousandths of a point, so bold 9.5 point gives the name, the separator and
// "9500b---". The separator keeps a name that ends in digits from running into the size.
std::string fontKey(const FontSpec& f)
{
    std::string key = f.name;
    key += '\x1f';
    key += std::to_string(static_cast<long long>(std::llround(f.size * 1000)));
    key += (f.bold ? 'b' : '-');
    key += (f.italic ? 'i' : '-');
    key += (f.underline ? 'u' : '-');
    key += (f.strikeOut ? 's' : '-');
    return key;
}

// The returned reference stays valid for the whole run: entries are held by pointer and none is
// ever removed.
const QFontMetricsF& metrics(const FontSpec& f)
{
    static std::map<std::string, std::unique_ptr<QFontMetricsF>> cache;
    // Most calls ask for the font of the call before.
    static FontSpec lastSpec;
    static const QFontMetricsF* last = nullptr;
    if (last && lastSpec.size == f.size && lastSpec.bold == f.bold && lastSpec.italic == f.italic &&
        lastSpec.underline == f.underline && lastSpec.strikeOut == f.strikeOut && lastSpec.name == f.name)
        return *last;
    auto& slot = cache[fontKey(f)];
    if (!slot)
        slot = std::make_unique<QFontMetricsF>(qtFont(f), measureDevice());
    // Keeps a copy, not a pointer, because the caller's FontSpec may be gone by the next call.
    lastSpec = f;
    last = slot.get();
    return *slot;
}

// Width in units. Sub- and superscript are measured at the full font size and scaled by 0.7: 50
// device pixels are 5 units, or 3.5 when shifted.
double advance(const FontSpec& f, int vshift, const QString& s)
{
    double w = metrics(f).horizontalAdvance(s) / kPixelsPerUnit;
    return vshift ? w * 0.7 : w;
}

}  // namespace

QPaintDevice* measuringDevice()
{
    return measureDevice();
}

QFont qtFont(const FontSpec& f)
{
    QFont font(QString::fromStdString(f.name));
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setHintingPreference(QFont::PreferNoHinting);
    // LineBuilder::add and the word widths in layoutRuns sum separately measured pieces; with
    // kerning on, the sums would drift from the width of the joined text.
    font.setKerning(false);
    return font;
}

double lineHeight(const FontSpec& f)
{
    return metrics(f).height() / kPixelsPerUnit;
}
double fontAscent(const FontSpec& f)
{
    return metrics(f).ascent() / kPixelsPerUnit;
}

std::vector<TextRun> plainRuns(const std::string& text, const FontSpec& font)
{
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // CR LF has to go first, or the CR replacement below would turn each pair into two breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    // Even empty text yields one run, so layoutRuns gives it one line of the font's height.
    // htmlRuns returns no runs for empty text, which lays out to no lines at all.
    return {TextRun {s, font, 0}};
}

// Drops white space anywhere in the input and ignores case. The result holds red in the low byte
// and blue in the high one, so "#FF8000" becomes 0x0080FF. When the function returns false, color
// is untouched; the short form "#fff" is not accepted.
bool parseHtmlColor(const std::string& textIn, Color& color)
{
    std::string t;
    for (char c : textIn)
        if (!std::isspace(static_cast<unsigned char>(c)))
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.size() == 7 && t[0] == '#') {
        unsigned v = 0;
        for (size_t i = 1; i < 7; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(t[i])))
                return false;
            v = v * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0' : t[i] - 'a' + 10);
        }
        unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        color = static_cast<Color>(r | (g << 8) | (b << 16));
        return true;
    }
    // Values are written as 0xRRGGBB, the reverse of the byte order in Color.
    static const std::map<std::string, unsigned> names = {
        {"black", 0x000000},  {"white", 0xFFFFFF},   {"red", 0xFF0000},    {"green", 0x008000},  {"blue", 0x0000FF},
        {"yellow", 0xFFFF00}, {"gray", 0x808080},    {"grey", 0x808080},   {"silver", 0xC0C0C0}, {"maroon", 0x800000},
        {"navy", 0x000080},   {"olive", 0x808000},   {"purple", 0x800080}, {"teal", 0x008080},   {"lime", 0x00FF00},
        {"aqua", 0x00FFFF},   {"fuchsia", 0xFF00FF},
    };
    auto it = names.find(t);
    if (it == names.end())
        return false;
    unsigned v = it->second;
    // Swaps red and blue and leaves green in place: navy 0x000080 becomes 0x800000.
    color = static_cast<Color>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
    return true;
}

namespace {

// One level of open tags. Each level holds the complete format, so closing a tag means dropping
// levels, with nothing to undo.
struct HtmlState {
    FontSpec font;
    int vshift = 0;
    std::string tag;  // the tag that opened this state ("" for the base)
};

std::string lowerAscii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Attribute value of name in the inside of a tag, "" when absent.
std::string attrValue(const std::string& inside, const std::string& name)
{
    // Lowering keeps the length, so a position found in low is also valid in inside, from which
    // the value is taken with its case intact.
    std::string low = lowerAscii(inside);
    size_t pos = 0;
    while ((pos = low.find(name, pos)) != std::string::npos) {
        // The name must start the text or follow white space, so "color" is not found inside
        // "bgcolor".
        bool startOk = pos == 0 || std::isspace(static_cast<unsigned char>(low[pos - 1]));
        size_t p = pos + name.size();
        while (p < low.size() && low[p] == ' ')
            ++p;
        if (startOk && p < low.size() && low[p] == '=') {
            ++p;
            while (p < low.size() && low[p] == ' ')
                ++p;
            if (p < low.size() && (inside[p] == '"' || inside[p] == '\'')) {
                char q = inside[p];
                // A value whose quote is not closed runs to the end of the tag.
                size_t e = inside.find(q, p + 1);
                return inside.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
            }
            size_t e = p;
            while (e < inside.size() && !std::isspace(static_cast<unsigned char>(inside[e])))
                ++e;
            return inside.substr(p, e - p);
        }
        pos = p;
    }
    return "";
}

// Works in one pass and does not look at its own output again, so "&amp;lt;" becomes the text
// "&lt;" and not "<".
std::string decodeEntities(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // Looks at most ten characters ahead for the semicolon; the longest code point,
        // "&#x10FFFF;", needs nine. A lone ampersand stays as text.
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (name == "amp")
            rep = "&";
        else if (name == "lt")
            rep = "<";
        else if (name == "gt")
            rep = ">";
        else if (name == "quot")
            rep = "\"";
        else if (name == "apos")
            rep = "'";
        else if (name == "nbsp")
            rep = "\xC2\xA0";
        else if (name.size() > 1 && name[0] == '#') {
            long code = 0;
            bool ok = true;
            if (name[1] == 'x' || name[1] == 'X') {
                for (size_t k = 2; k < name.size() && ok; ++k) {
                    if (!std::isxdigit(static_cast<unsigned char>(name[k])))
                        ok = false;
                    else
                        code = code * 16 + (std::isdigit(static_cast<unsigned char>(name[k]))
                                                ? name[k] - '0'
                                                : std::tolower(name[k]) - 'a' + 10);
                    // Stopping at the first value above the Unicode range also keeps code small,
                    // whatever digits follow.
                    if (code > 0x10FFFF)
                        ok = false;
                }
                // "&#x;" has no digits and is not a number.
                ok = ok && name.size() > 2;
            } else {
                for (size_t k = 1; k < name.size() && ok; ++k) {
                    if (!std::isdigit(static_cast<unsigned char>(name[k])))
                        ok = false;
                    else
                        code = code * 10 + (name[k] - '0');
                    if (code > 0x10FFFF)
                        ok = false;
                }
            }
            // Zero and the surrogate range are no characters; rep stays empty and the entity is
            // kept as typed.
            if (ok && code > 0 && !(code >= 0xD800 && code <= 0xDFFF)) {
                char32_t c = static_cast<char32_t>(code);
                rep = QString::fromUcs4(&c, 1).toStdString();
            }
        }
        // Emits just the ampersand; the loop then copies the rest of the unknown entity as
        // ordinary text.
        if (rep.empty()) {
            out += s[i];
            continue;
        }
        out += rep;
        i = semi;
    }
    return out;
}

}  // namespace

// Scans for tags while text gathers in pending. The stack holds the formats now open, with the
// caller's font at the bottom. Tags need not balance: levels still open at the end are simply
// dropped.
std::vector<TextRun> htmlRuns(const std::string& text, const FontSpec& font)
{
    std::vector<TextRun> runs;
    std::vector<HtmlState> stack {HtmlState {font, 0, ""}};
    std::string pending;
    auto flush = [&] {
        if (pending.empty())
            return;
        // Entities are decoded after the tags have been split off, so "&lt;b&gt;" shows as "<b>"
        // and opens nothing.
        std::string t = decodeEntities(pending);
        pending.clear();
        QString s = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        runs.push_back(TextRun {s, stack.back().font, stack.back().vshift});
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            pending += text[i++];
            continue;
        }
        size_t close = text.find('>', i);
        if (close == std::string::npos) {
            // A "<" without any later ">" is plain text to the end.
            pending.append(text, i, std::string::npos);
            break;
        }
        std::string inside = text.substr(i + 1, close - i - 1);
        i = close + 1;
        bool closing = !inside.empty() && inside[0] == '/';
        std::string body = closing ? inside.substr(1) : inside;
        size_t nameEnd = 0;
        while (nameEnd < body.size() && std::isalnum(static_cast<unsigned char>(body[nameEnd])))
            ++nameEnd;
        std::string name = lowerAscii(body.substr(0, nameEnd));
        if (name.empty()) {
            // Not a tag ("a < b"): keep the text.
            pending += '<';
            pending += inside;
            pending += '>';
            continue;
        }
        // Must run before the stack changes, as flush gives the pending text the format on top of
        // the stack.
        flush();
        // Tested ahead of the closing and "/" checks, so <br>, <br/> and </br> each give one
        // break.
        if (name == "br") {
            runs.push_back(TextRun {QStringLiteral("\n"), stack.back().font, stack.back().vshift});
            continue;
        }
        static const char* known[] = {"b", "i", "u", "s", "strike", "sub", "sup", "font"};
        bool isKnown = std::any_of(std::begin(known), std::end(known), [&](const char* k) { return name == k; });
        if (!isKnown)
            continue;  // dropped, its text kept
        if (closing) {
            // Closes the innermost tag of that name together with those opened inside it: in
            // "<b>x<i>y</b>z" the z is neither bold nor italic. Index 0, the base format, is not
            // reached, and a closing tag without a match does nothing.
            for (size_t k = stack.size(); k-- > 1;)
                if (stack[k].tag == name) {
                    stack.resize(k);
                    break;
                }
            continue;
        }
        if (!body.empty() && body.back() == '/')
            continue;  // <b/> does nothing
        HtmlState st = stack.back();
        st.tag = name;
        if (name == "b")
            st.font.bold = true;
        else if (name == "i")
            st.font.italic = true;
        else if (name == "u")
            st.font.underline = true;
        else if (name == "s" || name == "strike")
            st.font.strikeOut = true;
        else if (name == "sub")
            st.vshift = -1;
        else if (name == "sup")
            st.vshift = 1;
        else if (name == "font") {
            Color c;
            std::string colorText = attrValue(body, "color");
            // An unknown colour leaves the one inherited from the enclosing tag.
            if (!colorText.empty() && parseHtmlColor(colorText, c))
                st.font.color = c;
            std::string face = attrValue(body, "face");
            if (!face.empty())
                st.font.name = face.substr(0, face.find(','));
            std::string size = attrValue(body, "size");
            if (!size.empty()) {
                static const double points[] = {8, 10, 12, 14, 18, 24, 36};
                int n = 0;
                bool rel = size[0] == '+' || size[0] == '-';
                try {
                    n = std::stoi(size);
                } catch (...) {  // swallowed: a size that is no number is the default size
                    n = rel ? 0 : 3;
                }
                // Relative sizes count from 3, not from the surrounding size: "+1" gives 4 and so
                // 14 points, while "-9" gives -6, clamped to 1 and so 8 points.
                if (rel)
                    n += 3;
                n = std::clamp(n, 1, 7);
                st.font.size = points[n - 1];
            }
        }
        stack.push_back(st);
    }
    flush();
    // One final line break adds no empty line.
    while (!runs.empty() && runs.back().text.isEmpty())
        runs.pop_back();
    // "a<br>" ends as the single run "a", while "a<br><br>" keeps one break and so an empty second
    // line.
    if (!runs.empty() && runs.back().text.endsWith(QLatin1Char('\n'))) {
        runs.back().text.chop(1);
        if (runs.back().text.isEmpty())
            runs.pop_back();
    }
    return runs;
}

namespace {

// A stretch of one run: part of a word, a group of blanks, or a line break with empty text. run is
// an index into the runs given to layoutRuns.
struct Piece {
    QString text;
    size_t run;
    bool space;
    bool lineBreak;
};

// Collects one line at a time. add appends at the current x, and end trims the line, adds it to
// the output and starts afresh, so text added after the last end would be lost. Both constructor
// arguments are held by reference and must outlive the builder.
class LineBuilder {
public:
    LineBuilder(const std::vector<TextRun>& runs, LaidText& out) : FRuns(runs), FOut(out) {}

    void add(const QString& text, size_t run)
    {
        const TextRun& r = FRuns[run];
        double w = advance(r.font, r.vshift, text);
        if (!FLine.fragments.empty() && FLine.fragments.back().font == r.font &&
            FLine.fragments.back().vshift == r.vshift) {
            // Kerning is off, so widths add up.
            auto& f = FLine.fragments.back();
            f.text += text;
            f.width += w;
        } else {
            FLine.fragments.push_back(LaidFragment {FX, w, text, r.font, r.vshift});
        }
        FX = FLine.fragments.back().x + FLine.fragments.back().width;
        noteFont(r.font);
    }

    // Takes the largest ascent and height among the fonts on the line. Shifted text counts with
    // its full font, and blanks trimmed later still count.
    void noteFont(const FontSpec& f)
    {
        FLine.ascent = std::max(FLine.ascent, fontAscent(f));
        FLine.height = std::max(FLine.height, lineHeight(f));
    }

    double x() const { return FX; }
    bool empty() const { return FLine.fragments.empty(); }

    void end(const FontSpec& fallback)
    {
        // Trailing blanks do not count for the width.
        while (!FLine.fragments.empty()) {
            auto& f = FLine.fragments.back();
            int n = static_cast<int>(f.text.size());
            // isSpace also matches a no-break space, so that is trimmed at a line's end too.
            while (n > 0 && f.text[n - 1].isSpace())
                --n;
            if (n == f.text.size())
                break;
            f.text.truncate(n);
            // The whole fragment was blank; go on trimming in the one before it.
            if (f.text.isEmpty()) {
                FLine.fragments.pop_back();
                continue;
            }
            f.width = advance(f.font, f.vshift, f.text);
            break;
        }
        // A height of zero means no font was noted, as on the last line of an empty text; the
        // fallback gives it a height.
        if (FLine.height == 0)
            noteFont(fallback);
        FLine.width = FLine.fragments.empty() ? 0 : FLine.fragments.back().x + FLine.fragments.back().width;
        FOut.height += FLine.height;
        FOut.naturalWidth = std::max(FOut.naturalWidth, FLine.width);
        FOut.lines.push_back(std::move(FLine));
        // The line was moved from, so it is replaced before the next add.
        FLine = LaidLine {};
        FX = 0;
    }

private:
    const std::vector<TextRun>& FRuns;
    LaidText& FOut;
    LaidLine FLine;
    double FX = 0;
};

}  // namespace

LaidText layoutRuns(const std::vector<TextRun>& runs, double maxWidth, bool wordWrap)
{
    LaidText out;
    if (runs.empty())
        return out;
    // Split into words, blanks and line breaks; a word may span runs.
    std::vector<std::vector<Piece>> words;  // each entry: pieces of one word, or one blank/break piece
    // Lives across runs, so "foo<b>bar</b>" becomes one word of two pieces and is not wrapped
    // between them.
    bool inWord = false;
    for (size_t r = 0; r < runs.size(); ++r) {
        const QString& t = runs[r].text;
        qsizetype i = 0;
        while (i < t.size()) {
            QChar c = t[i];
            if (c == QLatin1Char('\n')) {
                words.push_back({Piece {QString(), r, false, true}});
                inWord = false;
                ++i;
            } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
                qsizetype j = i;
                while (j < t.size() && (t[j] == QLatin1Char(' ') || t[j] == QLatin1Char('\t')))
                    ++j;
                QString blank = t.mid(i, j - i);
                blank.replace(QLatin1Char('\t'), QLatin1Char(' '));
                words.push_back({Piece {blank, r, true, false}});
                inWord = false;
                i = j;
            } else {
                qsizetype j = i;
                // Words end only at a space, tab or line break; a no-break space stays inside its
                // word.
                while (j < t.size() && t[j] != QLatin1Char('\n') && t[j] != QLatin1Char(' ') &&
                       t[j] != QLatin1Char('\t'))
                    ++j;
                Piece p {t.mid(i, j - i), r, false, false};
                if (inWord)
                    words.back().push_back(p);
                else
                    words.push_back({p});
                inWord = true;
                i = j;
            }
        }
    }

    LineBuilder line(runs, out);
    const FontSpec& baseFont = runs.front().font;
    auto wordWidth = [&](const std::vector<Piece>& w) {
        double total = 0;
        for (const auto& p : w)
            total += advance(runs[p.run].font, runs[p.run].vshift, p.text);
        return total;
    };
    for (const auto& w : words) {
        const Piece& first = w.front();
        if (first.lineBreak) {
            // Gives an empty line the height of the font its break stands in, not that of the
            // first run.
            line.noteFont(runs[first.run].font);
            line.end(baseFont);
            continue;
        }
        if (first.space) {
            // With wrapping, blanks at the start of a line are dropped; without it they stay as
            // indentation. Their width is not checked against maxWidth, as end trims any that
            // trail.
            if (!line.empty() || !wordWrap)
                line.add(first.text, first.run);
            continue;
        }
        double ww = wordWidth(w);
        // The 0.01 absorbs rounding in the summed widths. With maxWidth 100 and x at 60, a word 45
        // wide moves to the next line, one 40 wide stays.
        if (wordWrap && !line.empty() && line.x() + ww > maxWidth + 0.01) {
            line.end(baseFont);
        }
        if (wordWrap && ww > maxWidth + 0.01) {
            // Cut the word between characters (never inside a surrogate pair).
            for (const auto& p : w) {
                const TextRun& r = runs[p.run];
                qsizetype i = 0;
                while (i < p.text.size()) {
                    qsizetype n = (p.text[i].isHighSurrogate() && i + 1 < p.text.size()) ? 2 : 1;
                    QString ch = p.text.mid(i, n);
                    double cw = advance(r.font, r.vshift, ch);
                    // A character always goes onto an empty line, however narrow maxWidth is;
                    // without that test the loop would emit blank lines before it.
                    if (!line.empty() && line.x() + cw > maxWidth + 0.01)
                        line.end(baseFont);
                    line.add(ch, p.run);
                    i += n;
                }
            }
            continue;
        }
        for (const auto& p : w)
            line.add(p.text, p.run);
    }
    // Closes the last line even when nothing follows a break, so "a\n" passed in directly gives
    // two lines.
    line.end(baseFont);
    return out;
}

}  // namespace report
