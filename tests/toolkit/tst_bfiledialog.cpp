// Qt's own file dialog opens at a size where names can be read.
// vk-test-labels: gui
#include "bfiledialog.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

class TestBFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void namesFitTheirColumn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("holiday-photos-2026.zip");
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        // The widget-based dialog is needed because only it has the child QTreeView named
        // "treeView" that the checks below read.
        QFileDialog dialog(nullptr, QStringLiteral("Choose files from disk"), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        // prepare() runs before show(), so the width it sets is in place by the time the window is
        // exposed; the check below expects at least 780 pixels.
        BFileDialog::prepare(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.width() >= 780);
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(tree);
        // The file system model fills its rows asynchronously, so this retries until the one file
        // made above appears under the root index.
        QTRY_VERIFY(tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0);
        // The name column is the widest and holds a long name whole.
        const int nameWidth = tree->header()->sectionSize(0);
        for (int i = 1; i < tree->header()->count(); ++i)
            QVERIFY(nameWidth >= tree->header()->sectionSize(i));
        // The name column must hold the whole name plus 24 pixels of room; on failure the message
        // prints the width it actually got.
        QVERIFY2(nameWidth >= tree->fontMetrics().horizontalAdvance(name) + 24,
                 qPrintable(QString::number(nameWidth)));
        // The name column must also take at least a third of the visible width, so a wide dialog
        // cannot leave it narrow.
        QVERIFY(nameWidth >= tree->viewport()->width() / 3);
        dialog.reject();
    }
};

QTEST_MAIN(TestBFileDialog)
#include "tst_bfiledialog.moc"
