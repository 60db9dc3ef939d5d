// Output of prepared reports: PDF, pictures, the printer.
//
// Every file export writes to a temporary file in the target's folder and
// renames it into place, so a failed export leaves no half-written file and
// an existing file stays whole until the new one is complete.
#pragma once

#include "platform/report/prepared_report.h"

#include <string>
#include <vector>

class QPrinter;

namespace report {

struct PdfOptions {
    std::string title;
    std::string subject = "Report PDF export";
    std::string creator;
    std::string author;
};

// PDF with the fonts embedded (subsets), no outline, no encryption; the
// Info dictionary carries Title, Subject, Creator and Author, and the
// viewer preferences ask for no print scaling.
void exportPdf(const PreparedReport& report, const std::string& path, const PdfOptions& options);

enum class ImageFormat { Jpeg, Bmp, Gif };

// One picture per page at dpi dots per inch (150 unless given): a report
// of one page goes to path itself; with several pages page n goes to the
// path's stem + "_" + n + its extension ("Rechnung_1.jpg", "Rechnung_2.jpg").
// GIF pictures have at most 256 colours.  Returns the files written.
std::vector<std::string> exportImages(const PreparedReport& report, const std::string& path, ImageFormat format,
                                      double dpi = 150);

// Prints the pages fromPage..toPage (1-based; 0 for all) on the printer,
// each with its own paper size, positioned on the paper's corner.
void printReport(const PreparedReport& report, QPrinter& printer, int fromPage = 0, int toPage = 0);

}  // namespace report
