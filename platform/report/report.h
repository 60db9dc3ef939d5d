// The report component: a template, the datasets it reads by name, the
// functions the application offers its script, and the prepared pages.
//
//   report::Report r;
//   r.loadFromFile(path);            // or loadFromStream(bytes)
//   r.addDataSet(positions);         // ReportDataSet, looked up by name
//   r.addFunction("function setPage(p: Integer): Boolean");
//   r.OnUserFunction = ...;
//   r.prepare();                     // runs script and layout
//   exportPdf(r.prepared(), file, options);
//
// Each run prepares a fresh copy of the loaded design, so what the script
// changes (visibility, positions, texts) never leaks into the next run.
// The script is compiled once per run; its event procedures are bound by
// the names the template gives them.  Errors of the template, the script
// and the layout raise EReportError; script errors keep their
// "Script <name> line <n>: ..." message.
#pragma once

#include "platform/report/layout_engine.h"
#include "platform/report/report_data.h"
#include "platform/report/report_model.h"
#include "platform/report/script/script.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextDocument;

namespace report {

// Decodes RTF into a document (the rich-text codec of the user interface
// registers itself here; without one a small built-in reader is used).
using RichTextDecoder = std::function<std::unique_ptr<QTextDocument>(const std::string& rtf)>;
void setRichTextDecoder(RichTextDecoder decoder);
std::unique_ptr<QTextDocument> decodeRichText(const std::string& rtf);

class Report : private EngineHost, private script::ScriptHost {
public:
    using UserFunction = std::function<rtl::Variant(const std::string& name, const std::vector<rtl::Variant>& args)>;

    Report();
    ~Report() override;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // --- template -----------------------------------------------------------
    // Reads the template and keeps the path as the file name.
    void loadFromFile(const std::string& path);
    // Reads the template from bytes; the file name is left as it is (the
    // caller clears it for an embedded template).
    void loadFromStream(std::string_view bytes, const std::string& sourceName = "stream");
    void setDesign(std::unique_ptr<ReportDesign> design);
    ReportDesign& design() { return *FDesign; }
    const ReportDesign& design() const { return *FDesign; }
    const std::string& fileName() const { return FFileName; }
    void setFileName(std::string name) { FFileName = std::move(name); }
    // The report's name (the design's, until set): the PDF title and the
    // export file names use it.
    const std::string& name() const { return FDesign->name; }
    void setName(std::string name) { FDesign->name = std::move(name); }
    // Saves the loaded design (the designer) through a temporary file.
    void saveToFile(const std::string& path) const;

    // --- data -----------------------------------------------------------------
    // The report does not own the datasets; names compare ignoring case.
    void addDataSet(ReportDataSet& dataSet);
    void removeDataSet(const std::string& name);
    ReportDataSet* dataSet(const std::string& name) const;

    // --- functions for the script ---------------------------------------------
    // Registers a function by its declaration ("function setPage(p: Integer):
    // Boolean"); calls go to OnUserFunction with the name as declared.
    void addFunction(const std::string& declaration);
    bool hasUserFunction(const std::string& name) const;
    UserFunction OnUserFunction;
    void setScriptLimits(const script::ScriptLimits& limits) { FLimits = limits; }

    // --- running ----------------------------------------------------------------
    // Prepares the pages; true when there is at least one.  now is what
    // [Date] and [Time] show (0: the current time).
    bool prepare(double now = 0);
    const PreparedReport& prepared() const { return FPrepared; }
    PreparedReport& prepared() { return FPrepared; }
    // While preparing: the page being prepared and the position on it.
    int pageNo() const { return FEngine.pageNo(); }
    double curY() const { return FEngine.curY(); }
    // The working copy of the design while preparing (nullptr otherwise).
    ReportDesign* working() const { return FWorking.get(); }
    void setMaxPages(int pages) { FEngine.setMaxPages(pages); }

private:
    // EngineHost
    ReportDataSet* findDataSet(const std::string& name) override;
    void runEvent(const std::string& procedure, Page* page, Band* band, ReportObject* object) override;
    std::shared_ptr<QTextDocument> richText(const std::string& rtf, double width) override;

    // ScriptHost
    script::ObjectHandle findObject(std::string_view name) override;
    script::ScriptValue getProperty(script::ObjectHandle object, std::string_view path) override;
    void setProperty(script::ObjectHandle object, std::string_view path, const script::ScriptValue& value) override;
    std::optional<script::ScriptValue> constant(std::string_view name) override;
    script::ScriptValue readData(std::string_view dataset, std::string_view field) override;
    bool hasFunction(std::string_view name) override;
    script::ScriptValue callFunction(std::string_view name, const std::vector<script::ScriptValue>& args) override;

    struct Target {
        enum class Kind { Engine, Page, Band, Object } kind;
        void* ptr;
    };
    void buildTargets();
    script::ObjectHandle handleOf(const void* ptr) const;
    const Target& target(script::ObjectHandle h) const;
    void checkEvents(const ReportDesign& design) const;

    std::unique_ptr<ReportDesign> FDesign;
    std::unique_ptr<ReportDesign> FWorking;
    std::string FFileName;
    std::vector<ReportDataSet*> FDataSets;
    std::vector<std::string> FFunctions;
    script::ScriptLimits FLimits;
    std::unique_ptr<script::Script> FScript;
    std::vector<Target> FTargets;
    LayoutEngine FEngine;
    PreparedReport FPrepared;
};

// Script values and the runtime's variants.
rtl::Variant toVariant(const script::ScriptValue& value);
script::ScriptValue toScriptValue(const rtl::Variant& value);

}  // namespace report
