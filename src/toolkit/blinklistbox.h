#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class BMessageBox;
class QWidget;

// A box that names links the program could not use. It is shown, never run,
// so that what comes behind the links (a remote command, a drop) is not held
// back; links that come while it is open join it. The links come from
// outside: they are shown as text, each cut to a length that keeps the box
// on the screen.
class BLinkListBox
{
public:
    // The box's text for the links named so far (their count and the list,
    // one a line).
    using TextFor = std::function<QString(int count, const QString& list)>;

    BLinkListBox(const QString& objectName, QMessageBox::Icon icon, TextFor text);
    ~BLinkListBox();
    BLinkListBox(const BLinkListBox&) = delete;
    BLinkListBox& operator=(const BLinkListBox&) = delete;

    // Names the links: in the open box, or in a new one with the title,
    // owned by parent (none: its own; it goes when it is closed) and shown
    // in front of inFrontOf.
    void tell(const QList<QUrl>& links, const QString& title, QWidget* parent, QWidget* inFrontOf);
    // The open box, null when there is none.
    BMessageBox* box() const;

private:
    QString _objectName;
    QMessageBox::Icon _icon;
    TextFor _text;
    QPointer<BMessageBox> _box;
    QStringList _links;
};
