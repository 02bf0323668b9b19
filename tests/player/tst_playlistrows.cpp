// vk-test-labels: unit player gui
// The playlist's own cell painting draws, pixel for pixel, what the style's
// item painting draws: plain, elided, bold, selected, focused and
// right-to-left rows with their pictures and durations, in the plain style
// and under a style sheet like the skin's.
#include "playerpayfileitemdelegate.h"
#include "playerservices.h"
#include "playlistmodel.h"
#include "playlistrowdelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QTreeView>
#include <QtTest>

#include <memory>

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
        QTest::newRow("plain style") << QString() << false;
        QTest::newRow("right to left") << QString() << true;
        QTest::newRow("style sheet") << QStringLiteral("QTreeView { background: #f4fbf6; color: #16301f; "
                                                       "border: 1px solid #57b879; border-radius: 4px; "
                                                       "selection-background-color: #57b879; "
                                                       "selection-color: #ffffff; }")
                                     << false;
    }
    void sameAsTheStyle()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, rightToLeft);
        PlayerServices::reset();
        PlaylistModel model;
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

        QTreeView view;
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
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.selectionModel()->select(model.index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.setCurrentIndex(model.index(2, 0));
        view.setFocus();

        const auto render = [&view] {
            QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            view.viewport()->render(&image);
            return image;
        };
        auto* styled = new ElidedToolTipDelegate(&view);
        view.setItemDelegate(styled);
        view.setItemDelegateForColumn(1, new PlayerPayFileItemDelegate(styled, &view));
        const QImage expected = render();
        auto* own = new PlaylistRowDelegate(&view);
        view.setItemDelegate(own);
        view.setItemDelegateForColumn(1, new PlayerPayFileItemDelegate(own, &view));
        // Painted twice: the second time short texts come laid out.
        for (int pass = 0; pass < 2; ++pass) {
            const QImage got = render();
            QCOMPARE(got.size(), expected.size());
            int differ = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x)
                    differ += got.pixel(x, y) != expected.pixel(x, y);
            if (differ) {
                expected.save(QDir::temp().filePath(QStringLiteral("rows-expected.png")));
                got.save(QDir::temp().filePath(QStringLiteral("rows-got.png")));
            }
            QCOMPARE(differ, 0);
        }
    }
};

QTEST_MAIN(TestPlaylistRows)
#include "tst_playlistrows.moc"
