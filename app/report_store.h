// The report store: the three report templates the program carries inside
// itself, writing them into the report folder, and finding a template by
// name (a file in the report folder wins over the embedded copy).
//
// Store text: a list of lines.  Line 1 is "[Reports]" + TAB TAB; then each
// template as a section "[" + file name + "]" + TAB with its content lines:
// every line of the template file is one content line, or several when it
// is long, for a content line without ">" continues in the next one with no
// line break.  A content line holding ">" ends a line of the file.  The
// store is cut from app/reports/*.fr3 at build time (make_report_store).
//
// Template file: the content lines joined that way, every line that holds
// ">" followed by CR LF, UTF-8 without byte-order mark.
#pragma once

#include "platform/rtl/stringlist.h"

#include <string>
#include <vector>

namespace app {

// Where a template is loaded (the report component of the print window).
class ReportTarget {
public:
    virtual ~ReportTarget();
    // Loads the template from the bytes of a template file.
    virtual void loadFromStream(const std::string& bytes) = 0;
    // Loads the template from a file (a native path).
    virtual void loadFromFile(const std::string& path) = 0;
    // The file the template came from ("" for an embedded one), which the
    // designer saves to.
    virtual void setFileName(const std::string& fileName) = 0;
};

// The embedded store's lines, as cut from app/reports at build time.
void embeddedReportStore(rtl::TStringList& lines);

class ReportStore {
public:
    // Starts with the embedded store and the report folder "report" of the
    // data folder.
    ReportStore();

    // The store every operation reads, and the lines of the one template
    // being written or loaded.
    rtl::TStringList Reports;
    rtl::TStringList TemplateLines;
    // The report folder (ends with a separator).
    std::string ReportPath;
    // The print window's own report component, used when none is given.
    ReportTarget* Report1 = nullptr;

    // Writes TemplateLines into the file Datei, replacing it; always true.
    // A file that cannot be written raises rtl::EFCreateError.
    bool SaveRep1(const std::string& Datei);
    // Loads TemplateLines as a template into r (Report1 when null); always true.
    bool LoadFromRep1(ReportTarget* r = nullptr);
    // Copies the store's section r into TemplateLines and, when d is given
    // and the section holds lines, writes them to the file d.  True when the
    // section holds lines (false for "Reports" and unknown names).
    bool SaveRep(const std::string& r, const std::string& d);
    // Writes the store's templates into the folder p (resolved against
    // ReportPath; "" is the report folder itself, created when missing).
    // rep: a comma list of section names to write (case-sensitive), "" for
    // all.  opt 0 keeps existing files, 1 asks "Report überschreiben?" with
    // Yes, No, Cancel and Yes to all (Cancel or closing the box ends the
    // loop), 2 overwrites.  Returns the number of templates written.
    int SaveAllRep(const std::string& p, int opt, const std::string& rep);

    // The template of that name (".fr3" added when it has no extension):
    // the file in the report folder, else the store's section, loaded into
    // r (Report1 when null); the file name is kept for a file and cleared
    // for an embedded template.  A name found nowhere shows
    // "Report not found!" + CR LF + name and gives false.
    bool LoadReport(const std::string& name, ReportTarget* r = nullptr);

    // The store's section names, in store order ("Reports" first).
    std::vector<std::string> sectionNames() const;

    // The bytes of a template file made of these content lines.
    static std::string templateBytes(const rtl::TStrings& lines);
};

// The folder entry of that name, ignoring case as the platform's file names
// do: path itself when it exists, else the one entry of its folder whose
// name equals it ignoring case; "" when there is none.
std::string findFileIgnoringCase(const std::string& path);

}  // namespace app
