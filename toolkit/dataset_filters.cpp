/*
 * Builds filter expressions for a dataset and puts them into force. A typed entry is turned into
 * one condition by filterCondition, which picks operator and literal form by the field's type, and
 * askFilter joins that to the filter in force and restores the old one if the dataset refuses it.
 * addFilter takes a finished condition instead and places it before the existing filter. Both rely
 * on one quote-aware scan to decide where parentheses are needed. The only state is the dataset's
 * own filter text and its Filtered flag, and text left behind while the flag is off is treated as
 * no filter.
 */
#include "toolkit/dataset_filters.h"

#include "toolkit/convert.h"
#include "toolkit/field_access.h"
#include "toolkit/message_service.h"
#include "toolkit/text.h"

#include "platform/rtl/strings.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace toolkit {

namespace {

// Visits every character of a filter text outside quoted values with the
// depth of parentheses after it; visit returns true to stop.  True when
// stopped.
template <class Visit> bool scanFilter(std::string_view text, Visit visit)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled quote inside a value flips the flag twice, so in 'O''Brien' the scan is still
        // inside the value afterwards.
        if (c == '\'')
            quoted = !quoted;
        if (quoted)
            continue;
        // The depth changes before the visit, so the ")" that closes an outermost group is
        // reported with depth 0.
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (visit(i, c, depth))
            return true;
    }
    return false;
}

// True when text is one parenthesised group: "(a) or (b)" is not.
bool enclosed(std::string_view text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return false;
    // In "(a) or (b)" the first ")" reaches depth 0 before the end, which stops the scan and means
    // no. In "(a or (b))" that happens at the last character alone.
    return !scanFilter(text,
                       [&](size_t i, char c, int depth) { return c == ')' && depth == 0 && i + 1 < text.size(); });
}

std::string group(const std::string& text)
{
    return enclosed(text) ? text : "(" + text + ")";
}

bool wordChar(char c)
{
    // Brackets count as word characters so that a field written as [or] is not taken for the
    // operator. The cast is needed because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ']' || c == '[';
}

// True when the filter holds "or" outside quotes and parentheses, so that
// an " and " put behind it would bind to its last part only.
bool hasTopLevelOr(std::string_view text)
{
    return scanFilter(text, [&](size_t i, char c, int depth) {
        return depth == 0 && (c == 'o' || c == 'O') && i + 2 < text.size() &&
               (text[i + 1] == 'r' || text[i + 1] == 'R') && !wordChar(text[i + 2]) &&
               (i == 0 || !wordChar(text[i - 1]));
    });
}

}  // namespace

std::string filterQuoted(std::string_view value)
{
    return "'" + replStr(value, "'", "''") + "'";
}

// A number in the filter's own form: "." as decimal mark, no grouping.
bool filterNumber(std::string_view text, std::string& out)
{
    bool digit = false;
    for (char c : text)
        digit = digit || std::isdigit(static_cast<unsigned char>(c));
    // Text without a digit is refused here, whatever number textToFloat would make of it.
    if (!digit)
        return false;
    double v = textToFloat(text);
    if (!std::isfinite(v))
        return false;
    char buf[64];
    // to_chars ignores the locale and writes the shortest text that reads back as the same double,
    // 24 characters at most. It takes exponent form where that is shorter: 12.5 stays "12.5",
    // 100000 becomes "1e+05".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, r.ptr);
    return true;
}

bool addFilter(data::TDataSet* ds, std::string_view conditionIn)
{
    if (!ds)
        return false;
    try {
        const std::string condition(conditionIn);
        if (condition.empty())
            return ds->Filtered();
        // Text left from a filter that is switched off must not be joined to the new condition.
        if (!ds->Filtered())
            ds->SetFilter("");
        const std::string old = ds->Filter();
        if (!ds->Filtered() || old.compare(0, condition.size(), condition) != 0) {
            // The parentheses keep an "or" in the old filter together: "b = 2" added to "a = 1 or
            // c = 3" gives "b = 2 and (a = 1 or c = 3)".
            ds->SetFilter(old.empty() ? condition : condition + " and " + group(old));
            ds->SetFilteredProp(true);
        }
    } catch (const rtl::Exception&) {
    }
    // Tells whether a filter is in force, not whether this condition was accepted, since an
    // rtl::Exception is swallowed above.
    return ds->Filtered();
}

// An empty condition with the result true means that the filter is to be lifted. The result is
// false only when a numeric field gets an entry that is no number.
bool filterCondition(data::TDataSet* ds, std::string_view fieldName, std::string_view entryIn, std::string& condition,
                     bool& extend)
{
    condition.clear();
    extend = false;
    std::string entry = rtl::Trim(entryIn);
    if (!entry.empty() && entry[0] == '+') {
        extend = true;
        entry = rtl::Trim(entry.substr(1));
    }
    if (entry.empty() || entry == "*")
        return true;
    std::string op = "=";
    if (entry[0] == '<' || entry[0] == '>' || entry[0] == '=') {
        op = entry.substr(0, 1);
        entry.erase(0, 1);
        if (!entry.empty() && (entry[0] == '=' || entry[0] == '>')) {
            op += entry[0];
            entry.erase(0, 1);
        }
        entry = rtl::Trim(entry);
    }
    const std::string field = "[" + std::string(fieldName) + "] ";
    if (rtl::LowerCase(entry) == "null") {
        // A null test that holds for every field type.
        if (op == "=")
            condition = field + "is null";
        else if (op == "<>")
            condition = field + "is not null";
        else
            condition = field + op + " null";
        return true;
    }
    const std::string letter = getFieldTyp(ds, fieldName, 0);
    std::string value;
    // A plain entry on a string field searches by beginning: "Mei" becomes like 'Mei%' and "M?ier"
    // like 'M_ier%'. The other operators compare with the quoted entry as it stands.
    if (letter == "s" && op == "=") {
        if (entry.empty() || entry.back() != '*')
            entry += '*';
        op = "like";
        entry = replStr(replStr(entry, "*", "%"), "?", "_");
        value = filterQuoted(entry);
    } else if (letter == "n") {
        if (!filterNumber(entry, value))
            return false;
    } else if (letter == "b") {
        value = textToBool(entry) ? "true" : "false";
    } else {
        // Strings, dates and everything else: the entry is a quoted value.
        value = filterQuoted(entry);
    }
    condition = field + op + " " + value;
    return true;
}

bool askFilter(data::TDataSet* ds, std::string_view fieldName, std::string_view entryIn)
{
    if (!ds || !ds->Active() || fieldName.empty() || !ds->FindField(std::string(fieldName)))
        return false;
    const std::string saved = ds->Filtered() ? ds->Filter() : std::string();
    std::string entry(entryIn);
    if (entry == "?") {
        const std::string name(fieldName);
        const std::string prompt = "Feld: " + name + "\r\n= , < , > , <= , >= , <>  (Vergleich und Wert)\r\n\r\n" +
                                   "leer  (Filter aufheben)\r\n+     (Filter erweitern)";
        entry.clear();
        if (!messageService().inputQuery("Datensatz filtern: (" + name + ")", prompt, entry))
            return false;
    }
    std::string condition;
    bool extend = false;
    if (!filterCondition(ds, fieldName, entry, condition, extend))
        return false;
    try {
        // Only the flag is cleared. The old text stays in the dataset, which is why saved above is
        // taken only while Filtered is set.
        if (condition.empty()) {
            ds->SetFilteredProp(false);
            return true;
        }
        std::string text = condition;
        // "a = 1 or b = 2" extended by "c = 3" becomes "(a = 1 or b = 2) and c = 3". Without the
        // parentheses the new part would bind to "b = 2" alone.
        if (extend && !saved.empty())
            text = (hasTopLevelOr(saved) ? group(saved) : saved) + " and " + condition;
        try {
            ds->SetFilter(text);
        } catch (const rtl::Exception&) {
            ds->SetFilter(saved);
            return false;
        }
        // Switching on can fail even after the text was accepted, so here both text and flag go
        // back. With no filter before, that leaves it off.
        try {
            ds->SetFilteredProp(true);
        } catch (const rtl::Exception&) {
            ds->SetFilter(saved);
            ds->SetFilteredProp(!saved.empty());
            return false;
        }
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

}  // namespace toolkit
