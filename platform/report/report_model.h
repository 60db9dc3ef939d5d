// The report model: a report design as the template reader builds it and
// the layout engine prepares it.
//
// A report has pages; a page has bands; a band has objects (text, rich
// text, picture, line).  Positions and sizes are report units, 1 mm being
// 3.77953 units (96 units to the inch); an object's position is relative to
// the top left corner of its band, a band's to the page's printable area
// (inside the margins).  Page sizes and margins are millimetres.
//
// Colours are colour numbers in the Windows form 0x00BBGGRR (12632256 is
// silver); kColorNone means "transparent".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace report {

constexpr double kUnitsPerMm = 3.77953;
inline double mmToUnits(double mm)
{
    return mm * kUnitsPerMm;
}
inline double unitsToMm(double units)
{
    return units / kUnitsPerMm;
}

using Color = int64_t;
constexpr Color kColorNone = 0x1FFFFFFF;
constexpr Color kColorBlack = 0x000000;
constexpr Color kColorWhite = 0xFFFFFF;
constexpr Color kColorSilver = 0xC0C0C0;
// The button face colour, pinned to the classic light grey so that output
// does not depend on a desktop theme.
constexpr Color kColorBtnFace = 0xF0F0F0;

enum class HAlign { Left, Center, Right, Block };
enum class VAlign { Top, Center, Bottom };

struct FontSpec {
    std::string name = "Arial";
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    Color color = kColorBlack;
    bool operator==(const FontSpec&) const = default;
};

struct FrameSpec {
    bool left = false, top = false, right = false, bottom = false;
    double width = 1;  // units
    Color color = kColorBlack;
    bool any() const { return left || top || right || bottom; }
};

class Band;

class ReportObject {
public:
    enum class Kind { Text, RichText, Picture, Line };
    virtual ~ReportObject() = default;
    virtual Kind kind() const = 0;
    virtual std::unique_ptr<ReportObject> clone() const = 0;

    std::string name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    std::string onBeforePrint;  // script procedure
    Band* band = nullptr;  // owner, set by Band::add
};

class TextObject : public ReportObject {
public:
    Kind kind() const override { return Kind::Text; }
    std::unique_ptr<ReportObject> clone() const override { return std::make_unique<TextObject>(*this); }

    std::string text;  // literal text with [expressions]
    FontSpec font;
    bool parentFont = false;  // take the band's font
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool stretch = false;  // grow to the wrapped text
    bool autoWidth = false;  // width follows the text
    bool allowHtml = false;  // b i u s sub sup font br
    bool hideZeros = false;  // a value of 0 prints as nothing
    std::string displayFormat;  // "%2.2n", "%g%%": applied to numeric values
    Color fillColor = kColorNone;
    FrameSpec frame;
    double padding = 2;  // inner spacing left and right, units
    // A text bound to one field: the field's value is the text.
    std::string dataSet, dataField;
};

class RichTextObject : public ReportObject {
public:
    Kind kind() const override { return Kind::RichText; }
    std::unique_ptr<ReportObject> clone() const override { return std::make_unique<RichTextObject>(*this); }

    std::string dataSet, dataField;
    std::string richText;  // RTF used when no field is bound
    bool stretch = false;
    Color fillColor = kColorNone;
};

class PictureObject : public ReportObject {
public:
    Kind kind() const override { return Kind::Picture; }
    std::unique_ptr<ReportObject> clone() const override { return std::make_unique<PictureObject>(*this); }

    std::string dataSet, dataField;
    std::string imageData;  // picture bytes used when no field is bound
    bool stretched = false;  // fill the box
    bool keepAspect = true;  // when stretched or shrunk, keep proportions
    bool center = false;
};

class LineObject : public ReportObject {
public:
    Kind kind() const override { return Kind::Line; }
    std::unique_ptr<ReportObject> clone() const override { return std::make_unique<LineObject>(*this); }

    double lineWidth = 1;  // units
    bool doubleLine = false;
    Color color = kColorBlack;
};

enum class BandKind { PageHeader, Child, ColumnHeader, MasterData, ColumnFooter, ReportSummary, PageFooter };

const char* bandKindName(BandKind kind);
bool bandKindFromName(const std::string& name, BandKind& kind);

class Band {
public:
    Band() = default;
    Band(const Band& other);
    Band& operator=(const Band&) = delete;

    std::string name;
    BandKind kind = BandKind::MasterData;
    double top = 0;  // design position (orders bands in the designer)
    double height = 0;
    bool visible = true;
    bool stretch = false;
    std::string childName;  // the child band that follows it
    bool printChildIfInvisible = false;
    std::string dataSet;  // master data only
    FontSpec font;  // for objects with parentFont
    std::string onBeforePrint, onAfterPrint;
    std::vector<std::unique_ptr<ReportObject>> objects;

    ReportObject* add(std::unique_ptr<ReportObject> object);
    ReportObject* findObject(const std::string& objectName) const;
};

class Page {
public:
    Page() = default;
    Page(const Page& other);
    Page& operator=(const Page&) = delete;

    std::string name = "Page1";
    double paperWidth = 210, paperHeight = 297;  // mm
    int paperSize = 9;  // A4
    bool landscape = false;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;  // mm
    std::string onBeforePrint, onAfterPrint;
    std::string backgroundImage;  // picture bytes, may be empty
    std::vector<std::unique_ptr<Band>> bands;

    Band* add(std::unique_ptr<Band> band);
    Band* findBand(const std::string& bandName) const;
    Band* firstBand(BandKind kind) const;
    // Printable area in units.
    double printableWidth() const { return mmToUnits(paperWidth - leftMargin - rightMargin); }
    double printableHeight() const { return mmToUnits(paperHeight - topMargin - bottomMargin); }
};

class ReportDesign {
public:
    ReportDesign() = default;
    ReportDesign(const ReportDesign& other);
    ReportDesign& operator=(const ReportDesign&) = delete;

    std::string name;
    std::string scriptLanguage = "PascalScript";
    std::string script;  // the event procedures
    std::string propertyData;  // kept as read, not interpreted
    std::vector<std::string> dataSets;  // dataset names the template uses
    std::vector<std::unique_ptr<Page>> pages;

    Page* add(std::unique_ptr<Page> page);
    // Page, band or object of that name (ignoring case), else nullptr.
    Page* findPage(const std::string& pageName) const;
    Band* findBand(const std::string& bandName) const;
    ReportObject* findObject(const std::string& objectName) const;
};

}  // namespace report
