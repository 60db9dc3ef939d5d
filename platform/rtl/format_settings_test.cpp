/*
 * Checks the fixed German values, the values derived from ICU's locale data, and the choice of
 * locale from the environment. The first three tests work on local settings objects. The last one
 * changes environment variables and the process-wide object, and must put both back so that other
 * tests in the process see them unchanged.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rtl {
namespace {

TEST(FormatSettings, GermanValuesArePinned)
{
    const TFormatSettings de = GermanFormatSettings();
    EXPECT_EQ(de.DecimalSeparator, ',');
    EXPECT_EQ(de.ThousandSeparator, '.');
    EXPECT_EQ(de.DateSeparator, '.');
    EXPECT_EQ(de.TimeSeparator, ':');
    EXPECT_EQ(de.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(de.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(de.ListSeparator, ';');
    EXPECT_EQ(de.TwoDigitYearCenturyWindow, 50);
    EXPECT_EQ(de.LongMonthNames[2], "M\xC3\xA4rz");
    EXPECT_EQ(de.ShortDayNames[0], "So");
}

// The two "C." names reach the neutral check by prefix, the others by direct comparison.
TEST(FormatSettings, NeutralLocalesGiveGermanValues)
{
    for (const char* name : {"", "C", "POSIX", "C.UTF-8", "C.utf8"}) {
        const TFormatSettings s = FormatSettingsForLocale(name);
        EXPECT_EQ(s.DecimalSeparator, ',') << name;
        EXPECT_EQ(s.ShortDateFormat, "dd.mm.yyyy") << name;
        EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss") << name;
    }
}

TEST(FormatSettings, LocaleDataFillsSeparatorsAndMasks)
{
    struct Case {
        const char* locale;
        char decimal, thousand, date;
        const char* shortDate;
        const char* longTime;
    };
    // The "de_AT@euro" row covers both the cut at "@" and a no-break grouping space that becomes a
    // blank. The en_US row shows a two-digit year pattern widened to "yyyy".
    const Case cases[] = {
        {"de_DE.UTF-8", ',', '.', '.', "dd.mm.yyyy", "hh:nn:ss"},
        {"de_AT@euro", ',', ' ', '.', "dd.mm.yyyy", "hh:nn:ss"},
        {"en_US.UTF-8", '.', ',', '/', "m/d/yyyy", "h:nn:ss AMPM"},
        {"en_GB", '.', ',', '/', "dd/mm/yyyy", "hh:nn:ss"},
    };
    for (const auto& c : cases) {
        const TFormatSettings s = FormatSettingsForLocale(c.locale);
        EXPECT_EQ(s.DecimalSeparator, c.decimal) << c.locale;
        EXPECT_EQ(s.ThousandSeparator, c.thousand) << c.locale;
        EXPECT_EQ(s.DateSeparator, c.date) << c.locale;
        EXPECT_EQ(s.ShortDateFormat, c.shortDate) << c.locale;
        EXPECT_EQ(s.LongTimeFormat, c.longTime) << c.locale;
    }
    const TFormatSettings us = FormatSettingsForLocale("en_US");
    EXPECT_EQ(us.CurrencyString, "$");
    EXPECT_EQ(us.CurrencyFormat, 0);
    EXPECT_EQ(us.TimeAMString, "AM");
    EXPECT_EQ(us.LongMonthNames[0], "January");
    EXPECT_EQ(us.LongDayNames[1], "Monday");
    const TFormatSettings de = FormatSettingsForLocale("de_DE");
    EXPECT_EQ(de.CurrencyFormat, 3);
    EXPECT_EQ(de.LongDayNames[0], "Sonntag");
    // German time patterns have no AM/PM field, so the strings are cleared.
    EXPECT_EQ(de.TimeAMString, "");
    // Quoted words of a pattern stay literal text of the mask.
    const TFormatSettings es = FormatSettingsForLocale("es_ES.UTF-8");
    // ICU quotes these words with apostrophes; the mask carries them in double quotes.
    EXPECT_EQ(es.LongDateFormat, "dddd, d \"de\" mmmm \"de\" yyyy");
}

TEST(FormatSettings, EnvironmentPrecedenceAndProcessWideObject)
{
    const char* vars[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    std::string saved[3];
    // Kept apart from the text, because a variable that was set but empty must not be restored as
    // unset.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(vars[i]);
        had[i] = v != nullptr;
        if (v)
            saved[i] = v;
    }
    // A copy, not a reference: the loads below overwrite the object itself.
    const TFormatSettings before = DefaultFormatSettings();

    ::unsetenv("LC_ALL");
    ::setenv("LC_NUMERIC", "", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // The empty LC_NUMERIC is passed over in favour of LANG.
    EXPECT_EQ(FormattingLocaleFromEnvironment(), "en_US.UTF-8");
    EXPECT_EQ(LoadFormatSettingsFromLocale().DecimalSeparator, '.');
    EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, '.');
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(FormattingLocaleFromEnvironment(), "C");
    // LC_ALL now outranks LANG, and "C" brings back the German comma.
    EXPECT_EQ(LoadFormatSettingsFromLocale().DecimalSeparator, ',');

    // EXPECT macros don't leave the test on failure, so this clean-up is still reached; an ASSERT
    // above it could skip it.
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            ::setenv(vars[i], saved[i].c_str(), 1);
        else
            ::unsetenv(vars[i]);
    }
    DefaultFormatSettings() = before;
}

}  // namespace
}  // namespace rtl
