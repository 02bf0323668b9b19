#include "bnotificationhintwidget.h"

#include "baseapplication.h"
#include "paintedshape.h"
#include "settings.h"
#include "systools.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimeLine>
#include <QTimer>
#include <QToolButton>
#include <QUiLoader>
#include <QUrl>
#include <QVBoxLayout>

QPointer<QObject> BNotificationHintWidget::_uiLoaderOwner;
QPointer<QUiLoader> BNotificationHintWidget::_uiLoader;
QByteArray BNotificationHintWidget::_skinBuffer;

QUiLoader* BNotificationHintWidget::uiLoader()
{
    if (!_uiLoader && _uiLoaderOwner) {
        // The pop-up forms use the standard widgets only. A loader made
        // with the application's plug-in folders loads every designer
        // plug-in installed on the machine as it is made (web views, quick
        // widgets: megabytes of libraries); it is made without them.
        withoutPluginFolders([] { _uiLoader = new QUiLoader(_uiLoaderOwner); });
    }
    return _uiLoader;
}

QString BNotificationHintWidget::formPath()
{
    return QStringLiteral(":/hintskin/notificationhintwidget.ui");
}

BNotificationHintWidget::BNotificationHintWidget(const BNotification& notification, unsigned long long id,
                                                 int count, QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags), _persistent(notification.persistent), _name(notification.name),
      _notification(notification), _count(count), _id(id)
{
    _timeLine = new QTimeLine(200, this);
    _timeLine->setFrameRange(0, 100);
    _hideTimer = new QTimer(this);
    if (BaseApplication* app = BaseApplication::instance())
        connect(app, &BaseApplication::skinChanged, this, &BNotificationHintWidget::reloadStyles);

    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_TranslucentBackground);
    // The skin rounds the pop-up's corners: where nothing blends them, the
    // window takes the shape it paints.
    _shape = new PaintedShape(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    _hideTimer->setSingleShot(true);
    _hideTimer->setInterval(Settings::notificationHintHintTimeout.get() * 1000);
    connect(_hideTimer, &QTimer::timeout, this, &BNotificationHintWidget::animateHide);
    connect(_timeLine, &QTimeLine::frameChanged, this, &BNotificationHintWidget::animateOpacity);
    connect(_timeLine, &QTimeLine::finished, this, &BNotificationHintWidget::fadeFinished);

    // A tool window: showing an ordinary window closes every open menu (the
    // tray's among them), and a pop-up must never take a menu from the user.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool | Qt::WindowStaysOnTopHint);

    if (_skinBuffer.isEmpty()) {
        QFile f(formPath());
        if (f.open(QIODevice::ReadOnly))
            _skinBuffer = f.readAll();
    }
    if (_skinBuffer.isEmpty() || !uiLoader())
        return;
    QBuffer buffer(&_skinBuffer);
    buffer.open(QIODevice::ReadOnly);
    QWidget* root = _uiLoader->load(&buffer, this);
    if (!root)
        return;
    // The form's root stays as the pop-up's only child, without margins: its
    // layout keeps working untouched, and the pop-up takes the root's object
    // name so that the skin's rules reach the window itself.
    setObjectName(root->objectName());
    root->setObjectName(QStringLiteral("hintForm"));
    _form = root;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(root);

    _title = findChild<QLabel*>(QStringLiteral("title"));
    _text = findChild<QLabel*>(QStringLiteral("text"));
    _decoration = findChild<QLabel*>(QStringLiteral("decoration"));
    _buttonBox = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    _close = findChild<QToolButton*>(QStringLiteral("close"));
    if (!_title || !_text || !_decoration || !_buttonBox || !_close)
        return;
    _valid = true;

    connect(_text, &QLabel::linkActivated, this, &BNotificationHintWidget::textLinkActivated);
    _buttonBox->setFocusPolicy(Qt::NoFocus);
    _decoration->hide();
    connect(_close, &QToolButton::clicked, this, &BNotificationHintWidget::animateHide);
    connect(_buttonBox, &QDialogButtonBox::clicked, this, &BNotificationHintWidget::buttonClicked);
    refreshNotificationGui();
}

void BNotificationHintWidget::updateNotificationData(const BNotification& notification, int count)
{
    _notification = notification;
    _count = count;
}

void BNotificationHintWidget::refreshNotificationGui()
{
    if (!_valid)
        return;
    if (_count < 2) {
        setText(_notification.translatedText());
        setTitle(_notification.translatedTitle());
    } else {
        QString t = _notification.translatedGroupedText(_count);
        setText(t.isEmpty() ? _notification.translatedText() : t);
        t = _notification.translatedGroupedTitle(_count);
        setTitle(t.isEmpty() ? _notification.translatedTitle() : t);
    }
    if (_notification.decoration.isNull()) {
        if (!_notification.decorationPath.isEmpty())
            setDecoration(_notification.decorationPath);
        else
            _decoration->hide();
    } else {
        setDecoration(_notification.decoration);
    }

    _actions.clear();
    const auto old = _buttonBox->buttons();
    for (QAbstractButton* b : old) {
        _buttonBox->removeButton(b);
        b->deleteLater();
    }
    for (const BNotificationAction& a : qAsConst(_notification.actions)) {
        const QString key = a.id.toLower();
        if (a.button != 0) {
            QPushButton* b = _buttonBox->addButton(QDialogButtonBox::StandardButton(a.button));
            if (b) {
                b->setFocusPolicy(Qt::NoFocus);
                if (!a.text.isEmpty())
                    b->setText(a.text);
                b->setProperty("action-id", key);
            }
        }
        _actions.insert(key, a);
    }
    _buttonBox->setVisible(!_buttonBox->buttons().isEmpty());
    if (_hideTimer->isActive())
        _hideTimer->start();
}

void BNotificationHintWidget::setTitle(const QString& title)
{
    if (_title) {
        _title->setText(title);
        // An empty label would still take a line and its spacing.
        _title->setVisible(!title.isEmpty());
    }
    fitToText();
}

void BNotificationHintWidget::setText(const QString& text)
{
    if (_text) {
        _text->setText(text);
        // A notification said by its title alone ("Added 5 music files")
        // leaves no empty band below it.
        _text->setVisible(!text.isEmpty());
        // The skin's link colour is put into a label's links when the
        // style polishes it; a text set later is polished again, or its
        // links would come out in the toolkit's default blue.
        if (text.contains(QLatin1String("<a "))) {
            _text->style()->unpolish(_text);
            _text->style()->polish(_text);
        }
    }
    fitToText();
}

QSize BNotificationHintWidget::fittedSize() const
{
    const int width = minimumWidth() > 0 ? minimumWidth() : qMin(sizeHint().width(), maximumWidth());
    // The pop-up has a fixed width and wrapped texts: its height is the one
    // the texts need at that width. The size hint's height is measured at
    // the texts' own preferred width: too low where they wrap (last lines
    // cut off, or a pop-up placed partly off the screen).
    const QLayout* l = layout();
    const int height = l && l->hasHeightForWidth() ? l->totalHeightForWidth(width) : sizeHint().height();
    return QSize(width, height).expandedTo(minimumSize()).boundedTo(maximumSize());
}

void BNotificationHintWidget::fitToText()
{
    // A label's new text or visibility reaches the form's own layout; the
    // pop-up's layout would go on measuring the form by its old texts
    // until the form says that it changed.
    if (_form)
        _form->updateGeometry();
    const QSize size = fittedSize();
    if (size != this->size())
        resize(size);
    _shape->contentChanged();
}

void BNotificationHintWidget::setDecoration(const QPixmap& pixmap)
{
    if (!_decoration)
        return;
    if (pixmap.isNull()) {
        _decoration->hide();
    } else {
        QPixmap pm = pixmap;
        const QSize max = _decoration->maximumSize();
        if (pm.width() > max.width() || pm.height() > max.height())
            pm = pm.scaled(max, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        _decoration->show();
        _decoration->setPixmap(pm);
        _decoration->setFixedSize(pm.size());
    }
    fitToText();
}

void BNotificationHintWidget::setDecoration(const QString& path)
{
    QPixmap pm;
    if (!QPixmapCache::find(path, &pm)) {
        if (pm.load(path))
            QPixmapCache::insert(path, pm);
    }
    setDecoration(pm);
}

void BNotificationHintWidget::paintEvent(QPaintEvent* e)
{
    // A translucent window gets no background of its own: the skin's
    // background and border are drawn here, behind the form.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    p.end();
    QFrame::paintEvent(e);
}

void BNotificationHintWidget::showEvent(QShowEvent* e)
{
    reloadStyles();
    animateShow();
    QFrame::showEvent(e);
}

void BNotificationHintWidget::reloadStyles()
{
    if (_close) {
        QIcon icon;
        icon.addPixmap(QPixmap(QStringLiteral(":/hintskin/close.png")), QIcon::Normal);
        icon.addPixmap(QPixmap(QStringLiteral(":/hintskin/close.pressed.png")), QIcon::Active);
        _close->setIcon(icon);
    }
    emit reloadCss();
    fitToText();
}

void BNotificationHintWidget::fadeTo(int to)
{
    _timeLine->stop();
    _timeLine->setFrameRange(_opacity, to);
    _timeLine->setDirection(QTimeLine::Forward);
    _timeLine->setCurrentTime(0);
    _timeLine->start();
}

void BNotificationHintWidget::animateShow()
{
    _timeLine->stop();
    animateOpacity(0);
    _hiding = false;
    _afterFade = _persistent ? AfterFade::Nothing : AfterFade::StartTimer;
    fadeTo(_persistent ? 100 : 80);
}

void BNotificationHintWidget::animateOpacity(int frame)
{
    _opacity = frame;
    setWindowOpacity(frame / 100.0);
}

void BNotificationHintWidget::fadeFinished()
{
    const AfterFade what = _afterFade;
    _afterFade = AfterFade::Nothing;
    if (what == AfterFade::StartTimer) {
        _hideTimer->start();
    } else if (what == AfterFade::Hide) {
        hide();
        emit hidden();
        deleteLater();
    }
}

void BNotificationHintWidget::enterEvent(QEvent* e)
{
    QFrame::enterEvent(e);
    if (_persistent || _hiding || _timeLine->state() == QTimeLine::Running)
        return;
    _hideTimer->stop();
    _afterFade = AfterFade::Nothing;
    fadeTo(100);
}

void BNotificationHintWidget::leaveEvent(QEvent* e)
{
    QFrame::leaveEvent(e);
    if (_persistent || _hiding)
        return;
    _timeLine->stop();
    _afterFade = AfterFade::StartTimer;
    fadeTo(80);
}

void BNotificationHintWidget::animateHide()
{
    _hiding = true;
    _hideTimer->stop();
    _timeLine->stop();
    _afterFade = AfterFade::Hide;
    fadeTo(0);
}

void BNotificationHintWidget::buttonClicked(QAbstractButton* button)
{
    invokeAction(button->property("action-id").toString());
}

void BNotificationHintWidget::textLinkActivated(const QString& link)
{
    const QUrl url(link);
    if (url.scheme() == QLatin1String("tooltipaction")) {
        QString id = url.host();
        if (url.path() != QLatin1String("/"))
            id += url.path();
        invokeAction(id.toLower());
    } else {
        QDesktopServices::openUrl(url);
    }
}

void BNotificationHintWidget::invokeAction(const QString& id)
{
    const auto it = _actions.constFind(id);
    if (it == _actions.constEnd())
        return;
    const BNotificationAction a = *it; // the pop-up may go away while it runs
    if (a.hideOnInvoke)
        animateHide();
    a.invoke();
}
