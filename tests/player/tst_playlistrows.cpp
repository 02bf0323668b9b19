// vk-test-labels: unit player gui
// The playlist's own cell painting draws, pixel for pixel, what the style's
// item painting draws: plain, elided, bold, selected, focused and
// right-to-left rows with their pictures and durations, in the plain style
// and under a style sheet like the skin's, also once a painted cell was
// renamed, narrowed, given another font or turned right to left. The
// backdrop beneath the list leaves the window looking as it does without
// it, also after the list's colour, size or length changed.
#include "playerpayfileitemdelegate.h"
#include "playerservices.h"
#include "playlistmodel.h"
#include "playlistrowdelegate.h"
#include "viewportbackdrop.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

PlaylistItem item(const QString& url, const QString& display, qint64 length)
{
    PlaylistItem i;
    i.setUrl(QUrl(url));
    i.setDisplay(display);
    i.setLength(length);
    return i;
}

QPixmap square(const QColor& color)
{
    QPixmap p(16, 16);
    p.fill(color);
    return p;
}

int differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

// A few rows of every kind in a list set up as the player sets up its own.
struct Rows
{
    PlaylistModel model;
    QTreeView view;

    explicit Rows(const QString& sheet = QString(), bool rightToLeft = false)
    {
        PlayerServices::reset();
        Playlist rows;
        rows << item("file:///m/a.mp3", "Short", 61000)
             << item("file:///m/b.mp3",
                     "A very long title of a song that does not fit into the list's width at all, "
                     "so that it is elided",
                     3723000)
             << item("http://radio.example.org/live", "Radio", -1) << item("file:///m/c.mp3", "Current", 5000)
             << item("file:///m/d.mp3", "Broken", 0) << item("file:///m/e.mp3", QString(), 100 * 60000);
        // Items are shared handles: a copy changes the row's item.
        PlaylistItem current = rows.at(3), broken = rows.at(4), loading = rows.at(0);
        current.setPlayerState(PlaylistItem::PlayerPlaying);
        QFont bold = QApplication::font();
        bold.setBold(true);
        current.setData(Qt::FontRole, bold);
        broken.setState(PlaylistItem::InvalidMediaState);
        loading.setData(PlaylistItem::ProgressTextRole, QStringLiteral("42%"));
        model.append(rows);

        view.setStyleSheet(sheet);
        view.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        view.setModel(&model);
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setAllColumnsShowFocus(true);
        view.header()->setStretchLastSection(false);
        view.header()->setSectionResizeMode(0, QHeaderView::Stretch);
        view.header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        view.resize(300, 200);
        view.show();
        view.selectionModel()->select(model.index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.setCurrentIndex(model.index(2, 0));
        view.setFocus();
    }

    // The delegate for every column, as the player window installs it.
    void paintWith(QStyledItemDelegate* delegate)
    {
        view.setItemDelegate(delegate);
        view.setItemDelegateForColumn(1, new PlayerPayFileItemDelegate(delegate, &view));
    }

    QImage render()
    {
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.viewport()->render(&image);
        return image;
    }
};

// A window with a list in it, styled like the skin's: a rounded list on a
// pale frame.
struct ListWindow
{
    QWidget window;
    QFrame* frame;
    QTreeView* view;
    PlaylistModel model;

    explicit ListWindow(int rows)
    {
        window.setStyleSheet(QStringLiteral(
            "QFrame#content { background: #d8f0df; border-radius: 6px; }"
            " QTreeView { background: #f4fbf6; border: 1px solid #57b879; border-radius: 4px; }"));
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(4, 4, 4, 4);
        frame = new QFrame(&window);
        frame->setObjectName(QStringLiteral("content"));
        outer->addWidget(frame);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(8, 8, 8, 8);
        view = new QTreeView(frame);
        inner->addWidget(view);
        view->setHeaderHidden(true);
        view->setRootIsDecorated(false);
        // Only one of the two windows is active: neither list shows focus.
        view->setFocusPolicy(Qt::NoFocus);
        view->setModel(&model);
        addRows(rows);
        window.resize(260, 220);
        window.show();
    }

    void addRows(int count)
    {
        Playlist rows;
        for (int i = 0; i < count; ++i)
            rows << item(QStringLiteral("file:///m/%1.mp3").arg(model.rowCount() + i),
                         QStringLiteral("Song %1").arg(model.rowCount() + i), 60000 + i * 1000);
        model.append(rows);
        // The first row selected: its highlight reaches the list's corners.
        view->selectionModel()->select(model.index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

} // namespace

class TestPlaylistRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Pictures for the rows' origins and states, as a skin has them.
        QPixmapCache::insert(QStringLiteral(":/skin/player/item.origin.local.png"), square(Qt::darkGreen));
        QPixmapCache::insert(QStringLiteral(":/skin/player/item.origin.web.png"), square(Qt::blue));
        QPixmapCache::insert(QStringLiteral(":/skin/player/item.status.playing.png"), square(Qt::red));
        QPixmapCache::insert(QStringLiteral(":/skin/player/item.status.error.png"), square(Qt::black));
    }

    void sameAsTheStyle_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("rightToLeft");
        // clang-format off
        QTest::newRow("plain style") << QString() << false;
        QTest::newRow("right to left") << QString() << true;
        QTest::newRow("style sheet") << QStringLiteral("QTreeView { background: #f4fbf6; color: #16301f; border: 1px solid #57b879; border-radius: 4px; selection-background-color: #57b879; selection-color: #ffffff; }") << false;
        // clang-format on
    }
    void sameAsTheStyle()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, rightToLeft);
        Rows rows(sheet, rightToLeft);
        QVERIFY(QTest::qWaitForWindowExposed(&rows.view));
        rows.paintWith(new ElidedToolTipDelegate(&rows.view));
        const QImage expected = rows.render();
        rows.paintWith(new PlaylistRowDelegate(&rows.view));
        // Painted twice: the second time the cells come laid out.
        for (int pass = 0; pass < 2; ++pass) {
            const QImage got = rows.render();
            const int differ = differing(got, expected);
            if (differ) {
                expected.save(QDir::temp().filePath(QStringLiteral("rows-expected.png")));
                got.save(QDir::temp().filePath(QStringLiteral("rows-got.png")));
            }
            QCOMPARE(differ, 0);
        }
    }

    // Cells painted once keep their texts laid out: what changes after that
    // shows, as the style would paint it.
    void changedCells_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("renamed") << QStringLiteral("renamed");
        QTest::newRow("narrower") << QStringLiteral("narrower");
        QTest::newRow("other font") << QStringLiteral("other font");
        QTest::newRow("right to left") << QStringLiteral("right to left");
    }
    void changedCells()
    {
        QFETCH(QString, change);
        Rows rows;
        QVERIFY(QTest::qWaitForWindowExposed(&rows.view));
        auto* own = new PlaylistRowDelegate(&rows.view);
        rows.paintWith(own);
        rows.render();

        if (change == QLatin1String("renamed")) {
            PlaylistItem first = rows.model.playlist().at(0);
            first.setDisplay(QStringLiteral("Another name"));
            rows.model.update(first);
        } else if (change == QLatin1String("narrower")) {
            rows.view.resize(220, 200);
        } else if (change == QLatin1String("other font")) {
            // Its cells keep their widths: only the font tells them apart.
            PlaylistItem first = rows.model.playlist().at(0);
            QFont bold = QApplication::font();
            bold.setBold(true);
            first.setData(Qt::FontRole, bold);
            rows.model.update(first);
        } else {
            rows.view.setLayoutDirection(Qt::RightToLeft);
        }
        QCoreApplication::processEvents();

        const QImage got = rows.render();
        rows.paintWith(new ElidedToolTipDelegate(&rows.view));
        const QImage expected = rows.render();
        QCOMPARE(differing(got, expected), 0);
    }

    // The same window with and without a backdrop beneath its list.
    void backdropKeepsTheLook_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("as shown") << QString();
        QTest::newRow("list recoloured") << QStringLiteral("recoloured");
        QTest::newRow("window resized") << QStringLiteral("resized");
        QTest::newRow("list grown past its height") << QStringLiteral("grown");
    }
    void backdropKeepsTheLook()
    {
        QFETCH(QString, change);
        ListWindow plain(5), backed(5);
        auto* backdrop = new ViewportBackdrop(backed.view);
        QVERIFY(QTest::qWaitForWindowExposed(&plain.window));
        QVERIFY(QTest::qWaitForWindowExposed(&backed.window));
        QTRY_VERIFY(backdrop->color().isValid());

        for (ListWindow* w : {&plain, &backed}) {
            if (change == QLatin1String("recoloured"))
                w->view->setStyleSheet(QStringLiteral(
                    "QTreeView { background: #fff3d6; border: 1px solid #57b879; border-radius: 4px; }"));
            else if (change == QLatin1String("resized"))
                w->window.resize(300, 260);
            else if (change == QLatin1String("grown"))
                w->addRows(40);
        }
        if (change == QLatin1String("grown")) {
            QTRY_VERIFY(plain.view->verticalScrollBar()->isVisible());
            QTRY_VERIFY(backed.view->verticalScrollBar()->isVisible());
            // It paints every pixel itself: the frames behind it are left alone.
            QTRY_VERIFY(backed.view->verticalScrollBar()->testAttribute(Qt::WA_OpaquePaintEvent));
        }
        QCoreApplication::processEvents();
        QVERIFY(backdrop->color().isValid());

        const QImage expected = plain.window.grab().toImage();
        const QImage got = backed.window.grab().toImage();
        const int differ = differing(got, expected);
        if (differ) {
            expected.save(QDir::temp().filePath(QStringLiteral("backdrop-expected.png")));
            got.save(QDir::temp().filePath(QStringLiteral("backdrop-got.png")));
        }
        QCOMPARE(differ, 0);
    }
};

QTEST_MAIN(TestPlaylistRows)
#include "tst_playlistrows.moc"
