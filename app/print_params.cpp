/*
 * Keeps a working copy of the print settings beside the text last read, and merges the two into
 * what gets stored. read splits a text into FBase, copies its parameter lines to FParams and loads
 * its column rows into aLayout; set and edits of the dataset then touch only the working copy.
 * merged finds the local changes by comparing against FBase and puts them onto the text the
 * database holds now. writeTo ties this together: refresh, merge, post, then read the result back
 * as the new base.
 */
#include "app/print_params.h"

#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_import.h"
#include "toolkit/field_access.h"
#include "toolkit/text.h"

#include "platform/db/db_types.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// Used when a stored text brings no heading of its own; the column order must stay the same as in
// the first line of defaultLayoutText.
constexpr const char* LayoutHeading = "Id;Name;Text;Pos;Len;Orient;Vis";

// "AbsPosX=20" gives "AbsPosX"; a line without "=" counts as a key as a whole.
std::string keyOf(const std::string& line)
{
    const size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
}

// "6;Preis;Preis;162;0;-1;0" gives "6". Without a ";" find returns npos, and substr then yields
// the whole row.
std::string idOf(const std::string& row)
{
    return row.substr(0, row.find(';'));
}

}  // namespace

const std::vector<PrintParamKey>& printParamKeys()
{
    static const std::vector<PrintParamKey> keys = {
        {"RgNrDisp", ""},    {"Report", ""},    {"P_Report", "0"},
        {"ShowSeite2", "0"}, {"Font", "Arial"}, {"TitleColorHg", "12632256"},
        {"AdrPosX", "120"},  {"AdrPosY", "35"}, {"OrtPosX", "0"},
        {"OrtPosY", "0"},    {"AbsPosX", "20"}, {"AbsPosY", "20"},
        {"AbsPosL", "100"},  {"AbsPosH", "30"}, {"LogoPosX", "0"},
        {"LogoPosY", "0"},   {"LogoPosL", "0"}, {"LogoPosH", "0"},
        {"ZFeld1", ""},      {"ZFeld2", ""},    {"ZFeld3", ""},
    };
    return keys;
}

std::string printParamDefault(const std::string& key)
{
    for (const PrintParamKey& k : printParamKeys())
        if (data::SameName(k.key, key))
            return k.defaultValue;
    return std::string();
}

const std::string& defaultLayoutText()
{
    // A local static is built at the first call, so the text can also be used while globals of
    // other source files are being initialised.
    static const std::string text = "Id;Name;Text;Pos;Len;Orient;Vis\r\n"
                                    "1;Menge;Menge;15;0;1;0\r\n"
                                    "2;Einheit;;27;0;1;0\r\n"
                                    "3;ArtNr;ArtikelNr;35;0;1;0\r\n"
                                    "4;Bezeichnung;Bezeichnung;61;0;1;0\r\n"
                                    "5;MwStC;C;146;0;0;0\r\n"
                                    "6;Preis;Preis;162;0;-1;0\r\n"
                                    "7;Rabatt;;165;0;1;0\r\n"
                                    "8;Total;Total;190;0;-1;0\r\n"
                                    "9;Feld1;;97;0;1;-1\r\n"
                                    "10;Feld2;;112;0;1;-1\r\n"
                                    "11;Feld3;;127;0;1;-1\r\n";
    return text;
}

PrintParams::PrintParams()
{
    aLayout.SetName("aLayout");
    dbLayout.SetName("dbLayout");
    aLayout.FieldDefs().Add("Id", data::ftInteger);
    aLayout.FieldDefs().Add("Name", data::ftString, 12);
    aLayout.FieldDefs().Add("Text", data::ftString, 30);
    aLayout.FieldDefs().Add("Pos", data::ftInteger);
    aLayout.FieldDefs().Add("Len", data::ftInteger);
    aLayout.FieldDefs().Add("Orient", data::ftInteger);
    aLayout.FieldDefs().Add("Vis", data::ftInteger);
    // Id is an integer field, so row 10 sorts after row 9 and not between 1 and 2.
    aLayout.SetIndexFieldNames("Id");
    aLayout.CreateDataSet();
    // Raising here stops the post: the record stays in edit until the text is corrected or the
    // edit is cancelled.
    aLayout.BeforePost = [](data::TDataSet& ds) {
        const std::string text = toolkit::getFieldText(&ds, "Text");
        if (text.find(';') != std::string::npos || text.find('|') != std::string::npos)
            data::DatabaseError("Der Spaltentext darf weder \";\" noch \"|\" enthalten.");
    };
    dbLayout.SetDataSet(&aLayout);
    fillLayout(defaultLayoutText());
}

PrintParams::~PrintParams()
{
    // Members are destroyed only after this body, so the link is cut while both objects still
    // exist.
    dbLayout.SetDataSet(nullptr);
}

void PrintParams::parse(const std::string& stored, Parsed& p)
{
    p.params.Clear();
    p.rows.clear();
    p.rowOrder.clear();
    p.heading.clear();
    rtl::TStringList lines;
    lines.SetText(stored);
    toolkit::getSection(lines, p.params, "Param", true);
    rtl::TStringList layout;
    toolkit::getSection(lines, layout, "Layout", true);
    for (int i = 0; i < layout.Count(); ++i) {
        if (i == 0) {
            p.heading = layout[i];
            continue;
        }
        const std::string id = idOf(layout[i]);
        // A repeated Id keeps the place of its first row but takes the content of its last,
        // because the map entry is overwritten below.
        if (!p.rows.count(id))
            p.rowOrder.push_back(id);
        p.rows[id] = layout[i];
    }
}

void PrintParams::fillLayout(const std::string& layoutText)
{
    rtl::TStringList lines;
    lines.SetText(layoutText);
    toolkit::postSafe(&aLayout, true, false);
    // Keeps bound controls from following each delete and insert of the refill. The call has to be
    // paired with one EnableControls, on the failing path too.
    aLayout.DisableControls();
    try {
        aLayout.First();
        while (!aLayout.IsEmpty())
            aLayout.Delete();
        toolkit::importText(lines, &aLayout);
        aLayout.First();
    } catch (...) {  // not a guard: EnableControls may raise
        aLayout.EnableControls();
        throw;
    }
    aLayout.EnableControls();
}

void PrintParams::read(const std::string& stored)
{
    parse(stored, FBase);
    FParams.Assign(FBase.params);
    // FBase.rows stays empty here although aLayout gets the default rows, so merged later counts
    // these rows as changed and writes them out.
    if (FBase.rows.empty()) {
        fillLayout(defaultLayoutText());
        return;
    }
    std::string text = (FBase.heading.empty() ? std::string(LayoutHeading) : FBase.heading) + "\r\n";
    // Goes by rowOrder because the map sorts its Ids as text, which would put "10" before "2".
    for (const std::string& id : FBase.rowOrder)
        text += FBase.rows[id] + "\r\n";
    fillLayout(text);
}

void PrintParams::readFrom(data::TDataSet& firma)
{
    read(firma.Active() && !firma.IsEmpty() ? toolkit::getFieldText(&firma, "Param") : std::string());
}

std::string PrintParams::value(const std::string& key) const
{
    const int i = FParams.IndexOfName(key);
    return i < 0 ? std::string() : FParams.ValueFromIndex(i);
}

// An empty stored value cannot override a default: "Font=" still gives "Arial". Use value to see
// what is really stored.
std::string PrintParams::valueOrDefault(const std::string& key) const
{
    std::string v = value(key);
    return v.empty() ? printParamDefault(key) : v;
}

int PrintParams::intValue(const std::string& key) const
{
    return toolkit::textToInt(valueOrDefault(key));
}

void PrintParams::set(const std::string& key, const std::string& value)
{
    // Replaces the whole line, so an empty value stays as "Key=", and the key keeps the spelling
    // of the line found.
    const int i = FParams.IndexOfName(key);
    if (i < 0)
        FParams.Add(key + "=" + value);
    else
        FParams.Put(i, keyOf(FParams[i]) + "=" + value);
}

void PrintParams::loadDefaultLayout()
{
    fillLayout(defaultLayoutText());
}

std::vector<std::string> PrintParams::layoutLines()
{
    // A column edit still open in the dataset would be missing from the export, so it is posted
    // first.
    toolkit::dbCmd(&aLayout, "post");
    rtl::TStringList lines;
    // The export moves the cursor, so the current row is remembered; an empty dataset has no row
    // to mark and gets an empty bookmark.
    data::TBookmark bm = aLayout.IsEmpty() ? data::TBookmark() : aLayout.GetBookmark();
    toolkit::exportText(&aLayout, lines, "", true, 0, ";");
    if (!bm.empty())
        aLayout.GotoBookmark(bm);
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
        out.push_back(lines[i]);
    return out;
}

std::string PrintParams::assemble(const rtl::TStringList& params, const std::vector<std::string>& layoutLines)
{
    std::string text = "[Param]\r\n";
    for (int i = 0; i < params.Count(); ++i)
        text += params[i] + "\r\n";
    text += "[Layout]\r\n";
    for (const std::string& line : layoutLines)
        text += line + "\r\n";
    return text;
}

std::string PrintParams::text()
{
    return assemble(FParams, layoutLines());
}

// A three-way merge: FBase is the common ancestor, the working copy is our side and storedNow the
// other. If AbsPosX was read as 20, is still 20 here and is 50 in storedNow, it is not a local
// change and 50 survives.
std::string PrintParams::merged(const std::string& storedNow)
{
    const std::vector<std::string> lines = layoutLines();
    // What this workstation changed since it read.
    std::vector<std::string> changedKeys;
    for (int i = 0; i < FParams.Count(); ++i) {
        const std::string key = keyOf(FParams[i]);
        const int b = FBase.params.IndexOfName(key);
        if (b < 0 || FBase.params.ValueFromIndex(b) != FParams.ValueFromIndex(i))
            changedKeys.push_back(key);
    }
    std::vector<std::string> changedRows;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto it = FBase.rows.find(idOf(lines[i]));
        if (it == FBase.rows.end() || it->second != lines[i])
            changedRows.push_back(lines[i]);
    }
    // Returns the stored text byte for byte; parsing and assembling it would normalise header case
    // and blank lines and look like a change.
    if (changedKeys.empty() && changedRows.empty())
        return storedNow;

    Parsed now;
    parse(storedNow, now);
    for (const std::string& key : changedKeys) {
        const std::string line = key + "=" + value(key);
        const int i = now.params.IndexOfName(key);
        if (i < 0)
            now.params.Add(line);
        else
            now.params.Put(i, line);
    }
    for (const std::string& row : changedRows) {
        const std::string id = idOf(row);
        // Must be asked before the assignment below, which itself creates the entry. A known Id is
        // replaced in place, a new one goes to the end.
        if (!now.rows.count(id))
            now.rowOrder.push_back(id);
        now.rows[id] = row;
    }
    std::vector<std::string> layout {now.heading.empty() ? std::string(LayoutHeading) : now.heading};
    for (const std::string& id : now.rowOrder)
        layout.push_back(now.rows[id]);
    return assemble(now.params, layout);
}

bool PrintParams::writeTo(data::TDataSet& firma)
{
    // Fetches other workstations' newer text for the merge. Only done in browse state, so a record
    // already being edited is left alone.
    if (firma.Active() && firma.State() == data::dsBrowse && !firma.IsEmpty())
        toolkit::dbCmd(&firma, "refresh");
    const std::string storedNow =
        firma.Active() && !firma.IsEmpty() ? toolkit::getFieldText(&firma, "Param") : std::string();
    const std::string text = merged(storedNow);
    if (text == storedNow)
        return false;
    if (!toolkit::dbCmd(&firma, "editadd", true))
        return false;
    firma.FieldByName("Param")->SetAsString(text);
    // A failed post leaves FBase as it was, so the same changes are still found at the next
    // attempt.
    if (!toolkit::dbCmd(&firma, "post", true))
        return false;
    // Makes the written text the new base and brings in the others' changes. With the old base,
    // these changes would count as ours again and could overwrite a newer value at the next write.
    read(text);
    return true;
}

}  // namespace app
