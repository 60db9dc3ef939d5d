// The rich-text editor of a formatted-text field (the company letterhead):
// fonts, sizes, bold, italic, underline, alignment, bullets, indents on a
// ruler, load from and save to RTF or text files, printing.  Closing it
// posts the record; a text that is empty or only blanks clears the field.
#pragma once

#include "platform/ui/form.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTextCharFormat;

namespace data {
class TDataSet;
class TDataSource;
}  // namespace data
namespace ui {
class DbRichEdit;
}

namespace app {

class TDBRtfForm;

// The ruler: first-line, left and right indent markers over the editor.
class RtfRuler : public QWidget {
    Q_OBJECT
public:
    enum Marker { First, Left, Right };
    explicit RtfRuler(TDBRtfForm* form);
    int markerX(Marker m) const { return FX[m]; }
    void setMarkerX(Marker m, int x);
    // Releasing a marker at x sets the paragraph's indent from it.
    void release(Marker m, int x);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TDBRtfForm* FForm;
    int FX[3] = {2, 2, 0};
    int FDragOfs = 0;
    int FDragging = -1;
};

class TDBRtfForm : public ui::Form {
    Q_OBJECT
public:
    explicit TDBRtfForm(QWidget* parent = nullptr);
    ~TDBRtfForm() override;

    void exec(data::TDataSet* ds, const std::string& feld);

    void cmdNew();
    void cmdOpen();
    void cmdSave();
    bool cmdSaveAs();
    void cmdPrint();
    void setBold(bool on);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setAlignment(Qt::Alignment a);
    void setBullets(bool on);
    void applyFontName(const QString& family);
    // The size field's text; false (with a message) when it is no integer.
    bool applySizeText(const QString& text);
    void stepSize(int delta);
    // Loads the first of dropped files, when it is RTF or text.
    bool dropFiles(const QStringList& paths);
    void syncControls();

    // Paragraph indents in points: first line (absolute), left (relative
    // to the first line), right.
    struct Indents {
        double first = 0, left = 0, right = 0;
    };
    Indents indents() const;
    void setIndents(const Indents& in);

    std::string Field;
    std::string FFileName = "Unbenannt";
    bool FUpdating = false;

    data::TDataSource* DBx;
    ui::DbRichEdit* Editor;
    RtfRuler* Ruler;
    QFontComboBox* fontBox;
    QLineEdit* sizeEdit;
    QAction *actBold, *actItalic, *actUnderline, *actLeft, *actCenter, *actRight, *actBullets;
    QAction *actNew, *actOpen, *actSave, *actSaveMenu;
    QLabel *panel1, *panel2, *panel3;
    // The three panels; while the mouse rests on a control with a hint the
    // bar shows that hint alone instead.
    QStatusBar* StatusBar;

protected:
    void doShow() override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setCaption();
    void beginChange();
    void mergeFormat(const QTextCharFormat& f);
    bool writeFile(const std::string& path);
    std::unique_ptr<data::TDataSource> FSource;
};

}  // namespace app
