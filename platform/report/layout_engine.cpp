/*
 * Turns a report design and its datasets into finished pages of positioned items. prepare() opens
 * the datasets and runs each design page; runPage() walks the master rows and decides on page
 * breaks. Bands go through two phases: prepareChain() and prepareBand() run the events and
 * measure, then placeChain() moves the items onto the current page. Both share FCurY, the vertical
 * position in units below the top margin, and the free height depends on the footer measured by
 * startPage(). Sums grow only after a row has been placed, so a row's own band shows the total of
 * the rows before it.
 */
#include "platform/report/layout_engine.h"

#include "platform/rtl/variant_text.h"
#include "toolkit/file_types.h"
#include "toolkit/picture_qt.h"

#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace report {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Used for summing: empty, null and unreadable values count as 0, so they never stop a sum. Text
// that reads as a number counts with that number.
double numberOf(const rtl::Variant& v)
{
    if (v.IsEmpty() || v.IsNull())
        return 0;
    if (rtl::VarIsNumeric(v))
        return v.ToDouble();
    double d = 0;
    if (rtl::VarIsStr(v) && rtl::text::TryStrToFloat(rtl::VarToStr(v), d))
        return d;
    return 0;
}

QImage decodePicture(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    std::string type = toolkit::getBufType(bytes);
    toolkit::Picture pic;
    if (type == "bmp")
        pic.load(toolkit::Picture::Kind::Bitmap, bytes);
    else if (type == "jpg")
        pic.load(toolkit::Picture::Kind::Jpeg, bytes);
    else if (type == "ico")
        pic.load(toolkit::Picture::Kind::Icon, bytes);
    // A picture of a known type that came out null also goes on to Qt below. When Qt cannot read
    // it either, the result is a null image, which callers must expect.
    if (!pic.image().isNull())
        return pic.image();
    // Other kinds Qt reads by their own signature (PNG, GIF).
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return img;
}

// Where a picture lands in its box.
QRectF pictureTarget(const PictureObject& p, const QRectF& box, const QImage& img)
{
    if (img.isNull() || box.width() <= 0 || box.height() <= 0)
        return box;
    // Pictures are sized at 96 dots per inch: one pixel is one unit.
    double iw = img.width(), ih = img.height();
    // The stored resolution sets the printed size: 600 pixels at 11811 dots per metre (300 dpi)
    // become 600 * 96 / 300 = 192 units. Without a resolution one pixel stays one unit.
    if (img.dotsPerMeterX() > 0)
        iw = img.width() * 96.0 / (img.dotsPerMeterX() * 0.0254);
    if (img.dotsPerMeterY() > 0)
        ih = img.height() * 96.0 / (img.dotsPerMeterY() * 0.0254);
    double w = iw, h = ih;
    if (p.stretched && !p.keepAspect)
        return box;
    // A picture that is not stretched is only ever shrunk, a stretched one may also grow; both
    // keep their proportions here. A 400 x 100 picture in a 200 x 100 box gets the factor 0.5 and
    // becomes 200 x 50; centred, it then sits 25 units lower.
    if (p.stretched || w > box.width() || h > box.height()) {
        double s = std::min(box.width() / w, box.height() / h);
        w *= s;
        h *= s;
    }
    double x = box.left(), y = box.top();
    if (p.center) {
        x += (box.width() - w) / 2;
        y += (box.height() - h) / 2;
    }
    return QRectF(x, y, w, h);
}

}  // namespace

// Working state of one visible object while its band is laid out. The item inside is already built
// from x, y, w and h, so a later shift has to be applied to the item as well.
struct LayoutEngine::PlacedObject {
    ReportObject* object;
    double x, y, w, h;  // after autowidth and stretch, before shifting
    // The part of h added by stretching; h - growth is the height before stretching, which decides
    // what counts as below the object.
    double growth = 0;
    PreparedItem item;
};

struct LayoutEngine::PreparedBand {
    Band* band = nullptr;
    double height = 0;
    double contentHeight = 0;  // down to the lowest object, also where the band keeps its height
    std::vector<PreparedItem> items;  // relative to the band's top left
};

// The next band of a chain, looked up by name on the current page. A band naming itself ends the
// chain here; longer circles (A to B to A) are stopped by the callers' limit of 64 steps.
Band* LayoutEngine::child(const Band& b) const
{
    if (b.childName.empty())
        return nullptr;
    Band* c = FPage->findBand(b.childName);
    if (c == &b)
        return nullptr;
    return c;
}

// Parses a text once and keeps the parts together with the text they came from. A text changed by
// an event no longer matches and is parsed again.
const std::vector<TextPart>& LayoutEngine::parsed(const TextObject& t)
{
    auto it = FParsed.find(&t);
    if (it != FParsed.end() && it->second.first == t.text)
        return it->second.second;
    try {
        auto& slot = FParsed[&t];
        slot.first = t.text;
        slot.second = parseText(t.text);
        return slot.second;
    } catch (const EExpressionError& e) {
        // The slot already carries the new text but not its parts. Left in place, it would pass as
        // a match on the next call and hide the error.
        FParsed.erase(&t);
        throw EReportError(t.name + ": " + e.Message());
    }
}

// Gives the raw value and, in display, its ready-made text. The caller needs both: the value for
// the zero test and display formats, the text when no format applies.
rtl::Variant LayoutEngine::exprValue(const TextExpr& e, std::string& display)
{
    switch (e.kind) {
    case TextExpr::Kind::Field: {
        ReportDataSet* ds = FHost.findDataSet(e.dataSet);
        if (!ds)
            throw EReportError("Dataset " + e.dataSet + " not found");
        rtl::Variant v = ds->value(e.field);
        display = ds->displayText(e.field);
        return v;
    }
    case TextExpr::Kind::PageNo:
        display = std::to_string(FPageNo);
        return rtl::Variant(FPageNo);
    case TextExpr::Kind::Date:
        // The whole part of FNow is the day and the fraction the time: 45000.75 splits into day
        // 45000 and 0.75, that is 18:00.
        display = rtl::text::DateToStr(std::floor(FNow));
        return rtl::Variant::FromDateTime(std::floor(FNow));
    case TextExpr::Kind::Time:
        display = rtl::text::TimeToStr(FNow - std::floor(FNow));
        return rtl::Variant::FromDateTime(FNow - std::floor(FNow));
    case TextExpr::Kind::Sum: {
        double v = FSums[lower(e.dataSet) + "." + lower(e.field)];
        display = rtl::text::FloatToStr(v);
        return rtl::Variant(v);
    }
    }
    return {};
}

// Produces the text to print. A dataset and field set on the object win over its written text.
// allZero drives hideZeros: it needs at least one expression and all of them zero, so pure literal
// text is never hidden, and "[a] of [b]" stays when only one of the two is zero.
std::string LayoutEngine::evaluate(const TextObject& t, bool& allZero)
{
    allZero = false;
    if (!t.dataSet.empty() && !t.dataField.empty()) {
        ReportDataSet* ds = FHost.findDataSet(t.dataSet);
        if (!ds)
            throw EReportError(t.name + ": dataset " + t.dataSet + " not found");
        rtl::Variant v = ds->value(t.dataField);
        allZero = isZeroValue(v);
        return t.displayFormat.empty() ? ds->displayText(t.dataField) : formatValue(v, t.displayFormat);
    }
    const auto& parts = parsed(t);
    std::string out;
    bool anyExpr = false;
    bool zeros = true;
    for (const auto& p : parts) {
        if (!p.isExpr) {
            out += p.literal;
            continue;
        }
        anyExpr = true;
        std::string display;
        rtl::Variant v = exprValue(p.expr, display);
        if (!isZeroValue(v))
            zeros = false;
        // The display format applies to fields and sums only; page number, date and time keep
        // their standard text.
        if (!t.displayFormat.empty() && (p.expr.kind == TextExpr::Kind::Field || p.expr.kind == TextExpr::Kind::Sum)) {
            try {
                std::string f = formatValue(v, t.displayFormat);
                // A value the format cannot take (text) shows as it is.
                out +=
                    (rtl::VarIsNumeric(v) && v.VType() != rtl::varDate) || isZeroValue(v) || !f.empty() ? f : display;
            } catch (const EExpressionError& e) {
                throw EReportError(t.name + ": " + e.Message());
            }
        } else {
            out += display;
        }
    }
    allZero = anyExpr && zeros;
    return out;
}

// Measures one band and builds its items relative to its top left corner; nothing reaches the page
// yet. Object events run on every call, so a band prepared twice (a footer, or a row moved to the
// next page) runs them twice. FCurY is left at y, and callers put it back where they need another
// value.
LayoutEngine::PreparedBand LayoutEngine::prepareBand(Band& band, double y)
{
    PreparedBand pb;
    pb.band = &band;
    FCurY = y;
    std::vector<PlacedObject> placed;
    for (auto& objPtr : band.objects) {
        ReportObject* obj = objPtr.get();
        // Must come before visible, the position and the text are read, so that the event can
        // change them for this print.
        if (!obj->onBeforePrint.empty())
            FHost.runEvent(obj->onBeforePrint, FPage, &band, obj);
        if (!obj->visible)
            continue;
        PlacedObject po {obj, obj->left, obj->top, obj->width, obj->height, 0, PreparedLine {}};
        switch (obj->kind()) {
        case ReportObject::Kind::Text: {
            auto& t = static_cast<TextObject&>(*obj);
            FontSpec font = t.parentFont ? band.font : t.font;
            bool allZero = false;
            std::string s = evaluate(t, allZero);
            if (t.hideZeros && allZero)
                s.clear();
            auto runs = t.allowHtml ? htmlRuns(s, font) : plainRuns(s, font);
            double pad = std::max(0.0, t.padding);
            // At least one unit remains for the layout, even when the padding eats up the whole
            // width.
            double inner = std::max(1.0, po.w - 2 * pad);
            // With autowidth wrapping is off, since naturalWidth has to be that of the unbroken
            // lines.
            LaidText lt = layoutRuns(runs, inner, t.wordWrap && !t.autoWidth);
            if (t.autoWidth) {
                double nw = lt.naturalWidth + 2 * pad;
                // The aligned edge stays in place. For an object at x 50, 100 wide, with a text
                // needing 60, right alignment moves x to 90 (the right edge stays at 150) and
                // centring moves it to 70.
                if (t.hAlign == HAlign::Right)
                    po.x += po.w - nw;
                else if (t.hAlign == HAlign::Center)
                    po.x += (po.w - nw) / 2;
                po.w = nw;
            }
            if (t.stretch && lt.height > po.h) {
                po.growth = lt.height - po.h;
                po.h = lt.height;
            }
            PreparedText pt;
            pt.box = QRectF(po.x, po.y, po.w, po.h);
            pt.text = std::move(lt);
            pt.hAlign = t.hAlign;
            pt.vAlign = t.vAlign;
            pt.padding = pad;
            pt.fill = t.fillColor;
            pt.frame = t.frame;
            pt.plain = s;
            pt.objectName = t.name;
            po.item = std::move(pt);
            break;
        }
        case ReportObject::Kind::RichText: {
            auto& r = static_cast<RichTextObject&>(*obj);
            std::string bytes = r.richText;
            if (!r.dataSet.empty() && !r.dataField.empty()) {
                ReportDataSet* ds = FHost.findDataSet(r.dataSet);
                if (!ds)
                    throw EReportError(r.name + ": dataset " + r.dataSet + " not found");
                // A bound field replaces the content stored in the template, even when the field
                // is empty.
                bytes = ds->bytes(r.dataField);
            }
            PreparedRichText pr;
            pr.fill = r.fillColor;
            pr.document = bytes.empty() ? nullptr : FHost.richText(bytes, po.w);
            if (pr.document) {
                // The document is laid out in measuring pixels, so its height is converted back to
                // report units before it is compared with the box.
                double h = pr.document->size().height() / kMeasurePixelsPerUnit;
                if (r.stretch && h > po.h) {
                    po.growth = h - po.h;
                    po.h = h;
                }
                pr.plain = pr.document->toPlainText().toStdString();
            }
            pr.box = QRectF(po.x, po.y, po.w, po.h);
            po.item = std::move(pr);
            break;
        }
        case ReportObject::Kind::Picture: {
            auto& p = static_cast<PictureObject&>(*obj);
            std::string bytes = p.imageData;
            if (!p.dataSet.empty() && !p.dataField.empty()) {
                ReportDataSet* ds = FHost.findDataSet(p.dataSet);
                if (!ds)
                    throw EReportError(p.name + ": dataset " + p.dataSet + " not found");
                bytes = ds->bytes(p.dataField);
            }
            PreparedImage pi;
            pi.box = QRectF(po.x, po.y, po.w, po.h);
            pi.image = decodePicture(bytes);
            pi.target = pictureTarget(p, pi.box, pi.image);
            po.item = std::move(pi);
            break;
        }
        case ReportObject::Kind::Line: {
            auto& l = static_cast<LineObject&>(*obj);
            PreparedLine pl;
            pl.from = QPointF(po.x, po.y);
            // Width and height are the offsets to the end point: a height of 0 gives a horizontal
            // line, both non-zero a slanted one.
            pl.to = QPointF(po.x + po.w, po.y + po.h);
            pl.width = l.lineWidth;
            pl.color = l.color;
            pl.doubleLine = l.doubleLine;
            po.item = pl;
            break;
        }
        }
        placed.push_back(std::move(po));
    }

    // Shift: an object moves down by the growth of every stretched object
    // above it that overlaps it horizontally (and by what moved those).
    std::vector<size_t> order(placed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorted by top edge so that the shift of everything above an object is known when its turn
    // comes. Only indexes are sorted; the items keep the design's order, which is the order they
    // go onto the page.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return placed[a].y < placed[b].y; });
    std::vector<double> shift(placed.size(), 0);
    for (size_t oi = 0; oi < order.size(); ++oi) {
        PlacedObject& o = placed[order[oi]];
        double s = 0;
        for (size_t ai = 0; ai < oi; ++ai) {
            const PlacedObject& a = placed[order[ai]];
            double aBottom = a.y + a.h - a.growth;  // its design bottom
            bool below = o.y >= aBottom - 0.01;
            bool overlap = o.x < a.x + a.w && a.x < o.x + o.w;
            // The largest push counts, not the total. With two texts side by side growing by 30
            // and 10, a line under both moves by 30. A text at 0 to 20 growing by 30 pushes one at
            // 25 down to 55, and that shift is handed on to what lies below it.
            if (below && overlap)
                s = std::max(s, shift[order[ai]] + a.growth);
        }
        shift[order[oi]] = s;
    }

    double bottom = band.height;
    for (size_t i = 0; i < placed.size(); ++i) {
        PlacedObject& po = placed[i];
        double dy = shift[i];
        std::visit(
            [&](auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, PreparedLine>) {
                    item.from.ry() += dy;
                    item.to.ry() += dy;
                } else if constexpr (std::is_same_v<T, PreparedImage>) {
                    item.box.translate(0, dy);
                    item.target.translate(0, dy);
                } else {
                    item.box.translate(0, dy);
                }
            },
            po.item);
        bottom = std::max(bottom, po.y + dy + po.h);
        pb.items.push_back(std::move(po.item));
    }
    // A band that does not stretch keeps its height although its objects may reach further down;
    // contentHeight tells how far.
    pb.height = band.stretch ? bottom : band.height;
    pb.contentHeight = bottom;
    return pb;
}

// Prepares a band and its children as if stacked from startY, without placing them. The result is
// valid for this page and position only, which is why callers prepare again after a page break.
std::vector<LayoutEngine::PreparedBand> LayoutEngine::prepareChain(Band* band, double startY)
{
    std::vector<PreparedBand> chain;
    double y = startY;
    int guard = 0;
    for (Band* b = band; b && guard < 64; b = child(*b), ++guard) {
        FCurY = y;
        // Runs before visible is read, so the event can show or hide its band.
        if (!b->onBeforePrint.empty())
            FHost.runEvent(b->onBeforePrint, FPage, b, nullptr);
        if (b->visible) {
            chain.push_back(prepareBand(*b, y));
            y += chain.back().height;
        } else if (!b->printChildIfInvisible) {
            break;
        }
    }
    // The position moved along while measuring; placeChain() starts from FCurY and needs the
    // original value.
    FCurY = startY;
    return chain;
}

double LayoutEngine::chainHeight(const std::vector<PreparedBand>& chain) const
{
    double h = 0;
    for (const auto& b : chain)
        h += b.height;
    return h;
}

// Moves the items to the current page, from band coordinates to paper coordinates including the
// margins, and advances FCurY by each band's height. The items are moved out, so a chain can be
// placed only once. clipBottom counts from the top margin like FCurY; 0 means no clipping.
void LayoutEngine::placeChain(std::vector<PreparedBand>& chain, double clipBottom)
{
    double ox = mmToUnits(FPage->leftMargin);
    double oy = mmToUnits(FPage->topMargin);
    for (auto& pb : chain) {
        for (auto& item : pb.items) {
            std::visit(
                [&](auto& it) {
                    using T = std::decay_t<decltype(it)>;
                    if constexpr (std::is_same_v<T, PreparedLine>) {
                        it.from += QPointF(ox, oy + FCurY);
                        it.to += QPointF(ox, oy + FCurY);
                    } else if constexpr (std::is_same_v<T, PreparedImage>) {
                        it.box.translate(ox, oy + FCurY);
                        it.target.translate(ox, oy + FCurY);
                    } else {
                        it.box.translate(ox, oy + FCurY);
                    }
                },
                item);
            bool keep = true;
            if (clipBottom > 0) {
                // A band placed by force: what starts below the free area is cut.
                double top = std::visit(
                    [](auto& it) -> double {
                        using T = std::decay_t<decltype(it)>;
                        if constexpr (std::is_same_v<T, PreparedLine>)
                            return std::min(it.from.y(), it.to.y());
                        else
                            return it.box.top();
                    },
                    item);
                keep = top < oy + clipBottom;
                if (keep) {
                    if (auto* t = std::get_if<PreparedText>(&item)) {
                        // A text that starts inside the free area is shortened to it: starting at
                        // 880 with clipBottom 900, its box keeps 20 units. Other kinds of items
                        // are kept whole.
                        double maxH = oy + clipBottom - t->box.top();
                        if (t->box.height() > maxH)
                            t->box.setHeight(maxH);
                    }
                }
            }
            if (keep)
                FCurrent->items.push_back(std::move(item));
        }
        FCurY += pb.height;
        if (!pb.band->onAfterPrint.empty())
            FHost.runEvent(pb.band->onAfterPrint, FPage, pb.band, nullptr);
    }
}

// The lowest position rows may reach, measured from the top margin. It holds only after
// startPage() has measured the footer for this page.
double LayoutEngine::freeBottom() const
{
    return FPage->printableHeight() - FFooterHeight;
}

void LayoutEngine::startPage()
{
    // The page number runs on through all pages of the design, so the limit applies to the whole
    // report.
    if (FPageNo >= FMaxPages)
        throw EReportError("The report has more than " + std::to_string(FMaxPages) + " pages");
    ++FPageNo;
    FOut.pages.emplace_back();
    // Taken anew for each page, since adding to the list may move the earlier pages in memory.
    FCurrent = &FOut.pages.back();
    FCurrent->widthMm = FPage->paperWidth;
    FCurrent->heightMm = FPage->paperHeight;
    FCurrent->paperSize = FPage->paperSize;
    FCurrent->landscape = FPage->landscape;
    if (!FPage->backgroundImage.empty())
        FCurrent->background = decodePicture(FPage->backgroundImage);
    FCurY = 0;
    FRowsOnPage = 0;
    FInPage = true;
    if (!FPage->onBeforePrint.empty())
        FHost.runEvent(FPage->onBeforePrint, FPage, nullptr, nullptr);
    // The footer's height is known before the first fit test.  It sits on
    // the page's bottom, so it takes the room its objects need, whether the
    // band stretches or not: a text that grew past the band would run off
    // the paper.
    FFooterHeight = 0;
    if (FPageFooter) {
        // Only a measurement, its items are dropped. The number of the new page is already set, so
        // a page number in the footer is measured as it will print.
        auto measured = prepareBand(*FPageFooter, 0);
        FFooterHeight = std::max(FPageFooter->height, measured.contentHeight);
        // Capped so that an oversized footer leaves a free height of zero and not a negative one.
        FFooterHeight = std::min(FFooterHeight, FPage->printableHeight());
    }
    FCurY = 0;
    if (FPageHeader) {
        auto chain = prepareChain(FPageHeader, FCurY);
        placeChain(chain, chainHeight(chain) > freeBottom() - FCurY ? freeBottom() : 0);
    }
    if (FColumnHeader) {
        auto chain = prepareChain(FColumnHeader, FCurY);
        placeChain(chain, FCurY + chainHeight(chain) > freeBottom() ? freeBottom() : 0);
    }
}

// Prints the footer and closes the page; a second call does nothing because FInPage is cleared.
void LayoutEngine::endPage()
{
    if (!FInPage)
        return;
    if (FPageFooter) {
        double saved = FCurY;
        // Prepared again instead of reusing the measurement from startPage(), so that sums and
        // fields show their values at the end of the page.
        auto chain = prepareChain(FPageFooter, FPage->printableHeight() - FFooterHeight);
        double h = chainHeight(chain);
        FCurY = FPage->printableHeight() - std::max(h, FFooterHeight);
        if (!chain.empty() && chain.front().band == FPageFooter && chain.front().height < FFooterHeight)
            FCurY = FPage->printableHeight() - FFooterHeight;
        placeChain(chain, 0);
        FCurY = saved;
    }
    if (!FPage->onAfterPrint.empty())
        FHost.runEvent(FPage->onAfterPrint, FPage, nullptr, nullptr);
    FInPage = false;
}

void LayoutEngine::printColumnFooter()
{
    if (!FColumnFooter)
        return;
    auto chain = prepareChain(FColumnFooter, FCurY);
    placeChain(chain, 0);
}

// Adds the current row to each sum over the master dataset, so it must run after the row is placed
// and before next(). With the master "DBPos" the prefix is "dbpos.", and the key "dbpos.amount"
// reads the field "amount". Sums over other datasets are left alone.
void LayoutEngine::addRowToSums()
{
    if (!FMasterData)
        return;
    std::string prefix = lower(FMasterData->name()) + ".";
    for (auto& [key, sum] : FSums) {
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The field name as written (the key is lower case; field lookup ignores case).
        sum += numberOf(FMasterData->value(key.substr(prefix.size())));
    }
}

// Lays out one design page, which may give many printed pages. The first band of each kind is
// used; further bands print only as children in a chain.
void LayoutEngine::runPage(Page& page)
{
    FPage = &page;
    FPageHeader = page.firstBand(BandKind::PageHeader);
    FColumnHeader = page.firstBand(BandKind::ColumnHeader);
    FMaster = page.firstBand(BandKind::MasterData);
    FColumnFooter = page.firstBand(BandKind::ColumnFooter);
    FSummary = page.firstBand(BandKind::ReportSummary);
    FPageFooter = page.firstBand(BandKind::PageFooter);
    FMasterData = nullptr;
    if (FMaster && !FMaster->dataSet.empty()) {
        FMasterData = FHost.findDataSet(FMaster->dataSet);
        if (!FMasterData)
            throw EReportError(FMaster->name + ": dataset " + FMaster->dataSet + " not found");
    }

    // Running sums of every text on the page.
    for (auto& b : page.bands)
        for (auto& o : b->objects)
            if (o->kind() == ReportObject::Kind::Text)
                for (const auto& p : parsed(static_cast<TextObject&>(*o)))
                    if (p.isExpr && p.expr.kind == TextExpr::Kind::Sum)
                        FSums[lower(p.expr.dataSet) + "." + lower(p.expr.field)] = 0;

    // On the first row before the page starts, so that headers can show its fields.
    if (FMasterData)
        FMasterData->first();
    startPage();
    if (FMaster) {
        int rows = 0;
        // Without a dataset the master band prints exactly once; with an empty one it does not
        // print, but headers and footers still do.
        while (FMasterData ? !FMasterData->eof() : rows < 1) {
            auto chain = prepareChain(FMaster, FCurY);
            double reserve = FColumnFooter ? FColumnFooter->height : 0;
            double need = chainHeight(chain) + reserve;
            // Breaks only when the page already holds a row. A row too tall for an empty page
            // would otherwise start new pages without end. With a free bottom of 900, a row
            // needing 30 at 880 moves on; 0.01 absorbs rounding.
            if (FCurY + need > freeBottom() + 0.01 && FRowsOnPage > 0) {
                // The column footer goes directly under the last row, so it comes before the page
                // footer. The dataset already stands on the row that did not fit, while the sums
                // hold only the rows printed so far.
                printColumnFooter();
                endPage();
                startPage();
                chain = prepareChain(FMaster, FCurY);
                need = chainHeight(chain) + reserve;
            }
            bool forced = FCurY + need > freeBottom() + 0.01;
            placeChain(chain, forced ? freeBottom() - reserve : 0);
            // Back to the top of the reserved strip, so that the column footer still finds its
            // room after a cut row.
            if (forced)
                FCurY = std::min(FCurY, freeBottom() - reserve);
            ++FRowsOnPage;
            addRowToSums();
            ++rows;
            if (!FMasterData)
                break;
            FMasterData->next();
        }
        printColumnFooter();
    }
    if (FSummary) {
        // Each band of the summary chain goes to the next page when it does not fit.
        int guard = 0;
        for (Band* b = FSummary; b && guard < 64; ++guard) {
            FCurY = FCurY;
            if (!b->onBeforePrint.empty())
                FHost.runEvent(b->onBeforePrint, FPage, b, nullptr);
            if (b->visible) {
                auto pb = prepareBand(*b, FCurY);
                // Each summary band is tested alone, so a chain may be split between pages. At the
                // very top of a page without rows there is no break, as a new page would offer no
                // more room.
                if (FCurY + pb.height > freeBottom() + 0.01 && (FRowsOnPage > 0 || FCurY > 0)) {
                    endPage();
                    startPage();
                    // Run again because the page has changed, and the band is then measured anew
                    // with its new position.
                    if (!b->onBeforePrint.empty())
                        FHost.runEvent(b->onBeforePrint, FPage, b, nullptr);
                    pb = prepareBand(*b, FCurY);
                }
                std::vector<PreparedBand> one;
                one.push_back(std::move(pb));
                bool forced = FCurY + one.front().height > freeBottom() + 0.01;
                placeChain(one, forced ? freeBottom() : 0);
                if (forced)
                    FCurY = freeBottom();
            } else if (!b->printChildIfInvisible) {
                break;
            }
            b = child(*b);
        }
    }
    endPage();
}

PreparedReport LayoutEngine::prepare(ReportDesign& design, double now)
{
    FDesign = &design;
    FOut = PreparedReport {};
    FOut.name = design.name;
    FPageNo = 0;
    FNow = now;
    FSums.clear();
    // The cache is keyed by object address, and another design may have a different object at the
    // same address.
    FParsed.clear();
    // Every dataset the template names is opened (its open event runs).
    std::vector<std::string> names = design.dataSets;
    for (auto& p : design.pages)
        for (auto& b : p->bands)
            if (!b->dataSet.empty())
                names.push_back(b->dataSet);
    std::vector<ReportDataSet*> opened;
    for (const auto& n : names) {
        ReportDataSet* ds = FHost.findDataSet(n);
        // Names without a dataset are passed over here; they raise only when a band or object
        // actually needs them. Comparing pointers opens a dataset once, however often it is named.
        if (!ds || std::find(opened.begin(), opened.end(), ds) != opened.end())
            continue;
        ds->open();
        opened.push_back(ds);
    }
    for (auto& p : design.pages)
        runPage(*p);
    FDesign = nullptr;
    FPage = nullptr;
    FCurrent = nullptr;
    return std::move(FOut);
}

}  // namespace report
