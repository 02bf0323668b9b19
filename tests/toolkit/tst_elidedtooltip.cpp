// vk-test-labels: gui
// Rows whose text the view elides show the whole text in their tool tip,
// above the model's own tool tip; rows that fit keep the model's.
#include "elidedtooltipdelegate.h"

#include <QHelpEvent>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

class TestElidedToolTip : public QObject
{
    Q_OBJECT

private slots:
    void toolTipOfARow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("expected");
        const QString longTitle =
            QStringLiteral("A very long song title that no narrow column can show whole");
        // clang-format off
        QTest::newRow("fits, own tip") << "Song" << "Local file" << "Local file";
        // An elided row shows its whole text first, then the model's tip on the next line.
        QTest::newRow("elided, own tip") << longTitle << "Local file" << longTitle + "\nLocal file";
        QTest::newRow("elided, no own tip") << longTitle << QString() << longTitle;
        // clang-format on
    }
    void toolTipOfARow()
    {
        QFETCH(QString, text);
        QFETCH(QString, own);
        QFETCH(QString, expected);

        QStandardItemModel model;
        auto* item = new QStandardItem(text);
        if (!own.isEmpty())
            item->setToolTip(own);
        model.appendRow(item);
        QTreeView view;
        view.setHeaderHidden(true);
        view.setModel(&model);
        auto* delegate = new ElidedToolTipDelegate(&view);
        view.setItemDelegateForColumn(0, delegate);
        // Narrow enough that the long title is elided while "Song" is not.
        view.resize(160, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex index = model.index(0, 0);
        const QRect rect = view.visualRect(index);
        QVERIFY(rect.isValid());
        // A tool tip request at the row's centre, with the global position mapped through the
        // viewport, the widget that receives it.
        QHelpEvent help(QEvent::ToolTip, rect.center(), view.viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(view.viewport(), &help);
        // QTRY polls until the tool tip text matches.
        QTRY_COMPARE(QToolTip::text(), expected);
        QToolTip::hideText();
        // Waits for the tip to close, so the next row does not start with a tip already open.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

QTEST_MAIN(TestElidedToolTip)
#include "tst_elidedtooltip.moc"
