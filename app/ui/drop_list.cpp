/*
 * A drag passes the same source check on entering, on moving and on dropping; an accepted drop
 * then goes to dropAt, which picks the toolkit's move within one list or between two.
 */
#include "app/ui/drop_list.h"

#include "toolkit/desktop_qt.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace app {

DropList::DropList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

bool DropList::accepts(QObject* source) const
{
    // The source is null when the drag comes from another program, so such drags are refused.
    return source && (source == this || source == FPartner);
}

void DropList::dropAt(QListWidget* source, const QPoint& pos)
{
    if (source == this)
        toolkit::dropInList(this, source, pos.x(), pos.y());
    else if (accepts(source))
        toolkit::dropFromList(this, source, pos.x(), pos.y());
}

void DropList::dragEnterEvent(QDragEnterEvent* event)
{
    if (accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropList::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropList::dropEvent(QDropEvent* event)
{
    if (!accepts(event->source())) {
        event->ignore();
        return;
    }
    // An accepted source is this list or the partner, both list widgets, so the cast succeeds.
    dropAt(qobject_cast<QListWidget*>(event->source()), event->position().toPoint());
    // The item has been moved already: the dragging list must not remove it
    // again as it would after a move.
    event->setDropAction(Qt::CopyAction);
    // Plain accept() keeps the copy action just set; acceptProposedAction() would put the proposed
    // one back.
    event->accept();
}

}  // namespace app
