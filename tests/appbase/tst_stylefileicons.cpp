// vk-test-labels: gui
// vk-test-sources: appbasefixture.cpp
// The style's generic file and folder icons stand in for rows the icon
// theme leaves without one: every row gets the same icon, not a copy that
// loads its pictures again.
#include "appbasefixture.h"

#include "fileiconsource.h"

#include <QIcon>
#include <QTest>

class TestStyleFileIcons : public QObject
{
    Q_OBJECT

private slots:
    void rowsShareOneIcon()
    {
        static_cast<BaseApplication*>(BaseApplication::instance())->initGui();
        FileIconSource* source = FileIconSource::instance();
        QVERIFY(source);
        const QIcon file = source->fileIcon();
        const QIcon folder = source->folderIcon();
        QVERIFY(!file.isNull());
        QVERIFY(!folder.isNull());
        QCOMPARE(source->fileIcon().cacheKey(), file.cacheKey());
        QCOMPARE(source->folderIcon().cacheKey(), folder.cacheKey());
        QVERIFY(file.cacheKey() != folder.cacheKey());
        QCOMPARE(FileIconSource::genericFileIcon().cacheKey(), file.cacheKey());
    }
};

APPBASE_TEST_MAIN(TestStyleFileIcons, BaseApplication)
#include "tst_stylefileicons.moc"
