// The report store: sections of the embedded text, template files in the
// report folder and the lookup of a template by name.
#include "app/report_store.h"

#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"

#include "platform/rtl/strings.h"

#include <filesystem>
#include <system_error>

namespace app {

// Turns an embedded list of text lines into template files or a loaded report. The constructor
// copies the lines into Reports; SaveRep() cuts one section out of them into TemplateLines, and
// SaveRep1() or LoadFromRep1() joins that section into bytes and writes or loads it. TemplateLines
// is thus shared state: LoadFromRep1() takes whatever was left there last. SaveAllRep() runs
// SaveRep() over the sections, while LoadReport() looks for a file first and uses the section when
// there is none.
extern const char* const kEmbeddedReportLines[];
extern const std::size_t kEmbeddedReportLineCount;

ReportTarget::~ReportTarget() = default;

void embeddedReportStore(rtl::TStringList& lines)
{
    lines.Clear();
    for (std::size_t i = 0; i < kEmbeddedReportLineCount; ++i)
        lines.Add(kEmbeddedReportLines[i]);
}

namespace fs = std::filesystem;

// Tries the exact path first, then scans the folder. A match in another case is remembered while
// the scan goes on, and the exact spelling ends it. File system errors land in ec, so a missing
// folder gives "" instead of an exception.
std::string findFileIgnoringCase(const std::string& path)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        return path;
    const fs::path p(path);
    const std::string wanted = p.filename().string();
    fs::path folder = p.parent_path();
    if (wanted.empty())
        return {};
    // A bare name has no parent path, and iterating over "" would fail.
    if (folder.empty())
        folder = ".";
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        if (rtl::AnsiSameText(it->path().filename().string(), wanted)) {
            found = it->path().string();
            if (it->path().filename().string() == wanted)
                break;
        }
    }
    return found;
}

ReportStore::ReportStore()
{
    embeddedReportStore(Reports);
    ReportPath = toolkit::getDirName("report");
}

std::string ReportStore::templateBytes(const rtl::TStrings& lines)
{
    std::string bytes;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines.Get(i);
        bytes += line;
        if (line.find('>') != std::string::npos)
            bytes += "\r\n";
    }
    return bytes;
}

bool ReportStore::SaveRep1(const std::string& Datei)
{
    toolkit::saveFileReplacing(toolkit::toNativePath(Datei), templateBytes(TemplateLines));
    return true;
}

bool ReportStore::LoadFromRep1(ReportTarget* r)
{
    if (!r)
        r = Report1;
    if (r)
        r->loadFromStream(templateBytes(TemplateLines));
    return true;
}

bool ReportStore::SaveRep(const std::string& r, const std::string& d)
{
    // Cleared before the name is checked, so a blank or unknown name leaves TemplateLines empty
    // instead of holding the previous template.
    TemplateLines.Clear();
    if (rtl::Trim(r).empty())
        return false;
    toolkit::getSection(Reports, TemplateLines, r, false);
    if (!d.empty() && TemplateLines.Count() > 0)
        SaveRep1(d);
    return TemplateLines.Count() > 0;
}

std::vector<std::string> ReportStore::sectionNames() const
{
    rtl::TStringList names;
    toolkit::getSections(Reports, names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i)
        out.push_back(names.Get(i));
    return out;
}

int ReportStore::SaveAllRep(const std::string& p, int opt, const std::string& rep)
{
    const std::string folder = toolkit::getDirName(p, ReportPath);
    std::error_code ec;
    fs::create_directories(toolkit::toNativePath(folder), ec);
    int count = 0;
    for (const std::string& name : sectionNames()) {
        if (!rep.empty() && !toolkit::inList(name, rep))
            continue;
        // The store's title section holds no template: nothing to ask about.
        rtl::TStringList probe;
        // The separate list keeps TemplateLines untouched for sections that end up skipped.
        toolkit::getSection(Reports, probe, name, false);
        if (probe.Count() == 0)
            continue;
        std::string target = toolkit::getFileName(name, folder);
        // A file whose name differs only in case counts as existing and is later overwritten under
        // its own spelling; on a case-sensitive file system a second file would appear otherwise.
        const std::string existing = findFileIgnoringCase(toolkit::toNativePath(target));
        if (!existing.empty()) {
            if (opt == 0)
                continue;
            if (opt == 1) {
                const int answer =
                    toolkit::msgDlg("Report \xC3\xBC"
                                    "berschreiben?\r\n" +
                                        existing,
                                    toolkit::MsgKind::Confirmation, toolkit::MsgButtons::YesNoCancelYesToAll);
                if (answer == toolkit::mrNo)
                    continue;
                // Yes to all changes the local opt, so the remaining files of this call are
                // overwritten unasked. Cancel and a closed box reach the break; files already
                // written stay and are in count.
                if (answer == toolkit::mrYesToAll)
                    opt = 2;
                else if (answer != toolkit::mrYes)
                    break;
            }
            target = existing;
        }
        if (SaveRep(name, target))
            ++count;
    }
    return count;
}

bool ReportStore::LoadReport(const std::string& name, ReportTarget* r)
{
    if (!r)
        r = Report1;
    std::string n = name;
    if (toolkit::extractFileExt(n).empty())
        n += ".fr3";
    std::string path = toolkit::getFileName(n, ReportPath);
    std::string found = findFileIgnoringCase(toolkit::toNativePath(path));
    // Second try, with "report\" put before the name. When resolving left n unchanged, as for a
    // full path, it is skipped.
    if (found.empty() && path != n)
        found = findFileIgnoringCase(toolkit::toNativePath(toolkit::getFileName("report\\" + n, ReportPath)));
    if (!found.empty()) {
        if (r) {
            r->loadFromFile(found);
            r->setFileName(found);
        }
        return true;
    }
    // The empty file name makes SaveRep() just fill TemplateLines, which LoadFromRep1() then
    // reads, so the order of the two calls matters.
    if (SaveRep(n, "")) {
        LoadFromRep1(r);
        if (r)
            r->setFileName("");
        return true;
    }
    toolkit::msgErr("Report not found!\r\n" + n);
    return false;
}

}  // namespace app
