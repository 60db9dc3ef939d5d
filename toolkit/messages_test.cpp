/*
 * Checks the message functions without any window: a recording service stands in for the real one,
 * logs each box and dialog, and plays back scripted answers. Texts, captions and buttons are
 * therefore seen as the service receives them, after msgDlg has done its work. The fixture
 * installs the recorder and fixes the number format and title; the plain tests set up what they
 * need themselves, and the last one runs with nothing installed.
 */
#include "toolkit/messages.h"

#include "toolkit/application.h"
#include "toolkit/message_recorder.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// Number format and application title are process-wide, so they are set before each test and put
// back after it. The recorder is declared ahead of the scoped installation, which makes it outlive
// the time it is installed.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = rtl::DefaultFormatSettings();
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        setApplicationTitle("Ostrafin");
    }
    void TearDown() override
    {
        rtl::DefaultFormatSettings() = saved;
        resetApplicationTitle();
    }
    RecordingMessageService rec;
    ScopedMessageService use {rec};
    rtl::TFormatSettings saved;
};

TEST(LineBreaks, SlashNOutsidePaths)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // In "Pfad:/n/home/nina" the colon does not open a path, so the first "/n" is an ordinary
    // break, and the path is recognised only after it. In "/n/home/nina" the text starts with the
    // "/", and the break is taken off the front of the path instead.
    const Case cases[] = {
        {"a/nb", "a\r\nb"},
        {"Zeile/n", "Zeile\r\n"},
        {"a/n/nb", "a\r\n\r\nb"},
        {"/nText", "\r\nText"},
        {"/n/home/nina", "\r\n/home/nina"},
        {"Text /n Zeile", "Text \r\n Zeile"},
        {"ohne", "ohne"},
        {"a/b", "a/b"},
        // Paths keep their "/n".
        {"Backup erstellt: /net/daten/x.auf", "Backup erstellt: /net/daten/x.auf"},
        {"Ordner neu erstellen (/home/nina/Dokumente)?", "Ordner neu erstellen (/home/nina/Dokumente)?"},
        {"Datei \"/srv/neu.csv\" fehlt/nBitte pr\xC3\xBC"
         "fen",
         "Datei \"/srv/neu.csv\" fehlt\r\nBitte pr\xC3\xBC"
         "fen"},
        {"Pfad:/n/home/nina", "Pfad:\r\n/home/nina"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandLineBreaks(c.text), c.shown) << c.text;
}

TEST_F(Messages, KindLetters)
{
    struct Case {
        const char* letter;
        MsgKind kind;
        MsgButtons buttons;
        const char* caption;
    };
    const Case cases[] = {
        {"i", MsgKind::Information, MsgButtons::OK, "Informationen"},
        {"e", MsgKind::Error, MsgButtons::OK, "Fehler"},
        {"w", MsgKind::Warning, MsgButtons::OK, "Warnung"},
        {"W", MsgKind::Information, MsgButtons::OK, "Informationen"},  // compared case-sensitively
        {"E", MsgKind::Information, MsgButtons::OK, "Informationen"},
        {"x", MsgKind::Information, MsgButtons::OK, "Informationen"},
        {"", MsgKind::Custom, MsgButtons::OK, "Ostrafin"},
        {"c", MsgKind::Confirmation, MsgButtons::YesNo, "Best\xC3\xA4tigen"},
        {"?", MsgKind::Confirmation, MsgButtons::YesNo, "Best\xC3\xA4tigen"},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that shown[0] is the box of this letter.
        rec.clear();
        msg("Text", c.letter);
        // Has to stop the test on failure, because the next lines index shown[0].
        ASSERT_EQ(rec.shown.size(), 1u) << c.letter;
        EXPECT_EQ(rec.shown[0].kind, c.kind) << c.letter;
        EXPECT_EQ(rec.shown[0].buttons, c.buttons) << c.letter;
        EXPECT_EQ(rec.shown[0].caption, c.caption) << c.letter;
    }
}

TEST_F(Messages, OnlyAYesToTheQuestionIsTrue)
{
    struct Case {
        const char* letter;
        int answer;
        bool result;
    };
    const Case cases[] = {
        {"c", mrYes, true}, {"c", mrNo, false}, {"?", mrYes, true}, {"?", mrNo, false},
        {"i", mrOk, false}, {"e", mrOk, false}, {"", mrOk, false},  {"i", mrYes, false},  // whatever an OK box answers
    };
    for (const Case& c : cases) {
        // One answer is queued for each box, so the rows do not disturb one another.
        rec.answers.push_back(c.answer);
        EXPECT_EQ(msg("Frage", c.letter), c.result) << c.letter << " " << c.answer;
    }
    rec.answers.push_back(mrYes);
    EXPECT_TRUE(askYes("Datensatz l\xC3\xB6schen?"));
    rec.answers.push_back(mrNo);
    EXPECT_FALSE(askYes("Datensatz l\xC3\xB6schen?"));
    EXPECT_EQ(rec.shown.back().kind, MsgKind::Confirmation);
}

TEST_F(Messages, ValuesAsText)
{
    msg("a/nb", "i");
    msg(3.5, "i");
    msg(rtl::Null(), "i");
    msg(42, "i");
    msgErr("kaputt");
    // The break is already expanded because the recorder sits behind msgDlg. 3.5 appears as "3,5"
    // through the fixture's German format, and Null still shows a box, with an empty text.
    EXPECT_EQ(rec.texts(), (std::vector<std::string> {"a\r\nb", "3,5", "", "42", "kaputt"}));
    EXPECT_EQ(rec.shown.back().kind, MsgKind::Error);
    EXPECT_EQ(rec.shown.back().buttons, MsgButtons::OK);
}

TEST_F(Messages, NumberedMessagesAndErrorList)
{
    EXPECT_EQ(getMsg(1342, "Datei kann nicht gesichert werden!"), "Datei kann nicht gesichert werden!");
    // getMsg only hands the text back; showing it is up to the caller.
    EXPECT_TRUE(rec.shown.empty());

    errorList().Add("Fehler 1");
    errorList().Add("Fehler 2");
    EXPECT_EQ(errorList().Count(), 2);
    freeErrorList();
    // The list was freed, so this call creates a new one and the two earlier entries are gone.
    EXPECT_EQ(errorList().Count(), 0);
}

TEST(Captions, GermanTexts)
{
    // The Custom kind has no caption of its own and shows the application title, so one has to be
    // set.
    setApplicationTitle("Ostrafin");
    EXPECT_EQ(msgCaption(MsgKind::Warning), "Warnung");
    EXPECT_EQ(msgCaption(MsgKind::Error), "Fehler");
    EXPECT_EQ(msgCaption(MsgKind::Information), "Informationen");
    EXPECT_EQ(msgCaption(MsgKind::Confirmation), "Best\xC3\xA4tigen");
    EXPECT_EQ(msgCaption(MsgKind::Custom), "Ostrafin");
    EXPECT_EQ(buttonCaption(mrOk), "OK");
    EXPECT_EQ(buttonCaption(mrYes), "&Ja");
    EXPECT_EQ(buttonCaption(mrNo), "&Nein");
    resetApplicationTitle();
}

TEST(Recorder, UnscriptedAnswersAndDialogs)
{
    RecordingMessageService rec;
    ScopedMessageService use(rec);
    // With no answer queued, an OK box gives mrOk and a question gives mrNo, so a forgotten script
    // never counts as consent.
    EXPECT_EQ(msgDlg("x", MsgKind::Information, MsgButtons::OK), mrOk);
    EXPECT_EQ(msgDlg("x?", MsgKind::Confirmation, MsgButtons::YesNo), mrNo);

    std::string value = "5";
    EXPECT_FALSE(messageService().inputQuery("Ostrafin", "Go to Record No:", value));
    EXPECT_EQ(value, "5");
    rec.inputs.push_back("12");
    EXPECT_TRUE(messageService().inputQuery("Ostrafin", "Go to Record No:", value));
    EXPECT_EQ(value, "12");
    ASSERT_EQ(rec.asked.size(), 2u);
    // Cancelled queries are logged too. The second preset is still "5" because the first,
    // unanswered query left value alone.
    EXPECT_EQ(rec.asked[1].preset, "5");

    FileDialog d;
    d.Title = "Datei \xC3\xB6"
              "ffnen";
    rec.fileNames.push_back("/tmp/a.txt");
    EXPECT_TRUE(messageService().execFileDialog(d));
    EXPECT_EQ(d.FileName, "/tmp/a.txt");
    // The single scripted name is used up, so this dialog is cancelled, yet it is logged like the
    // first.
    EXPECT_FALSE(messageService().execFileDialog(d));
    EXPECT_EQ(rec.dialogs.size(), 2u);
}

// Relies on the scoped installations of the other tests having ended with them.
TEST(Recorder, ConsoleServiceWhenNoneInstalled)
{
    // Nothing installed: questions are answered with no, never yes.
    EXPECT_FALSE(askYes("Wirklich?"));
    std::string v;
    EXPECT_FALSE(messageService().inputQuery("a", "b", v));
}

}  // namespace
}  // namespace toolkit
