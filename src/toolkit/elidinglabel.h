#pragma once

#include <QLabel>

// A one-line label that shortens a text too wide for it with an ellipsis
// (in the middle by default) instead of growing the window. The full text
// stays available through text().
class ElidingLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return _mode; }
    void setElideMode(Qt::TextElideMode mode);

    QString text() const { return _text; }
    // The text as it is shown at the current width.
    QString shownText() const { return QLabel::text(); }

    QSize minimumSizeHint() const override;

public slots:
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString _text;
    Qt::TextElideMode _mode = Qt::ElideMiddle;
};
