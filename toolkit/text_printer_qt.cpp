/*
 * Prints text lines through one shared QPrinter, placing each line itself by its vertical
 * position. printStrings resolves the font and the header, then drives a TextDevice: begin opens
 * the painter and measures the font, writeLine draws and breaks pages, end closes the document.
 * begin has to come first, since the line height is 0 and the painter inactive until then. Printer
 * errors are thrown, so the closing message appears only after end has succeeded.
 */
#include "toolkit/text_printer_qt.h"

#include "toolkit/application.h"
#include "toolkit/messages.h"
#include "toolkit/text.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"

#include <QFontMetrics>
#include <QPrinter>

#include <memory>

namespace toolkit {

namespace {

QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QPrinter& textPrinter()
{
    // Created on the first call and kept, so settings made through the returned reference hold for
    // later print jobs.
    static std::unique_ptr<QPrinter> printer;
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

TextDevice::TextDevice(QPrinter& printer) : FPrinter(printer) {}

TextDevice::~TextDevice()
{
    // Closes the painter when an exception leaves printStrings before end was reached.
    if (FOpen)
        FPainter.end();
}

void TextDevice::begin(const std::string& title, const QFont* font)
{
    FPrinter.setDocName(q(title));
    if (!FPainter.begin(&FPrinter))
        throw rtl::EInOutError("Der Drucker kann nicht ge\xC3\xB6"
                               "ffnet werden.");
    FOpen = true;
    if (font)
        FPainter.setFont(*font);
    // Measured for the printer, not the screen, because FY and the page height count in the
    // printer's own units.
    QFontMetrics metrics(FPainter.font(), &FPrinter);
    FLineHeight = std::max(metrics.lineSpacing(), 1);
    FAscent = metrics.ascent();
    FY = 0;
}

int TextDevice::linesPerPage() const
{
    return std::max(FPainter.viewport().height() / std::max(FLineHeight, 1), 1);
}

void TextDevice::newPage()
{
    if (!FPrinter.newPage())
        throw rtl::EInOutError("Fehler beim Drucken.");
    FY = 0;
}

void TextDevice::writeLine(std::string_view lineIn)
{
    std::string_view line = lineIn;
    for (;;) {
        size_t ff = line.find('\f');
        std::string_view part = line.substr(0, ff);
        // An empty part takes up a line only when no form feed follows it. So "\fabc" leaves no
        // blank line on the old page, while "" still moves down one line. The FY > 0 test lets a
        // line taller than the page be drawn instead of breaking before it.
        if (!part.empty() || ff == std::string_view::npos) {
            // A full page breaks, whatever the font.
            if (FY > 0 && FY + FLineHeight > FPainter.viewport().height())
                newPage();
            // drawText takes the baseline as y, so the ascent is added to keep the line below FY.
            if (!part.empty())
                FPainter.drawText(0, FY + FAscent, q(part));
            FY += FLineHeight;
        }
        if (ff == std::string_view::npos)
            break;
        // A page that the last line filled has broken already.
        if (FY > 0)
            newPage();
        line = line.substr(ff + 1);
        // Text ending in a form feed stops here and puts no empty line on the new page.
        if (line.empty())
            break;
    }
}

void TextDevice::end()
{
    if (FOpen) {
        // Reset before the painter ends, so the destructor does not end it a second time if this
        // throws.
        FOpen = false;
        if (!FPainter.end())
            throw rtl::EInOutError("Fehler beim Drucken.");
    }
}

void printStrings(const rtl::TStrings& lines, std::string_view header, std::string_view fontText, int width, int indent)
{
    std::string fontName(fontText);
    if (fontName == "A")
        fontName = "Arial";
    else if (fontName == "C")
        fontName = "Courier New";
    else if (fontName == "T")
        fontName = "Times Roman";
    QFont font;
    if (!fontName.empty()) {
        font = QFont(q(fontName), 9);
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    }
    const std::string pad(static_cast<size_t>(std::max(indent, 0)), ' ');
    // Date and time are filled in once and are equal on all pages; "#p" stays in head until
    // pageHeader puts in the current number.
    std::string head = replStr(header, "#d", rtl::DateToStr(rtl::Date()));
    head = replStr(head, "#t", rtl::TimeToStr(rtl::Time()));

    TextDevice device(textPrinter());
    device.begin(applicationTitle(), fontName.empty() ? nullptr : &font);
    int page = 0;
    auto pageHeader = [&] {
        ++page;
        std::string first;
        if (page > 1)
            first = "\f";
        device.writeLine(first + pad);
        device.writeLine(pad);
        device.writeLine(pad + replStr(head, "#p", std::to_string(page)));
        // A negative width would become a huge size_t, hence the limit at 0.
        device.writeLine(pad + std::string(static_cast<size_t>(std::max(width, 0)), '-'));
    };
    const bool paged = !head.empty() && width > 0;
    if (!head.empty())
        pageHeader();
    for (int i = 0; i < lines.Count(); ++i) {
        // Counts entries of the list, not header lines; the first header is already out, hence i >
        // 0. With 150 lines new headers come at i = 70 and 140, so three in all. Breaks that
        // writeLine makes on a short page neither repeat the header nor raise page.
        if (paged && i > 0 && i % 70 == 0)
            pageHeader();
        device.writeLine(pad + lines[i]);
    }
    device.end();
    msg(rtl::Variant("Druck beendet"), "i");
}

}  // namespace toolkit
