// vk-test-labels: gui
// The quick options popup and the options dialog of a folder.
#include "compositorfake.h"
#include "folderoptions.h"
#include "greenskin.h"
#include "kivfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

Q_DECLARE_METATYPE(KivFolder*)

class TestFolderOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<KivRootFolder> _root;
    KivFolder* _music = nullptr;   // password "secret", not adult
    KivFolder* _plain = nullptr;   // no password
    KivFolder* _unknown = nullptr; // protected, password not told

    static KivFolderModifyInfo emitted(const QSignalSpy& spy)
    {
        return spy.last().value(0).value<KivFolderModifyInfo>();
    }

    // 0 is the account's root.
    KivFolder* folder(int id) const { return id == 0 ? _root.get() : _root->folder(id); }

    // The size a card freshly made for the folder shows at.
    QSize freshSize(int id) const
    {
        FolderQuickOptions fresh;
        fresh.setFolder(folder(id));
        fresh.show();
        return QTest::qWaitForWindowExposed(&fresh) ? fresh.size() : QSize();
    }

private slots:
    void init()
    {
        qRegisterMetaType<KivFolderModifyInfo>();
        _root.reset(new KivRootFolder);
        _root->info.name = QStringLiteral("Demo");
        _root->setId(0);
        _music = _root->add(5, QStringLiteral("Music"));
        _music->setPassword(QStringLiteral("secret"));
        _plain = _root->add(6, QStringLiteral("Plain"));
        _unknown = _root->add(7, QStringLiteral("Locked"));
        _unknown->setPassword(QString(), true);
    }

    void quickOptionsChanges_data()
    {
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("emits");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("unchanged") << 6 << "" << false << "" << false;
        QTest::newRow("text while unchecked") << 6 << "type" << true << "" << false;
        QTest::newRow("uncheck a password") << 5 << "uncheck" << true << "" << false;
        QTest::newRow("check with an empty field") << 6 << "check" << true << "" << false;
        QTest::newRow("new password") << 5 << "retype" << true << "other" << false;
        QTest::newRow("adult") << 5 << "adult" << true << "secret" << false;
        QTest::newRow("unknown kept") << 7 << "adult" << true << "" << true;
        QTest::newRow("unknown removed") << 7 << "uncheck" << true << "" << false;
    }
    void quickOptionsChanges()
    {
        QFETCH(int, folder);
        QFETCH(QString, action);
        QFETCH(bool, emits);
        QFETCH(QString, password);
        QFETCH(bool, unknown);
        FolderQuickOptions popup;
        QSignalSpy changed(&popup, &FolderQuickOptions::folderOptionsChanged);
        popup.setFolder(_root->folder(folder));
        popup.show();
        QCOMPARE(popup.passwordEdit()->echoMode(), QLineEdit::Password);
        if (action == "type")
            popup.passwordEdit()->setText(QStringLiteral("typed"));
        else if (action == "uncheck")
            popup.passwordCheck()->setChecked(false);
        else if (action == "check")
            popup.passwordCheck()->setChecked(true);
        else if (action == "retype")
            popup.passwordEdit()->setText(QStringLiteral("other"));
        else if (action == "adult")
            popup.adultCheck()->setChecked(true);
        popup.buttons()->button(QDialogButtonBox::Close)->click();
        QVERIFY(popup.isHidden());
        QCOMPARE(changed.size(), emits ? 1 : 0);
        if (!emits)
            return;
        const KivFolderModifyInfo info = emitted(changed);
        QCOMPARE(info.id, folder);
        QCOMPARE(info.password, password);
        QCOMPARE(info.passwordUnknown, unknown);
        QCOMPARE(info.addTransfer, 0);
        QCOMPARE(info.addPoints, 0);
    }

    // "More..." hides the popup without applying and asks for the dialog;
    // the root shows only "Adult only content" and Close.
    void moreAndRoot()
    {
        FolderQuickOptions popup;
        QSignalSpy changed(&popup, &FolderQuickOptions::folderOptionsChanged);
        QSignalSpy more(&popup, &FolderQuickOptions::openFolderOptions);
        popup.setFolder(_music);
        popup.show();
        popup.adultCheck()->setChecked(true);
        popup.moreButton()->click();
        QVERIFY(popup.isHidden());
        QVERIFY(changed.isEmpty());
        QCOMPARE(more.size(), 1);
        QCOMPARE(more.last().value(0).toInt(), 5);

        popup.setFolder(_root.get());
        popup.show();
        QVERIFY(popup.adultCheck()->isVisible());
        QVERIFY(!popup.passwordCheck()->isVisible());
        QVERIFY(!popup.passwordEdit()->isVisible());
        QVERIFY(!popup.moreButton()->isVisible());
        QVERIFY(popup.buttons()->button(QDialogButtonBox::Close)->isVisible());
    }

    // The skin rounds the card's corners. Where no compositing manager
    // blends them the popup takes the shape of what it paints, also as it
    // grows for another folder; while one blends them it has no shape of
    // its own. It follows the manager as it comes and goes.
    void quickOptionsShape_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor, then one, then none") << false;
        QTest::newRow("a compositor, then none, then one") << true;
    }
    void quickOptionsShape()
    {
        QFETCH(bool, composited);
        QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([] { GreenSkin::applyStyleSheet(false); });
        SwitchableCompositor wm(composited);
        FolderQuickOptions popup;
        popup.setFolder(_root.get());
        popup.show();
        const auto check = [&popup](bool composited) {
            const QString fault = paintedShapeFault(&popup, composited);
            return fault.isEmpty() ? QString()
                                   : fault + (composited ? QStringLiteral(", composited")
                                                         : QStringLiteral(", not composited"));
        };
        QString fault = check(composited);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (int change = 0; change < 2; ++change) {
            composited = !composited;
            wm.setComposited(composited);
            fault = check(composited);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // Filled for a folder with a password row, it is taller.
        const QSize before = popup.size();
        popup.discard();
        popup.setFolder(_music);
        popup.show();
        QTRY_VERIFY(popup.size() != before);
        fault = check(composited);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Filled again for another folder, the card has the size a fresh card
    // of that folder has, already before it shows: smaller after a folder
    // with more options, larger after the root. Where nothing composites,
    // its shape follows the new size.
    void quickOptionsSize_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("skinned");
        // clang-format off
        QTest::newRow("a folder, then the root") << 5 << 0 << false;
        QTest::newRow("the root, then a folder") << 0 << 5 << false;
        QTest::newRow("skinned: a folder, then the root") << 5 << 0 << true;
        QTest::newRow("skinned: the root, then a folder") << 0 << 5 << true;
        // clang-format on
    }
    void quickOptionsSize()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, skinned);
        if (skinned)
            QVERIFY(GreenSkin::applyStyleSheet());
        const auto plain = qScopeGuard([skinned] {
            if (skinned)
                GreenSkin::applyStyleSheet(false);
        });
        SwitchableCompositor wm(false);
        const QSize wanted = freshSize(second);
        QVERIFY(wanted.isValid());

        FolderQuickOptions card;
        card.setFolder(folder(first));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QVERIFY2(card.size() != wanted, "both folders have the same options");
        card.buttons()->button(QDialogButtonBox::Close)->click();
        QVERIFY(card.isHidden());

        card.setFolder(folder(second));
        QCOMPARE(card.size(), wanted);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCoreApplication::processEvents();
        QCOMPARE(card.size(), wanted);
        if (skinned) {
            const QString fault = paintedShapeFault(&card, false);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // Escape closes the card as Close does, applying what was changed,
    // wherever it lands while the card shows: in the card, or in the window
    // under it before the card has the keyboard. That window, a dialog
    // that Escape would close, stays open, and the keyboard goes back to
    // the widget the card came from.
    void escapeClosesTheCard_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("in the card") << "card";
        QTest::newRow("in its password field") << "field";
        QTest::newRow("in the window under it") << "opener";
    }
    void escapeClosesTheCard()
    {
        QFETCH(QString, where);
        QDialog dialog;
        auto* opener = new QTreeView(&dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        opener->setFocus();
        auto* card = new FolderQuickOptions(opener);
        QSignalSpy changed(card, &FolderQuickOptions::folderOptionsChanged);
        card->setFolder(_music);
        card->adultCheck()->setChecked(true);
        card->show();
        card->activateWindow();
        card->setFocus();
        if (where == QLatin1String("opener")) {
            // The window system has not handed the card the keyboard yet.
            QCOMPARE(QApplication::activeWindow(), &dialog);
            QTest::keyClick(opener, Qt::Key_Escape);
        } else {
            QVERIFY(QTest::qWaitForWindowActive(card));
            QWidget* target = card;
            if (where == QLatin1String("field")) {
                card->passwordEdit()->setFocus();
                QTRY_VERIFY(card->passwordEdit()->hasFocus());
                target = card->passwordEdit();
            }
            QTest::keyClick(target, Qt::Key_Escape);
            QTRY_VERIFY(opener->hasFocus());
            QCOMPARE(QApplication::activeWindow(), &dialog);
        }
        QVERIFY(card->isHidden());
        QVERIFY(dialog.isVisible());
        QVERIFY(finished.isEmpty());
        QCOMPARE(changed.size(), 1);
        QVERIFY(emitted(changed).adult);
    }

    void dialog()
    {
        FolderOptions dialog;
        dialog.setFolder(_music);
        QCOMPARE(dialog.title(), QStringLiteral("<b>Music</b> - Details"));
        auto* group = dialog.findChild<QGroupBox*>(QStringLiteral("passwordGroup"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
        QVERIFY(group && password && name);
        QVERIFY(group->isChecked());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(name->text(), QStringLiteral("Music"));
        for (const char* hidden :
             {"desc", "descLabel", "freeTransferGroup", "freePointsGroup", "galleryView"})
            QVERIFY(dialog.findChild<QWidget*>(QLatin1String(hidden))->isHidden());
        group->setChecked(false);
        dialog.findChild<QCheckBox*>(QStringLiteral("hidden"))->setChecked(true);
        name->setText(QStringLiteral(" Songs "));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save)
            ->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.info().password, QString());
        QVERIFY(dialog.info().hidden);
        QCOMPARE(dialog.info().name, QStringLiteral(" Songs "));
        QCOMPARE(dialog.info().id, 5);

        FolderOptions cancelled;
        cancelled.setFolder(_plain);
        cancelled.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Cancel)
            ->click();
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));

        // A name with markup is shown as text in the title.
        FolderOptions tagged;
        _plain->setName(QStringLiteral("<i>x</i>"));
        tagged.setFolder(_plain);
        QCOMPARE(tagged.title(), QStringLiteral("<b>&lt;i&gt;x&lt;/i&gt;</b> - Details"));
    }
};

QTEST_MAIN(TestFolderOptions)
#include "tst_folderoptions.moc"
