/*
 * Runs the message service's progress dialog twice, once for work the user can stop and once for
 * work that cannot be stopped.
 */
#include "toolkit/message_service_qt.h"

#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace toolkit;

TEST(QtProgress, ShowsTheWorkAndReportsAStop)
{
    QtMessageService service;
    service.beginProgress("Export: liste.xls", 10, true);
    QProgressDialog* dialog = service.progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText().toStdString(), "Export: liste.xls");
    EXPECT_EQ(dialog->maximum(), 10);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().toStdString(), "Abbrechen");
    EXPECT_TRUE(service.stepProgress(3));
    EXPECT_EQ(dialog->value(), 3);
    // This takes the place of the user's click; the dialog stays until endProgress(), and the next
    // step reports the stop by returning false.
    dialog->cancel();
    EXPECT_FALSE(service.stepProgress(4));
    service.endProgress();
    EXPECT_EQ(service.progressDialog(), nullptr);

    service.beginProgress("Backup", 0, false);
    ASSERT_NE(service.progressDialog(), nullptr);
    EXPECT_EQ(service.progressDialog()->findChild<QPushButton*>(), nullptr) << "no button for work that cannot stop";
    // With a total of 0 a step of 100 is still accepted.
    EXPECT_TRUE(service.stepProgress(100));
    service.endProgress();
}
