#pragma once

#include <QColor>
#include <QFrame>
#include <QSize>

// One module's status text on the mascot, drawn with an outline so that it
// reads on any frame. A skin's style sheet places it and picks its look by
// the object name <module>AnimationStatus.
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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    Qt::Alignment _textAlignment = Qt::AlignLeft | Qt::AlignTop;
    QSize _textOffset = QSize(0, 0);
    QColor _outlineColor;
};
