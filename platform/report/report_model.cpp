/*
 * Copies a report design and looks things up in it by name or kind. Design, pages, bands and
 * objects form a tree in which each level owns the next through unique_ptr, so a copy rebuilds the
 * levels below it by way of add(). Lookups walk the vectors in order, ignore case in names, and
 * return the first match as a plain pointer that the tree still owns, or nullptr.
 */
#include "platform/report/report_model.h"

#include <algorithm>
#include <cctype>

namespace report {

namespace {

// The sizes are compared first because std::equal is given no end for b and would read past a
// shorter one. The casts matter because tolower is undefined for negative char values.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct KindName {
    BandKind kind;
    const char* name;
};

// Serves both directions, so a name written from a kind reads back as the same kind. A new
// BandKind needs an entry here, or its name is empty.
constexpr KindName kKindNames[] = {
    {BandKind::PageHeader, "PageHeader"},     {BandKind::Child, "Child"},
    {BandKind::ColumnHeader, "ColumnHeader"}, {BandKind::MasterData, "MasterData"},
    {BandKind::ColumnFooter, "ColumnFooter"}, {BandKind::ReportSummary, "ReportSummary"},
    {BandKind::PageFooter, "PageFooter"},
};

}  // namespace

const char* bandKindName(BandKind kind)
{
    for (const auto& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    return "";
}

// On an unknown name kind keeps its old value, so check the result before using it.
bool bandKindFromName(const std::string& name, BandKind& kind)
{
    for (const auto& k : kKindNames)
        if (sameName(name, k.name)) {
            kind = k.kind;
            return true;
        }
    return false;
}

// Fields are listed by hand since the owned objects rule out a default copy. A field added to Band
// but not here silently falls back to its default in copies.
Band::Band(const Band& o)
    : name(o.name), kind(o.kind), top(o.top), height(o.height), visible(o.visible), stretch(o.stretch),
      childName(o.childName), printChildIfInvisible(o.printChildIfInvisible), dataSet(o.dataSet), font(o.font),
      onBeforePrint(o.onBeforePrint), onAfterPrint(o.onAfterPrint)
{
    // A clone still points to the source's band; add() redirects it to this one.
    for (const auto& obj : o.objects)
        add(obj->clone());
}

ReportObject* Band::add(std::unique_ptr<ReportObject> object)
{
    // Must come before the move, which leaves object empty. The object must not be null.
    object->band = this;
    objects.push_back(std::move(object));
    return objects.back().get();
}

ReportObject* Band::findObject(const std::string& objectName) const
{
    for (const auto& obj : objects)
        if (sameName(obj->name, objectName))
            return obj.get();
    return nullptr;
}

Page::Page(const Page& o)
    : name(o.name), paperWidth(o.paperWidth), paperHeight(o.paperHeight), paperSize(o.paperSize),
      landscape(o.landscape), leftMargin(o.leftMargin), topMargin(o.topMargin), rightMargin(o.rightMargin),
      bottomMargin(o.bottomMargin), onBeforePrint(o.onBeforePrint), onAfterPrint(o.onAfterPrint),
      backgroundImage(o.backgroundImage)
{
    for (const auto& b : o.bands)
        add(std::make_unique<Band>(*b));
}

Band* Page::add(std::unique_ptr<Band> band)
{
    bands.push_back(std::move(band));
    return bands.back().get();
}

Band* Page::findBand(const std::string& bandName) const
{
    for (const auto& b : bands)
        if (sameName(b->name, bandName))
            return b.get();
    return nullptr;
}

Band* Page::firstBand(BandKind kind) const
{
    // Goes by the order in which bands were added, not by their top position.
    for (const auto& b : bands)
        if (b->kind == kind)
            return b.get();
    return nullptr;
}

ReportDesign::ReportDesign(const ReportDesign& o)
    : name(o.name), scriptLanguage(o.scriptLanguage), script(o.script), propertyData(o.propertyData),
      dataSets(o.dataSets)
{
    for (const auto& p : o.pages)
        add(std::make_unique<Page>(*p));
}

Page* ReportDesign::add(std::unique_ptr<Page> page)
{
    pages.push_back(std::move(page));
    return pages.back().get();
}

Page* ReportDesign::findPage(const std::string& pageName) const
{
    for (const auto& p : pages)
        if (sameName(p->name, pageName))
            return p.get();
    return nullptr;
}

Band* ReportDesign::findBand(const std::string& bandName) const
{
    for (const auto& p : pages)
        if (Band* b = p->findBand(bandName))
            return b;
    return nullptr;
}

ReportObject* ReportDesign::findObject(const std::string& objectName) const
{
    for (const auto& p : pages)
        for (const auto& b : p->bands)
            if (ReportObject* o = b->findObject(objectName))
                return o;
    return nullptr;
}

}  // namespace report
