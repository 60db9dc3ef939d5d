// Reading and writing report templates (.fr3 files) in our XML vocabulary.
//
// The vocabulary (every attribute optional unless said otherwise; numbers
// with "." as decimal mark; Booleans "true"/"false"; positions and sizes in
// report units, page sizes and margins in mm):
//
//   <?xml version="1.0" encoding="utf-8" standalone="no"?>
//   <Report Name ScriptLanguage="PascalScript" Script DataSets="A;B" PropData>
//     <Page Name PaperWidth PaperHeight PaperSize Orientation="Portrait|Landscape"
//           LeftMargin TopMargin RightMargin BottomMargin
//           OnBeforePrint OnAfterPrint Background(base64 picture)>
//       <Band Name Type Top Height Visible Stretch Child PrintChildIfInvisible
//             DataSet Font.* OnBeforePrint OnAfterPrint>
//         <Text Name Left Top Width Height Visible Text Font.* ParentFont
//               HAlign="Left|Center|Right|Block" VAlign="Top|Center|Bottom"
//               WordWrap Stretch AutoWidth AllowHtml HideZeros Format Color
//               Frame="Left,Top,Right,Bottom" Frame.Width Frame.Color Padding
//               DataSet DataField OnBeforePrint/>
//         <RichText ... DataSet DataField Stretch Color RichText(RTF)/>
//         <Picture ... DataSet DataField Stretched KeepAspect Center Image(base64)/>
//         <Line ... LineWidth Double Color/>
//       </Band>
//     </Page>
//   </Report>
//
//   Band Type: PageHeader, Child, ColumnHeader, MasterData, ColumnFooter,
//   ReportSummary, PageFooter.  Font.*: Font.Name, Font.Size (points),
//   Font.Style ("Bold,Italic,Underline,StrikeOut"), Font.Color.  Colours are
//   decimal colour numbers (0x00BBGGRR); "none" is transparent.
//
// Templates are outside input: the reader refuses document type
// declarations (so no entity is ever defined or fetched), unknown elements
// and attributes, and values it cannot read, with the line number.
// Templates made with other report designers are not read.
#pragma once

#include "platform/report/report_model.h"
#include "platform/rtl/exceptions.h"

#include <memory>
#include <string>
#include <string_view>

namespace report {

// A template that cannot be read: "Template <source> line <n>: <reason>".
class ETemplateError : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETemplateError"; }
};

std::unique_ptr<ReportDesign> readTemplate(std::string_view bytes, const std::string& sourceName = "stream");
std::unique_ptr<ReportDesign> readTemplateFile(const std::string& path);

// The template as bytes: the XML declaration, the report element on one
// line, then one element per line, every line ended by CR LF; UTF-8 without
// a byte-order mark.  Attributes at their default value are left out.
std::string writeTemplate(const ReportDesign& design);
// Writes to a temporary file in the same folder and renames it into place.
void writeTemplateFile(const ReportDesign& design, const std::string& path);

// Writes bytes to path through a temporary file renamed into place
// (shared by the exports).
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace report
