#pragma once

#include "bnotification.h"
#include "bwindow.h"
#include "settings.h"

#include <QList>
#include <QPointer>

class IButton;
class QHBoxLayout;
class QTimeLine;
class QTimer;
class Tutorial;

// A small frameless window with one image button per module that hangs at
// the desktop mascot. It fades in while the mouse rests on the mascot and
// fades out a while after the mouse has left the mascot, the menu and the
// module help pop-ups; a button shows or hides its module's window, and
// pointing at a button shows that module's tutorial page.
class MiniMenu : public BWindow
{
    Q_OBJECT
    Q_PROPERTY(QSize anchorOffset READ anchorOffset WRITE setAnchorOffset)
    Q_PROPERTY(Qt::Alignment anchorOffsetPoint READ anchorOffsetPoint WRITE setAnchorOffsetPoint)

public:
    explicit MiniMenu(QWidget* parent = nullptr);
    ~MiniMenu() override;

    QSize anchorOffset() const { return QSize(_anchorOffset.x(), _anchorOffset.y()); }
    void setAnchorOffset(const QSize& offset);
    Qt::Alignment anchorOffsetPoint() const { return _anchorOffsetPoint; }
    void setAnchorOffsetPoint(Qt::Alignment alignment);

    void addHiddenModule(const QString& name);
    void setAnchor(QWidget* anchor);
    QWidget* anchor() const { return _anchor; }
    void updatePosition();

    // The menu is visible and fading in or fully there.
    bool isShown() const;
    IButton* moduleButton(const QString& name) const;
    QTimer* appearTimer() const { return _appearTimer; }
    QTimeLine* appearAnimation() const { return _appearAnimation; }

    // The tutorial whose pages the buttons show; the application's by default.
    void setTutorial(Tutorial* tutorial);

signals:
    void moduleActivated(const QString& name, bool active = true);

public slots:
    void moduleActivate(const QString& name, bool active);
    void setModuleVisible(const QString& name, bool visible);
    void notificationEventWatcher(BNotificationId id, QEvent* event);

protected slots:
    void startAnimation();
    void animate(int frame);
    void animationFinished();
    void moduleButtonToggled(bool checked);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void reloadStylesEvent() override;

private:
    Tutorial* tutorial() const;
    bool anchorBlocked() const;
    void startAppearTimer(const Settings::Key<int>& delay);

    QPointer<QWidget> _anchor;
    bool _anchorMouseTracking = false;
    QPoint _anchorOffset;
    QList<IButton*> _buttons;
    QHBoxLayout* _layout = nullptr;
    Qt::Alignment _anchorOffsetPoint;
    Qt::WindowFlags _savedWindowFlags;
    IButton* _hoveredButton = nullptr;
    QTimer* _appearTimer = nullptr;
    QTimeLine* _appearAnimation = nullptr;
    QPointer<Tutorial> _tutorial;
};
