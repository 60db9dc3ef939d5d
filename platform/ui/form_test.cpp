/*
 * Checks how a Form ends, reports activation and handles its size and stay-on-top flag. Because
 * showModal() blocks, the modal tests queue their action with whenModal() first and examine the
 * returned result afterwards. The non-modal tests call the form directly and, where activation
 * matters, process events by hand. Callbacks write to a log or counter, so the order and number of
 * calls can be compared.
 */
#include "platform/ui/form.h"

#include "platform/ui/widget_test_support.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace ui {
namespace {

using testing::WidgetTest;

// Runs action once the form runs its modal loop.
void whenModal(Form& f, std::function<void()> action)
{
    // The zero timer fires only when an event loop runs, which here is the one inside showModal().
    // It is tied to the form, so it is dropped if the form is destroyed first.
    QTimer::singleShot(0, &f, [&f, action] {
        if (f.isVisible())
            action();
    });
}

class FormTest : public WidgetTest {};

TEST_F(FormTest, ModalResultsOfButtonsEscapeAndTheCloseButton)
{
    Form f;
    auto* ok = new QPushButton("OK", &f);
    QObject::connect(ok, &QPushButton::clicked, &f, [&f] { f.setModalResult(1); });
    whenModal(f, [ok] { ok->click(); });
    EXPECT_EQ(f.showModal(), 1);
    EXPECT_EQ(f.modalResult(), 1);
    EXPECT_FALSE(f.isVisible());

    whenModal(f, [&f] { QTest::keyClick(&f, Qt::Key_Escape); });
    EXPECT_EQ(f.showModal(), 2);

    // Reusing the form also shows that showModal() clears the previous result: 1 from the first
    // round doesn't leak into this cancel.
    whenModal(f, [&f] { f.close(); });
    EXPECT_EQ(f.showModal(), 2);

    whenModal(f, [&f] { f.setModalResult(6); });  // mrYes
    EXPECT_EQ(f.showModal(), 6);

    // A result set while hidden is only kept.
    f.setModalResult(7);
    EXPECT_EQ(f.modalResult(), 7);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(FormTest, ACloseQueryThatSaysNoKeepsTheFormOpen)
{
    Form f;
    std::vector<std::string> log;
    int refusals = 1;
    f.onShow = [&] { log.push_back("show"); };
    f.onCloseQuery = [&] {
        log.push_back("query");
        // With refusals at 1, the first query compares 1 <= 0 and refuses, leaving 0; the second
        // compares 0 <= 0 and allows the close.
        return refusals-- <= 0;
    };
    f.onClose = [&] { log.push_back("close"); };
    whenModal(f, [&] {
        f.setModalResult(1);  // refused
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.modalResult(), 0);
        f.close();  // the close button: allowed now
    });
    // The refused 1 was reset to 0, so the later close falls back to cancel (2).
    EXPECT_EQ(f.showModal(), 2);
    EXPECT_EQ(log, (std::vector<std::string> {"show", "query", "query", "close"}));

    // Non-modal: closeForm answers whether it closed.
    refusals = 1;
    f.showNonModal();
    EXPECT_FALSE(f.closeForm());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.closeForm());
    EXPECT_FALSE(f.isVisible());
}

// Both calls in the handler come while done() is still at work and are ignored: the count stays 1,
// and the result stays 2 although the handler asked for 1.
TEST_F(FormTest, ACloseHandlerThatClosesAgainRunsOnce)
{
    Form f;
    int closes = 0;
    f.onClose = [&] {
        ++closes;
        f.setModalResult(1);
        f.close();
    };
    whenModal(f, [&] { f.close(); });
    EXPECT_EQ(f.showModal(), 2);
    EXPECT_EQ(closes, 1);
}

TEST_F(FormTest, ActivationAndDeactivationAreReportedOnce)
{
    Form a, b;
    std::vector<std::string> log;
    a.onActivate = [&] { log.push_back("a on"); };
    a.onDeactivate = [&] { log.push_back("a off"); };
    a.showNonModal();
    QApplication::setActiveWindow(&a);
    // Activation changes are delivered as events, so they must be processed before the other form
    // takes over.
    QApplication::processEvents();
    b.showNonModal();
    QApplication::setActiveWindow(&b);
    QApplication::processEvents();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "a on");
    EXPECT_EQ(log.back(), "a off");
    // Equal neighbours in the log would mean the same state was reported twice in a row.
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_NE(log[i], log[i - 1]);
    a.hide();
    b.hide();
}

TEST_F(FormTest, StayOnTopAndSizes)
{
    Form f;
    f.setClientSize(512, 188);
    EXPECT_EQ(f.size(), QSize(512, 188));
    f.showNonModal();
    f.setStayOnTop(true);
    EXPECT_TRUE(f.stayOnTop());
    // Changing the window flag hides the window, so this checks that the form was shown again.
    EXPECT_TRUE(f.isVisible());
    f.setStayOnTop(false);
    EXPECT_FALSE(f.stayOnTop());
    f.setSizeable(false);
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    f.setSizeable(true);
    EXPECT_NE(f.minimumSize(), f.maximumSize());
    f.hide();
}

}  // namespace
}  // namespace ui
