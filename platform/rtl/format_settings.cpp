/*
 * Supplies number, currency and date conventions, either as fixed German values or derived from
 * ICU's locale data. FormatSettingsForLocale starts from the German object and overwrites it step
 * by step, so a separator, mask or name list that ICU can't supply keeps its German value. On the
 * way, SeparatorChar narrows ICU symbols to one byte and ConvertPattern rewrites ICU date patterns
 * as the runtime's masks. LoadFormatSettingsFromLocale picks the locale name from the environment
 * and assigns the result into the one static object that DefaultFormatSettings hands out.
 */
#include "platform/rtl/format_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace rtl {

namespace {

// Runs in the constructor body, after the header's initializers, so the values here win. The four
// name arrays have no initializer there and get their text only from here.
void SetGerman(TFormatSettings& s)
{
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    s.ListSeparator = ';';
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongDateFormat = "dddd, d. mmmm yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeAMString.clear();
    s.TimePMString.clear();
    s.CurrencyString = "\xE2\x82\xAC";
    // 3 and 8 belong together: amount, blank, symbol, with a leading minus for negative amounts.
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    s.CurrencyDecimals = 2;
    s.TwoDigitYearCenturyWindow = 50;
    s.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    s.LongMonthNames = {"Januar", "Februar", "M\xC3\xA4rz", "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September",   "Oktober", "November", "Dezember"};
    s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    s.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
}

std::string ToUtf8(const icu::UnicodeString& u)
{
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A single-byte separator for an ICU symbol, or 0 when it has no ASCII form.
char SeparatorChar(const icu::UnicodeString& u)
{
    // length() counts UTF-16 units, so a symbol of several characters gives 0 and the caller keeps
    // the value it had.
    if (u.length() != 1)
        return 0;
    UChar c = u.charAt(0);
    if (c > 0x20 && c < 0x7F)
        return static_cast<char>(c);
    // A separator field holds one byte, so no-break, narrow no-break and thin spaces all become a
    // plain blank.
    if (c == 0x20 || c == 0xA0 || c == 0x202F || c == 0x2009)
        return ' ';
    if (c == 0x2019)
        return '\'';
    return 0;
}

// Translates an ICU date/time pattern into the runtime's mask tokens.
// dateSep/timeSep receive the first separator seen between date or time
// fields (when still 0); separators stay literal in the mask.
std::string ConvertPattern(const icu::UnicodeString& pattern, bool fourDigitYear, char* dateSep, char* timeSep,
                           bool* usesAmPm)
{
    std::string out;
    const int32_t n = pattern.length();
    char lastField = 0;  // 'd' for a date field, 't' for a time field
    for (int32_t i = 0; i < n;) {
        UChar c = pattern.charAt(i);
        if (c == '\'') {
            // Quoted literal; '' (also inside quotes) is an apostrophe.
            icu::UnicodeString piece;
            ++i;
            if (i < n && pattern.charAt(i) == '\'') {
                piece += u'\'';
                ++i;
            } else {
                // Copies up to the closing quote or the end of the pattern: 'o''clock' yields
                // o'clock.
                while (i < n) {
                    UChar q = pattern.charAt(i);
                    if (q == '\'') {
                        if (i + 1 < n && pattern.charAt(i + 1) == '\'') {
                            piece += q;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    piece += q;
                    ++i;
                }
            }
            std::string lit = ToUtf8(piece);
            // The runtime's masks quote with " or '; pick the one the text lacks.
            if (lit.find('"') == std::string::npos) {
                if (!lit.empty())
                    out += "\"" + lit + "\"";
            } else if (lit.find('\'') == std::string::npos) {
                out += "'" + lit + "'";
            }
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            int32_t run = 1;
            while (i + run < n && pattern.charAt(i + run) == c)
                ++run;
            i += run;
            switch (c) {
            case 'y':
            case 'Y':
            case 'u':
                // In ICU a single "y" already means the full year, so only a run of exactly two
                // can become "yy", and only without fourDigitYear. With the flag set, "M/d/yy"
                // turns into "m/d/yyyy".
                out += (fourDigitYear || run != 2) ? "yyyy" : "yy";
                lastField = 'd';
                break;
            case 'M':
            case 'L':
                // Runs longer than four, such as ICU's narrow form "MMMMM", are capped at the full
                // name "mmmm".
                out += std::string(std::min<int32_t>(run, 4), 'm');
                lastField = 'd';
                break;
            case 'd':
                out += run >= 2 ? "dd" : "d";
                lastField = 'd';
                break;
            case 'E':
            case 'c':
            case 'e':
                out += run >= 4 ? "dddd" : "ddd";
                lastField = 'd';
                break;
            case 'H':
            case 'k':
            case 'h':
            case 'K':
                // 12-hour and 24-hour letters share one token; the AMPM token is what marks a
                // 12-hour clock in the mask.
                out += run >= 2 ? "hh" : "h";
                lastField = 't';
                break;
            case 'm':
                // Minutes must become "n", because "m" is the month in the runtime's masks.
                out += run >= 2 ? "nn" : "n";
                lastField = 't';
                break;
            case 's':
                out += run >= 2 ? "ss" : "s";
                lastField = 't';
                break;
            case 'a':
            case 'b':
            case 'B':
                out += "AMPM";
                *usesAmPm = true;
                break;
            default:
                break;  // era, time zone, week numbers: not in the runtime's masks
            }
            continue;
        }
        // Literal character between fields; the first one between date
        // (time) fields is the date (time) separator.
        char sep = SeparatorChar(icu::UnicodeString(c));
        if (c == 0xA0 || c == 0x202F || c == 0x2009) {
            out += ' ';
        } else {
            // OR with 0x20 folds ASCII capitals to lower case. Only a character directly followed
            // by a letter can be recorded as separator: the "." in "d. MMMM" is passed over, the
            // first one in "dd.MM.yy" is taken.
            bool nextIsField =
                i + 1 < n && ((pattern.charAt(i + 1) | 0x20) >= 'a' && (pattern.charAt(i + 1) | 0x20) <= 'z');
            if (sep && sep != ' ' && sep != ',' && nextIsField) {
                if (lastField == 'd' && *dateSep == 0)
                    *dateSep = sep;
                if (lastField == 't' && *timeSep == 0)
                    *timeSep = sep;
            }
            out += ToUtf8(icu::UnicodeString(c));
        }
        ++i;
    }
    // Trim blanks left over from dropped fields.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(out.begin());
    return out;
}

// Only SimpleDateFormat can report its pattern. Another formatter class gives an empty string,
// which ConvertPattern returns as an empty mask, and the caller then keeps the German one.
icu::UnicodeString UPatternOf(icu::DateFormat* fmt)
{
    icu::UnicodeString p;
    if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(fmt))
        sdf->toPattern(p);
    return p;
}

// Compares language codes only, so a known language with an unknown region still passes. The array
// belongs to ICU and must not be freed.
bool HasLanguageData(const icu::Locale& loc)
{
    int32_t count = 0;
    const icu::Locale* all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(all[i].getLanguage(), loc.getLanguage()) == 0)
            return true;
    return false;
}

bool IsNeutralLocaleName(const std::string& name)
{
    // rfind with position 0 is a prefix test: "C.UTF-8" matches, "cs_CZ" does not.
    return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

TFormatSettings::TFormatSettings()
{
    SetGerman(*this);
}

TFormatSettings GermanFormatSettings()
{
    return TFormatSettings();
}

// Built on first call, so static initialisers elsewhere may use it at any time. It holds German
// values until something assigns to it.
TFormatSettings& DefaultFormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

std::string FormattingLocaleFromEnvironment()
{
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable counts as unset and the next one is tried. The text is copied, so
        // later environment changes don't affect the result.
        if (v && *v)
            return v;
    }
    return {};
}

// The early returns hand back the German values untouched. After the symbols are loaded, a failing
// step skips only its own fields.
TFormatSettings FormatSettingsForLocale(const std::string& posixLocale)
{
    TFormatSettings s;  // German defaults
    std::string name = posixLocale;
    // ICU gets only language and region: "fr_FR@euro" becomes "fr_FR", and "de_DE.UTF-8" becomes
    // "de_DE".
    if (auto at = name.find('@'); at != std::string::npos)
        name.erase(at);
    if (auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    // Both forms are tested, since stripping can itself leave a neutral name: "C@euro" becomes
    // "C".
    if (IsNeutralLocaleName(posixLocale) || IsNeutralLocaleName(name))
        return s;

    icu::Locale loc(name.c_str());
    if (loc.isBogus() || loc.getLanguage()[0] == 0)
        return s;

    // A language ICU has no data for would fall back to the root locale:
    // keep the German values rather than the root's neutral ones.
    if (!HasLanguageData(loc))
        return s;

    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols sym(loc, status);
    if (U_FAILURE(status))
        return s;

    if (char c = SeparatorChar(sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)))
        s.DecimalSeparator = c;
    if (char c = SeparatorChar(sym.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol)))
        s.ThousandSeparator = c;
    // A clash arises when one symbol has no ASCII form: with "." read as decimal and the German
    // "." still in place for thousands, the latter becomes ",".
    if (s.ThousandSeparator == s.DecimalSeparator)
        s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
    // Derived rather than read from ICU: a list of numbers with decimal commas can't be separated
    // by commas too.
    s.ListSeparator = s.DecimalSeparator == ',' ? ';' : ',';
    s.CurrencyString = ToUtf8(sym.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));

    // ICU calls do nothing when handed a failed status, so each stage starts from a fresh one.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> cur(icu::NumberFormat::createCurrencyInstance(loc, status));
    if (U_SUCCESS(status) && cur) {
        // Four is the upper limit because Currency itself keeps four decimals.
        s.CurrencyDecimals = static_cast<uint8_t>(std::clamp(cur->getMaximumFractionDigits(), 0, 4));
        if (auto* dec = dynamic_cast<icu::DecimalFormat*>(cur.get())) {
            icu::UnicodeString p;
            dec->toPattern(p);
            // Drops the negative subpattern, so that the positions below refer to positive amounts
            // only.
            if (int32_t semi = p.indexOf(u';'); semi >= 0)
                p.truncate(semi);
            int32_t sign = p.indexOf(static_cast<UChar>(0x00A4));
            int32_t digit = p.indexOf(u'0');
            int32_t hash = p.indexOf(u'#');
            // The number starts at whichever placeholder comes first, "#" or "0".
            if (hash >= 0 && (digit < 0 || hash < digit))
                digit = hash;
            if (sign >= 0 && digit >= 0) {
                bool before = sign < digit;
                UChar between =
                    before ? (sign + 1 < p.length() ? p.charAt(sign + 1) : 0) : (sign > 0 ? p.charAt(sign - 1) : 0);
                bool space = between == ' ' || between == 0xA0 || between == 0x202F;
                // For a pattern like "#,##0.00 $", with the currency sign in place of "$", digit
                // is 0 and sign is 9. The character at 8 is a blank, so the format is 3 and the
                // table below gives 8.
                s.CurrencyFormat = before ? (space ? 2 : 0) : (space ? 3 : 1);
                static constexpr uint8_t neg[] = {1, 5, 9, 8};
                s.NegCurrFormat = neg[s.CurrencyFormat];
            }
        }
    }

    char dateSep = 0, timeSep = 0;
    bool ampm = false;
    std::unique_ptr<icu::DateFormat> shortDate(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
    std::unique_ptr<icu::DateFormat> longDate(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, loc));
    std::unique_ptr<icu::DateFormat> shortTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
    // Medium is used because ICU's longer time styles add a time zone, for which the masks have no
    // token.
    std::unique_ptr<icu::DateFormat> longTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc));
    if (shortDate) {
        std::string f = ConvertPattern(UPatternOf(shortDate.get()), true, &dateSep, &timeSep, &ampm);
        if (!f.empty())
            s.ShortDateFormat = f;
        if (dateSep)
            s.DateSeparator = dateSep;
    }
    if (longDate) {
        // The long form keeps its punctuation literal.
        char ds = 1, ts = 0;
        bool dummy = false;
        // The nonzero ds tells ConvertPattern that a date separator is already known, so the long
        // form can't replace the one from the short date.
        std::string f = ConvertPattern(UPatternOf(longDate.get()), true, &ds, &ts, &dummy);
        if (!f.empty())
            s.LongDateFormat = f;
    }
    // Starts afresh so that only time patterns decide. The short time is asked first; the long one
    // counts only if that gave nothing.
    timeSep = 0;
    if (shortTime) {
        char ds = 1;
        std::string f = ConvertPattern(UPatternOf(shortTime.get()), true, &ds, &timeSep, &ampm);
        if (!f.empty())
            s.ShortTimeFormat = f;
    }
    if (longTime) {
        char ds = 1;
        std::string f = ConvertPattern(UPatternOf(longTime.get()), true, &ds, &timeSep, &ampm);
        if (!f.empty())
            s.LongTimeFormat = f;
    }
    if (timeSep)
        s.TimeSeparator = timeSep;

    status = U_ZERO_ERROR;
    icu::DateFormatSymbols dfs(loc, status);
    if (U_SUCCESS(status)) {
        // Each getter below sets count again, and the loops also stop at the size of our arrays.
        // The returned arrays stay owned by dfs, so their text is copied.
        int32_t count = 0;
        const icu::UnicodeString* m =
            dfs.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        for (int32_t i = 0; i < count && i < 12; ++i)
            s.LongMonthNames[i] = ToUtf8(m[i]);
        // Abbreviated names use the standalone form, full names the form ICU uses inside a date;
        // some languages inflect the two differently.
        m = dfs.getMonths(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
        for (int32_t i = 0; i < count && i < 12; ++i)
            s.ShortMonthNames[i] = ToUtf8(m[i]);
        // ICU's weekday arrays start with an unused entry; 1 = Sunday.
        const icu::UnicodeString* d =
            dfs.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        for (int32_t i = 1; i < count && i <= 7; ++i)
            s.LongDayNames[i - 1] = ToUtf8(d[i]);
        d = dfs.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
        for (int32_t i = 1; i < count && i <= 7; ++i)
            s.ShortDayNames[i - 1] = ToUtf8(d[i]);
        // Locales whose patterns have no day-period field get empty strings, even if ICU has texts
        // for them.
        if (ampm) {
            const icu::UnicodeString* ap = dfs.getAmPmStrings(count);
            if (count >= 2) {
                s.TimeAMString = ToUtf8(ap[0]);
                s.TimePMString = ToUtf8(ap[1]);
            }
        } else {
            s.TimeAMString.clear();
            s.TimePMString.clear();
        }
    }
    return s;
}

TFormatSettings& LoadFormatSettingsFromLocale()
{
    // Assigns into the existing object: references obtained earlier stay valid and see the new
    // values, and adjustments made before this call are lost.
    DefaultFormatSettings() = FormatSettingsForLocale(FormattingLocaleFromEnvironment());
    return DefaultFormatSettings();
}

}  // namespace rtl
