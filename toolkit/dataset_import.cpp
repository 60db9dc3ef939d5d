/*
 * Turns delimited text into new records, and copies, changes and searches existing ones. An import
 * runs from raw bytes through decoded lines and split rows to one new record per row. The set and
 * replace functions move a shared record walk over the dataset instead and finish a changed record
 * with a shared post-or-cancel step. Import, setting and replacing collect the bookmarks of posted
 * records while the controls are disabled and pass them to the bulk-change hook only after that
 * scope has closed. Failed preconditions give 0 or false, so a caller cannot tell them from a run
 * that changed nothing.
 */
#include "toolkit/dataset_import.h"

#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_work.h"
#include "toolkit/field_access.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace toolkit {

namespace {

// Splits one record of delimited text by the CSV rules: a value that starts
// with a double quote runs to the closing quote, "" inside stands for one
// quote, and the separator and line breaks inside belong to the value.
// more receives whether a quoted value is still open at the end of line.
std::vector<std::string> splitRecord(const std::string& line, const std::string& sep, bool& more)
{
    std::vector<std::string> values;
    std::string value;
    size_t i = 0;
    more = false;
    bool start = true;
    for (;;) {
        if (start && i < line.size() && line[i] == '"') {
            // A quoted value.
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += line[i++];
            }
            if (!closed) {
                // These values are provisional: nextRow appends the next line and splits the whole
                // text again from its start. When the input ends first they are kept, with the
                // open value as the last one.
                more = true;
                values.push_back(value);
                return values;
            }
            // Anything up to the next separator belongs to the value.
            size_t next = sep.empty() ? std::string::npos : line.find(sep, i);
            // Text after the closing quote is appended as it stands: "ab"c;d gives abc and d.
            value += line.substr(i, next == std::string::npos ? std::string::npos : next - i);
            i = next;
        } else {
            // A quote that is not the first character of a value is ordinary text, so a"b;c gives
            // a"b and c. With an empty separator the rest of the line is one value.
            size_t next = sep.empty() ? std::string::npos : line.find(sep, i);
            value = line.substr(i, next == std::string::npos ? std::string::npos : next - i);
            i = next;
        }
        values.push_back(value);
        value.clear();
        if (i == std::string::npos)
            return values;
        // A separator at the very end leaves i equal to the line length, which is still a valid
        // start for substr, so one more round adds an empty value: "2;" gives "2" and "".
        i += sep.size();
        start = true;
    }
}

// The records of lines from index first on: a quoted value that spans
// lines joins them with CR LF.  lineNo receives each record's first line
// (1-based).
struct Row {
    std::vector<std::string> values;
    std::string text;  // the input line(s)
    int lineNo;
};

// Reads the next record and moves index to the first unread line, which importText also uses to
// measure progress. False once only empty lines, or none, are left.
bool nextRow(const rtl::TStrings& lines, int& index, const std::string& sep, Row& row)
{
    // Empty lines are skipped only between records; inside an open quoted value the loop below
    // keeps them as part of the text.
    while (index < lines.Count() && lines[index].empty())
        ++index;
    if (index >= lines.Count())
        return false;
    row.lineNo = index + 1;
    row.text = lines[index++];
    bool more = false;
    row.values = splitRecord(row.text, sep, more);
    // A quote that never closes takes all remaining lines into this one record.
    while (more && index < lines.Count()) {
        row.text += "\r\n" + lines[index++];
        row.values = splitRecord(row.text, sep, more);
    }
    return true;
}

// The field name to fill: " Name -> Ort " gives "Ort", and a name without an arrow is only
// trimmed.
std::string afterArrow(const std::string& name)
{
    size_t p = name.find("->");
    return rtl::Trim(p == std::string::npos ? name : name.substr(p + 2));
}

}  // namespace

int importText(const rtl::TStrings& lines, data::TDataSet* ds, std::string_view fieldList, bool post)
{
    if (!ds || !ds->Active() || !ds->CanModify() || lines.Count() == 0)
        return 0;
    // The first line alone decides the separator for all rows. The field list gets its own
    // detection below, so it may be separated differently from the file.
    const std::string sep = getSep(lines[0]);
    bool more = false;
    std::vector<std::string> columns = splitRecord(lines[0], sep, more);
    if (!fieldList.empty()) {
        std::string list(fieldList);
        const std::string listSep = getSep(list);
        // Names are replaced by position. A list shorter than the header leaves the remaining
        // columns with their own names, and surplus list names are ignored.
        for (size_t c = 0; c < columns.size() && !list.empty(); ++c)
            columns[c] = cutItem(list, listSep);
    }
    // Parallel to columns; a null entry marks a column without a field, so the values behind it
    // keep their positions.
    std::vector<data::TField*> fields(columns.size(), nullptr);
    bool any = false;
    for (size_t c = 0; c < columns.size(); ++c) {
        fields[c] = ds->FindField(afterArrow(columns[c]));
        any = any || fields[c];
    }
    if (!any)
        return 0;

    int posted = 0;
    std::vector<data::TBookmark> changed;
    {
        // The inner scope makes the controls come back before notifyBulkChange runs, and also on
        // the early return and when an exception passes through.
        ControlsDisabled quiet(ds);
        Progress progress("Import", lines.Count() - 1, true);
        int index = 1;
        Row row;
        while (nextRow(lines, index, sep, row)) {
            if (!dbCmd(ds, "new"))
                continue;
            // Values meet fields by position and the shorter side ends the loop: a row "2" under
            // two columns sets only the first, and values beyond the last column are dropped.
            for (size_t c = 0; c < fields.size() && c < row.values.size(); ++c)
                if (fields[c])
                    setFieldText(ds, fields[c]->FieldName(), rtl::Variant(row.values[c]));
            // The record stays open in the insert state for the caller. Nothing has been posted,
            // so the hook is not told.
            if (!post)
                return 1;
            if (dbCmd(ds, "post")) {
                ++posted;
                // A record whose bookmark cannot be read still counts as posted; it is only absent
                // from the list for the hook.
                try {
                    changed.push_back(ds->GetBookmark());
                } catch (const rtl::Exception&) {
                }
            } else {
                dbCmd(ds, "cancel");
                errorList().Add("Zeile " + std::to_string(row.lineNo) + ": " + row.text);
            }
            // Progress counts input lines rather than records, matching the total given above:
            // after a first record that spans two lines index is 3 and the step is 2.
            if (!progress.step(index - 1))
                break;
        }
    }
    notifyBulkChange(*ds, changed);
    return posted;
}

int importFile(data::TDataSet* ds, const std::string& fileName)
{
    if (fileName.empty())
        return 0;
    // Binary mode keeps the bytes unchanged for DecodeText; a text mode that translates line ends
    // could damage UTF-16 input.
    std::ifstream in(toNativePath(getFileName(fileName)), std::ios::binary);
    if (!in)
        return 0;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    rtl::TStringList lines;
    lines.SetText(rtl::DecodeText(bytes.str()));
    return importText(lines, ds, "", true);
}

// Works in two passes: the first turns the mapping into a plan of target names and values, the
// second starts the new record and applies the plan.
int copyToNew(data::TDataSet* source, data::TDataSet* target, std::string_view mapping)
{
    if (!source || !target || !source->Active() || !target->Active())
        return 0;
    rtl::TStringList items;
    getFields(source, items, mapping);
    struct Item {
        std::string target;
        bool fixed;
        std::string text;
        rtl::Variant value;
    };
    std::vector<Item> plan;
    for (int i = 0; i < items.Count(); ++i) {
        std::string item = items[i];
        Item it;
        // The first "=" divides the item, so the fixed text may itself contain "=". The text is
        // not trimmed, whereas the target name is.
        size_t eq = item.find('=');
        std::string names = item;
        it.fixed = eq != std::string::npos;
        if (it.fixed) {
            names = item.substr(0, eq);
            it.text = item.substr(eq + 1);
        }
        size_t arrow = names.find("->");
        std::string src = rtl::Trim(arrow == std::string::npos ? names : names.substr(0, arrow));
        it.target = afterArrow(names);
        // Every value is taken before the target changes, so a dataset can
        // be copied onto itself.
        if (!it.fixed) {
            data::TField* sf = source->FindField(src);
            // An unknown source field is treated like an empty one: its target, if there is one,
            // is assigned null.
            it.value = sf && !sf->IsNull() ? sf->Value() : rtl::Variant::MakeNull();
        }
        plan.push_back(std::move(it));
    }
    postSafe(target, true, false);
    // A newCmd starting with "i" in either case selects insOrApp; an empty or different one
    // appends.
    if (!newCmd.empty() && (newCmd[0] == 'i' || newCmd[0] == 'I'))
        insOrApp(target);
    else
        target->Append();
    int set = 0;
    for (const Item& it : plan) {
        data::TField* tf = target->FindField(it.target);
        // Skipped fields are not counted, which is why duplicating a record with an autoincrement
        // key returns one less than its number of fields.
        if (!tf || tf->ReadOnly || tf->DataType() == data::ftAutoInc)
            continue;
        // A value the field refuses costs only that field; the remaining plan is still applied.
        try {
            if (it.fixed)
                tf->SetAsString(it.text);
            else
                tf->SetAsVariant(it.value);
            ++set;
        } catch (const rtl::Exception&) {
        }
    }
    return set;
}

int dupRecord(data::TDataSet* ds, std::string_view mapping)
{
    return copyToNew(ds, ds, mapping);
}

namespace {

// The walk of setValues and replaceValues: n records from the current one,
// staying when the changed record left the view (the dataset then already
// stands on the next one), never visiting a record twice and never past the
// last one.
class RecordWalk {
public:
    RecordWalk(data::TDataSet* ds, int n) : FDataSet(ds), FLeft(n) {}

    // True while there is a record to visit.
    bool more()
    {
        if (FLeft <= 0 || FDataSet->IsEmpty() || FEnd)
            return false;
        try {
            // A change can move a record to another place in the order, where the walk would meet
            // it again. When no bookmark can be read, the walk goes on, bounded by FLeft and FEnd
            // alone.
            if (!FSeen.insert(FDataSet->GetBookmark()).second)
                return false;
        } catch (const rtl::Exception&) {
        }
        // Taken before the caller changes the record, for the comparison in advance. Each visit
        // therefore needs the order more, change and post, advance.
        FCount = FDataSet->RecordCount();
        return true;
    }

    void advance()
    {
        --FLeft;
        // Fewer records than before the visit mean the changed one left the view; calling Next
        // here would skip a record. With three records that all leave the filter, the count falls
        // 3, 2, 1, 0 and each is visited once.
        if (FDataSet->RecordCount() < FCount)
            return;
        FDataSet->Next();
        FEnd = FDataSet->Eof();
    }

private:
    data::TDataSet* FDataSet;
    int FLeft;
    int FCount = 0;
    bool FEnd = false;
    std::set<data::TBookmark> FSeen;
};

// Ends the edit of the current record either way, so the walk can move on. True when it was
// posted, even if its bookmark could not be added to changed.
bool postOrCancel(data::TDataSet* ds, std::vector<data::TBookmark>& changed)
{
    if (dbCmd(ds, "post")) {
        try {
            changed.push_back(ds->GetBookmark());
        } catch (const rtl::Exception&) {
        }
        return true;
    }
    dbCmd(ds, "cancel");
    return false;
}

}  // namespace

namespace {
// Common body of setValues and setFieldValue, declared here because both stand before it. Entries
// are pairs of field name and text.
int setEntries(data::TDataSet* ds, const std::vector<std::pair<std::string, std::string>>& entries, int n, bool post);
}  // namespace

int setValues(data::TDataSet* ds, std::string_view valuesIn, int n, bool post)
{
    if (!ds || !ds->Active() || !ds->CanModify())
        return 0;
    std::string values(valuesIn);
    const std::string sep = getSep(values, ";~");
    std::vector<std::pair<std::string, std::string>> entries;
    while (!values.empty()) {
        std::string entry = cutItem(values, sep);
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = rtl::Trim(entry.substr(0, eq));
        // Unknown fields are dropped without a message. If no entry remains, setEntries returns 0
        // before it moves the dataset.
        if (ds->FindField(name))
            entries.emplace_back(name, entry.substr(eq + 1));
    }
    return setEntries(ds, entries, n, post);
}

int setFieldValue(data::TDataSet* ds, std::string_view fieldName, std::string_view value, int n, bool post)
{
    // The field is checked here because setEntries takes its names as already known to exist.
    if (!ds || !ds->Active() || !ds->CanModify() || !ds->FindField(std::string(fieldName)))
        return 0;
    return setEntries(ds, {{std::string(fieldName), std::string(value)}}, n, post);
}

namespace {

// Unlike replaceValues it does not save the position or put it back, and it takes a negative n as
// nothing to do.
int setEntries(data::TDataSet* ds, const std::vector<std::pair<std::string, std::string>>& entries, int n, bool post)
{
    if (entries.empty())
        return 0;
    std::vector<data::TBookmark> changed;
    int posted = 0;
    {
        ControlsDisabled quiet(ds);
        if (n == 0) {
            ds->First();
            n = ds->RecordCount();
        }
        if (n < 1)
            return 0;
        Progress progress("Werte setzen", n, true);
        RecordWalk walk(ds, n);
        int visited = 0;
        while (walk.more()) {
            if (dbCmd(ds, "edit")) {
                for (const auto& [name, text] : entries)
                    if (!setFieldText(ds, name, rtl::Variant(text)))
                        break;
                // Leaves the record in the edit state. With n 0 this is the first record, since
                // First has already run.
                if (!post)
                    return 1;
                if (postOrCancel(ds, changed))
                    ++posted;
            }
            // Runs for a record that refused the edit too, so such a record uses up one of the n.
            walk.advance();
            if (!progress.step(++visited))
                break;
        }
    }
    notifyBulkChange(*ds, changed);
    return posted;
}

}  // namespace

int replaceValues(data::TDataSet* ds, std::string_view fieldName, std::string_view oldText, int n, bool substring,
                  std::string_view newText)
{
    if (oldText == newText || !ds || !ds->Active() || !ds->CanModify())
        return 0;
    data::TField* field = ds->FindField(std::string(fieldName));
    if (!field)
        return 0;
    const data::TBookmark position = ds->GetBookmark();
    const bool wasFiltered = ds->Filtered();
    std::vector<data::TBookmark> changed;
    int count = 0;
    {
        ControlsDisabled quiet(ds);
        try {
            // The filter goes off before First and RecordCount, so that hidden records are counted
            // and visited as well.
            if (n < 0)
                ds->SetFilteredProp(false);
            if (n <= 0) {
                ds->First();
                n = ds->RecordCount();
            }
            Progress progress("Werte ersetzen", n, true);
            RecordWalk walk(ds, n);
            int visited = 0;
            while (walk.more()) {
                // The stored text, not the display text: a display format
                // must not be written back as the value.
                const std::string text = field->IsNull() ? std::string() : field->AsString();
                const size_t at = text.find(oldText);
                // An empty oldText is found at position 0 of every text, so it is admitted only
                // for empty values: replacing "" by "x" fills empty fields and leaves "abc" alone,
                // even with substring set.
                if (at != std::string::npos && (text == oldText || substring) && !(oldText.empty() && !text.empty())) {
                    std::string replaced = text;
                    replaced.replace(at, oldText.size(), newText);
                    try {
                        ds->Edit();
                        // An empty result is stored as null, not as an empty text.
                        if (replaced.empty())
                            field->Clear();
                        else
                            field->SetAsString(replaced);
                        if (postOrCancel(ds, changed))
                            ++count;
                    } catch (const rtl::Exception&) {
                        // Reached when the field refuses the new text, for example letters in a
                        // number field; the cancel drops the open edit before the walk moves.
                        dbCmd(ds, "cancel");
                    }
                }
                walk.advance();
                if (!progress.step(++visited))
                    break;
            }
        } catch (const rtl::Exception&) {
        }
        try {
            // The filter comes back first, so the bookmark is then tested against the view the
            // caller had. The old record may have left that view through the replacement.
            if (ds->Filtered() != wasFiltered)
                ds->SetFilteredProp(wasFiltered);
            if (!position.empty() && ds->BookmarkValid(position))
                ds->GotoBookmark(position);
        } catch (const rtl::Exception&) {
        }
    }
    notifyBulkChange(*ds, changed);
    return count;
}

bool findRecord(data::TDataSet* ds, std::string_view searchText, int direction, bool exact)
{
    if (searchText.empty() || !ds || !ds->Active())
        return false;
    std::string fieldPart;
    std::string text(searchText);
    size_t eq = text.find('=');
    if (eq != std::string::npos) {
        // Only a part that names fields is a field part: "a=b" in a value
        // is searched as it stands.
        std::string part = rtl::Trim(text.substr(0, eq));
        bool names = !part.empty();
        if (part != "*") {
            rtl::TStringList list;
            getFields(ds, list, part);
            // With "=x" the part is empty and getFields lists every field for it; names is already
            // false then, so the text is searched as "=x".
            names = names && list.Count() > 0;
            for (int i = 0; names && i < list.Count(); ++i)
                names = ds->FindField(list[i]) != nullptr;
        }
        if (names) {
            fieldPart = part == "*" ? std::string() : part;
            text = text.substr(eq + 1);
        }
    }
    text = rtl::AnsiLowerCase(text);
    // Only one surrounding pair is removed, and the length check keeps a single quote character as
    // a search text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    rtl::TStringList fields;
    getFields(ds, fields, fieldPart);
    const data::TBookmark position = ds->GetBookmark();
    ControlsDisabled quiet(ds);
    // Tests the current record. A whole match may be with the formatted or the display text, a
    // partial one only with the formatted text; a field that raises an rtl exception is passed
    // over.
    auto matches = [&] {
        for (int i = 0; i < fields.Count(); ++i) {
            try {
                data::TField* f = ds->FindField(fields[i]);
                if (!f)
                    continue;
                const std::string formatted = rtl::AnsiLowerCase(fmtField(ds, f->FieldName()));
                if (formatted == text || rtl::AnsiLowerCase(f->DisplayText()) == text)
                    return true;
                if (!exact && formatted.find(text) != std::string::npos)
                    return true;
            } catch (const rtl::Exception&) {
            }
        }
        return false;
    };
    bool found = false;
    try {
        if (!ds->IsEmpty()) {
            bool atRecord = true;
            if (direction == 0) {
                ds->First();
            } else if (direction > 0) {
                // Starting beside the current record lets a repeated search move on to the next
                // match instead of finding the same one again.
                ds->Next();
                atRecord = !ds->Eof();
            } else {
                ds->Prior();
                atRecord = !ds->Bof();
            }
            while (atRecord) {
                if (matches()) {
                    found = true;
                    break;
                }
                if (direction >= 0) {
                    ds->Next();
                    atRecord = !ds->Eof();
                } else {
                    ds->Prior();
                    atRecord = !ds->Bof();
                }
            }
        }
        if (!found && !position.empty() && ds->BookmarkValid(position))
            ds->GotoBookmark(position);
    } catch (const rtl::Exception&) {
    }
    return found;
}

}  // namespace toolkit
