// A list box that takes items dragged within it or from a partner list:
// within the list the dragged item moves to the item under the drop point
// (or to the end), from the partner it comes over to that place.
#pragma once

#include <QListWidget>

namespace app {

class DropList : public QListWidget {
    Q_OBJECT
public:
    explicit DropList(QWidget* parent = nullptr);

    // Lists whose items may be dropped here besides the list's own.
    void addPartner(QListWidget* partner) { FPartner = partner; }
    // What a drop from source at pos (in the viewport's coordinates) does.
    void dropAt(QListWidget* source, const QPoint& pos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(QObject* source) const;
    QListWidget* FPartner = nullptr;
};

}  // namespace app
