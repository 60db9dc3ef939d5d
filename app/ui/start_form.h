// The start window: a small box in front of the desktop with the program's
// title and a moving progress bar while the windows and the data module are
// created.  It closes itself on the first timer tick after the main window
// is visible, never after a fixed time.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace app {

class TStart : public ui::Form {
    Q_OBJECT
public:
    explicit TStart(QWidget* parent = nullptr);
    ~TStart() override;

    QLabel* lTitel;
    QProgressBar* pBar;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lInfo;
    QTimer* Timer1;

    void Timer1Timer();

protected:
    void doClose() override;

private:
    void FormCreate();
};

// The start window while it exists, else nullptr.
extern TStart* startForm;

// Creates the start window when there is none, lets pending window events
// run, shows info in it (when not empty) and lets the events run again.
void showStart(const std::string& info);

// The program's main window, once created (the start window waits for it
// to be visible).
QWidget* applicationMainWindow();
void setApplicationMainWindow(QWidget* window);

}  // namespace app
