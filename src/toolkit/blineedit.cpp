/*
 * Shows a dimmed completion after the typed text. On each text change, the private object records
 * which suffix from the list the text ends with, in full or in part. paintEvent then reserves
 * right margin for the part still missing and draws it after the text.
 */
#include "blineedit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

BLineEditPrivate::BLineEditPrivate(BLineEdit* e) : QObject(e), edit(e) {}

// Takes the first suffix, in list order, that the text ends with in full, or else the first whose
// longest leading part the text ends with. For example, with suffixes kg and g, the text 12k
// matches kg by one character. With no match, the first suffix stays current with nothing matched.
void BLineEditPrivate::textChanged(const QString& text)
{
    if (suffixList.isEmpty())
        return;
    for (const QString& s : qAsConst(suffixList)) {
        if (text.endsWith(s)) {
            currentSuffix = s;
            matchedLength = s.size();
            return;
        }
        for (int i = s.size() - 1; i >= 1; --i) {
            if (text.size() >= i && text.right(i) == s.left(i)) {
                currentSuffix = s;
                matchedLength = i;
                return;
            }
        }
    }
    currentSuffix = suffixList.first();
    matchedLength = 0;
}

BLineEdit::BLineEdit(QWidget* parent) : QLineEdit(parent), d(new BLineEditPrivate(this))
{
    connect(this, &QLineEdit::textChanged, d, &BLineEditPrivate::textChanged);
}

void BLineEdit::setAutoSuffixList(const QStringList& list)
{
    d->suffixList = list;
    // An empty list leaves no current suffix, and paintEvent then falls back to the plain line
    // edit.
    d->currentSuffix = list.value(0);
    update();
}

QStringList BLineEdit::autoSuffixList() const
{
    return d->suffixList;
}

QString BLineEdit::currentAutoSuffix() const
{
    return d->currentSuffix;
}

void BLineEdit::setAutoSuffix(const QString& suffix)
{
    setAutoSuffixList(suffix.isEmpty() ? QStringList() : QStringList{suffix});
}

QString BLineEdit::textWithSuffix() const
{
    // When there is no suffix, or it is already typed in full, the text comes back unchanged.
    if (d->currentSuffix.isEmpty() || d->matchedLength == d->currentSuffix.size())
        return text();
    return text() + d->rest();
}

QString BLineEdit::suffixRest() const
{
    return d->currentSuffix.isEmpty() ? QString() : d->rest();
}

void BLineEdit::paintEvent(QPaintEvent* e)
{
    if (d->currentSuffix.isEmpty()) {
        QLineEdit::paintEvent(e);
        return;
    }
    const QString rest = d->rest();
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(rest);
    QMargins m = textMargins();
    // Keeps the right text margin equal to the width of the missing part, so the typed text never
    // runs under it.
    if (m.right() != w) {
        // A margin change would ask for another repaint; this one is it.
        const bool blocked = updatesEnabled();
        setUpdatesEnabled(false);
        setTextMargins(m.left(), m.top(), w, m.bottom());
        setUpdatesEnabled(blocked);
        m = textMargins();
    }
    QLineEdit::paintEvent(e);

    QStyleOptionFrame opt;
    initStyleOption(&opt);
    QRect cr = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    cr.setLeft(cr.left() + m.left());
    cr.setTop(cr.top() + m.top());
    cr.setRight(cr.right() - w);
    cr.setBottom(cr.bottom() - m.bottom());
    // The completion starts just after the typed text, but no further right than the end of the
    // text area.
    const int textEnd = cr.left() + qMin(cr.width(), fm.horizontalAdvance(text()));
    int top;
    const Qt::Alignment va = alignment() & Qt::AlignVertical_Mask;
    if (va == Qt::AlignTop)
        top = cr.top() + 1;
    else if (va == Qt::AlignBottom)
        top = cr.bottom() - fm.height();
    else
        top = cr.top() + (cr.height() - fm.height() + 1) / 2;
    QPainter p(this);
    // Uses the text colour of the current state at half opacity, which marks the completion as not
    // yet typed.
    QColor c = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Text);
    if (!isEnabled())
        c = palette().color(QPalette::Disabled, QPalette::Text);
    c.setAlpha(128);
    p.setPen(c);
    p.drawText(QRect(textEnd + 2, top, w, cr.height()), Qt::AlignLeft | Qt::AlignTop, rest);
}
