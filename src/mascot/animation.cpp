#include "animation.h"

#include "animationpackage.h"
#include "animationweight.h"
#include "appinfo.h"
#include "bdebug.h"
#include "bdesktop.h"
#include "browserplugins.h"
#include "modulehost.h"
#include "modulestatuslabel.h"
#include "modulewindow.h"
#include "paintedshape.h"
#include "resourcefilecheck.h"
#include "settings.h"
#include "windowmanager.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResource>
#include <QScreen>
#include <QTimer>
#include <QWindow>

const QSize Animation::animSize(256, 256);
const char* const Animation::packagesFolder = "/files/anim";

namespace {

// Only local files raise the mascot's file events.
bool onlyLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    for (const QUrl& url : data->urls()) {
        if (url.scheme() != QLatin1String("file"))
            return false;
    }
    return true;
}

} // namespace

Animation::Animation(ModuleHost* host, QWidget* parent, const QString& packagesDir)
    : MascotBase(host, parent,
                 Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint),
      _shapeCache(64)
{
    _hasCompositeManager = hasCompositeManager();
    if (WindowManager* wm = WindowManager::_instance)
        connect(wm, &WindowManager::compositingChanged, this, &Animation::compositingChanged);
    setObjectName(QStringLiteral("animationWindow"));
    _eventWeights.insert(QStringLiteral("mousePress"), 200);
    _eventWeights.insert(QStringLiteral("typing"), 100);
    _eventWeights.insert(QStringLiteral("idle"), 50);
    _eventWeights.insert(QStringLiteral("priority"), 10);
    _eventWeights.insert(QStringLiteral("probability"), 5);
    _eventWeights.insert(QStringLiteral("file-over"), 100);
    _eventWeights.insert(QStringLiteral("file-drop"), 110);
    _eventWeights.insert(QStringLiteral("screenshot"), 70);
    setWindowTitle(QStringLiteral("VantorKiv Anim"));

    const QRect area = BDesktop::availableGeometry(-1);
    QPoint position(area.right() - animSize.width(), area.bottom() - animSize.height());
    if (Settings::animationPos.isStored()) {
        const QPoint saved = Settings::animationPos.get();
        if (!saved.isNull())
            position = saved;
    }
    move(verifyPosition(position));

    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(animSize);
    setFocusPolicy(Qt::NoFocus);

    _packagesDir =
        packagesDir.isEmpty() ? AppInfo::appreslocation + QLatin1String(packagesFolder) : packagesDir;
    findPackages();
    createPackeges();
    fillPackeges();

    // The search runs again while the mascot shows (it starts with the
    // window); keyboard typing is not detected, and no timer looks for it.
    _findTimer = new QTimer(this);
    _findTimer->setInterval(300000);
    connect(_findTimer, &QTimer::timeout, this, &Animation::findPackages);

    addEvent(QStringLiteral("idle"));

    setAcceptDrops(true);
    auto screens = [this] { screenCountChanged(BDesktop::screenCount()); };
    connect(qApp, &QGuiApplication::screenAdded, this, screens);
    connect(qApp, &QGuiApplication::screenRemoved, this, screens);
}

Animation::~Animation()
{
    _currentPackage = nullptr;
    qDeleteAll(_packages);
    _packages.clear();
}

bool Animation::hasCompositeManager() const
{
    return WindowManager::_instance ? WindowManager::_instance->hasCompositeManager() : true;
}

// --- packages ------------------------------------------------------------------

void Animation::findPackages()
{
    const QDir dir(_packagesDir);
    if (!dir.exists())
        return;
    // Package descriptions are parsed and their pictures decoded: only from a
    // folder that nobody but its owner (we or root) can change.
    if (!BrowserPlugins::isTrustedFolder(_packagesDir)) {
        qWarning() << "findPackages"
                   << "Packages folder can be changed by others, not searched:" << _packagesDir;
        return;
    }
    const QString realFolder = QFileInfo(_packagesDir).canonicalFilePath();
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("pac*.anim")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Matched without regard to case: the name filter of the listing
        // follows the folder's case rule.
        if (!entry.fileName().startsWith(QLatin1String("pac"), Qt::CaseInsensitive) ||
            !entry.fileName().endsWith(QLatin1String(".anim"), Qt::CaseInsensitive))
            continue;
        bool known = false;
        for (const QFileInfo& f : qAsConst(_animFiles))
            known = known || f.filePath() == entry.filePath();
        if (known)
            continue;
        _animFiles << entry;
        const QString path = entry.absoluteFilePath();
        const QString root = QLatin1String(packagesFolder) + QLatin1Char('/') +
                             entry.fileName().section(QLatin1Char('.'), 0, 0);
        if (!BrowserPlugins::isTrustedFile(path, realFolder) || !ResourceFileCheck::isSound(path) ||
            !QResource::registerResource(path, root)) {
            qWarning() << "findPackages"
                       << "Failed to load resource file" << path;
            continue;
        }
        const QDir descriptions(QLatin1Char(':') + root);
        const QFileInfoList found = descriptions.entryInfoList(
            {QStringLiteral("pac*.xml")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDir::Name | QDir::IgnoreCase);
        if (found.size() != 1)
            qWarning() << "findPackages"
                       << "Strange package description file count in one animation:" << path << found.size();
        _descriptionFiles << found;
    }
}

void Animation::createPackeges()
{
    for (const QFileInfo& d : qAsConst(_descriptionFiles)) {
        auto* package = new AnimationPackage(this, d.filePath());
        connect(package, &AnimationPackage::packageFinished, this, &Animation::packageFinished);
        _packages << package;
    }
}

void Animation::fillPackeges()
{
    for (AnimationPackage* p : qAsConst(_packages)) {
        if (p->getParam("permanentInMemory") == QLatin1String("true"))
            p->fillAnimatons();
    }
}

void Animation::eraseUnusedPackeges(const AnimationPackage* keep)
{
    for (AnimationPackage* p : qAsConst(_packages)) {
        if (p != keep && p->getParam("permanentInMemory") != QLatin1String("true"))
            p->eraseAnimatons();
    }
}

// --- events and the choice pass ------------------------------------------------------

void Animation::weighPackages()
{
    calculationWeight(_packages, *this);
}

void Animation::addEvent(const QString& name, bool once)
{
    if (_events.contains(name))
        return;
    _events << name;
    _singleShotEvents.insert(name, once);
    weighPackages();
    processPackeges();
}

void Animation::removeEvent(const QString& name)
{
    if (!_events.contains(name))
        return;
    _events.removeAll(name);
    _singleShotEvents.remove(name);
    weighPackages();
    processPackeges();
}

void Animation::processPackeges()
{
    updateMask(hasCompositeManager());
    if (_packages.isEmpty()) {
        emit passDone();
        return;
    }
    AnimationPackage* winner = objectMostWeight(_packages, *this);
    if (!winner) {
        if (_currentPackage)
            _currentPackage->forceFinish();
        emit passDone();
        return;
    }
    if (_currentPackage && winner->getParam(_currentPackage->getParam("name")) != QLatin1String("true")) {
        if (winner != _currentPackage)
            _currentPackage->forceFinish();
        emit passDone();
        return;
    }
    if (_currentPackage) {
        _currentPackage->breakAnimation();
        packageFinished();
    }
    _currentPackage = winner;
    winner->startAnimation();
    emit passDone();
}

void Animation::packageFinished()
{
    QObject* from = sender();
    if (from && from != _currentPackage)
        return;
    eraseUnusedPackeges(_currentPackage);
    for (auto it = _singleShotEvents.cbegin(); it != _singleShotEvents.cend(); ++it) {
        if (!it.value())
            continue;
        if (_currentPackage && !_currentPackage->getParam(it.key()).isEmpty())
            continue;
        const QString event = it.key();
        _currentPackage = nullptr;
        removeEvent(event);
        return;
    }
    _currentPackage = nullptr;
    processPackeges();
}

// --- frames and mask -----------------------------------------------------------------

void Animation::showAnim(const QPixmap& frame, AnimationPackage* package)
{
    if (package != _currentPackage) {
        if (package)
            package->breakAnimation();
        return;
    }
    if (!isVisible())
        return;
    // "scale" is read for every frame; frames keep their own size, as the
    // window keeps its own.
    QPixmap copy = frame;
    const bool mirror = Settings::animationMirrorFlip.get();
    if (mirror)
        copy = QPixmap::fromImage(copy.toImage().mirrored(true, false));
    _frame = copy;
    // Mirrored copies are new pictures each time: the shape is known by the
    // frame it came from.
    _frameKey = mirror ? -frame.cacheKey() : frame.cacheKey();
    // Only where the last frame or this one draws anything changes: the
    // rest of the window stays clear.
    const QRect drawn = frameShape(0).boundingRect();
    update(drawn | _frameDrawn);
    _frameDrawn = drawn;
    _framePaintFollows = true;
    updateMask(_hasCompositeManager);
    _framePaintFollows = false;
}

QRegion Animation::frameShape(int threshold)
{
    if (_frame.isNull())
        return QRegion();
    const QPair<qint64, int> key(_frameKey, threshold);
    if (const QRegion* known = _shapeCache.object(key))
        return *known;
    auto* shape = new QRegion(PaintedShape::opaqueRegion(_frame.toImage(), threshold));
    const QRegion copy = *shape;
    _shapeCache.insert(key, shape);
    return copy;
}

void Animation::updateMask(bool composite)
{
    _hasCompositeManager = composite;
    QRegion shape;
    if (composite && !Settings::animationForceWindowMask.get()) {
        shape = QRegion(rect());
    } else {
        // What the window shows: the frame's opaque pixels and the status
        // labels; the window's own background is clear. Each part's shape
        // is known until it changes, so a frame costs no pass over its
        // pixels.
        const int threshold = composite ? 7 : PaintedShape::shownAlpha;
        shape = frameShape(threshold);
        for (ModuleStatusLabel* label : qAsConst(_labelOrder)) {
            if (label->isVisibleTo(this))
                shape += label->opaqueRegion(threshold).translated(label->pos());
        }
        // An empty shape is no shape: the whole window, black where no
        // compositor blends it. With nothing to show (no frame decoded yet,
        // or none at all) the window keeps one point outside itself, and
        // shows nothing.
        if (shape.isEmpty())
            shape = QRegion(-1, -1, 1, 1);
    }
    // The window system is asked only when the outline changed, or when the
    // window it is set on is a new one.
    const WId window = internalWinId();
    if (shape == _windowShape && window == _shapedWindow) {
        _shapeBeforeFrame = _windowShape;
        return;
    }
    _shapeBeforeFrame = _framePaintFollows && window == _shapedWindow ? _windowShape : shape;
    _windowShape = shape;
    _shapedWindow = window;
    if (window && windowHandle())
        setWindowShape(shape);
}

void Animation::compositingChanged(bool composited)
{
    updateMask(composited);
    // A compositor blends what the window holds; without one the frame's
    // own pixels show, within the new shape.
    update();
}

void Animation::setWindowShape(const QRegion& shape)
{
    windowHandle()->setMask(shape);
}

bool Animation::eventFilter(QObject* watched, QEvent* event)
{
    // Where a frame's shape grows the window system reports the new part as
    // exposed (a part of many pieces as the rectangle around them). The
    // frame is painted whole after the shape changed, and the window system
    // keeps the order of requests, so the new part shows the frame: drawing
    // it once more for the report would be work for nothing.
    if (event->type() == QEvent::Expose && watched == windowHandle() && _shapeBeforeFrame != _windowShape) {
        const QRegion exposed = static_cast<QExposeEvent*>(event)->region();
        if (!exposed.isEmpty() && windowHandle()->isExposed() &&
            (exposed - (_windowShape - _shapeBeforeFrame).boundingRect()).isEmpty())
            return true;
    }
    return MascotBase::eventFilter(watched, event);
}

void Animation::showEvent(QShowEvent* event)
{
    MascotBase::showEvent(event);
    if (_onScreen)
        return;
    _onScreen = true;
    _findTimer->start();
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    layoutStatusLabels();
    // The play goes on where it waited; its frame is handed out now, before
    // the window appears, so that it never appears without one.
    if (_currentPackage)
        _currentPackage->resume();
    updateMask(_hasCompositeManager);
}

void Animation::hideEvent(QHideEvent* event)
{
    // A mascot no one sees plays nothing: its timers stop until it shows.
    _onScreen = false;
    _findTimer->stop();
    if (_currentPackage)
        _currentPackage->pause();
    MascotBase::hideEvent(event);
}

bool Animation::event(QEvent* event)
{
    // A label's size hint changed (its style or font arrived).
    if (event->type() == QEvent::LayoutRequest) {
        layoutStatusLabels();
        updateMask(_hasCompositeManager);
    }
    // A new native window has no shape yet.
    if (event->type() == QEvent::WinIdChange)
        updateMask(_hasCompositeManager);
    return MascotBase::event(event);
}

void Animation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!_frame.isNull())
        painter.drawPixmap(0, 0, _frame);
    // Without a hot spot there is nothing to paint, whatever the setting.
    if (_notificationHotSpot == QSize(0, 0) || !Settings::animationPaintHotSpot.get())
        return;
    const QPoint spot(_notificationHotSpot.width(), _notificationHotSpot.height());
    painter.setPen(Qt::red);
    painter.setBrush(QBrush(Qt::red, Qt::SolidPattern));
    painter.drawEllipse(QRect(spot - QPoint(5, 5), spot + QPoint(4, 4)));
    if (_notificationHotSpotSize.width() > 0 && _notificationHotSpotSize.height() > 0) {
        QRect r(QPoint(), _notificationHotSpotSize);
        r.moveCenter(spot);
        painter.drawRect(r);
    }
}

// --- position --------------------------------------------------------------------------

QPoint Animation::verifyPosition(const QPoint& p) const
{
    const QStringList parts = Settings::animationMargins.get().split(
        QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    // Missing margins count 0.
    int margin[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        margin[i] = parts.at(i).toInt(nullptr, 10);
    const int top = margin[0], right = margin[1], bottom = margin[2], left = margin[3];
    QRect area = BDesktop::availableGeometry(0);
    for (int i = 1; i < BDesktop::screenCount(); ++i)
        area = area.united(BDesktop::screenGeometry(i));
    int x = p.x(), y = p.y();
    const int w = animSize.width(), h = animSize.height();
    if (x + w - 1 + right > area.right())
        x = area.right() - right - w + 1;
    if (y + h - 1 + bottom > area.bottom())
        y = area.bottom() - bottom - h + 1;
    if (x - left < area.left())
        x = area.left() + left;
    if (y - top < area.top())
        y = area.top() + top;
    return QPoint(x, y);
}

void Animation::screenCountChanged(int)
{
    move(verifyPosition(pos()));
}

void Animation::windowRemapped(QWidget* widget)
{
    if (widget != this)
        return;
    if (WindowManager* wm = WindowManager::_instance) {
        wm->setWindowStickyFlag(this, true);
        wm->setWindowSkipTaskbar(this, true);
        wm->setWindowSkipPager(this, true);
    }
}

// --- mouse -------------------------------------------------------------------------------

void Animation::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _mousePressLeftPos2Window = event->pos();
        _mousePressLeft = 1;
    }
    MascotBase::mousePressEvent(event);
}

void Animation::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::LeftButton) {
        _mousePressLeft = 0;
    } else {
        if (_mousePressLeft == 1 &&
            qAbs(event->pos().manhattanLength() - _mousePressLeftPos2Window.manhattanLength()) >
                Settings::animationMinAnimMove.get())
            _mousePressLeft = 2;
        if (_mousePressLeft == 2) {
            move(verifyPosition(event->globalPos() - _mousePressLeftPos2Window));
            addEvent(QStringLiteral("mousePress"));
        }
    }
    MascotBase::mouseMoveEvent(event);
}

void Animation::mouseReleaseEvent(QMouseEvent* event)
{
    if (_mousePressLeft == 2) {
        _mousePressLeft = 0;
        removeEvent(QStringLiteral("mousePress"));
        if (host())
            host()->forceSetting(Settings::animationPos.section(), Settings::animationPos.name(), pos());
        else
            Settings::animationPos.set(pos());
    } else if (event->button() == Qt::LeftButton) {
        activateWindow();
        emit activated();
    }
    MascotBase::mouseReleaseEvent(event);
}

void Animation::enterEvent(QEvent* event)
{
    emit entered(true);
    MascotBase::enterEvent(event);
}

void Animation::leaveEvent(QEvent* event)
{
    emit entered(false);
    MascotBase::leaveEvent(event);
}

// --- drag and drop -------------------------------------------------------------------------

void Animation::dragEnterEvent(QDragEnterEvent* event)
{
    bDebug(6) << "dragEnterEvent";
    if (host())
        host()->dragEnterEvent(event);
    if (host() && host()->isQueuingPossible() && onlyLocalFiles(event->mimeData()))
        addEvent(QStringLiteral("file-over"));
}

void Animation::dragMoveEvent(QDragMoveEvent* event)
{
    if (host())
        host()->dragMoveEvent(event);
}

void Animation::dragLeaveEvent(QDragLeaveEvent* event)
{
    bDebug(6) << "dragLeaveEvent";
    if (host())
        host()->dragLeaveEvent(event);
    removeEvent(QStringLiteral("file-over"));
}

void Animation::dropEvent(QDropEvent* event)
{
    bDebug(6) << "dropEvent";
    if (host())
        host()->dropEvent(event);
    if (onlyLocalFiles(event->mimeData())) {
        addEvent(QStringLiteral("file-drop"));
        QTimer::singleShot(0, this, &Animation::removeFileEvents);
    }
}

void Animation::removeFileEvents()
{
    removeEvent(QStringLiteral("file-drop"));
    removeEvent(QStringLiteral("file-over"));
}

// --- module status ----------------------------------------------------------------------------

void Animation::moduleStatusChanged(const QString& status)
{
    if (auto* window = qobject_cast<ModuleWindow*>(sender()))
        moduleStatusChanged(status, window->moduleName());
}

void Animation::showModuleStatus(const QString& status, const QString& module)
{
    moduleStatusChanged(status, module);
}

void Animation::moduleStatusChanged(const QString& status, const QString& moduleName)
{
    ModuleStatusLabel* label = _statusLabels.value(moduleName);
    if (!label) {
        label = new ModuleStatusLabel(this);
        label->setObjectName(moduleName + QStringLiteral("AnimationStatus"));
        // A long status is elided within the window (a skin may allow less).
        label->setMaximumWidth(animSize.width() - 8);
        _statusLabels.insert(moduleName, label);
        _labelOrder << label;
    }
    label->setVisible(!status.isEmpty());
    if (status == label->text())
        return;
    label->setText(status);
    layoutStatusLabels();
    updateMask(_hasCompositeManager);
}

void Animation::setStatusLabelsAnchor(const QSize& anchor)
{
    _statusLabelsAnchor = anchor;
    layoutStatusLabels();
    updateMask(_hasCompositeManager);
}

void Animation::layoutStatusLabels()
{
    if (!_statusLabelsAnchor.isValid())
        return;
    // One column at the figure, in the order the modules first reported,
    // the lowest on the anchor; each label within the window.
    int bottom = _statusLabelsAnchor.height();
    for (int i = _labelOrder.size() - 1; i >= 0; --i) {
        ModuleStatusLabel* label = _labelOrder.at(i);
        if (!label->isVisibleTo(this))
            continue;
        label->resize(label->sizeHint());
        const int x =
            qBound(0, _statusLabelsAnchor.width() - label->width() / 2, qMax(0, width() - label->width()));
        label->move(x, bottom - label->height());
        bottom -= label->height() + 2;
    }
}
