#pragma once

#include <QLabel>

// A one-line label that shortens a text too wide for it with an ellipsis
// (in the middle by default) instead of growing the window. The full text
// stays available through text() and the tool tip. Text set through a
// plain QLabel pointer is taken up as the whole text at the next refresh.
class ElidingLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return _mode; }
    void setElideMode(Qt::TextElideMode mode);

    QString text() const;
    // The text as it is shown at the current width.
    QString shownText() const;

    // As wide as the whole text would like; any width will do.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setText(const QString& text);
    void clear() { setText(QString()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QString _text;
    // What this label last put on show; anything else there was set
    // through the base class and becomes the whole text.
    QString _shown;
    Qt::TextElideMode _mode = Qt::ElideMiddle;
    // A text set while hidden is shortened when the label shows: a
    // progress line of a hidden window changes at every transfer's end,
    // and shortening measures every letter.
    bool _stale = false;
};
