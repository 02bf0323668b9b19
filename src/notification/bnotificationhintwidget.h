#pragma once

#include "bnotification.h"

#include <QByteArray>
#include <QFrame>
#include <QHash>
#include <QPointer>

class PaintedShape;
class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QTimeLine;
class QTimer;
class QToolButton;
class QUiLoader;

// One notification pop-up: a frameless, always-on-top window whose layout is
// the hint skin's form. It fades in, shows the notification's texts, picture
// and buttons, fades out after [notification-hint] hint-timeout seconds
// unless hovered or persistent, and runs the notification's actions.
class BNotificationHintWidget : public QFrame
{
    Q_OBJECT
public:
    BNotificationHintWidget(const BNotification& notification, unsigned long long id, int count,
                            QWidget* parent = nullptr,
                            Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint);

    bool isValid() const { return _valid; }
    void updateNotificationData(const BNotification& notification, int count);

    void setTitle(const QString& title);
    void setText(const QString& text);
    // Sizes the pop-up to its texts at its width: as tall as they need,
    // no taller.
    void fitToText();
    // The pop-up's width (the skin's) and the height its texts need at it.
    QSize fittedSize() const;
    void setDecoration(const QPixmap& pixmap);
    void setDecoration(const QString& path);

    BNotificationId id() const { return _id; }
    QString name() const { return _name; }
    int count() const { return _count; }
    bool isHiding() const { return _hiding; }
    bool isPersistent() const { return _persistent; }
    const BNotification& notification() const { return _notification; }
    QTimer* hideTimer() const { return _hideTimer; }
    QTimeLine* timeLine() const { return _timeLine; }
    // The opacity the fades drive, 0..1 (also where the platform cannot
    // make windows translucent).
    qreal opacity() const { return _opacity / 100.0; }

    // The one form loader and the form of the current hint skin. The loader
    // belongs to the hint manager's owner object and is made on the first
    // pop-up: making it scans and loads every form plug-in the installation
    // has, which would otherwise weigh on the program's start.
    static QPointer<QObject> _uiLoaderOwner;
    static QPointer<QUiLoader> _uiLoader;
    static QUiLoader* uiLoader();
    static QByteArray _skinBuffer;
    static QString formPath();

signals:
    void hidden();
    void reloadCss();

public slots:
    void animateHide();
    void refreshNotificationGui();
    virtual void reloadStyles();
    void invokeAction(const QString& id);

private slots:
    void animateOpacity(int frame);
    void animateShow();
    void buttonClicked(QAbstractButton* button);
    void textLinkActivated(const QString& link);
    void fadeFinished();

protected:
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void fadeTo(int to);

    // The hint skin's form: the pop-up's only child.
    QWidget* _form = nullptr;
    QLabel* _title = nullptr;
    QLabel* _text = nullptr;
    QLabel* _decoration = nullptr;
    QDialogButtonBox* _buttonBox = nullptr;
    QTimeLine* _timeLine = nullptr;
    QTimer* _hideTimer = nullptr;
    QToolButton* _close = nullptr;
    PaintedShape* _shape = nullptr;
    bool _persistent = false;
    bool _hiding = false;
    QString _name;
    QHash<QString, BNotificationAction> _actions;
    BNotification _notification;
    int _count = 1;
    BNotificationId _id = 0;
    bool _valid = false;
    // What the end of the running fade does.
    enum class AfterFade { Nothing, StartTimer, Hide } _afterFade = AfterFade::Nothing;
    int _opacity = 0;
};
