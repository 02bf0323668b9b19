/*
 * Gathers the display forms of links into one message box and grows its text as more links arrive.
 * A QPointer tracks the box: while it is open, new links join it and it is raised; once it is
 * closed and deleted, the next call starts a new list and a new box.
 */
#include "blinklistbox.h"

#include "bmessagebox.h"
#include "bwindow.h"

#include <QLabel>

namespace {

const int kLongestLink = 100;

} // namespace

BLinkListBox::BLinkListBox(const QString& objectName, QMessageBox::Icon icon, TextFor text)
    : _objectName(objectName), _icon(icon), _text(std::move(text))
{
}

BLinkListBox::~BLinkListBox() = default;

BMessageBox* BLinkListBox::box() const
{
    return _box;
}

void BLinkListBox::tell(const QList<QUrl>& links, const QString& title, QWidget* parent, QWidget* inFrontOf)
{
    if (links.isEmpty())
        return;
    // A box closed since names only the links that come now.
    if (!_box)
        _links.clear();
    for (const QUrl& link : links) {
        QString text = link.toDisplayString();
        // A text longer than 100 characters keeps its first 99 and ends in an ellipsis, so a
        // 150-character link shows as 100 characters.
        if (text.size() > kLongestLink)
            text = text.left(kLongestLink - 1) + QChar(0x2026);
        // Duplicates are compared after cutting, so two long links that share their first 99
        // characters show once.
        if (!_links.contains(text))
            _links << text;
    }
    const QString text = _text(_links.size(), _links.join(QLatin1Char('\n')));
    if (_box) {
        _box->setText(text);
        _box->adjustSize();
        _box->raise();
        return;
    }
    auto* box = new BMessageBox(_icon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(_objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (QLabel* label = box->textLabel())
        label->setTextFormat(Qt::PlainText);
    _box = box;
    BWindow::showInFront(box, inFrontOf);
}
