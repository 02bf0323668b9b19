#pragma once

#include <QMenu>

// A menu of on/off tags: a press on an entry flips it and the menu stays
// open, so several tags can be set in one go.
class TagMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TagMenu(QWidget* parent = nullptr);
    explicit TagMenu(const QString& title, QWidget* parent = nullptr);

signals:
    void toggled(QAction* action, bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
