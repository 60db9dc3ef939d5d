/*
 * Turns a string of RTF into a QTextDocument in one pass over the bytes, without building a tree.
 * run() keeps a stack of character states, one per open group, so that a closing brace brings back
 * the formatting in force before the group. Text gathers in a pending run, and flush() writes it
 * to the document with the state it was gathered under, so a change of formatting has to flush
 * first. The font and colour tables arrive through the same character path but end in lookup
 * tables that flush() reads by index. Input without the RTF signature becomes a plain-text
 * document instead.
 */
#include "platform/report/rtf_reader.h"

#include "platform/report/page_renderer.h"
#include "platform/rtl/codepage.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cctype>
#include <map>
#include <vector>

namespace report {

namespace {

// The formatting of one group. An opening brace copies the whole struct, so nested groups inherit
// skip as well as the fonts and styles, and a hidden destination ends by itself when the group
// that set skip is popped.
struct CharState {
    int font = 0;
    double size = 12;  // points
    bool bold = false, italic = false, underline = false, strike = false;
    int color = 0;
    int uc = 1;  // characters to skip after \uN
    bool skip = false;  // inside a destination that is not shown
    Qt::Alignment align = Qt::AlignLeft;
};

class RtfParser {
public:
    // Keeps a reference to the text and makes no copy, so the string must outlive the parser.
    // rtfToDocument() meets this by running a temporary parser within one expression.
    explicit RtfParser(const std::string& rtf) : FIn(rtf) {}

    std::unique_ptr<QTextDocument> run()
    {
        auto doc = std::make_unique<QTextDocument>();
        FCursor = QTextCursor(doc.get());
        // Entry 0 exists even when the text has no colour table. A \colortbl clears the list and
        // fills it again from its own entries.
        FColors.push_back(QColor(Qt::black));
        std::vector<CharState> stack {CharState {}};
        bool firstBlock = true;
        while (FPos < FIn.size()) {
            char c = FIn[FPos];
            CharState& st = stack.back();
            if (c == '{') {
                ++FPos;
                // The stack starts with one state, so 200 groups may be open at once and the 201st
                // opening brace ends the reading. What was read until then is still flushed and
                // returned.
                if (stack.size() > 200)
                    break;  // nesting beyond reason: stop reading
                // Growing the vector can move its elements, which leaves st dangling. Nothing may
                // use st after this line; the next round fetches it again from the top of the
                // stack.
                stack.push_back(st);
                continue;
            }
            if (c == '}') {
                ++FPos;
                flush(stack.back());
                // The bottom state stays, so surplus closing braces cannot empty the stack that
                // back() relies on.
                if (stack.size() > 1)
                    stack.pop_back();
                // The table ends when its own group closes, not a group inside it. In
                // {\rtf1{\fonttbl{\f0 Arial;}}} the table opens at stack size 3; closing the font
                // entry leaves 3, closing the table leaves 2, which is below FDestDepth. A last
                // font name without its semicolon is stored here.
                if (FDestDepth > 0 && stack.size() < FDestDepth) {
                    if (FInFontTable && !FFontName.isEmpty())
                        FFonts[FFontIndex] = FFontName;
                    FInFontTable = FInColorTable = false;
                    FDestDepth = 0;
                }
                continue;
            }
            if (c == '\\') {
                ++FPos;
                if (FPos >= FIn.size())
                    break;
                char n = FIn[FPos];
                if (n == '\\' || n == '{' || n == '}') {
                    addChar(st, static_cast<unsigned char>(n));
                    ++FPos;
                    continue;
                }
                if (n == '\'') {
                    // FPos is at the quote, so the two digits start one further on. The step of 3
                    // passes the quote and both digits even when they are not hexadecimal, in
                    // which case nothing is added.
                    int v = hexByte(FPos + 1);
                    FPos += 3;
                    if (v >= 0)
                        addCode(st, rtl::CodePageToUnicode(static_cast<uint8_t>(v), rtl::CodePage::Cp1252));
                    continue;
                }
                if (n == '*') {
                    st.skip = true;
                    ++FPos;
                    continue;
                }
                if (n == '~') {
                    addCode(st, 0xA0);
                    ++FPos;
                    continue;
                }
                if (!std::isalpha(static_cast<unsigned char>(n))) {
                    ++FPos;
                    continue;
                }
                std::string word;
                while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos])) && word.size() < 32)
                    word += FIn[FPos++];
                bool hasParam = false;
                long param = 0;
                bool neg = false;
                if (FPos < FIn.size() && FIn[FPos] == '-') {
                    neg = true;
                    ++FPos;
                }
                int digits = 0;
                while (FPos < FIn.size() && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) {
                    // Nine digits fit a 32-bit long, so later digits are read past but not added:
                    // 1234567890 gives 123456789.
                    if (digits < 9)
                        param = param * 10 + (FIn[FPos] - '0');
                    ++digits;
                    ++FPos;
                    hasParam = true;
                }
                if (neg)
                    param = -param;
                // One space after a control word belongs to the word and is not text; a second
                // space would be shown.
                if (FPos < FIn.size() && FIn[FPos] == ' ')
                    ++FPos;
                control(stack, word, hasParam, param, firstBlock);
                continue;
            }
            if (c == '\r' || c == '\n') {
                ++FPos;
                continue;
            }
            if (FSkipChars > 0) {
                --FSkipChars;
                ++FPos;
                continue;
            }
            addChar(st, static_cast<unsigned char>(c));
            ++FPos;
        }
        flush(stack.back());
        return doc;
    }

private:
    // Gives 0 to 255, or -1 when the text ends too early or a character is not a hexadecimal
    // digit. For e9 the digits are 14 and 9, so 14 * 16 + 9 = 233.
    int hexByte(size_t at) const
    {
        if (at + 1 >= FIn.size())
            return -1;
        auto h = [](char ch) {
            if (ch >= '0' && ch <= '9')
                return ch - '0';
            if (ch >= 'a' && ch <= 'f')
                return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F')
                return ch - 'A' + 10;
            return -1;
        };
        int a = h(FIn[at]), b = h(FIn[at + 1]);
        return a < 0 || b < 0 ? -1 : a * 16 + b;
    }

    void control(std::vector<CharState>& stack, const std::string& w, bool hasParam, long param, bool& firstBlock)
    {
        CharState& st = stack.back();
        static const char* destinations[] = {"fonttbl",
                                             "colortbl",
                                             "stylesheet",
                                             "info",
                                             "pict",
                                             "object",
                                             "header",
                                             "footer",
                                             "footnote",
                                             "field",
                                             "fldinst",
                                             "themedata",
                                             "colorschememapping",
                                             "latentstyles",
                                             "datastore",
                                             "xmlnstbl",
                                             "listtable",
                                             "listoverridetable",
                                             "rsidtbl",
                                             "generator",
                                             "bkmkstart",
                                             "bkmkend",
                                             "pn",
                                             "pntext",
                                             "headerl",
                                             "headerr",
                                             "footerl",
                                             "footerr"};
        for (const char* d : destinations)
            if (w == d) {
                // Text gathered before the destination word is still visible text and has to be
                // written before skip hides the rest of the group.
                flush(st);
                if (w == "fonttbl")
                    FInFontTable = true;
                if (w == "colortbl") {
                    FInColorTable = true;
                    FColors.clear();
                    FRed = FGreen = FBlue = 0;
                }
                // Set for the font and colour tables too. addCode() looks at the table flags
                // before skip, so table entries are still collected while their text stays out of
                // the document.
                st.skip = true;
                if (FDestDepth == 0 && (FInFontTable || FInColorTable))
                    FDestDepth = stack.size();
                return;
            }
        if (FInFontTable) {
            if (w == "f" && hasParam) {
                FFontIndex = static_cast<int>(param);
                FFontName.clear();
            }
            return;
        }
        if (FInColorTable) {
            if (w == "red")
                FRed = static_cast<int>(param);
            else if (w == "green")
                FGreen = static_cast<int>(param);
            else if (w == "blue")
                FBlue = static_cast<int>(param);
            return;
        }
        if (w == "par" || w == "line") {
            flush(st);
            if (st.skip)
                return;
            if (w == "line")
                FCursor.insertText(QString(QChar::LineSeparator));
            else
                newBlock(st, firstBlock);
            return;
        }
        // Tables are flattened: a cell ends in a tab and a row ends in a new paragraph.
        if (w == "tab")
            return addCode(st, '\t');
        if (w == "cell")
            return addCode(st, '\t');
        if (w == "row") {
            flush(st);
            if (!st.skip)
                newBlock(st, firstBlock);
            return;
        }
        if (w == "u" && hasParam) {
            long code = param < 0 ? param + 65536 : param;
            addCode(st, static_cast<char32_t>(code));
            FSkipChars = st.uc;
            return;
        }
        if (w == "uc" && hasParam) {
            st.uc = static_cast<int>(std::max(0L, std::min(param, 4L)));
            return;
        }
        // The words below change the state, so the pending run is written first with its old look.
        // \fs counts half points, so \fs24 gives 12 points; sizes of 0 or less and from 4000 up
        // leave the size as it was.
        flush(st);
        if (w == "plain") {
            st.bold = st.italic = st.underline = st.strike = false;
            st.size = 12;
            st.color = 0;
            st.font = 0;
        } else if (w == "pard") {
            st.align = Qt::AlignLeft;
        } else if (w == "b")
            st.bold = !hasParam || param != 0;
        else if (w == "i")
            st.italic = !hasParam || param != 0;
        else if (w == "ul")
            st.underline = !hasParam || param != 0;
        else if (w == "ulnone")
            st.underline = false;
        else if (w == "strike")
            st.strike = !hasParam || param != 0;
        else if (w == "fs" && hasParam && param > 0 && param < 4000)
            st.size = param / 2.0;
        else if (w == "f" && hasParam)
            st.font = static_cast<int>(param);
        else if (w == "cf" && hasParam)
            st.color = static_cast<int>(param);
        else if (w == "ql")
            st.align = Qt::AlignLeft;
        else if (w == "qc")
            st.align = Qt::AlignHCenter;
        else if (w == "qr")
            st.align = Qt::AlignRight;
        else if (w == "qj")
            st.align = Qt::AlignJustify;
        applyAlign(st);
    }

    void newBlock(const CharState& st, bool& firstBlock)
    {
        firstBlock = false;
        QTextBlockFormat bf;
        bf.setAlignment(st.align);
        bf.setTopMargin(0);
        bf.setBottomMargin(0);
        FCursor.insertBlock(bf);
    }

    void applyAlign(const CharState& st)
    {
        // Alignment belongs to the paragraph, not to the characters, so it is set on the block
        // under the cursor at once and also reaches text already written there.
        QTextBlockFormat bf = FCursor.blockFormat();
        if (bf.alignment() != st.align) {
            bf.setAlignment(st.align);
            FCursor.setBlockFormat(bf);
        }
    }

    void addChar(CharState& st, unsigned char c)
    {
        if (c >= 0x80) {
            // Raw 8-bit text: code page 1252.
            addCode(st, rtl::CodePageToUnicode(c, rtl::CodePage::Cp1252));
            return;
        }
        addCode(st, c);
    }

    void addCode(CharState& st, char32_t c)
    {
        if (FInFontTable) {
            if (c == ';') {
                FFonts[FFontIndex] = FFontName;
                FFontName.clear();
            } else {
                FFontName += QString::fromUcs4(&c, 1);
            }
            return;
        }
        if (FInColorTable) {
            // Each semicolon closes one entry. The usual leading semicolon makes entry 0, and
            // \red255\green0\blue0; after it makes entry 1, which is what \cf1 refers to.
            if (c == ';')
                FColors.push_back(QColor(FRed, FGreen, FBlue));
            return;
        }
        if (st.skip)
            return;
        FPending += QString::fromUcs4(&c, 1);
        // The state is remembered with the text because the run may be written after the group has
        // closed or from another state. flush() formats from this copy.
        FPendingState = st;
    }

    void flush(const CharState& st)
    {
        if (FPending.isEmpty())
            return;
        const CharState& s = FPendingState;
        QTextCharFormat cf;
        // A font number missing from the table, or one whose name is blank after trimming, falls
        // back to Arial.
        QString family = FFonts.count(s.font) ? FFonts[s.font].trimmed() : QStringLiteral("Arial");
        if (family.isEmpty())
            family = QStringLiteral("Arial");
        cf.setFontFamilies({family});
        cf.setFontPointSize(s.size);
        cf.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        cf.setFontItalic(s.italic);
        cf.setFontUnderline(s.underline);
        cf.setFontStrikeOut(s.strike);
        if (s.color > 0 && s.color < static_cast<int>(FColors.size()))
            cf.setForeground(FColors[static_cast<size_t>(s.color)]);
        else
            cf.setForeground(QColor(Qt::black));
        FCursor.insertText(FPending, cf);
        FPending.clear();
        (void)st;
    }

    const std::string& FIn;
    size_t FPos = 0;
    QTextCursor FCursor;
    QString FPending;
    CharState FPendingState;
    std::map<int, QString> FFonts;
    int FFontIndex = 0;
    QString FFontName;
    bool FInFontTable = false;
    bool FInColorTable = false;
    size_t FDestDepth = 0;
    std::vector<QColor> FColors;
    int FRed = 0, FGreen = 0, FBlue = 0;
    int FSkipChars = 0;
};

}  // namespace

std::unique_ptr<QTextDocument> rtfToDocument(const std::string& rtf)
{
    // The signature must stand at the very start; rfind with position 0 looks nowhere else, so a
    // leading blank already makes the input plain text.
    if (rtf.rfind("{\\rtf", 0) != 0) {
        // Not RTF: shown as plain text.
        auto doc = std::make_unique<QTextDocument>();
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(10);
        doc->setDefaultFont(f);
        doc->setPlainText(QString::fromUtf8(rtf.data(), static_cast<qsizetype>(rtf.size())));
        return doc;
    }
    return RtfParser(rtf).run();
}

}  // namespace report
