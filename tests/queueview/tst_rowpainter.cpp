// The row painter with the suites' skin: the field rectangles of every
// state against the layout rules, the row height, which button picture
// the fallback chain loads, that a row repainted in part as its byte
// count moves ends up as a full repaint would paint it, and how a caption
// too long for its row gives way.
// vk-test-labels: unit gui
#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"
#include "queuetestutil.h"

#include <QPixmapCache>
#include <QScreen>
#include <QtTest>

using namespace QueueTest;

// Fixture for the row delegate: every test gets a fresh, unshown view of 500 by 400, and most of
// them ask the delegate for field rectangles, sizes, pictures and captions over rectangles they
// choose, without painting anything.
class TstRowPainter : public QObject
{
    Q_OBJECT

    NetReqFileTreeView* view = nullptr;

    // Every row is given a visible size of 2048 bytes, so its size text has a total; sizeTextForms
    // reads it as "2.0 KB".
    NetReqFile addItem(const QString& text)
    {
        NetReqFile f = item(text);
        f.setFileIcon(QIcon(QStringLiteral(":/skin/icon/file.png")));
        f.setVisibleSize(2048);
        view->append(f);
        return f;
    }

    // Index in the source model, which the delegate calls here take directly; anything that needs
    // the view's geometry must map it through the proxy first, as progressRepaint does.
    QModelIndex indexOf(const NetReqFile& f) const
    {
        return view->_fileModel->index(view->_fileModel->indexOf(f.fileLinkId()), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(loadSkin());
        NetReqFile::registerMetaType();
    }
    void init()
    {
        view = new NetReqFileTreeView;
        view->resize(500, 400);
    }
    void cleanup()
    {
        delete view;
        view = nullptr;
    }

    void framesTakeTheStyleSheet();
    void fields_data();
    void fields();
    void centring_data();
    void centring();
    void minimumHeight();
    void sizeTextForms();
    void buttonFallback_data();
    void buttonFallback();
    void progressRepaint_data();
    void progressRepaint();
    void captionGivesWay_data();
    void captionGivesWay();
};

void TstRowPainter::framesTakeTheStyleSheet()
{
    // The delegate keeps one style object per state, named after the state and hidden, with
    // disabled and inactive child styles; its values come from the skin's style sheet.
    NetReqFileStyledItemDelegate* d = view->_fileDelegate;
    const NetReqFileDelegateStyle* queued = d->stateStyle(NetReqFile::Queued);
    QVERIFY(queued);
    QCOMPARE(queued->objectName(), QStringLiteral("ItemQueued"));
    QVERIFY(queued->isHidden());
    QCOMPARE(queued->disabledStyle()->objectName(), QStringLiteral("disabled"));
    QCOMPARE(queued->inactiveStyle()->objectName(), QStringLiteral("inactive"));
    QVERIFY(!queued->disabledStyle()->isEnabled());
    QVERIFY(!queued->disabledStyle()->pointingHandCursorOnButtons());
    // Polished before anything is measured.
    const NetReqFileDelegateStyle* active = queued->activeStyle();
    QCOMPARE(active->iconSize(), QSize(32, 32));
    QCOMPARE(active->fileNameHOffset(), QSize(4, 6));
    QCOMPARE(active->frameMargins(), QMargins(5, 2, 3, 4));
    QCOMPARE(active->extraInfoFormat(), QStringLiteral("${folderPath}"));
    QCOMPARE(active->fileSizeFont().pixelSize(), 9);
    QVERIFY(!active->iconOverlay().isNull());
    QVERIFY(d->stateStyle(NetReqFile::Transmiting)->activeStyle()->isProgressBarVisible());
    QVERIFY(!active->isProgressBarVisible());
    QCOMPARE(active->separatorPen().style(), Qt::NoPen);
    // Neither the None state nor a default-built NetReqFile has a style, so both lookups return
    // null.
    QVERIFY(!d->stateStyle(NetReqFile::None));
    QVERIFY(!d->styleItem(NetReqFile(), QStyle::State_Enabled));
}

void TstRowPainter::fields_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("external");
    QTest::addColumn<int>("overlay"); // 0 bottom-right inside, 1 top-left, 2 centred
    QTest::addColumn<bool>("bar");
    // bar says whether the row has a progress bar rectangle and button2 whether it has a second
    // button.
    QTest::addColumn<bool>("button2");

    QTest::newRow("queued") << "Q1" << false << 0 << false << true;
    QTest::newRow("transmiting") << "S1" << false << 0 << true << true;
    QTest::newRow("paused") << "P1" << false << 0 << false << true;
    QTest::newRow("transmited") << "T1" << false << 0 << false << true;
    QTest::newRow("error") << "E1" << false << 1 << false << true;
    // An external error keeps the error layout but has no second button.
    QTest::newRow("external error") << "E1" << true << 1 << false << false;
    QTest::newRow("suspended") << "U1" << false << 2 << false << true;
}

void TstRowPainter::fields()
{
    QFETCH(QString, item);
    QFETCH(bool, external);
    QFETCH(int, overlay);
    QFETCH(bool, bar);
    QFETCH(bool, button2);

    NetReqFile f = addItem(item);
    if (external)
        f.setExternal();
    const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(f, QStyle::State_Enabled);
    QVERIFY(style);
    // A fixed row 480 wide at y 40, so every rectangle below can be checked against numbers worked
    // out from the skin's margins.
    const QRect row(0, 40, 480, 70);
    const QModelIndex index = indexOf(f);
    const QHash<QString, QRect> fields = view->_fileDelegate->activeFields(index, row);
    // The hash always holds eight entries; fields a state lacks, such as progressBar or button2,
    // are present as null rectangles.
    QCOMPARE(fields.size(), 8);

    const QRect icon = fields.value(QStringLiteral("icon"));
    // The icon starts at the left frame margin of 5 and is 32 square, so its right edge is 36 and
    // the text column starts at 37.
    QCOMPARE(icon, QRect(5, icon.top(), 32, 32));
    const int textLeft = icon.right() + 1;

    const QRect ovl = fields.value(QStringLiteral("iconOverlay"));
    QCOMPARE(ovl.size(), QSize(16, 16));
    switch (overlay) {
    case 0: // one pixel inside the icon's right and bottom edges
        QCOMPARE(ovl.right(), icon.right() - 1);
        QCOMPARE(ovl.bottom(), icon.bottom() - 1);
        break;
    case 1:
        QCOMPARE(ovl.topLeft(), icon.topLeft());
        break;
    case 2:
        // With the icon spanning 5 to 36 the centre is (5 + 36) / 2 = 20, so a 16 square overlay
        // starts at 12.
        QCOMPARE(ovl.left(), (icon.left() + icon.right()) / 2 - 8);
        QCOMPARE(ovl.top(), (icon.top() + icon.bottom()) / 2 - 8);
        break;
    }

    // The buttons meet at the middle line, where the icon is centred; the
    // button column is as wide as the taller picture.
    const QRect b1 = fields.value(QStringLiteral("button1"));
    const QRect b2 = fields.value(QStringLiteral("button2"));
    QCOMPARE(b1.size(), QSize(12, 12));
    // Half of the 32 high icon is 16: button1 ends just above the middle line and button2 starts
    // on it.
    QCOMPARE(icon.top() + 16, b1.bottom() + 1);
    // The column is the wider of button1's 12 and button2's picture, 14 on error rows and 10
    // otherwise; with row right 479 and the right margin 3, button1 starts at 479 - 3 - 12 + 1 =
    // 465, or 463 on error rows.
    const int column = qMax(12, f.state() == NetReqFile::Error ? 14 : 10);
    QCOMPARE(b1.left(), row.right() - 3 - column + 1);
    QCOMPARE(b2.isNull(), !button2);
    if (button2)
        QCOMPARE(b2.topLeft(), QPoint(b1.left(), b1.bottom() + 1));

    const QRect size = fields.value(QStringLiteral("fileSize"));
    const QRect name = fields.value(QStringLiteral("fileName"));
    // A 10 pixel gap before the buttons: with button1 at 465 the size text ends at column 454.
    QCOMPARE(size.right() + 1, b1.left() - 10);
    // The name starts 4 past the text column, at 41, and shares its top with the size text.
    QCOMPARE(name.left(), textLeft + 4);
    QCOMPARE(name.top(), size.top());
    QVERIFY(name.right() < size.left() - 8 - 6);

    // The name line is as tall as the taller of the name font and the size font.
    const int nameLine =
        qMax(QFontMetrics(style->font()).height(), QFontMetrics(style->fileSizeFont()).height());
    const QRect path = fields.value(QStringLiteral("path"));
    const QRect progress = fields.value(QStringLiteral("progressBar"));
    QCOMPARE(path.left(), textLeft + 3);
    QCOMPARE(path.height(), QFontMetrics(style->filePathFont()).height());
    // The path rectangle is exactly as wide as its text, "/remote", so it starts 3 past the text
    // column and ends where that text ends.
    QCOMPARE(path.width(), QFontMetrics(style->filePathFont()).horizontalAdvance(QStringLiteral("/remote")));
    QCOMPARE(progress.isNull(), !bar);
    if (bar) {
        // The bar runs from 7 past the text column to 5 short of the buttons, 2 below the name
        // line, and is 9 pixels tall, top to top + 8 inclusive; the path follows 3 pixels under
        // it.
        QCOMPARE(progress, QRect(QPoint(textLeft + 7, name.top() + nameLine + 2),
                                 QPoint(b1.left() - 1 - 5, name.top() + nameLine + 2 + 8)));
        QCOMPARE(path.top(), progress.bottom() + 1 + 3);
    } else {
        QCOMPARE(path.top(), name.top() + nameLine + 2);
    }

    // Hit tests: edges included, nothing outside the fields.
    QCOMPARE(view->_fileDelegate->fieldAtPos(index, row, b1.bottomRight()), QStringLiteral("button1"));
    QCOMPARE(view->_fileDelegate->fieldAtPos(index, row, ovl.center()), QStringLiteral("iconOverlay"));
    QCOMPARE(view->_fileDelegate->fieldAtPos(index, row, icon.topLeft() + QPoint(1, 1)),
             overlay == 1 ? QStringLiteral("iconOverlay") : QStringLiteral("icon"));
    QVERIFY(view->_fileDelegate->fieldAtPos(index, row, QPoint(row.left(), row.top())).isNull());
}

void TstRowPainter::centring_data()
{
    // extra is the height left over after the content and the margins; a negative value makes the
    // row shorter than its content.
    QTest::addColumn<int>("extra");
    QTest::newRow("even room") << 20;
    QTest::newRow("odd room") << 21;
    QTest::newRow("content higher than the row") << -12;
}

void TstRowPainter::centring()
{
    QFETCH(int, extra);
    const NetReqFile f = addItem(QStringLiteral("Q1"));
    const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(f, QStyle::State_Enabled);
    const int nameLine =
        qMax(QFontMetrics(style->font()).height(), QFontMetrics(style->fileSizeFont()).height());
    // Content height for a queued row, which has no bar: the name line, a 2 pixel gap and one path
    // line.
    const int content = nameLine + 2 + QFontMetrics(style->filePathFont()).height();
    // The margins are 2 at the top and 4 at the bottom, so the row is content + 6 + extra high.
    const QRect row(0, 100, 400, content + 2 + 4 + extra);
    const QHash<QString, QRect> fields = view->_fileDelegate->activeFields(indexOf(f), row);
    const int top = fields.value(QStringLiteral("fileName")).top() - (row.top() + 2);
    const int bottom = (row.bottom() - 4) - fields.value(QStringLiteral("path")).bottom();
    // Spare height is split with the smaller half on top: 21 gives 10 above and 11 below, 20 gives
    // 10 and 10; with too little room the content is pinned to the top margin and the bottom is
    // left to overflow.
    if (extra > 0) {
        QCOMPARE(top, extra / 2);
        QCOMPARE(bottom, extra - extra / 2);
    } else {
        QCOMPARE(top, 0);
    }
}

void TstRowPainter::minimumHeight()
{
    // The paused style sets a minimum row height, the queued style does not.
    const NetReqFile paused = addItem(QStringLiteral("P1"));
    const NetReqFile queued = addItem(QStringLiteral("Q2"));
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(paused, QStyle::State_Enabled);
    QVERIFY(style->minimumHeight() >= 90);
    QCOMPARE(view->_fileDelegate->sizeHint(option, indexOf(paused)).height(), style->minimumHeight());
    // Without a minimum: the icon bounds the content, then the margins.
    QCOMPARE(view->_fileDelegate->sizeHint(option, indexOf(queued)).height(), 32 + 2 + 4);
    QCOMPARE(view->_fileDelegate->sizeHint(option, indexOf(queued)).width(),
             view->viewport()->contentsRect().width());
    // No style: no size.
    const NetReqFile none = addItem(QStringLiteral("R3"));
    // A row whose state has no style gets the invalid size (-1, -1) and no fields at all.
    QCOMPARE(view->_fileDelegate->sizeHint(option, indexOf(none)), QSize(-1, -1));
    QVERIFY(view->_fileDelegate->activeFields(indexOf(none), QRect(0, 0, 400, 40)).isEmpty());
}

void TstRowPainter::sizeTextForms()
{
    // Field layout always uses the "out of" form while bytes are missing.
    NetReqFile f = addItem(QStringLiteral("Q1"));
    const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(f, QStyle::State_Enabled);
    const QFontMetrics fm(style->fileSizeFont());
    const QRect row(0, 0, 480, 60);
    auto width = [&]() {
        return view->_fileDelegate->activeFields(indexOf(f), row, true)
            .value(QStringLiteral("fileSize"))
            .width();
    };
    // Nothing transmitted out of 2048 bytes reads "0 B out of 2.0 KB"; once every byte is in, only
    // the total "2.0 KB" is measured.
    QCOMPARE(width(), fm.horizontalAdvance(QStringLiteral("0 B out of 2.0 KB")));
    f.setBytesTransmited(2048);
    QCOMPARE(width(), fm.horizontalAdvance(QStringLiteral("2.0 KB")));
}

void TstRowPainter::buttonFallback_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("generated");

    // Each row names a base picture, the hover, pressed and enabled flags, the file the delegate
    // should load, with ".png" added, and whether the disabled look is made rather than loaded.
    const QString pause = QStringLiteral(":/skin/downloader/request-pause");
    const QString play = QStringLiteral(":/skin/downloader/request-play");
    const QString reload = QStringLiteral(":/skin/downloader/request-reload");
    // clang-format off
    QTest::newRow("pressed and hovered falls to pressed") << pause << true << true << true << pause + ".pressed" << false;
    QTest::newRow("hovered falls to bare") << pause << true << false << true << pause << false;
    QTest::newRow("hover picture") << play << true << false << true << play + ".hover" << false;
    QTest::newRow("pressed without picture") << play << false << true << true << play << false;
    // Disabled outranks hover and pressed whenever a disabled picture exists.
    QTest::newRow("disabled picture") << play << true << true << false << play + ".disabled" << false;
    // reload has no disabled picture, so a disabled look is made from the bare one and must differ
    // from it.
    QTest::newRow("generated disabled look") << reload << false << false << false << reload << true;
    // A base with no picture at all gives a null pixmap.
    QTest::newRow("missing picture") << QStringLiteral(":/skin/downloader/request-none") << true << false << true << QString() << false;
    // clang-format on
}

void TstRowPainter::buttonFallback()
{
    QFETCH(QString, name);
    QFETCH(bool, hovered);
    QFETCH(bool, pressed);
    QFETCH(bool, enabled);
    QFETCH(QString, loaded);
    QFETCH(bool, generated);

    // Clearing the cache makes every data row load its pictures afresh instead of taking one an
    // earlier row left behind.
    QPixmapCache::clear();
    const QPixmap got = view->_fileDelegate->buttonPixmap(name, hovered, pressed, enabled);
    if (loaded.isEmpty()) {
        QVERIFY(got.isNull());
        return;
    }
    // Both images go to ARGB32 so a difference in storage format alone cannot fail or pass the
    // comparison.
    const QImage expected = QImage(loaded + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());
    QCOMPARE(got.toImage().convertToFormat(QImage::Format_ARGB32) == expected, !generated);
    if (generated) {
        // Made once and kept under the wanted name.
        QPixmap cached;
        // The made picture is cached under the name of the file it stands in for, the base name
        // plus ".disabled.png".
        QVERIFY(QPixmapCache::find(name + QStringLiteral(".disabled.png"), &cached));
        QCOMPARE(cached.toImage(), got.toImage());
    }
}

namespace {

// Counts the viewport's paints and keeps the region of the last one.
class PaintWatch : public QObject
{
public:
    using QObject::QObject;
    // Paint events seen since the filter was installed.
    int paints = 0;
    // Region of the last paint event only; each paint replaces it.
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region = static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false lets every paint go on to the viewport unchanged.
        return false;
    }
};

} // namespace

void TstRowPainter::progressRepaint_data()
{
    QTest::addColumn<QString>("name");
    // bytes are set on the transmitting row one after another, and each step must repaint part of
    // that row.
    QTest::addColumn<QList<qint64>>("bytes");
    QTest::addColumn<bool>("stateChange");

    const QString longName = QStringLiteral("a rather long file name that the row must elide %1.bin").arg(7);
    QTest::newRow("size text") << QStringLiteral("short.bin") << QList<qint64>{1, 2, 3} << false;
    // Values running up to 2047 move the bar without ever finishing the file.
    QTest::newRow("bar steps") << QStringLiteral("short.bin") << QList<qint64>{100, 700, 1500, 2047} << false;
    // The size text grows and shrinks: the name is elided to what is left.
    QTest::newRow("name re-elided") << longName << QList<qint64>{5, 1000000, 10, 2048} << false;
    QTest::newRow("done") << QStringLiteral("short.bin") << QList<qint64>{1024, 2048} << false;
    // Setting the Paused state on every step forces the whole row to repaint instead of part of
    // it.
    QTest::newRow("state") << QStringLiteral("short.bin") << QList<qint64>{512} << true;
}

void TstRowPainter::progressRepaint()
{
    QFETCH(QString, name);
    QFETCH(QList<qint64>, bytes);
    QFETCH(bool, stateChange);

    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    addItem(QStringLiteral("Q1"));
    NetReqFile f = addItem(QStringLiteral("S2"));
    f.setLocalFileName(name);
    // Pushes the renamed row into the view before it is shown, so the first paint already has the
    // name to be tested.
    view->update(f);
    addItem(QStringLiteral("Q3"));
    PaintWatch watch;
    view->viewport()->installEventFilter(&watch);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // Waiting for the first paint means the counts below measure only the updates.
    QTRY_VERIFY(watch.paints > 0);

    // visualRect needs the proxy index, not the source index indexOf returns.
    const QRect row = view->visualRect(view->_proxyModel->mapFromSource(indexOf(f)));
    QVERIFY(row.isValid());
    // What the window shows of the viewport, from the window's own buffer.
    auto shown = [&] {
        const QPoint at = view->viewport()->mapTo(view->window(), QPoint(0, 0));
        return view->screen()
            ->grabWindow(view->window()->winId(), at.x(), at.y(), view->viewport()->width(),
                         view->viewport()->height())
            .toImage();
    };
    for (qint64 b : bytes) {
        f.setBytesTransmited(b);
        if (stateChange)
            f.setState(NetReqFile::Paused);
        const int before = watch.paints;
        view->update(f);
        QTRY_VERIFY(watch.paints > before);
        if (stateChange) {
            QVERIFY(watch.region.contains(row));
        } else {
            // A byte update repaints only part of the row: the region lies inside the row and is
            // not the whole of it.
            QVERIFY(row.contains(watch.region.boundingRect()));
            QVERIFY(watch.region != QRegion(row));
        }
    }
    const QImage partial = shown();
    const int before = watch.paints;
    // A full repaint of the viewport, whose pixels must match what the partial repaints left
    // behind.
    view->viewport()->update();
    QTRY_VERIFY(watch.paints > before);
    QCOMPARE(watch.region, QRegion(view->viewport()->rect()));
    const QImage full = shown();
    QVERIFY(!full.isNull());
    QCOMPARE(partial, full);
}

void TstRowPainter::captionGivesWay_data()
{
    // The room the caption has, by what must fit in it: the whole caption,
    // the state's words and the start of the place with the mark, the
    // state's words with the mark, the state's words alone, less.
    QTest::addColumn<QString>("room");
    // The room column gives the text whose width the caption is allowed, from the whole caption
    // down to a part of the state's words; the ellipsis character is the mark.
    QTest::addColumn<QString>("shown"); // "=" for the room's own text
    const QString state = QStringLiteral("Connection problem at 25%, next try at 11:35:30");
    const QString whole = state + QStringLiteral(" - anna / Backup 2026 / folder500");
    const QString mark(QChar(0x2026));
    QTest::newRow("whole") << whole << whole;
    QTest::newRow("place shortened") << state + QStringLiteral(" - anna / B") + mark << "=";
    QTest::newRow("place given up") << state + mark << "=";
    // Room for exactly the state's words: they show whole and without the mark.
    QTest::newRow("no room for the mark") << state << "=";
    // Less room than the state's words: the result is cut, checked only as a prefix of the room's
    // text ending in the mark and no wider than it.
    QTest::newRow("state shortened") << QStringLiteral("Connection problem at 25%, next") << "cut";
}

// A caption reaches the right edge of the size text above it, and the
// place it names gives way before the words of the row's state: a retry's
// time shows whole in a row that has room for it.
void TstRowPainter::captionGivesWay()
{
    QFETCH(QString, room);
    QFETCH(QString, shown);
    NetReqFile f = addItem(QStringLiteral("Q1"));
    const QString whole =
        QStringLiteral("Connection problem at 25%, next try at 11:35:30 - anna / Backup 2026 / folder500");
    // The caption is carried by the folder path, which the skin's extraInfoFormat shows;
    // updateFile pushes the change into the model.
    f.setFolderPath(whole);
    view->_fileModel->updateFile(f);
    const QModelIndex index = indexOf(f);
    const NetReqFileDelegateStyle* style = view->_fileDelegate->styleItem(f, QStyle::State_Enabled);
    QVERIFY(style);
    const QFontMetrics fm(style->filePathFont());

    // The caption's room in a row 480 wide: from its left to the size
    // text's right edge.
    const QRect wide(0, 0, 480, 70);
    const QHash<QString, QRect> fields = view->_fileDelegate->activeFields(index, wide, true);
    const int left = fields.value(QStringLiteral("path")).left();
    const int end = fields.value(QStringLiteral("fileSize")).right() + 1;
    const int width = wide.width() - (end - left) + fm.horizontalAdvance(room);
    QString all;
    // shownCaption returns the text that fits and writes the whole caption to the string it is
    // given, which must always be the full caption.
    const QString got = view->_fileDelegate->shownCaption(index, QRect(0, 0, width, 70), &all);
    QCOMPARE(all, whole);
    if (shown == QLatin1String("cut")) {
        // The text that was shown is printed when the check fails.
        QVERIFY2(got.endsWith(QChar(0x2026)) && room.startsWith(got.chopped(1)), qPrintable(got));
        QVERIFY(fm.horizontalAdvance(got) <= fm.horizontalAdvance(room));
    } else {
        QCOMPARE(got, shown == QLatin1String("=") ? room : shown);
    }
}

QTEST_MAIN(TstRowPainter)
#include "tst_rowpainter.moc"
