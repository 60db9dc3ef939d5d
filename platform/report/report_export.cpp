/*
 * Turns prepared pages into a PDF, image files or printer output, drawing them with renderPage or
 * renderPageImage. File exports write under a temporary name beside the target and rename it once
 * complete, so a failure while writing leaves an earlier file of that name as it was. A PDF takes
 * two passes: Qt paints the pages, then qpdf copies the result with its document information and
 * print preferences. Printing paints straight onto the caller's printer.
 */
#include "platform/report/report_export.h"

#include "platform/report/page_renderer.h"
#include "platform/report/template_io.h"
#include "platform/rtl/exceptions.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <gif_lib.h>
// The qpdf headers read this macro, so it has to come before them; 4 leaves out their old
// PointerHolder type in favour of std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <unistd.h>

namespace report {

namespace {

// For "/out/a.pdf", tag "qt" and process 812 this gives "/out/a.pdf.qt812.tmp". Staying in the
// target's directory keeps the later rename within one file system, and the process id keeps two
// processes apart.
std::string tempName(const std::string& path, const char* tag)
{
    return path + "." + tag + std::to_string(::getpid()) + ".tmp";
}

QPageSize pageSizeOf(const PreparedPage& page)
{
    // ExactMatch stops Qt from replacing a size close to a standard one with that standard size.
    return QPageSize(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

void setPdfMetadata(const std::string& in, const std::string& out, const PdfOptions& o)
{
    QPDF pdf;
    pdf.processFile(in.c_str());
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // The entry is optional in a PDF, and a missing key comes back as a null object. The new
    // dictionary is made indirect because the format requires that of /Info.
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(o.title));
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(o.subject));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(o.creator));
    if (!o.author.empty())
        info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(o.author));
    // Asks viewers to print at actual size, so that millimetre positions survive on paper. Any
    // existing viewer preferences are replaced as a whole.
    QPDFObjectHandle prefs = QPDFObjectHandle::newDictionary();
    prefs.replaceKey("/PrintScaling", QPDFObjectHandle::newName("/None"));
    pdf.getRoot().replaceKey("/ViewerPreferences", prefs);
    QPDFWriter w(pdf, out.c_str());
    w.setStaticID(false);
    w.write();
}

void writeGif(const QImage& source, const std::string& path)
{
    QImage img = source.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::PreferDither);
    QVector<QRgb> table = img.colorTable();
    // A GIF colour map must have a power of two entries, so 5 colours take 8 and 200 take 256. The
    // surplus entries stay zero, which is black.
    int count = 2;
    while (count < table.size())
        count *= 2;
    std::vector<GifColorType> colors(static_cast<size_t>(count));
    for (int i = 0; i < table.size(); ++i) {
        colors[static_cast<size_t>(i)].Red = static_cast<GifByteType>(qRed(table[i]));
        colors[static_cast<size_t>(i)].Green = static_cast<GifByteType>(qGreen(table[i]));
        colors[static_cast<size_t>(i)].Blue = static_cast<GifByteType>(qBlue(table[i]));
    }
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif)
        throw rtl::EFCreateError("Cannot create file \"" + path + "\". " + GifErrorString(err));
    ColorMapObject* map = GifMakeMapObject(count, colors.data());
    // The chain stops at the first failure, and ok then also keeps the row loop from running.
    bool ok = map && EGifPutScreenDesc(gif, img.width(), img.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, img.width(), img.height(), false, nullptr) == GIF_OK;
    // Indexed8 holds one byte per pixel, as EGifPutLine expects, so rows are passed without
    // copying.
    for (int y = 0; ok && y < img.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(img.constScanLine(y)), img.width()) == GIF_OK;
    int closeErr = 0;
    // Read before closing, because EGifCloseFile frees the structure.
    int gifErr = gif->Error;
    bool closed = EGifCloseFile(gif, &closeErr) == GIF_OK;
    if (map)
        GifFreeMapObject(map);
    // A failed close also counts as a failed write, since the last data goes out there; the
    // message takes the code of whichever step failed first.
    if (!ok || !closed) {
        ::unlink(path.c_str());
        throw rtl::EWriteError("Cannot write file \"" + path + "\". " + GifErrorString(ok ? closeErr : gifErr));
    }
}

}  // namespace

void exportPdf(const PreparedReport& report, const std::string& path, const PdfOptions& options)
{
    std::string raw = tempName(path, "qt");
    std::string fin = tempName(path, "pdf");
    try {
        {
            // The inner block destroys painter and writer before the second pass, so the raw file
            // is complete and closed when qpdf opens it.
            QPdfWriter writer(QString::fromStdString(raw));
            writer.setResolution(1200);
            writer.setTitle(QString::fromStdString(options.title));
            writer.setCreator(QString::fromStdString(options.creator));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // The first page starts with begin(), so its size must be set before that; later pages
            // set theirs before newPage().
            if (!report.pages.empty())
                writer.setPageSize(pageSizeOf(report.pages.front()));
            QPainter p;
            if (!p.begin(&writer))
                throw rtl::EFCreateError("Cannot create file \"" + path + "\"");
            for (size_t i = 0; i < report.pages.size(); ++i) {
                const PreparedPage& page = report.pages[i];
                if (i > 0) {
                    writer.setPageSize(pageSizeOf(page));
                    writer.newPage();
                }
                // Page coordinates are in 96 dpi units, so at 1200 dpi the scale is 12.5.
                renderPage(p, page, writer.resolution() / 96.0);
            }
            p.end();
        }
        // qpdf reads objects from the raw file on demand, so that file may be deleted only after
        // this returns.
        setPdfMetadata(raw, fin, options);
        ::unlink(raw.c_str());
        if (std::rename(fin.c_str(), path.c_str()) != 0)
            throw rtl::EWriteError("Cannot write file \"" + path + "\"");
    } catch (const rtl::Exception&) {
        ::unlink(raw.c_str());
        ::unlink(fin.c_str());
        // These errors already name the target and pass unchanged; other exceptions, such as those
        // of qpdf, are wrapped below as write errors. Unlinking a file that was not created yet
        // does no harm.
        throw;
    } catch (const std::exception& e) {
        ::unlink(raw.c_str());
        ::unlink(fin.c_str());
        throw rtl::EWriteError("Cannot write file \"" + path + "\". " + e.what());
    }
}

std::vector<std::string> exportImages(const PreparedReport& report, const std::string& path, ImageFormat format,
                                      double dpi)
{
    std::vector<std::string> files;
    std::string stem = path, ext;
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash, so "/out.d/report" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    for (size_t i = 0; i < report.pages.size(); ++i) {
        // A single page keeps the path as given; two pages for "r.jpg" become "r_1.jpg" and
        // "r_2.jpg".
        std::string target = report.pages.size() == 1 ? path : stem + "_" + std::to_string(i + 1) + ext;
        QImage img = renderPageImage(report.pages[i], dpi);
        std::string tmp = tempName(target, "img");
        if (format == ImageFormat::Gif) {
            writeGif(img, tmp);
        } else {
            // The format is named explicitly because the temporary name ends in ".tmp" and tells
            // Qt nothing.
            QImageWriter w(QString::fromStdString(tmp), format == ImageFormat::Jpeg ? "jpg" : "bmp");
            if (format == ImageFormat::Jpeg)
                w.setQuality(90);
            if (!w.write(format == ImageFormat::Jpeg ? img : img.convertToFormat(QImage::Format_RGB888))) {
                ::unlink(tmp.c_str());
                throw rtl::EWriteError("Cannot write file \"" + target + "\". " + w.errorString().toStdString());
            }
        }
        // Files are finished one by one, so pages already renamed stay on disk when a later one
        // fails.
        if (std::rename(tmp.c_str(), target.c_str()) != 0) {
            ::unlink(tmp.c_str());
            throw rtl::EWriteError("Cannot write file \"" + target + "\"");
        }
        files.push_back(target);
    }
    return files;
}

void printReport(const PreparedReport& report, QPrinter& printer, int fromPage, int toPage)
{
    if (report.pages.empty())
        return;
    // Page numbers start at 1 and include both ends; zero or less leaves that end open. With 10
    // pages, 0 to 3 prints pages 1 to 3, and 8 to 20 prints 8 to 10.
    int first = fromPage > 0 ? fromPage : 1;
    int last = toPage > 0 ? std::min<int>(toPage, static_cast<int>(report.pages.size()))
                          : static_cast<int>(report.pages.size());
    // Returning before begin() means an empty range starts no print job.
    if (first > last)
        return;
    // Full page mode puts the origin at the paper's corner instead of the printable area's,
    // matching the zero margins below.
    printer.setFullPage(true);
    const PreparedPage& firstPage = report.pages[static_cast<size_t>(first - 1)];
    printer.setPageSize(pageSizeOf(firstPage));
    printer.setPageOrientation(firstPage.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&printer))
        throw rtl::EWriteError("The printer cannot be opened");
    for (int n = first; n <= last; ++n) {
        const PreparedPage& page = report.pages[static_cast<size_t>(n - 1)];
        if (n > first) {
            printer.setPageSize(pageSizeOf(page));
            printer.newPage();
        }
        // The scale follows the printer's own resolution: 600 dpi gives 6.25.
        renderPage(p, page, p.device()->logicalDpiX() / 96.0);
    }
    p.end();
}

}  // namespace report
