// Forms and dialogs with the behaviour the program's windows rely on.
//
// A Form is a QDialog that ends with a modal result (toolkit's ModalResult
// numbers: mrOk 1, mrCancel 2, ...), asks before it closes, tells when it
// gains and loses activation, and can stay on top of the program's other
// windows.  Every way a form ends (a button setting the modal result,
// Escape, the window's close button, accept/reject) runs the close query;
// a query that says no keeps the form open and the modal result at mrNone.
//
//   Form f;
//   f.onCloseQuery = [&] { return postSafely(); };   // false keeps it open
//   f.onClose = [&] { forgetSearch(); };
//   int r = f.showModal();                            // mrOk, mrCancel, ...
//
// Closing with the window's close button or Escape gives mrCancel.
#pragma once

#include <QDialog>

#include <functional>

namespace ui {

class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // Shows the form modally and returns its modal result.
    int showModal();
    // Shows the form without waiting (it stays open until closed).
    void showNonModal();
    bool isShowingModal() const { return FShowingModal; }

    int modalResult() const { return FModalResult; }
    // A result other than mrNone closes a visible form (after the close
    // query); on a hidden form it is only kept.
    void setModalResult(int result);

    // Closes as the window's close button does: the close query runs and
    // a form closed this way ends with mrCancel (unless a result was set).
    // False when the query kept the form open.
    bool closeForm();

    bool stayOnTop() const;
    void setStayOnTop(bool onTop);
    // The size of the form's own area in pixels (the window manager's frame
    // is not counted).
    void setClientSize(int width, int height);
    // Centres the form on a window (its parent's window when null, else
    // the screen).
    void centreOn(QWidget* window = nullptr);
    // Fixed (dialog border) or resizable (sizeable border).
    void setSizeable(bool sizeable);

    // Events, in the order they run: onShow when shown; onActivate and
    // onDeactivate whenever the form gains or loses the activation;
    // onCloseQuery before closing (false keeps the form open); onClose
    // once the form closes.
    std::function<void()> onShow;
    std::function<bool()> onCloseQuery;
    std::function<void()> onClose;
    std::function<void()> onActivate;
    std::function<void()> onDeactivate;

    void done(int result) override;

protected:
    virtual bool closeQuery();
    virtual void doShow();
    virtual void doClose();
    virtual void doActivate();
    virtual void doDeactivate();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int FModalResult = 0;
    bool FShowingModal = false;
    bool FEnding = false;
    bool FActive = false;
};

}  // namespace ui
