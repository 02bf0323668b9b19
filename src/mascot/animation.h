#pragma once

#include "mascotbase.h"
#include "mascotcontext.h"

#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStringList>

class AnimationPackage;
class ModuleStatusLabel;
class QTimer;

// The desktop mascot: a frameless, translucent window on top of the others
// that plays the animation packages of the installation, can be dragged
// about, takes dropped files and shows each module's status.
class Animation : public MascotBase, public MascotContext
{
    Q_OBJECT
    Q_PROPERTY(QSize notificationHotSpot MEMBER _notificationHotSpot DESIGNABLE true)
    Q_PROPERTY(QSize notificationHotSpotSize MEMBER _notificationHotSpotSize DESIGNABLE true)
    // Where the module status labels stand: one column, each label centred
    // on x, the lowest one's bottom at y (width = x, height = y). Invalid
    // (the default): each label stands where its own position puts it.
    Q_PROPERTY(QSize statusLabelsAnchor READ statusLabelsAnchor WRITE setStatusLabelsAnchor DESIGNABLE true)

public:
    static const QSize animSize;
    static const char* const packagesFolder; // "/files/anim"

    // packagesDir: where the package files are; empty for the installation's
    // resource folder.
    explicit Animation(ModuleHost* host, QWidget* parent = nullptr, const QString& packagesDir = QString());
    ~Animation() override;

    QHash<QString, int>& eventWeights() override { return _eventWeights; }
    void showModuleStatus(const QString& status, const QString& module) override;

    QPoint verifyPosition(const QPoint& p) const;
    void showAnim(const QPixmap& frame, AnimationPackage* package) override;
    bool isAnimating() const override { return _onScreen; }
    // Sets the window's shape to what it shows: without a compositor (or
    // with "force-window-mask") the frame's opaque pixels and the status
    // labels, else the whole window.
    void updateMask(bool composite);
    // The shape the window has (set on the window, not as the widget's
    // mask: the window system clips to it, and paints and flushes keep the
    // frame's few rectangles instead of the outline's many).
    QRegion windowShape() const { return _windowShape; }

    QSize statusLabelsAnchor() const { return _statusLabelsAnchor; }
    void setStatusLabelsAnchor(const QSize& anchor);

    // For tests and the gallery.
    const QList<AnimationPackage*>& packages() const { return _packages; }
    AnimationPackage* currentPackage() const { return _currentPackage; }
    const QStringList& events() const { return _events; }
    const QMap<QString, bool>& singleShotEvents() const { return _singleShotEvents; }
    ModuleStatusLabel* statusLabel(const QString& module) const { return _statusLabels.value(module); }
    QPixmap currentFrame() const { return _frame; }
    QString packagesDir() const { return _packagesDir; }

signals:
    // A choice pass ran (for tests and the gallery).
    void passDone();

public slots:
    void windowRemapped(QWidget* widget) override;
    void moduleStatusChanged(const QString& status) override;
    void moduleStatusChanged(const QString& status, const QString& moduleName);
    void addEvent(const QString& name, bool once = false) override;
    void removeEvent(const QString& name) override;
    void packageFinished();

protected:
    // Gives the window system the window's new shape; called only when the
    // shape differs from the one set.
    virtual void setWindowShape(const QRegion& shape);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // The compositing manager came or went: the window changes between the
    // translucent whole square and the frame's shape at once, also while
    // no choice pass runs.
    void compositingChanged(bool composited);
    void removeFileEvents();
    void processPackeges();
    void findPackages();
    void screenCountChanged(int count);

private:
    void createPackeges();
    void fillPackeges();
    void eraseUnusedPackeges(const AnimationPackage* keep);
    void weighPackages();
    bool hasCompositeManager() const;
    // The part of the frame on show that the window shows without a
    // compositor: its pixels of alpha above the threshold.
    QRegion frameShape(int threshold);
    void layoutStatusLabels();

    bool _hasCompositeManager = true;
    QList<QFileInfo> _animFiles;
    QList<QFileInfo> _descriptionFiles;
    QList<AnimationPackage*> _packages;
    QTimer* _findTimer = nullptr;
    AnimationPackage* _currentPackage = nullptr;
    int _mousePressLeft = 0;
    QPoint _mousePressLeftPos2Window;
    QString _packagesDir;
    QMap<QString, bool> _singleShotEvents;
    QHash<QString, ModuleStatusLabel*> _statusLabels;
    QList<ModuleStatusLabel*> _labelOrder; // as the modules first reported
    QSize _statusLabelsAnchor;
    QSize _notificationHotSpot = QSize(0, 0);
    QSize _notificationHotSpotSize = QSize(-1, -1);
    QPixmap _frame;
    // The frame as its item handed it out (before a mirror), which names its
    // shape in the cache.
    qint64 _frameKey = 0;
    QRect _frameDrawn; // where the frame on show has any pixel that is not clear
    QCache<QPair<qint64, int>, QRegion> _shapeCache; // by frame and alpha threshold
    bool _onScreen = false;
    QRegion _windowShape;
    WId _shapedWindow = 0; // the native window that has _windowShape
    // The shape before the last frame's: what that frame added to the
    // window, its own paint fills.
    QRegion _shapeBeforeFrame;
    bool _framePaintFollows = false;
};
