/*
 * Builds a small skin of flat-coloured PNGs in a temporary folder and checks how MultiIcon maps
 * file-name suffixes to icon modes and states. It also checks how missing modes fall back or are
 * generated, and what natural size the icon reports. Each suffix gets its own colour, so a picture
 * is identified by its centre pixel. initTestCase redirects skinResourceMapRoot for the whole run
 * and cleanupTestCase restores it; init empties QPixmapCache so each case loads from disk.
 */
#include <QtTest>

#include <QPixmapCache>
#include <QTemporaryDir>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QStyle>
#include <QStyleOption>
#endif

#include "itools.h"
#include "multiicon.h"

class TestMultiIcon : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_savedRoot;

    // Saves a square of one colour as name under the skin root, making its folders first; false if
    // either step fails.
    bool picture(const QString& name, const QColor& color, int side = 16)
    {
        QImage img(side, side, QImage::Format_RGB32);
        img.fill(color);
        const QString path = skinResourceMapRoot + name;
        return QDir().mkpath(QFileInfo(path).path()) && img.save(path, "png");
    }

    // The centre pixel, which names the flat colour a pixmap was made from.
    static QRgb centre(const QPixmap& pm) { return pm.toImage().pixel(pm.width() / 2, pm.height() / 2); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_savedRoot = skinResourceMapRoot;
        skinResourceMapRoot = m_dir.path() + QStringLiteral("/skin/");
        QVERIFY(picture("btn/play.png", Qt::red, 16));
        QVERIFY(picture("btn/play.hover.png", Qt::green));
        QVERIFY(picture("btn/play.pressed.png", Qt::blue));
        QVERIFY(picture("btn/play.down.png", Qt::yellow)); // ".pressed" comes first
        QVERIFY(picture("btn/play2.png", Qt::white, 20));  // another icon in the folder
        QVERIFY(picture("btn/tog.on.png", Qt::cyan));
        // The disabled picture exists only for the on state.
        QVERIFY(picture("btn/tog.disabled.on.png", Qt::magenta));
        QVERIFY(picture("btn/tog.off.png", Qt::black));
        QVERIFY(picture("btn/Case.png", Qt::red));
        QVERIFY(picture("btn/Case.HOVER.png", Qt::green)); // suffixes are case-sensitive
        QVERIFY(picture("plain.normal.png", Qt::gray, 24));
    }

    void cleanupTestCase() { skinResourceMapRoot = m_savedRoot; }
    void init() { QPixmapCache::clear(); }

    void modesBySuffix()
    {
        MultiIcon icon(QStringLiteral("btn/play"));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.name(), QStringLiteral("btn/play"));
        // The natural size comes from the plain normal picture, 16x16.
        QCOMPARE(icon.size(), QSize(16, 16));
        QCOMPARE(centre(icon.pixmap(MultiIcon::Normal)), QColor(Qt::red).rgb());
        QCOMPARE(centre(icon.pixmap(MultiIcon::Active)), QColor(Qt::green).rgb());
        // ".pressed" maps to Selected.
        QCOMPARE(centre(icon.pixmap(MultiIcon::Selected)), QColor(Qt::blue).rgb());
        // Focus falls back to the active pictures.
        QCOMPARE(centre(icon.pixmap(MultiIcon::Focus)), QColor(Qt::green).rgb());
    }

    void missingModeIsGeneratedOnceFromNormal()
    {
        MultiIcon icon(QStringLiteral("btn/play"));
        const QPixmap disabled = icon.pixmap(MultiIcon::Disabled);
        // No ".disabled" file exists for play, so the picture is generated from the normal one at
        // the same size.
        QVERIFY(!disabled.isNull());
        QCOMPARE(disabled.size(), QSize(16, 16));
#ifdef QT_WIDGETS_LIB
        // Made by the application style, with the application palette.
        QStyleOption option;
        option.palette = QApplication::palette();
        const QPixmap expected = QApplication::style()->generatedIconPixmap(
            QIcon::Disabled, icon.pixmap(MultiIcon::Normal), &option);
        // Compared as images, since the two pixmaps are distinct objects.
        QCOMPARE(disabled.toImage(), expected.toImage());
        QVERIFY(centre(disabled) != QColor(Qt::red).rgb());
#endif
        // Kept for later calls, even after the pixmap cache is emptied.
        QPixmapCache::clear();
        // An equal cache key shows the very same pixmap is returned, not a regenerated one.
        QCOMPARE(icon.pixmap(MultiIcon::Disabled).cacheKey(), disabled.cacheKey());
    }

    void plainAndOnStandInForEachOther()
    {
        MultiIcon onOnly(QStringLiteral("btn/tog"));
        // Plain is asked for but only ".on" exists, so the on picture stands in.
        QCOMPARE(centre(onOnly.pixmap(MultiIcon::Normal, MultiIcon::Plain)), QColor(Qt::cyan).rgb());
        QCOMPARE(centre(onOnly.pixmap(MultiIcon::Disabled, MultiIcon::On)), QColor(Qt::magenta).rgb());
        // No plain normal picture: the natural size stays unknown.
        QCOMPARE(onOnly.size(), QSize(-1, -1));
        // Off has no substitute (and off pictures are not loaded).
        QVERIFY(onOnly.pixmap(MultiIcon::Normal, MultiIcon::Off).isNull());

        MultiIcon plainOnly(QStringLiteral("btn/play"));
        // The reverse: only plain pictures exist, so on takes the plain hover picture.
        QCOMPARE(centre(plainOnly.pixmap(MultiIcon::Active, MultiIcon::On)), QColor(Qt::green).rgb());
        QVERIFY(plainOnly.pixmap(MultiIcon::Normal, MultiIcon::Off).isNull());
    }

    void namesAndSizes()
    {
        MultiIcon caseIcon(QStringLiteral("btn/Case"));
        QVERIFY(!caseIcon.pixmap(MultiIcon::Active).isNull());
        // "Case.HOVER" is not recognised, so the active picture is not the green one.
        QVERIFY(centre(caseIcon.pixmap(MultiIcon::Active)) != QColor(Qt::green).rgb());

        MultiIcon top(QStringLiteral("plain")); // ".normal" and no folder part
        // ".normal" is accepted as the normal suffix, so the 24x24 picture sets the size.
        QCOMPARE(top.size(), QSize(24, 24));

        MultiIcon empty;
        QVERIFY(empty.isNull());
        QVERIFY(empty.pixmap(MultiIcon::Normal).isNull());
        // No file matches btn/none, so loading reports failure.
        QVERIFY(!MultiIcon(QStringLiteral("btn/none")).loadSkinPixmaps());

        // Reloading keeps the name and drops what was there.
        MultiIcon icon(QStringLiteral("btn/play"));
        QVERIFY(icon.loadSkinPixmaps());
        QCOMPARE(icon.size(), QSize(16, 16));
        // Loading another size with the keep-size flag leaves the size alone.
        QVERIFY(icon.loadModes(skinResourceMapRoot, QStringLiteral("btn/play2"), true));
        QCOMPARE(icon.size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(MultiIcon::Normal).size(), QSize(20, 20));
    }
};

QTEST_MAIN(TestMultiIcon)
#include "tst_itools_multiicon.moc"
