// Output of prepared reports as documents: HTML, RTF and plain text.
//
// HTML: one file for all pages, each page a block of fixed size (one
// report unit is one CSS pixel) with every text, line, fill and picture
// positioned absolutely where it is on paper; pictures are embedded as
// data, so the file loads nothing from anywhere.  The document begins with
// four lines joined by CR LF: the HTML 4.01 Transitional document type,
// the opening html and head tags, the content type (UTF-8) and the
// Generator.
//
// RTF: each text line, fill, rule and picture a frame positioned on its
// page (pictures and the letterhead as PNG pictures), a page break between
// pages, the creator as the document's generator and author.
//
// Excel (.xls, the binary worksheet format): every text line a cell, the
// columns from the left edges of the texts and the rows from their tops
// (both to the millimetre), the pages one below the other with a page
// break before each; amounts and numbers as numbers; pictures, lines and
// fills are left out.
//
// Plain text: the texts laid on a character grid (one column per 2 mm,
// one line per 4 mm of the page), no frames, lines and pictures, no empty
// lines, pages separated by a form feed, code page 1252.
#pragma once

#include "platform/report/prepared_report.h"

#include <string>

namespace report {

struct HtmlOptions {
    std::string title;
    std::string generator;  // the program and its web address
};

std::string htmlDocument(const PreparedReport& report, const HtmlOptions& options);
void exportHtml(const PreparedReport& report, const std::string& path, const HtmlOptions& options);

std::string rtfDocument(const PreparedReport& report, const std::string& creator);
void exportRtf(const PreparedReport& report, const std::string& path, const std::string& creator);

void exportXls(const PreparedReport& report, const std::string& path);

std::string textDocument(const PreparedReport& report);  // UTF-8
void exportText(const PreparedReport& report, const std::string& path);  // code page 1252

}  // namespace report
