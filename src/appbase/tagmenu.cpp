/*
 * A press flips the checked state of the entry under the cursor and reports it, and a release does
 * nothing.
 */
#include "tagmenu.h"

#include <QMouseEvent>

TagMenu::TagMenu(QWidget* parent) : QMenu(parent) {}

TagMenu::TagMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

void TagMenu::mousePressEvent(QMouseEvent* event)
{
    QAction* action = actionAt(event->pos());
    // A press on no entry goes to the standard menu handling.
    if (!action) {
        QMenu::mousePressEvent(event);
        return;
    }
    const bool checked = !action->isChecked();
    action->setChecked(checked);
    emit toggled(action, checked);
}

void TagMenu::mouseReleaseEvent(QMouseEvent*)
{
    // Neither triggers the entry nor closes the menu.
}
