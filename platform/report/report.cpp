/*
 * Runs a report template: it keeps the design, the registered datasets and the declared functions,
 * and connects the layout engine with the template's script. prepare() copies the design, compiles
 * the script, gives the engine, pages, bands and objects their handles, runs the script's main
 * part and then has the engine produce FPrepared. Meanwhile the engine calls back for datasets,
 * events and rich text, and the script for objects, properties, constants, data and functions. The
 * copy, the handles and the script are dropped together when prepare() ends, so a handle is good
 * for one run.
 */
#include "platform/report/report.h"

#include "platform/report/rtf_reader.h"
#include "platform/report/template_io.h"
#include "platform/rtl/dateutils.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace report {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    // Taking unsigned char matters: tolower is undefined for negative values, which bytes above
    // 127 could otherwise be.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool same(std::string_view a, std::string_view b)
{
    return lower(a) == lower(b);
}

// One decoder shared by all reports. As a static inside the function it is built on first use, so
// it can be set even while other globals are still being constructed.
RichTextDecoder& decoderSlot()
{
    static RichTextDecoder decoder;
    return decoder;
}

using script::ScriptValue;
using script::ScriptValueError;

[[noreturn]] void unknownProperty(std::string_view what, std::string_view path)
{
    throw ScriptValueError("Unknown property " + std::string(path) + " of " + std::string(what));
}

ScriptValue num(double v)
{
    return ScriptValue::real(v);
}

// The range is checked before the cast, so no value outside the enumeration gets into an object.
// The numbers 0 to 3 are those constant() gives for haLeft to haBlock.
HAlign hAlignOf(const ScriptValue& v)
{
    int64_t n = v.toInteger();
    if (n < 0 || n > 3)
        throw ScriptValueError("Bad alignment " + std::to_string(n));
    return static_cast<HAlign>(n);
}

VAlign vAlignOf(const ScriptValue& v)
{
    int64_t n = v.toInteger();
    if (n < 0 || n > 2)
        throw ScriptValueError("Bad alignment " + std::to_string(n));
    return static_cast<VAlign>(n);
}

// Negative numbers are refused here; the cast would otherwise wrap them into some other colour.
Color colorOf(const ScriptValue& v)
{
    int64_t n = v.toInteger();
    if (n < 0 || n > 0xFFFFFFFFll)
        throw ScriptValueError("Bad colour " + std::to_string(n));
    return static_cast<Color>(n);
}

// Refuses NaN, infinities and magnitudes above a million. Negative values pass, since a position
// may be negative; callers storing a width or height check the sign themselves.
double sizeOf(const ScriptValue& v)
{
    double d = v.toReal();
    if (!std::isfinite(d) || std::fabs(d) > 1e6)
        throw ScriptValueError("Bad size");
    return d;
}

// Font properties below "Font.".
bool fontProperty(FontSpec& f, std::string_view sub, const ScriptValue* set, ScriptValue& out)
{
    // Serves both directions: with set null it reads, otherwise it stores the value first and then
    // reads it back into out. An unknown name returns false, so the caller can raise the error
    // with the name of its own object.
    std::string s = lower(sub);
    if (s == "name") {
        if (set)
            f.name = set->toText();
        out = ScriptValue::string(f.name);
    } else if (s == "size") {
        if (set) {
            double d = set->toReal();
            // Written as a negation so that NaN, which fails both comparisons, is refused too.
            if (!(d > 0 && d <= 1000))
                throw ScriptValueError("Bad font size");
            f.size = d;
        }
        out = num(f.size);
    } else if (s == "color") {
        if (set)
            f.color = colorOf(*set);
        out = ScriptValue::integer(f.color);
    } else if (s == "bold") {
        if (set)
            f.bold = set->toBoolean();
        out = ScriptValue::boolean(f.bold);
    } else if (s == "italic") {
        if (set)
            f.italic = set->toBoolean();
        out = ScriptValue::boolean(f.italic);
    } else if (s == "underline") {
        if (set)
            f.underline = set->toBoolean();
        out = ScriptValue::boolean(f.underline);
    } else if (s == "style") {
        if (set) {
            // Replaces all four flags at once: 5 is 1 + 4, so it sets bold and underline and
            // clears italic and strike-out.
            int64_t st = set->toInteger();
            f.bold = st & 1;
            f.italic = st & 2;
            f.underline = st & 4;
            f.strikeOut = st & 8;
        }
        out =
            ScriptValue::integer((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0) | (f.strikeOut ? 8 : 0));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// An empty decoder brings back the built-in reader, because decodeRichText() tests the slot on
// each call.
void setRichTextDecoder(RichTextDecoder decoder)
{
    decoderSlot() = std::move(decoder);
}

std::unique_ptr<QTextDocument> decodeRichText(const std::string& rtf)
{
    if (decoderSlot())
        return decoderSlot()(rtf);
    return rtfToDocument(rtf);
}

rtl::Variant toVariant(const ScriptValue& v)
{
    switch (v.kind()) {
    case ScriptValue::Kind::Null:
        return rtl::Null();
    case ScriptValue::Kind::Boolean:
        return rtl::Variant(v.asBoolean());
    case ScriptValue::Kind::Integer:
        return rtl::Variant(static_cast<long long>(v.asInteger()));
    case ScriptValue::Kind::Real:
        return rtl::Variant(v.asReal());
    case ScriptValue::Kind::String:
        return rtl::Variant(v.asString());
    default:
        // An object reaches the script as a handle that means something just within the run, so it
        // is refused instead of being passed on as a number.
        throw ScriptValueError("An object cannot be passed to the application");
    }
}

// The reverse of toVariant(), with more types on the incoming side: empty and null both become the
// script's null, the smaller integers widen to 64 bits, and types not listed go over as text.
ScriptValue toScriptValue(const rtl::Variant& v)
{
    if (v.IsEmpty() || v.IsNull())
        return ScriptValue();
    // The mask removes the flag bits, leaving the base type to choose the case.
    switch (v.VType() & rtl::varTypeMask) {
    case rtl::varBoolean:
        return ScriptValue::boolean(v.ToBoolean());
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64:
        return ScriptValue::integer(v.ToInt64());
    case rtl::varUInt64: {
        uint64_t u = v.ToUInt64();
        // The script's integers are signed. 2^63 no longer fits and becomes the real 9.22e18;
        // values that large may lose their last digits.
        if (u > static_cast<uint64_t>(INT64_MAX))
            return ScriptValue::real(static_cast<double>(u));
        return ScriptValue::integer(static_cast<int64_t>(u));
    }
    // Dates travel as reals too: whole days, with the time of day as the fraction.
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varCurrency:
    case rtl::varDate:
        return ScriptValue::real(v.ToDouble());
    default:
        // A byte array hands over its bytes unchanged as a string; other arrays give an empty
        // string.
        if (rtl::VarIsArray(v))
            return ScriptValue::string(rtl::VarIsByteArray(v) ? rtl::VarToBytes(v) : "");
        return ScriptValue::string(rtl::VarToStr(v));
    }
}

Report::Report() : FDesign(std::make_unique<ReportDesign>()), FEngine(*this) {}
Report::~Report() = default;

void Report::loadFromFile(const std::string& path)
{
    // Reads into a local first, so a read that throws leaves the old design and file name in
    // place.
    auto d = readTemplateFile(path);
    FDesign = std::move(d);
    FFileName = path;
}

void Report::loadFromStream(std::string_view bytes, const std::string& sourceName)
{
    FDesign = readTemplate(bytes, sourceName);
}

void Report::setDesign(std::unique_ptr<ReportDesign> design)
{
    // Null is replaced by an empty design, since the other methods use FDesign without checking
    // it.
    FDesign = design ? std::move(design) : std::make_unique<ReportDesign>();
}

void Report::saveToFile(const std::string& path) const
{
    writeTemplateFile(*FDesign, path);
}

// Names are unique regardless of case, so a second dataset with the same name takes the place of
// the first. Just the address is stored: the dataset must stay alive until it is removed or the
// report is gone.
void Report::addDataSet(ReportDataSet& ds)
{
    removeDataSet(ds.name());
    FDataSets.push_back(&ds);
}

void Report::removeDataSet(const std::string& name)
{
    FDataSets.erase(
        std::remove_if(FDataSets.begin(), FDataSets.end(), [&](ReportDataSet* d) { return same(d->name(), name); }),
        FDataSets.end());
}

ReportDataSet* Report::dataSet(const std::string& name) const
{
    for (auto* d : FDataSets)
        if (same(d->name(), name))
            return d;
    return nullptr;
}

// Takes the keyword and the name and ignores the rest: "function Sum(a, b: Integer): Integer"
// registers Sum. Parameter lists are not checked here. Declaring the same name again, in any case,
// changes nothing and keeps the first spelling.
void Report::addFunction(const std::string& declaration)
{
    std::string d = declaration;
    size_t i = 0;
    while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i])))
        ++i;
    std::string word;
    while (i < d.size() && std::isalpha(static_cast<unsigned char>(d[i])))
        word += d[i++];
    std::string w = lower(word);
    if (w != "function" && w != "procedure")
        throw EReportError("Bad function declaration: " + declaration);
    while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i])))
        ++i;
    std::string name;
    while (i < d.size() && (std::isalnum(static_cast<unsigned char>(d[i])) || d[i] == '_'))
        name += d[i++];
    if (name.empty())
        throw EReportError("Bad function declaration: " + declaration);
    if (!hasUserFunction(name))
        FFunctions.push_back(name);
}

bool Report::hasUserFunction(const std::string& name) const
{
    return std::any_of(FFunctions.begin(), FFunctions.end(), [&](const std::string& f) { return same(f, name); });
}

// Runs before any page is laid out, so a misspelt event procedure stops the report at once and not
// halfway through. Without a script, any event name that is filled in counts as not found.
void Report::checkEvents(const ReportDesign& d) const
{
    auto check = [&](const std::string& proc) {
        if (proc.empty())
            return;
        if (!FScript || !FScript->hasRoutine(proc))
            throw EReportError("Script " + (FFileName.empty() ? d.name : FFileName) + ": event procedure " + proc +
                               " not found");
    };
    for (auto& p : d.pages) {
        check(p->onBeforePrint);
        check(p->onAfterPrint);
        for (auto& b : p->bands) {
            check(b->onBeforePrint);
            check(b->onAfterPrint);
            for (auto& o : b->objects)
                check(o->onBeforePrint);
        }
    }
}

// The position in FTargets plus one is the handle, so the order matters: the engine has to come
// first because findObject() returns 1 for it. A single page with one band and two objects gets 2
// for the page, 3 for the band and 4 and 5 for the objects. The pointers lead into FWorking and
// must be rebuilt for each new copy.
void Report::buildTargets()
{
    FTargets.clear();
    FTargets.push_back(Target {Target::Kind::Engine, &FEngine});
    for (auto& p : FWorking->pages) {
        FTargets.push_back(Target {Target::Kind::Page, p.get()});
        for (auto& b : p->bands) {
            FTargets.push_back(Target {Target::Kind::Band, b.get()});
            for (auto& o : b->objects)
                FTargets.push_back(Target {Target::Kind::Object, o.get()});
        }
    }
}

// Returns 0, which is no valid handle, for a null or unknown pointer.
script::ObjectHandle Report::handleOf(const void* ptr) const
{
    for (size_t i = 0; i < FTargets.size(); ++i)
        if (FTargets[i].ptr == ptr)
            return i + 1;
    return 0;
}

// Handles come from the script, so the range is checked before indexing; 0 would otherwise wrap
// around to a huge index.
const Report::Target& Report::target(script::ObjectHandle h) const
{
    if (h == 0 || h > FTargets.size())
        throw ScriptValueError("Not a report object");
    return FTargets[h - 1];
}

// Returns whether any page came out. A now of 0 means the current time; another value fixes the
// time handed to the engine. Once the language is accepted the previous result is cleared, so
// after a failed run no old pages remain.
bool Report::prepare(double now)
{
    if (!same(FDesign->scriptLanguage, "PascalScript") && !FDesign->scriptLanguage.empty())
        throw EReportError("Script language " + FDesign->scriptLanguage + " is not supported");
    FPrepared = PreparedReport {};
    // The engine and the script work on this copy, and property writes from the script land in its
    // objects.
    FWorking = std::make_unique<ReportDesign>(*FDesign);
    // The destructor runs on each way out, exceptions included, so the handle table never outlives
    // the copy it points into.
    struct Done {
        Report& r;
        ~Done()
        {
            r.FWorking.reset();
            r.FTargets.clear();
            r.FScript.reset();
        }
    } done {*this};
    std::string scriptName = FFileName.empty() ? FDesign->name : FFileName;
    try {
        // A script of nothing but white space counts as none and is not compiled.
        bool hasScript = std::any_of(FWorking->script.begin(), FWorking->script.end(),
                                     [](unsigned char c) { return !std::isspace(c); });
        if (hasScript)
            FScript = std::make_unique<script::Script>(FWorking->script, scriptName, FLimits);
        // The order is fixed: the check needs the compiled script, and the main part may already
        // look up objects, so the handles must exist before it runs. The engine comes last, so
        // that what the main part sets is in place when layout starts.
        checkEvents(*FWorking);
        buildTargets();
        if (FScript) {
            FScript->reset();
            FScript->runMain(*this);
        }
        FPrepared = FEngine.prepare(*FWorking, now != 0 ? now : rtl::Now());
    } catch (const script::ScriptError& e) {
        // Script errors, like runtime library errors below, leave as EReportError, so a caller can
        // catch one type for them. An error that is an EReportError already passes through
        // unchanged.
        throw EReportError(e.what());
    } catch (const EReportError&) {
        throw;
    } catch (const rtl::Exception& e) {
        throw EReportError(e.Message());
    }
    return !FPrepared.pages.empty();
}

// ---- EngineHost ----------------------------------------------------------------

ReportDataSet* Report::findDataSet(const std::string& name)
{
    return dataSet(name);
}

void Report::runEvent(const std::string& procedure, Page* page, Band* band, ReportObject* object)
{
    if (!FScript)
        return;
    // The innermost element given is the sender: the object, else the band, else the page.
    const void* sender = object ? static_cast<const void*>(object) : band ? static_cast<const void*>(band) : page;
    FScript->runEvent(*this, procedure, handleOf(sender));
}

std::shared_ptr<QTextDocument> Report::richText(const std::string& rtf, double width)
{
    // The document becomes shared because the prepared page keeps it after this call; a decoder
    // that returns null leads to a null result.
    std::shared_ptr<QTextDocument> doc(decodeRichText(rtf).release());
    if (!doc)
        return nullptr;
    // Measured on the measuring device and not on the screen. Its pixels are finer or coarser than
    // units by kMeasurePixelsPerUnit, hence the factor on the width below.
    doc->documentLayout()->setPaintDevice(measuringDevice());
    // Qt gives a document a margin by default, which would narrow the lines and shift the text
    // inside its box.
    doc->setDocumentMargin(0);
    // The lower limit of one unit matters because Qt takes a negative text width as no wrapping at
    // all.
    doc->setTextWidth(std::max(1.0, width) * kMeasurePixelsPerUnit);
    return doc;
}

// ---- ScriptHost ------------------------------------------------------------------

script::ObjectHandle Report::findObject(std::string_view name)
{
    // The copy exists just during prepare(); at other times no name is found.
    if (!FWorking)
        return 0;
    // Engine is tested first, then pages, bands and objects, so when a name occurs twice the
    // earlier kind wins.
    if (same(name, "Engine"))
        return 1;
    std::string n(name);
    if (Page* p = FWorking->findPage(n))
        return handleOf(p);
    if (Band* b = FWorking->findBand(n))
        return handleOf(b);
    if (ReportObject* o = FWorking->findObject(n))
        return handleOf(o);
    return 0;
}

// Reads one property of whatever the handle stands for. The path is matched in lower case, and
// some properties answer to two spellings. Names that no branch handles end in unknownProperty(),
// which throws and does not return, so no case runs on into the next.
ScriptValue Report::getProperty(script::ObjectHandle h, std::string_view path)
{
    ScriptValue out;
    const Target& t = target(h);
    std::string p = lower(path);
    switch (t.kind) {
    case Target::Kind::Engine:
        if (p == "cury")
            return num(FEngine.curY());
        if (p == "page" || p == "pageno")
            return ScriptValue::integer(FEngine.pageNo());
        unknownProperty("Engine", path);
    case Target::Kind::Page: {
        auto* pg = static_cast<Page*>(t.ptr);
        if (p == "name")
            return ScriptValue::string(pg->name);
        if (p == "paperwidth")
            return num(pg->paperWidth);
        if (p == "paperheight")
            return num(pg->paperHeight);
        if (p == "leftmargin")
            return num(pg->leftMargin);
        if (p == "topmargin")
            return num(pg->topMargin);
        if (p == "rightmargin")
            return num(pg->rightMargin);
        if (p == "bottommargin")
            return num(pg->bottomMargin);
        // Width and height are those of the printable area; the sheet's own size is under
        // paperwidth and paperheight.
        if (p == "width")
            return num(pg->printableWidth());
        if (p == "height")
            return num(pg->printableHeight());
        unknownProperty(pg->name, path);
    }
    case Target::Kind::Band: {
        auto* b = static_cast<Band*>(t.ptr);
        if (p == "name")
            return ScriptValue::string(b->name);
        if (p == "visible")
            return ScriptValue::boolean(b->visible);
        if (p == "height")
            return num(b->height);
        if (p == "top")
            return num(b->top);
        if (p == "stretched" || p == "stretch")
            return ScriptValue::boolean(b->stretch);
        if (p == "printchildifinvisible")
            return ScriptValue::boolean(b->printChildIfInvisible);
        // rfind from position 0 tests for the prefix, and substr(5) cuts it off: "font.size" asks
        // fontProperty() for "size". The null pointer makes it a read.
        if (p.rfind("font.", 0) == 0 && fontProperty(b->font, p.substr(5), nullptr, out))
            return out;
        unknownProperty(b->name, path);
    }
    case Target::Kind::Object: {
        auto* o = static_cast<ReportObject*>(t.ptr);
        if (p == "name")
            return ScriptValue::string(o->name);
        if (p == "visible")
            return ScriptValue::boolean(o->visible);
        if (p == "left")
            return num(o->left);
        if (p == "top")
            return num(o->top);
        if (p == "width")
            return num(o->width);
        if (p == "height")
            return num(o->height);
        // Properties common to all objects were handled above. Comparing kind() first is what
        // makes each of the following casts valid.
        if (o->kind() == ReportObject::Kind::Text) {
            auto* x = static_cast<TextObject*>(o);
            if (p == "text" || p == "memo.text" || p == "lines.text")
                return ScriptValue::string(x->text);
            if (p == "halign")
                return ScriptValue::integer(static_cast<int>(x->hAlign));
            if (p == "valign")
                return ScriptValue::integer(static_cast<int>(x->vAlign));
            if (p == "color" || p == "fill.color")
                return ScriptValue::integer(x->fillColor);
            if (p == "wordwrap")
                return ScriptValue::boolean(x->wordWrap);
            if (p == "stretched" || p == "stretch")
                return ScriptValue::boolean(x->stretch);
            if (p == "autowidth")
                return ScriptValue::boolean(x->autoWidth);
            if (p == "allowhtmltags" || p == "allowhtml")
                return ScriptValue::boolean(x->allowHtml);
            if (p == "hidezeros")
                return ScriptValue::boolean(x->hideZeros);
            if (p == "parentfont")
                return ScriptValue::boolean(x->parentFont);
            if (p == "displayformat" || p == "format")
                return ScriptValue::string(x->displayFormat);
            if (p.rfind("font.", 0) == 0 && fontProperty(x->font, p.substr(5), nullptr, out))
                return out;
        } else if (o->kind() == ReportObject::Kind::Picture) {
            auto* x = static_cast<PictureObject*>(o);
            if (p == "stretched")
                return ScriptValue::boolean(x->stretched);
            if (p == "keepaspectratio" || p == "keepaspect")
                return ScriptValue::boolean(x->keepAspect);
            if (p == "center")
                return ScriptValue::boolean(x->center);
        } else if (o->kind() == ReportObject::Kind::Line) {
            auto* x = static_cast<LineObject*>(o);
            if (p == "color")
                return ScriptValue::integer(x->color);
            if (p == "linewidth")
                return num(x->lineWidth);
        } else if (o->kind() == ReportObject::Kind::RichText) {
            auto* x = static_cast<RichTextObject*>(o);
            if (p == "stretched" || p == "stretch")
                return ScriptValue::boolean(x->stretch);
        }
        unknownProperty(o->name, path);
    }
    }
    return out;
}

// Writes one property, with the same spellings as getProperty() but a smaller set: the engine and
// pages refuse any write, and names, for example, can be read but not set. Values are converted
// and checked before they are stored, so a bad one throws and leaves the property as it was.
void Report::setProperty(script::ObjectHandle h, std::string_view path, const ScriptValue& v)
{
    ScriptValue out;
    const Target& t = target(h);
    std::string p = lower(path);
    switch (t.kind) {
    case Target::Kind::Engine:
        throw ScriptValueError("Property " + std::string(path) + " of Engine cannot be written");
    case Target::Kind::Page:
        throw ScriptValueError("Property " + std::string(path) + " of " + static_cast<Page*>(t.ptr)->name +
                               " cannot be written while the report runs");
    case Target::Kind::Band: {
        auto* b = static_cast<Band*>(t.ptr);
        if (p == "visible")
            b->visible = v.toBoolean();
        else if (p == "height") {
            double d = sizeOf(v);
            if (d < 0)
                throw ScriptValueError("Bad height");
            b->height = d;
        } else if (p == "stretched" || p == "stretch")
            b->stretch = v.toBoolean();
        else if (p == "printchildifinvisible")
            b->printChildIfInvisible = v.toBoolean();
        else if (!(p.rfind("font.", 0) == 0 && fontProperty(b->font, p.substr(5), &v, out)))
            unknownProperty(b->name, path);
        return;
    }
    case Target::Kind::Object: {
        auto* o = static_cast<ReportObject*>(t.ptr);
        // The void cast discards the value of the assignment, so one statement both assigns and
        // leaves.
        if (p == "visible")
            return void(o->visible = v.toBoolean());
        if (p == "left")
            return void(o->left = sizeOf(v));
        if (p == "top")
            return void(o->top = sizeOf(v));
        if (p == "width" || p == "height") {
            double d = sizeOf(v);
            if (d < 0)
                throw ScriptValueError("Bad size");
            (p == "width" ? o->width : o->height) = d;
            return;
        }
        if (o->kind() == ReportObject::Kind::Text) {
            auto* x = static_cast<TextObject*>(o);
            if (p == "text" || p == "memo.text" || p == "lines.text")
                return void(x->text = v.toText());
            if (p == "halign")
                return void(x->hAlign = hAlignOf(v));
            if (p == "valign")
                return void(x->vAlign = vAlignOf(v));
            if (p == "color" || p == "fill.color")
                return void(x->fillColor = colorOf(v));
            if (p == "wordwrap")
                return void(x->wordWrap = v.toBoolean());
            if (p == "stretched" || p == "stretch")
                return void(x->stretch = v.toBoolean());
            if (p == "autowidth")
                return void(x->autoWidth = v.toBoolean());
            if (p == "allowhtmltags" || p == "allowhtml")
                return void(x->allowHtml = v.toBoolean());
            if (p == "hidezeros")
                return void(x->hideZeros = v.toBoolean());
            if (p == "parentfont")
                return void(x->parentFont = v.toBoolean());
            if (p == "displayformat" || p == "format")
                return void(x->displayFormat = v.toText());
            if (p.rfind("font.", 0) == 0 && fontProperty(x->font, p.substr(5), &v, out)) {
                // An object whose font has been written to stops being marked as using its
                // parent's font. The flag changes after the write succeeded; a refused value
                // leaves it alone.
                x->parentFont = false;
                return;
            }
        } else if (o->kind() == ReportObject::Kind::Picture) {
            auto* x = static_cast<PictureObject*>(o);
            if (p == "stretched")
                return void(x->stretched = v.toBoolean());
            if (p == "keepaspectratio" || p == "keepaspect")
                return void(x->keepAspect = v.toBoolean());
            if (p == "center")
                return void(x->center = v.toBoolean());
        } else if (o->kind() == ReportObject::Kind::Line) {
            auto* x = static_cast<LineObject*>(o);
            if (p == "color")
                return void(x->color = colorOf(v));
            if (p == "linewidth")
                return void(x->lineWidth = sizeOf(v));
        } else if (o->kind() == ReportObject::Kind::RichText) {
            auto* x = static_cast<RichTextObject*>(o);
            if (p == "stretched" || p == "stretch")
                return void(x->stretch = v.toBoolean());
        }
        unknownProperty(o->name, path);
    }
    }
}

// Names the script can use without declaring them, in any case; an unknown one gives no value.
// Alignment numbers have to match what hAlignOf() and vAlignOf() cast. The fs values are separate
// bits, so they can be added for Font.Style. Colours hold blue in the high byte and red in the low
// one: clRed is 0x0000FF.
std::optional<ScriptValue> Report::constant(std::string_view name)
{
    static const std::pair<const char*, int64_t> table[] = {
        {"haleft", 0},          {"hacenter", 1},
        {"haright", 2},         {"hablock", 3},
        {"vatop", 0},           {"vacenter", 1},
        {"vabottom", 2},        {"fsbold", 1},
        {"fsitalic", 2},        {"fsunderline", 4},
        {"fsstrikeout", 8},     {"clblack", 0x000000},
        {"clwhite", 0xFFFFFF},  {"clsilver", 0xC0C0C0},
        {"clgray", 0x808080},   {"clred", 0x0000FF},
        {"clgreen", 0x008000},  {"clblue", 0xFF0000},
        {"clyellow", 0x00FFFF}, {"clmaroon", 0x000080},
        {"clnavy", 0x800000},   {"clbtnface", kColorBtnFace},
        {"clnone", kColorNone},
    };
    std::string n = lower(name);
    for (const auto& [k, v] : table)
        if (n == k)
            return ScriptValue::integer(v);
    return std::nullopt;
}

// An empty dataset name stands for the report's own variables; otherwise the dataset is looked up
// by name on each call and its current value converted.
ScriptValue Report::readData(std::string_view dataset, std::string_view field)
{
    if (dataset.empty()) {
        std::string f = lower(field);
        if (f == "page#" || f == "page")
            return ScriptValue::integer(FEngine.pageNo());
        // The clock is a day number with the time as its fraction: 45000.75 gives the date 45000
        // and the time 0.75, which is 18:00.
        if (f == "date")
            return ScriptValue::real(std::floor(rtl::Now()));
        if (f == "time") {
            double n = rtl::Now();
            return ScriptValue::real(n - std::floor(n));
        }
        throw ScriptValueError("Unknown variable <" + std::string(field) + ">");
    }
    ReportDataSet* ds = dataSet(std::string(dataset));
    if (!ds)
        throw ScriptValueError("Dataset " + std::string(dataset) + " not found");
    return toScriptValue(ds->value(std::string(field)));
}

bool Report::hasFunction(std::string_view name)
{
    return hasUserFunction(std::string(name));
}

// Hands the call to the application's handler, converting arguments and result. A missing handler,
// or an argument that is an object, raises a script error.
ScriptValue Report::callFunction(std::string_view name, const std::vector<ScriptValue>& args)
{
    if (!OnUserFunction)
        throw ScriptValueError("Function " + std::string(name) + " has no handler");
    std::vector<rtl::Variant> vargs;
    vargs.reserve(args.size());
    for (const auto& a : args)
        vargs.push_back(toVariant(a));
    // The script may write the name in any case, but the handler receives the spelling from
    // addFunction(), so it can compare names exactly: SUM arrives as Sum if that was declared.
    std::string declared(name);
    for (const auto& f : FFunctions)
        if (same(f, name))
            declared = f;
    return toScriptValue(OnUserFunction(declared, vargs));
}

}  // namespace report
