#pragma once

#include <QColor>
#include <QFrame>
#include <QRegion>
#include <QSize>

// One module's status text on the mascot, drawn with an outline so that it
// reads on any frame. A skin's style sheet places it and picks its look by
// the object name <module>AnimationStatus. A text wider than the label may
// grow (its maximum width) is elided, and the whole of it is the tool tip.
class ModuleStatusLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment textAlignment MEMBER _textAlignment DESIGNABLE true)
    Q_PROPERTY(QSize textOffset MEMBER _textOffset DESIGNABLE true)
    Q_PROPERTY(QColor outlineColor MEMBER _outlineColor DESIGNABLE true)
    Q_PROPERTY(QSize position READ position WRITE setPosition DESIGNABLE true)

public:
    explicit ModuleStatusLabel(QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    QSize position() const { return QSize(x(), y()); }
    void setPosition(const QSize& p) { move(p.width(), p.height()); }
    // The text as it is drawn: elided to the room the label has.
    QString shownText() const;

    QSize sizeHint() const override;

    // The pixels the label covers, as the window mask of a mascot without a
    // compositor needs them: alpha above the threshold. Kept until the
    // label's text, size or look changes.
    QRegion opaqueRegion(int threshold);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textRoom() const;
    void lookChanged();

    QString _text;
    Qt::Alignment _textAlignment = Qt::AlignLeft | Qt::AlignTop;
    QSize _textOffset = QSize(0, 0);
    QColor _outlineColor;
    QRegion _shape;
    int _shapeThreshold = -1;
};
