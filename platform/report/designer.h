// The report designer: a modal window on a template file.
//
// The page is drawn with its bands one below the other (each with its name
// and kind in a strip above it) and their objects as in the preview, with
// their texts as written ([expressions] unevaluated).  A click selects the
// object under the mouse; dragging moves it, dragging the handle at its
// bottom right corner resizes it (the arrow keys move it by 0.5 mm).  The
// property list shows and edits the selected object's properties, or the
// band's when a band strip is clicked.  The script is edited as plain text
// on its own page.  "Speichern" writes the template back to its file
// (through a temporary file) and reads it again from there.
#pragma once

#include "platform/report/report_model.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <string>

class QPlainTextEdit;
class QTableWidget;
class QTabWidget;
class QLabel;

namespace report {

class DesignerCanvas;

class Designer : public QDialog {
public:
    // Opens the template file; a file that cannot be read raises.
    explicit Designer(const std::string& path, QWidget* parent = nullptr);
    ~Designer() override;

    ReportDesign& design() { return *FDesign; }
    ReportObject* selectedObject() const { return FObject; }
    Band* selectedBand() const { return FBand; }
    void select(Band* band, ReportObject* object);
    DesignerCanvas* canvas() const { return FCanvas; }
    QTableWidget* properties() const { return FProps; }
    QPlainTextEdit* scriptEditor() const { return FScript; }

    // Writes the template and reads it back; false (with a message in the
    // status line) when it cannot be written.
    bool save();
    bool modified() const { return FModified; }
    void markModified();
    void refreshProperties();

private:
    void applyProperty(int row);

    std::string FPath;
    std::unique_ptr<ReportDesign> FDesign;
    DesignerCanvas* FCanvas;
    QTableWidget* FProps;
    QPlainTextEdit* FScript;
    QTabWidget* FTabs;
    QLabel* FStatus;
    Band* FBand = nullptr;
    ReportObject* FObject = nullptr;
    bool FModified = false;
    bool FFilling = false;
};

class DesignerCanvas : public QWidget {
public:
    explicit DesignerCanvas(Designer* owner);
    // Pixels per report unit.
    double scale() const { return FScale; }
    void setScale(double s);
    // The origin of a band's area on the canvas, in pixels.
    QPointF bandOrigin(const Band& band) const;
    QRectF objectRect(const ReportObject& object) const;
    void relayout();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    Page* page() const;
    std::vector<Band*> orderedBands() const;

    Designer* FOwner;
    double FScale = 1.5;
    std::vector<std::pair<Band*, double>> FBandTops;  // band, top of its strip in units
    enum class Drag { None, Move, Resize } FDrag = Drag::None;
    QPointF FDragStart;
    QRectF FStartRect;  // units
};

}  // namespace report
