/*
 * Turns report templates into ReportDesign trees and back, as XML that keeps its data in
 * attributes. To read, readTemplateFile passes the bytes to readTemplate, which runs a Reader;
 * that descends from Report through Page and Band to the objects, with one stream cursor shared by
 * all levels. Bad content ends in ETemplateError, and no partial design is returned. To write,
 * writeTemplate collects text in a Writer and writeTemplateFile stores it through a temporary
 * file. Both directions must agree on names and defaults, because values equal to their default
 * are mostly left out.
 */
#include "platform/report/template_io.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

namespace report {

namespace {

// Templates beyond this size are refused before parsing.
constexpr size_t kMaxTemplateBytes = 32u << 20;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 can be in a plain char.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads one template in one pass. Each read... method starts with the cursor on its element's
// start tag and leaves it on the matching end tag; the loops in the parents depend on that. An
// instance is good for one run.
class Reader {
public:
    // QByteArray copies the bytes here, so the caller's view need not outlive the constructor.
    Reader(std::string_view bytes, std::string source)
        : FXml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))), FSource(std::move(source))
    {
    }

    // Handles the level outside the root element; readReport consumes everything within it. The
    // loop goes on afterwards, so that errors behind the closing tag are still found.
    std::unique_ptr<ReportDesign> run()
    {
        auto design = std::make_unique<ReportDesign>();
        bool sawReport = false;
        while (!FXml.atEnd()) {
            auto token = FXml.readNext();
            // Refusing the DTD means a template cannot declare entities of its own, so there is
            // nothing to expand beyond XML's built-in ones.
            if (token == QXmlStreamReader::DTD)
                fail("document type declarations are not allowed");
            if (token == QXmlStreamReader::EntityReference)
                fail("entity references are not allowed");
            if (token == QXmlStreamReader::StartElement) {
                if (sawReport || FXml.name() != QLatin1String("Report"))
                    fail("expected the Report element, found " + FXml.name().toString().toStdString());
                sawReport = true;
                readReport(*design);
            }
        }
        // atEnd is also true after a parse error, so leaving the loop does not yet mean the XML
        // was well formed.
        if (FXml.hasError())
            fail(FXml.errorString().toStdString());
        if (!sawReport)
            fail("no Report element");
        return design;
    }

private:
    // The line is where the stream stands now, which for a bad attribute is the end of its start
    // tag. As the function never returns, callers such as boolean need no return value after it.
    [[noreturn]] void fail(const std::string& reason)
    {
        throw ETemplateError("Template " + FSource + " line " + std::to_string(FXml.lineNumber()) + ": " + reason);
    }

    using Attrs = std::map<std::string, std::string>;

    // Copies the attributes out of the stream, which holds them only while it stands on the start
    // tag. Call it before moving the cursor.
    Attrs attributes()
    {
        Attrs out;
        for (const auto& a : FXml.attributes())
            out[a.name().toString().toStdString()] = a.value().toString().toStdString();
        return out;
    }

    // A misspelled attribute is an error; otherwise it would be ignored and the default used
    // unnoticed. Names are compared with case, unlike most of the word values. A new attribute
    // must be added to the list at the call as well as to the get calls.
    void checkKnown(const Attrs& attrs, std::initializer_list<const char*> known, const char* element)
    {
        for (const auto& attr : attrs) {
            const std::string& name = attr.first;
            bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
            if (!ok)
                fail(std::string("unknown attribute ") + name + " of " + element);
        }
    }

    // std::from_chars ignores the locale, so the decimal sign is a point on any system.
    double number(const std::string& text, const char* what)
    {
        double v = 0;
        const char* b = text.data();
        const char* e = b + text.size();
        while (b < e && *b == ' ')
            ++b;
        auto [p, ec] = std::from_chars(b, e, v);
        // The whole text must be used up: "2,5" stops at the comma and "5 " at the trailing blank,
        // and both fail, though leading blanks are skipped. Empty text gives an error code. The
        // limit of 1e7 also keeps later casts to int in range.
        if (ec != std::errc() || p != e || !std::isfinite(v) || std::fabs(v) > 1e7)
            fail(std::string("bad number for ") + what + ": " + text);
        return v;
    }

    bool boolean(const std::string& text, const char* what)
    {
        std::string t = lower(text);
        if (t == "true" || t == "1")
            return true;
        if (t == "false" || t == "0")
            return false;
        fail(std::string("bad Boolean for ") + what + ": " + text);
    }

    // Colours are decimal numbers or the word "none"; a hexadecimal form such as "0xFF" stops at
    // the x and fails.
    Color color(const std::string& text, const char* what)
    {
        if (lower(text) == "none")
            return kColorNone;
        // long long is wide enough to hold 4294967295 and still show a negative or too large
        // number, which a 32-bit type could not.
        long long v = -1;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || p != text.data() + text.size() || v < 0 || v > 0xFFFFFFFFll)
            fail(std::string("bad colour for ") + what + ": " + text);
        return static_cast<Color>(v);
    }

    // The get overloads leave out untouched when the attribute is absent, so the default from the
    // object's constructor stays. An attribute that is present but empty does overwrite a string.
    void get(const Attrs& a, const char* key, std::string& out)
    {
        if (auto it = a.find(key); it != a.end())
            out = it->second;
    }
    void get(const Attrs& a, const char* key, double& out)
    {
        if (auto it = a.find(key); it != a.end())
            out = number(it->second, key);
    }
    void get(const Attrs& a, const char* key, bool& out)
    {
        if (auto it = a.find(key); it != a.end())
            out = boolean(it->second, key);
    }
    void getColor(const Attrs& a, const char* key, Color& out)
    {
        if (auto it = a.find(key); it != a.end())
            out = color(it->second, key);
    }

    void font(const Attrs& a, FontSpec& f)
    {
        get(a, "Font.Name", f.name);
        get(a, "Font.Size", f.size);
        // Checked even when the attribute is absent, so a default outside the range would be
        // refused too.
        if (f.size <= 0 || f.size > 1000)
            fail("bad Font.Size");
        getColor(a, "Font.Color", f.color);
        if (auto it = a.find("Font.Style"); it != a.end()) {
            // The attribute replaces the whole style instead of adding to the default, so an empty
            // Font.Style clears all four flags.
            f.bold = f.italic = f.underline = f.strikeOut = false;
            std::stringstream ss(it->second);
            std::string item;
            while (std::getline(ss, item, ',')) {
                // Removing blanks lets "Bold, Italic" read like "Bold,Italic". Empty items, as
                // from a doubled comma, are passed over.
                item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
                std::string l = lower(item);
                if (l == "bold")
                    f.bold = true;
                else if (l == "italic")
                    f.italic = true;
                else if (l == "underline")
                    f.underline = true;
                else if (l == "strikeout")
                    f.strikeOut = true;
                else if (!l.empty())
                    fail("bad Font.Style: " + it->second);
            }
        }
    }

    // Reads what the object kinds have in common; their own attributes follow in readBand. Left
    // and Top may be negative, sizes may not.
    void geometry(const Attrs& a, ReportObject& o)
    {
        get(a, "Name", o.name);
        get(a, "Left", o.left);
        get(a, "Top", o.top);
        get(a, "Width", o.width);
        get(a, "Height", o.height);
        get(a, "Visible", o.visible);
        get(a, "OnBeforePrint", o.onBeforePrint);
        if (o.width < 0 || o.height < 0)
            fail("negative size of " + o.name);
    }

    // Version is accepted as an attribute, but its value is not looked at.
    void readReport(ReportDesign& d)
    {
        Attrs a = attributes();
        checkKnown(a, {"Name", "ScriptLanguage", "Script", "PropData", "DataSets", "Version"}, "Report");
        get(a, "Name", d.name);
        get(a, "ScriptLanguage", d.scriptLanguage);
        get(a, "Script", d.script);
        get(a, "PropData", d.propertyData);
        if (auto it = a.find("DataSets"); it != a.end()) {
            std::stringstream ss(it->second);
            std::string item;
            // Empty parts are skipped, so "A;;B" gives the two sets A and B.
            while (std::getline(ss, item, ';'))
                if (!item.empty())
                    d.dataSets.push_back(item);
        }
        while (nextChild()) {
            if (FXml.name() != QLatin1String("Page"))
                fail("unknown element " + FXml.name().toString().toStdString());
            // The page joins the design before it is filled, and the design owns it from then on.
            // If reading it fails, the exception discards the whole design.
            readPage(*d.add(std::make_unique<Page>()));
        }
    }

    // Moves to the next child element of the current one; false at its end.
    bool nextChild()
    {
        // The first end tag met is taken as that of the parent. This holds only if the caller has
        // read the previous child up to its own end tag. Comments and processing instructions
        // match none of the tests and are skipped.
        while (!FXml.atEnd()) {
            auto token = FXml.readNext();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
            // Blanks and line breaks between elements are allowed as layout; other text has no
            // place in a template.
            if (token == QXmlStreamReader::Characters && !FXml.isWhitespace())
                fail("unexpected text");
            if (token == QXmlStreamReader::EntityReference)
                fail("entity references are not allowed");
            if (token == QXmlStreamReader::DTD)
                fail("document type declarations are not allowed");
        }
        // Without this check a parse error would look like the regular end of the element.
        if (FXml.hasError())
            fail(FXml.errorString().toStdString());
        return false;
    }

    void readPage(Page& p)
    {
        Attrs a = attributes();
        checkKnown(a,
                   {"Name", "PaperWidth", "PaperHeight", "PaperSize", "Orientation", "LeftMargin", "TopMargin",
                    "RightMargin", "BottomMargin", "OnBeforePrint", "OnAfterPrint", "Background"},
                   "Page");
        get(a, "Name", p.name);
        get(a, "PaperWidth", p.paperWidth);
        get(a, "PaperHeight", p.paperHeight);
        // Goes through a double because there is no get for int. The cast drops a fraction, so
        // "9.7" gives 9, and it cannot overflow thanks to the limit in number.
        double ps = p.paperSize;
        get(a, "PaperSize", ps);
        p.paperSize = static_cast<int>(ps);
        if (auto it = a.find("Orientation"); it != a.end()) {
            std::string o = lower(it->second);
            if (o == "landscape")
                p.landscape = true;
            else if (o == "portrait")
                p.landscape = false;
            else
                fail("bad Orientation: " + it->second);
        }
        get(a, "LeftMargin", p.leftMargin);
        get(a, "TopMargin", p.topMargin);
        get(a, "RightMargin", p.rightMargin);
        get(a, "BottomMargin", p.bottomMargin);
        get(a, "OnBeforePrint", p.onBeforePrint);
        get(a, "OnAfterPrint", p.onAfterPrint);
        // The design holds the decoded bytes of the image; writeTemplate encodes them again.
        if (auto it = a.find("Background"); it != a.end())
            p.backgroundImage = QByteArray::fromBase64(QByteArray::fromStdString(it->second)).toStdString();
        // The checks come after all sizes have been read, as they depend on each other and must
        // cover defaults too. Margins must leave some space: width 210 with margins 100 and 110 is
        // refused, since their sum reaches the width.
        if (p.paperWidth < 10 || p.paperHeight < 10 || p.paperWidth > 5000 || p.paperHeight > 5000)
            fail("bad paper size");
        if (p.leftMargin < 0 || p.rightMargin < 0 || p.topMargin < 0 || p.bottomMargin < 0 ||
            p.leftMargin + p.rightMargin >= p.paperWidth || p.topMargin + p.bottomMargin >= p.paperHeight)
            fail("bad margins");
        while (nextChild()) {
            if (FXml.name() != QLatin1String("Band"))
                fail("unknown element " + FXml.name().toString().toStdString());
            readBand(*p.add(std::make_unique<Band>()));
        }
    }

    // Reads the band's own attributes first and then its objects, in the order they have in the
    // file.
    void readBand(Band& b)
    {
        Attrs a = attributes();
        checkKnown(a,
                   {"Name", "Type", "Top", "Height", "Visible", "Stretch", "Child", "PrintChildIfInvisible", "DataSet",
                    "Font.Name", "Font.Size", "Font.Style", "Font.Color", "OnBeforePrint", "OnAfterPrint"},
                   "Band");
        get(a, "Name", b.name);
        // Type is the one attribute a band must have; no default kind is assumed. writeTemplate
        // therefore writes it for each band.
        auto t = a.find("Type");
        if (t == a.end())
            fail("band without Type");
        if (!bandKindFromName(t->second, b.kind))
            fail("unknown band Type " + t->second);
        get(a, "Top", b.top);
        get(a, "Height", b.height);
        if (b.height < 0)
            fail("negative band height");
        get(a, "Visible", b.visible);
        get(a, "Stretch", b.stretch);
        get(a, "Child", b.childName);
        get(a, "PrintChildIfInvisible", b.printChildIfInvisible);
        get(a, "DataSet", b.dataSet);
        font(a, b.font);
        get(a, "OnBeforePrint", b.onBeforePrint);
        get(a, "OnAfterPrint", b.onAfterPrint);
        while (nextChild()) {
            // Name and attributes are taken while the cursor is on the start tag; the nextChild
            // call at the end of the loop moves it on.
            std::string element = FXml.name().toString().toStdString();
            Attrs oa = attributes();
            if (element == "Text") {
                auto o = std::make_unique<TextObject>();
                // Each object kind has its own list of attributes, so one that is valid for Text
                // can be an error on a Line.
                checkKnown(oa, {"Name",          "Left",      "Top",       "Width",     "Height",     "Visible",
                                "OnBeforePrint", "Text",      "Font.Name", "Font.Size", "Font.Style", "Font.Color",
                                "ParentFont",    "HAlign",    "VAlign",    "WordWrap",  "Stretch",    "AutoWidth",
                                "AllowHtml",     "HideZeros", "Format",    "Color",     "Frame",      "Frame.Width",
                                "Frame.Color",   "Padding",   "DataSet",   "DataField"},
                           "Text");
                geometry(oa, *o);
                get(oa, "Text", o->text);
                // The object's font starts from its own defaults. ParentFont is only stored here
                // and does not copy the band's font.
                font(oa, o->font);
                get(oa, "ParentFont", o->parentFont);
                if (auto it = oa.find("HAlign"); it != oa.end()) {
                    std::string h = lower(it->second);
                    if (h == "left")
                        o->hAlign = HAlign::Left;
                    else if (h == "center")
                        o->hAlign = HAlign::Center;
                    else if (h == "right")
                        o->hAlign = HAlign::Right;
                    else if (h == "block")
                        o->hAlign = HAlign::Block;
                    else
                        fail("bad HAlign: " + it->second);
                }
                if (auto it = oa.find("VAlign"); it != oa.end()) {
                    std::string v = lower(it->second);
                    if (v == "top")
                        o->vAlign = VAlign::Top;
                    else if (v == "center")
                        o->vAlign = VAlign::Center;
                    else if (v == "bottom")
                        o->vAlign = VAlign::Bottom;
                    else
                        fail("bad VAlign: " + it->second);
                }
                get(oa, "WordWrap", o->wordWrap);
                get(oa, "Stretch", o->stretch);
                get(oa, "AutoWidth", o->autoWidth);
                get(oa, "AllowHtml", o->allowHtml);
                get(oa, "HideZeros", o->hideZeros);
                get(oa, "Format", o->displayFormat);
                getColor(oa, "Color", o->fillColor);
                // Sides are only switched on, so those not listed keep the value the new object
                // started with.
                if (auto it = oa.find("Frame"); it != oa.end()) {
                    std::stringstream ss(it->second);
                    std::string item;
                    while (std::getline(ss, item, ',')) {
                        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
                        std::string l = lower(item);
                        if (l == "left")
                            o->frame.left = true;
                        else if (l == "top")
                            o->frame.top = true;
                        else if (l == "right")
                            o->frame.right = true;
                        else if (l == "bottom")
                            o->frame.bottom = true;
                        else if (!l.empty())
                            fail("bad Frame: " + it->second);
                    }
                }
                get(oa, "Frame.Width", o->frame.width);
                getColor(oa, "Frame.Color", o->frame.color);
                get(oa, "Padding", o->padding);
                get(oa, "DataSet", o->dataSet);
                get(oa, "DataField", o->dataField);
                // Ownership passes to the band and o is empty afterwards, so all attributes must
                // be set before this.
                b.add(std::move(o));
            } else if (element == "RichText") {
                auto o = std::make_unique<RichTextObject>();
                // Font attributes are not in this list and are thus refused for a RichText object.
                checkKnown(oa,
                           {"Name", "Left", "Top", "Width", "Height", "Visible", "OnBeforePrint", "DataSet",
                            "DataField", "Stretch", "Color", "RichText"},
                           "RichText");
                geometry(oa, *o);
                get(oa, "DataSet", o->dataSet);
                get(oa, "DataField", o->dataField);
                get(oa, "Stretch", o->stretch);
                getColor(oa, "Color", o->fillColor);
                get(oa, "RichText", o->richText);
                b.add(std::move(o));
            } else if (element == "Picture") {
                auto o = std::make_unique<PictureObject>();
                checkKnown(oa,
                           {"Name", "Left", "Top", "Width", "Height", "Visible", "OnBeforePrint", "DataSet",
                            "DataField", "Stretched", "KeepAspect", "Center", "Image"},
                           "Picture");
                geometry(oa, *o);
                get(oa, "DataSet", o->dataSet);
                get(oa, "DataField", o->dataField);
                get(oa, "Stretched", o->stretched);
                get(oa, "KeepAspect", o->keepAspect);
                get(oa, "Center", o->center);
                // Holds raw image bytes after decoding, like the page background.
                if (auto it = oa.find("Image"); it != oa.end())
                    o->imageData = QByteArray::fromBase64(QByteArray::fromStdString(it->second)).toStdString();
                b.add(std::move(o));
            } else if (element == "Line") {
                auto o = std::make_unique<LineObject>();
                checkKnown(oa,
                           {"Name", "Left", "Top", "Width", "Height", "Visible", "OnBeforePrint", "LineWidth", "Double",
                            "Color"},
                           "Line");
                geometry(oa, *o);
                get(oa, "LineWidth", o->lineWidth);
                get(oa, "Double", o->doubleLine);
                getColor(oa, "Color", o->color);
                b.add(std::move(o));
            } else {
                // This throws, so the check for children below runs only for a known object.
                fail("unknown element " + element);
            }
            // Objects have no children.
            if (nextChild())
                fail("unexpected element " + FXml.name().toString().toStdString());
        }
    }

    // The one cursor that all methods move; its position is part of the contract between them.
    QXmlStreamReader FXml;
    // Used only in error messages.
    std::string FSource;
};

// ---- writing ----------------------------------------------------------------

std::string escape(const std::string& s)
{
    std::string out;
    // Leaves a little room for escapes; text that needs more simply makes the string grow.
    out.reserve(s.size() + 16);
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Line breaks and tabs are written as character references because an XML parser turns raw
        // ones in an attribute into blanks. A script of several lines would otherwise come back as
        // a single line.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes at most five decimals, without exponent and independent of the locale, in a form that
// number reads back. Finer differences are lost: 1.234567 becomes "1.23457".
std::string num(double v)
{
    // The buffer is ample for values within the 1e7 limit of the reader; fixed notation of much
    // larger ones would need more room.
    char buf[64];
    auto [p, ec] =
        std::to_chars(buf, buf + sizeof buf, std::round(v * 100000.0) / 100000.0, std::chars_format::fixed, 5);
    std::string s(buf, p);
    // Zeros go first and then the point. "10.00000" shrinks to "10.", where the point stops the
    // loop and protects the zero of the 10, and ends as "10"; "2.50000" ends as "2.5".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value such as -0.000001 rounds to minus zero, whose sign would show up in
    // the text.
    if (s == "-0")
        s = "0";
    return s;
}

// The decimal form is the one Reader::color accepts, with "none" as the word for no colour.
std::string colorText(Color c)
{
    return c == kColorNone ? "none" : std::to_string(c);
}

// Appends attributes to out; the caller writes the tags around them and must call these methods
// between the element name and the closing bracket. The def arguments have to match what the
// reader starts from, or an omitted value would read back differently.
class Writer {
public:
    std::string out;

    void attr(const char* name, const std::string& value)
    {
        out += ' ';
        out += name;
        out += "=\"";
        out += escape(value);
        out += '"';
    }
    // An empty string is left out, so on reading the field keeps its default.
    void attrIf(const char* name, const std::string& value)
    {
        if (!value.empty())
            attr(name, value);
    }
    // The comparison is exact and made before rounding, so a value that differs from the default
    // only in the seventh decimal is still written, with rounded text.
    void attrNum(const char* name, double v, double def)
    {
        if (v != def)
            attr(name, num(v));
    }
    void attrBool(const char* name, bool v, bool def)
    {
        if (v != def)
            attr(name, v ? "true" : "false");
    }
    void attrColor(const char* name, Color v, Color def)
    {
        if (v != def)
            attr(name, colorText(v));
    }
    void font(const FontSpec& f)
    {
        // A fresh FontSpec supplies the defaults, so a change to them in the type is followed here
        // by itself.
        FontSpec d;
        if (f.name != d.name)
            attr("Font.Name", f.name);
        attrNum("Font.Size", f.size, d.size);
        std::string style;
        // Puts a comma before each style but the first, giving for example "Bold,Italic", which
        // Reader::font splits again.
        auto add = [&](bool on, const char* s) {
            if (!on)
                return;
            if (!style.empty())
                style += ',';
            style += s;
        };
        add(f.bold, "Bold");
        add(f.italic, "Italic");
        add(f.underline, "Underline");
        add(f.strikeOut, "StrikeOut");
        attrIf("Font.Style", style);
        attrColor("Font.Color", f.color, d.color);
    }
    // Counterpart of Reader::geometry, except for OnBeforePrint, which writeTemplate appends after
    // the attributes of the particular object.
    void geometry(const ReportObject& o)
    {
        attrIf("Name", o.name);
        attrNum("Left", o.left, 0);
        attrNum("Top", o.top, 0);
        attrNum("Width", o.width, 0);
        attrNum("Height", o.height, 0);
        attrBool("Visible", o.visible, true);
    }
};

}  // namespace

std::unique_ptr<ReportDesign> readTemplate(std::string_view bytes, const std::string& sourceName)
{
    if (bytes.size() > kMaxTemplateBytes)
        throw ETemplateError("Template " + sourceName + " line 0: larger than " +
                             std::to_string(kMaxTemplateBytes >> 20) + " MB");
    return Reader(bytes, sourceName).run();
}

// Failures to open or read raise file errors, while bad content raises ETemplateError, so callers
// can tell the two apart.
std::unique_ptr<ReportDesign> readTemplateFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw rtl::EFOpenError("Cannot open file \"" + path + "\"");
    std::string bytes;
    // The size is found by seeking to the end; tellg returns -1 if that fails.
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0)
        throw rtl::EReadError("Cannot read file \"" + path + "\"");
    // The limit is tested here as well, so that a huge file is refused before memory is set aside
    // for it.
    if (static_cast<size_t>(size) > kMaxTemplateBytes)
        throw ETemplateError("Template " + path + " line 0: larger than " + std::to_string(kMaxTemplateBytes >> 20) +
                             " MB");
    bytes.resize(static_cast<size_t>(size));
    // The stream still stands at the end after measuring and has to go back before reading.
    in.seekg(0);
    in.read(bytes.data(), size);
    // A read that gets fewer bytes than asked for sets the fail state, so a file that shrank in
    // the meantime is reported, not parsed in part.
    if (!in)
        throw rtl::EReadError("Cannot read file \"" + path + "\"");
    return readTemplate(bytes, path);
}

// Writes the tree in its stored order. Attribute order and layout are fixed, so equal designs give
// equal text.
std::string writeTemplate(const ReportDesign& d)
{
    Writer w;
    w.out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<Report Version=\"1\"";
    w.attrIf("Name", d.name);
    // Written even when it has its usual value, unlike most attributes here.
    w.attr("ScriptLanguage", d.scriptLanguage);
    std::string sets;
    // Joined with the semicolon at which readReport splits, so a data set name must not contain
    // one.
    for (const auto& s : d.dataSets)
        sets += (sets.empty() ? "" : ";") + s;
    w.attrIf("DataSets", sets);
    w.attrIf("Script", d.script);
    w.attrIf("PropData", d.propertyData);
    w.out += ">\r\n";
    // A default page supplies the values to compare with, the same ones a page starts from in the
    // reader.
    const Page defPage;
    for (const auto& p : d.pages) {
        w.out += "  <Page";
        w.attrIf("Name", p->name);
        w.attrNum("PaperWidth", p->paperWidth, defPage.paperWidth);
        w.attrNum("PaperHeight", p->paperHeight, defPage.paperHeight);
        w.attrNum("PaperSize", p->paperSize, defPage.paperSize);
        if (p->landscape)
            w.attr("Orientation", "Landscape");
        w.attrNum("LeftMargin", p->leftMargin, defPage.leftMargin);
        w.attrNum("TopMargin", p->topMargin, defPage.topMargin);
        w.attrNum("RightMargin", p->rightMargin, defPage.rightMargin);
        w.attrNum("BottomMargin", p->bottomMargin, defPage.bottomMargin);
        w.attrIf("OnBeforePrint", p->onBeforePrint);
        w.attrIf("OnAfterPrint", p->onAfterPrint);
        if (!p->backgroundImage.empty())
            w.attr("Background", QByteArray::fromStdString(p->backgroundImage).toBase64().toStdString());
        w.out += ">\r\n";
        for (const auto& b : p->bands) {
            w.out += "    <Band";
            w.attrIf("Name", b->name);
            w.attr("Type", bandKindName(b->kind));
            w.attrNum("Top", b->top, 0);
            w.attrNum("Height", b->height, 0);
            w.attrBool("Visible", b->visible, true);
            w.attrBool("Stretch", b->stretch, false);
            w.attrIf("Child", b->childName);
            w.attrBool("PrintChildIfInvisible", b->printChildIfInvisible, false);
            w.attrIf("DataSet", b->dataSet);
            w.font(b->font);
            w.attrIf("OnBeforePrint", b->onBeforePrint);
            w.attrIf("OnAfterPrint", b->onAfterPrint);
            // A band without objects is closed at once; the end tag further down is written under
            // the opposite condition, and the two must stay in step.
            w.out += b->objects.empty() ? "/>\r\n" : ">\r\n";
            for (const auto& o : b->objects) {
                // The casts below are unchecked and rely on kind() naming the object's real type.
                switch (o->kind()) {
                case ReportObject::Kind::Text: {
                    const auto& t = static_cast<const TextObject&>(*o);
                    const TextObject def;
                    w.out += "      <Text";
                    w.geometry(t);
                    w.attrIf("Text", t.text);
                    w.font(t.font);
                    w.attrBool("ParentFont", t.parentFont, false);
                    // Both arrays are indexed by the enum's numeric value, so their order must
                    // follow HAlign and VAlign, and a new enumerator needs an entry here and a
                    // branch in readBand.
                    static const char* h[] = {"Left", "Center", "Right", "Block"};
                    static const char* v[] = {"Top", "Center", "Bottom"};
                    if (t.hAlign != def.hAlign)
                        w.attr("HAlign", h[static_cast<int>(t.hAlign)]);
                    if (t.vAlign != def.vAlign)
                        w.attr("VAlign", v[static_cast<int>(t.vAlign)]);
                    w.attrBool("WordWrap", t.wordWrap, def.wordWrap);
                    w.attrBool("Stretch", t.stretch, def.stretch);
                    w.attrBool("AutoWidth", t.autoWidth, def.autoWidth);
                    w.attrBool("AllowHtml", t.allowHtml, def.allowHtml);
                    w.attrBool("HideZeros", t.hideZeros, def.hideZeros);
                    w.attrIf("Format", t.displayFormat);
                    w.attrColor("Color", t.fillColor, def.fillColor);
                    // Collects the sides that are on as a list such as "Left,Bottom"; with none
                    // on, the attribute is left out.
                    std::string fr;
                    auto add = [&](bool on, const char* s) {
                        if (on)
                            fr += (fr.empty() ? "" : ",") + std::string(s);
                    };
                    add(t.frame.left, "Left");
                    add(t.frame.top, "Top");
                    add(t.frame.right, "Right");
                    add(t.frame.bottom, "Bottom");
                    w.attrIf("Frame", fr);
                    w.attrNum("Frame.Width", t.frame.width, def.frame.width);
                    w.attrColor("Frame.Color", t.frame.color, def.frame.color);
                    w.attrNum("Padding", t.padding, def.padding);
                    w.attrIf("DataSet", t.dataSet);
                    w.attrIf("DataField", t.dataField);
                    break;
                }
                case ReportObject::Kind::RichText: {
                    const auto& r = static_cast<const RichTextObject&>(*o);
                    w.out += "      <RichText";
                    w.geometry(r);
                    w.attrIf("DataSet", r.dataSet);
                    w.attrIf("DataField", r.dataField);
                    w.attrBool("Stretch", r.stretch, false);
                    // The defaults for this kind and for Picture and Line are given as literals,
                    // so they must be kept equal to those in the types by hand.
                    w.attrColor("Color", r.fillColor, kColorNone);
                    w.attrIf("RichText", r.richText);
                    break;
                }
                case ReportObject::Kind::Picture: {
                    const auto& pi = static_cast<const PictureObject&>(*o);
                    w.out += "      <Picture";
                    w.geometry(pi);
                    w.attrIf("DataSet", pi.dataSet);
                    w.attrIf("DataField", pi.dataField);
                    w.attrBool("Stretched", pi.stretched, false);
                    w.attrBool("KeepAspect", pi.keepAspect, true);
                    w.attrBool("Center", pi.center, false);
                    if (!pi.imageData.empty())
                        w.attr("Image", QByteArray::fromStdString(pi.imageData).toBase64().toStdString());
                    break;
                }
                case ReportObject::Kind::Line: {
                    const auto& l = static_cast<const LineObject&>(*o);
                    w.out += "      <Line";
                    w.geometry(l);
                    w.attrNum("LineWidth", l.lineWidth, 1);
                    w.attrBool("Double", l.doubleLine, false);
                    w.attrColor("Color", l.color, kColorBlack);
                    break;
                }
                }
                // Common to all kinds, so it stands after the switch and before the tag is closed.
                w.attrIf("OnBeforePrint", o->onBeforePrint);
                w.out += "/>\r\n";
            }
            if (!b->objects.empty())
                w.out += "    </Band>\r\n";
        }
        w.out += "  </Page>\r\n";
    }
    w.out += "</Report>\r\n";
    return w.out;
}

// Writes to a temporary file and renames it over the target, so others see either the old content
// or the complete new one. On failure the temporary file is removed and the target stays as it
// was.
void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    // Lies in the same directory as the target, because rename works only within one file system.
    // The process id keeps processes apart; within one process, calls for the same path must not
    // overlap.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    // O_TRUNC empties a leftover file of the same name, and O_CLOEXEC keeps the descriptor from
    // programs started meanwhile.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw rtl::EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from done until everything is out;
    // empty content skips it and gives an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal arrived before any byte was written; the same piece is tried again.
            if (errno == EINTR)
                continue;
            // Saved first because close and unlink can overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw rtl::EWriteError("Cannot write file \"" + path + "\". " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    bool synced = ::fsync(fd) == 0;
    int err = errno;
    bool closed = ::close(fd) == 0;
    // The first failure is the one reported: the error of close counts only if fsync succeeded.
    if (!closed && synced)
        err = errno;
    if (!synced || !closed) {
        ::unlink(tmp.c_str());
        throw rtl::EWriteError("Cannot write file \"" + path + "\". " + std::strerror(err));
    }
    // Replaces an existing target in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw rtl::EWriteError("Cannot write file \"" + path + "\". " + std::strerror(err));
    }
}

void writeTemplateFile(const ReportDesign& design, const std::string& path)
{
    // The text is complete before any file is opened, so an exception while building it leaves the
    // disk untouched.
    writeFileAtomically(path, writeTemplate(design));
}

}  // namespace report
