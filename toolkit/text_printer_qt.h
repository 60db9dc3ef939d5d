// Printing lists of text lines as plain text with page headers, through the
// print system (QPrinter) used as a text device.
#pragma once

#include <QFont>
#include <QPainter>

#include <string>
#include <string_view>

class QPrinter;

namespace rtl {
class TStrings;
}

namespace toolkit {

// The printer the text printing goes to: the system's default printer
// unless the program (or a test) chose another one or a PDF file.
QPrinter& textPrinter();

// The printer as a text device: lines written one below the other in one
// font; a form feed character starts a new page, and so does a full page,
// whatever the font.
class TextDevice {
public:
    explicit TextDevice(QPrinter& printer);
    ~TextDevice();
    TextDevice(const TextDevice&) = delete;
    TextDevice& operator=(const TextDevice&) = delete;

    // Starts the document; raises rtl::EInOutError when the printer
    // cannot be opened.
    void begin(const std::string& title, const QFont* font);
    void writeLine(std::string_view line);
    void newPage();
    void end();

    int lineHeight() const { return FLineHeight; }
    int linesPerPage() const;

private:
    QPrinter& FPrinter;
    QPainter FPainter;
    int FLineHeight = 0;
    int FAscent = 0;
    int FY = 0;
    bool FOpen = false;
};

// Prints the lines: "A" Arial, "C" Courier New, "T" Times, any other text
// a font name (size 9, fixed pitch; empty: the printer's font); "#d", "#t"
// and "#p" in the header become the date, the time and the page number.
// With a header and width above 0 a page holds 70 lines and starts with two
// empty lines, the header and width "-"; with width 0 or below the header
// is written once.  Every line is indented by indent blanks.  Shows "Druck
// beendet" at the end; printer errors raise.
void printStrings(const rtl::TStrings& lines, std::string_view header, std::string_view font, int width, int indent);

}  // namespace toolkit
