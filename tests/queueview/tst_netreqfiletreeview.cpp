// The queue view under real mouse and key events: field clicks, cancelled
// presses, the logged-out action button, pointer shapes, per-field tooltips,
// the Delete key and leaving the view.
// vk-test-labels: unit gui
#include "netreqfilemodel.h"
#include "netreqfilestyleditemdelegate.h"
#include "netreqfiletreeview.h"
#include "queuetestutil.h"

#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

using namespace QueueTest;

// Test fixture that builds a fresh view of three rows for every test and drives its viewport with
// synthesized mouse, key, help and leave events, then reads the view's and delegate's private
// hover and press state to see what the events changed.
class TstNetReqFileTreeView : public QObject
{
    Q_OBJECT

    NetReqFileTreeView* view = nullptr;

    // Builds a row from the shared item() helper, gives it an icon so the icon field has a picture
    // to lay out, appends it and returns it so the caller can read its id.
    NetReqFile add(const QString& text)
    {
        NetReqFile f = item(text);
        f.setFileIcon(QIcon(QStringLiteral(":/skin/icon/file.png")));
        view->append(f);
        return f;
    }
    // Turns a file link id into the index as the view shows it: the model's row for the id at
    // column 0, then through the proxy, because visualRect and the selection model work on the
    // proxy's indexes.
    QModelIndex shown(qint64 id) const
    {
        return view->_proxyModel->mapFromSource(view->_fileModel->index(view->_fileModel->indexOf(id), 0));
    }
    // Rectangle of the named field in viewport coordinates, laid out by the delegate over the
    // row's current visual rectangle, so it follows scrolling and resizing.
    QRect field(qint64 id, const QString& name) const
    {
        const QModelIndex i = shown(id);
        return view->_fileDelegate->fieldRect(i, view->visualRect(i), name);
    }
    QWidget* vp() const { return view->viewport(); }
    // A pointer move without buttons, delivered as the window system would.
    void move(const QPoint& pos)
    {
        // The global position is mapped from the viewport so handlers that read either position
        // agree; both the button and the buttons state are NoButton, which makes this a plain
        // hover. sendEvent delivers synchronously, so state can be checked right after the call.
        QMouseEvent e(QEvent::MouseMove, pos, vp()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(vp(), &e);
    }

private slots:
    void initTestCase()
    {
        // The skin must load, or the delegate has no row styles and no field rectangles to test.
        QVERIFY(loadSkin());
        // Registering the types lets QSignalSpy store NetReqFile and NetReqFileList arguments,
        // which deleteKey reads back with value<NetReqFileList>().
        NetReqFile::registerMetaType();
        qRegisterMetaType<NetReqFileList>();
    }
    void init()
    {
        // The rows appended below get the ids 1, 2 and 3 that the tests pass to shown() and
        // field(); the tests treat id 1 as queued and id 2 as paused.
        view = new NetReqFileTreeView;
        view->setHeaderHidden(true);
        view->setRootIsDecorated(false);
        // Extended selection is what lets shiftClickPressesNoButton grow the selection from an
        // anchor row.
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->resize(420, 300);
        add(QStringLiteral("Q1"));
        add(QStringLiteral("P2"));
        add(QStringLiteral("U3"));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Rows have an empty visual rectangle until the view has laid them out, so this waits for
        // the last row before any field is measured.
        QTRY_VERIFY(view->visualRect(shown(3)).height() > 0);
        // Every field lies inside the viewport, where a user can reach it.
        QVERIFY(vp()->rect().contains(view->visualRect(shown(1))));
    }
    void cleanup()
    {
        delete view;
        view = nullptr;
    }

    void pressMovedOffButtonCancels();
    void actionButtonWhileLoggedOut();
    void actionButtonWhileLoggedIn();
    void pathClickAndPointer();
    void shiftClickPressesNoButton();
    void deleteKey();
    void doubleClick();
    void tooltips_data();
    void tooltips();
    void leavingClearsHover();
};

// A press on one button followed by a drag onto another and a release there must cancel the press:
// the pressed state clears at once and no signal fires.
void TstNetReqFileTreeView::pressMovedOffButtonCancels()
{
    QSignalSpy button(view, &NetReqFileTreeView::sendButton);
    QSignalSpy fieldSpy(view, &NetReqFileTreeView::sendField);
    QSignalSpy clicked(view, &NetReqFileTreeView::mouseClicked);
    // Enabling the action button makes button2 a live target, so the missing signals cannot be put
    // down to a disabled button under the release.
    view->_fileDelegate->_actionButtonEnabled = true;
    const QRect b1 = field(1, QStringLiteral("button1"));
    const QRect b2 = field(1, QStringLiteral("button2"));
    QVERIFY(!b1.isEmpty() && !b2.isEmpty());

    // The hover move comes first, as a real pointer would reach the button before pressing it.
    move(b1.center());
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, b1.center());
    QCOMPARE(view->_pressedField, QStringLiteral("button1"));
    QCOMPARE(view->_fileDelegate->pressedField(), QStringLiteral("button1"));
    // Button NoButton but buttons state LeftButton: a drag with the left button still held.
    QMouseEvent move(QEvent::MouseMove, b2.center(), vp()->mapToGlobal(b2.center()), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp(), &move);
    // The pressed picture is gone once the pointer left the button.
    QVERIFY(view->_pressedField.isEmpty());
    QVERIFY(view->_fileDelegate->pressedField().isEmpty());
    QCOMPARE(view->_hoveredField, QStringLiteral("button2"));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, b2.center());
    QCOMPARE(button.count(), 0);
    QCOMPARE(fieldSpy.count(), 0);
    QCOMPARE(clicked.count(), 0);
}

// With _actionButtonEnabled left as the view sets it, button2 on the queued row shows the
// forbidden pointer and a click on it emits nothing.
void TstNetReqFileTreeView::actionButtonWhileLoggedOut()
{
    QSignalSpy button(view, &NetReqFileTreeView::sendButton);
    const QRect b2 = field(1, QStringLiteral("button2"));
    move(b2.center());
    QCOMPARE(vp()->cursor().shape(), Qt::ForbiddenCursor);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, b2.center());
    QCOMPARE(button.count(), 0);
    // The remove button still works and shows a pointing hand.
    const QRect b1 = field(1, QStringLiteral("button1"));
    move(b1.center());
    QCOMPARE(vp()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, b1.center());
    QCOMPARE(button.count(), 1);
    // The first argument of sendButton is the button's role, "first" here, not the field name.
    QCOMPARE(button.first().at(0).toString(), QStringLiteral("first"));
    // A row style without pointer changes keeps the arrow over buttons.
    move(field(3, QStringLiteral("button2")).center());
    QCOMPARE(vp()->cursor().shape(), Qt::ArrowCursor);
}

void TstNetReqFileTreeView::actionButtonWhileLoggedIn()
{
    // Enabled here, so button2 on the paused row takes clicks and shows a pointing hand.
    view->_fileDelegate->_actionButtonEnabled = true;
    QSignalSpy button(view, &NetReqFileTreeView::sendButton);
    QSignalSpy fieldSpy(view, &NetReqFileTreeView::sendField);
    QSignalSpy clicked(view, &NetReqFileTreeView::mouseClicked);
    // The lambdas run on direct connections, in emission order, so this list records the order in
    // which the three signals fire for one click.
    QStringList order;
    connect(view, &NetReqFileTreeView::sendButton, this, [&order] { order << "button"; });
    connect(view, &NetReqFileTreeView::mouseClicked, this, [&order] { order << "clicked"; });
    connect(view, &NetReqFileTreeView::sendField, this, [&order] { order << "field"; });
    const QRect b2 = field(2, QStringLiteral("button2"));
    move(b2.center());
    QCOMPARE(vp()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, b2.center());
    QCOMPARE(order, (QStringList{"button", "clicked", "field"}));
    QCOMPARE(button.first().at(0).toString(), QStringLiteral("second"));
    // The index sent with the button is the proxy index of the clicked row, the same one shown()
    // returns.
    QCOMPARE(button.first().at(1).toModelIndex(), shown(2));
    QCOMPARE(clicked.first().at(1).toString(), QStringLiteral("button2"));
    QCOMPARE(fieldSpy.first().at(0).toString(), QStringLiteral("button2"));
}

void TstNetReqFileTreeView::pathClickAndPointer()
{
    QSignalSpy button(view, &NetReqFileTreeView::sendButton);
    QSignalSpy fieldSpy(view, &NetReqFileTreeView::sendField);
    // The path field is not clickable until it is put into _clickableFields, so the first hover
    // must keep the arrow pointer.
    const QRect path = field(1, QStringLiteral("path"));
    QVERIFY(!path.isEmpty());
    move(path.center());
    QCOMPARE(vp()->cursor().shape(), Qt::ArrowCursor);
    view->_clickableFields << QStringLiteral("path");
    // A second move, one pixel over, lets the view look at the pointer again after the list
    // changed.
    move(path.center() + QPoint(1, 0));
    QCOMPARE(vp()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, path.center());
    // A click on a clickable field that is not a button still emits sendButton, with an empty
    // role, along with sendField naming the field.
    QCOMPARE(button.count(), 1);
    QVERIFY(button.first().at(0).toString().isEmpty());
    QCOMPARE(fieldSpy.first().at(0).toString(), QStringLiteral("path"));
}

void TstNetReqFileTreeView::shiftClickPressesNoButton()
{
    QSignalSpy button(view, &NetReqFileTreeView::sendButton);
    // The plain click selects row 1 as the anchor; the spy is cleared because that click is not
    // under test.
    QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, field(1, QStringLiteral("fileName")).center());
    button.clear();
    const QRect b1 = field(2, QStringLiteral("button1"));
    move(b1.center());
    // A press with Shift held on a button is taken as a selection gesture: no pressed state and no
    // button signal, and the selection grows to rows 1 and 2.
    QTest::mousePress(vp(), Qt::LeftButton, Qt::ShiftModifier, b1.center());
    QVERIFY(view->_pressedField.isEmpty());
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::ShiftModifier, b1.center());
    QCOMPARE(button.count(), 0);
    QCOMPARE(view->selectedFiles().size(), 2);
}

void TstNetReqFileTreeView::deleteKey()
{
    // Delete asks for removal and leaves the rows to whoever handles the signal: the request
    // carries the selected files, and the view still holds three rows afterwards.
    QSignalSpy remove(view, &NetReqFileTreeView::removeRequest);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(remove.count(), 1);
    // With nothing selected the signal still fires once, with an empty list.
    QVERIFY(remove.first().at(0).value<NetReqFileList>().isEmpty());
    view->selectionModel()->select(shown(2), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view, Qt::Key_Delete);
    const NetReqFileList list = remove.at(1).at(0).value<NetReqFileList>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().fileLinkId(), qint64(2));
    QCOMPARE(view->fileCount(), 3);
}

void TstNetReqFileTreeView::doubleClick()
{
    QSignalSpy dbl(view, &NetReqFileTreeView::mouseDoubleClicked);
    const QRect name = field(1, QStringLiteral("fileName"));
    // The double-click signal names the field under the pointer as its second argument.
    QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, name.center());
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(dbl.first().at(1).toString(), QStringLiteral("fileName"));
}

void TstNetReqFileTreeView::tooltips_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected"); // "<model>" for the row tooltip

    // clang-format off
    QTest::newRow("every state, queued row") << qint64(1) << "button1" << "Remove";
    QTest::newRow("every state, paused row") << qint64(2) << "button1" << "Remove";
    // Text registered for Paused alone shows only on the paused row; on the queued row the model's
    // own tooltip is shown instead.
    QTest::newRow("paused only, on paused row") << qint64(2) << "button2" << "Resume";
    QTest::newRow("paused only, on queued row") << qint64(1) << "button2" << "<model>";
    QTest::newRow("no text for field") << qint64(1) << "fileName" << "<model>";
    // The icon has text registered, yet this row expects the model's tooltip.
    QTest::newRow("thumbnail without thumbnails") << qint64(1) << "icon" << "<model>";
    // clang-format on
}

void TstNetReqFileTreeView::tooltips()
{
    QFETCH(qint64, id);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // Registrations are repeated in every data row because init() builds a new view for each one.
    view->setFieldToolTipText(QStringLiteral("button1"), NetReqFile::None, QStringLiteral("Remove"));
    view->setFieldToolTipText(QStringLiteral("button2"), NetReqFile::Paused, QStringLiteral("Resume"));
    view->setFieldToolTipText(QStringLiteral("icon"), NetReqFile::None, QStringLiteral("%T"));
    QCOMPARE(view->fieldToolTipText(QStringLiteral("button2"), NetReqFile::Paused), QStringLiteral("Resume"));
    // The getter returns a null string for a field and state pair with no text of its own.
    QVERIFY(view->fieldToolTipText(QStringLiteral("button2"), NetReqFile::Queued).isNull());

    const QPoint at = this->field(id, field).center();
    // A ToolTip help event at the field's centre, sent to the viewport the way Qt asks for a
    // tooltip when the pointer rests.
    QHelpEvent help(QEvent::ToolTip, at, vp()->mapToGlobal(at));
    QApplication::sendEvent(vp(), &help);
    // The model's tooltip is recognised only by its leading "<html>"; QTRY waits for the text to
    // appear.
    if (expected == QLatin1String("<model>"))
        QTRY_VERIFY(QToolTip::text().startsWith(QLatin1String("<html>")));
    else
        QTRY_COMPARE(QToolTip::text(), expected);
    // Hiding the tooltip keeps one data row's text from being read by the next.
    QToolTip::hideText();
}

// Hovering a field records the field in the delegate and in the view and the file in the view; a
// Leave event sent to the view clears all three.
void TstNetReqFileTreeView::leavingClearsHover()
{
    const QRect b1 = field(1, QStringLiteral("button1"));
    move(b1.center());
    QCOMPARE(view->_fileDelegate->hoveredField(), QStringLiteral("button1"));
    QCOMPARE(view->_hoveredFile.fileLinkId(), qint64(1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    QVERIFY(view->_fileDelegate->hoveredField().isEmpty());
    QVERIFY(view->_hoveredField.isEmpty());
    QVERIFY(view->_hoveredFile.isNull());
    // Moving off the rows clears the hover too.
    move(b1.center());
    // A point two pixels above the viewport's bottom edge, taken as lying off every row: hover
    // clears there and the pointer goes back to the arrow.
    move(QPoint(5, vp()->height() - 2));
    QVERIFY(view->_fileDelegate->hoveredField().isEmpty());
    QCOMPARE(vp()->cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(TstNetReqFileTreeView)
#include "tst_netreqfiletreeview.moc"
