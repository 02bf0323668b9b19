// The folder model and the protocol object's folder actions without a
// service: replies are handed to the protocol object as if they had arrived,
// and the requests are read from its message pool. The model runs under
// QAbstractItemModelTester throughout.

#include "bsoapmessage.h"
#include "foldermodel.h"
#include "foldersreply.h"
#include "kivfolder.h"
#include "numbers.h"
#include "protofixture.h"
#include "settings.h"

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using FoldersReply::F;

// Builds a folder's two password elements. An empty password with passwd true is how these tests
// make a folder protected by a password the client is not told. A non-empty password with passwd
// false gives a folder whose password is known.
QString protectedAttrs(const QString& password, bool passwd)
{
    // The password is inserted without escaping, so it must already be valid XML text.
    return QStringLiteral("<password>%1</password><passwd>%2</passwd>")
        .arg(password, passwd ? "true" : "false");
}

// Wraps a body in the response of a SOAP method: the result element takes the method's name plus
// "Result" and starts with the status, "Ok" by default, before the body. All three values are
// filled in one pass of the multi-argument arg(), so a "%1" or "%3" inside the body stays as text.
QString envelope(const QString& method, const QString& body, const QString& status = QStringLiteral("Ok"))
{
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                          "<%1Response><%1Result><status>%3</status>%2</%1Result></%1Response>"
                          "</s:Body></s:Envelope>")
        .arg(method, body, status);
}

// A whole-tree or subtree reply; `top` is a F() element.
QString foldersBody(QString top, qint64 stamp = 0)
{
    // Overwrites the first 8 and the last 9 characters, so the outer element handed in must open
    // with a tag of exactly 8 characters and close with one of exactly 9. Child elements keep the
    // tags F() gave them.
    top.replace(0, 8, QStringLiteral("<folder>"));
    // "<folder>" has 8 characters, so the first replace keeps the length unchanged and size() - 9
    // still points at the old closing tag.
    top.replace(top.size() - 9, 9, QStringLiteral("</folder>"));
    return QStringLiteral("<drommelId>7</drommelId><drommelName>acc</drommelName>"
                          "<folderModifyTime>%1</folderModifyTime>%2")
        .arg(stamp)
        .arg(top);
}

// Parses with default settings from UTF-8 bytes; load() hands the result straight to the model.
BSoapValue parse(const QString& xml)
{
    return BSoapMessage::parseSoap(BSoapSettings(), xml.toUtf8());
}

// The SOAP arguments of a pooled request.
BSoapValue args(const NetReplyData& record)
{
    // The protocol object keeps a pooled request's arguments on its record under "soap:args", so a
    // test can check what would be sent without a service.
    return record.get("soap:args").value<BSoapArgs>();
}

// Names come in the order the request holds them. Comparing the whole list checks which arguments
// are present and that no others are.
QStringList argNames(const NetReplyData& record)
{
    QStringList names;
    for (const BSoapValue& v : args(record))
        names << v.name().name();
    return names;
}

} // namespace

// QTest calls init before each private test slot and cleanup after it, and does so once per row
// for slots with a _data companion. Every test therefore starts with a fresh protocol object and a
// tree that holds only the root.
class TestFolderModel : public QObject
{
    Q_OBJECT

private:
    // Made first in init and destroyed last in cleanup, so it outlives the configuration and the
    // protocol object.
    std::unique_ptr<FakeShell> _shell;
    // Holds the settings; refreshPeriodWithoutStamps writes the refresh period here before the
    // first tree reply.
    std::unique_ptr<TempConf> _conf;
    // The object under test. Its message pool is what sent() reads, and its root folder is what
    // folder() searches.
    std::unique_ptr<ProbeProto> _proto;
    // Taken from _proto in init and never deleted here, so it is used only while _proto lives.
    FolderModel* _model = nullptr;
    // Checks the model's structure after every change and reports a broken invariant as a failure
    // of the running test.
    std::unique_ptr<QAbstractItemModelTester> _tester;

    // Pooled requests of that method, oldest first.
    QList<NetReplyData> sent(const QString& method) const
    {
        // Reads the pool afresh on each call. A request handled by answer() no longer shows, as
        // the counts taken after answers in the tests bear out.
        QList<NetReplyData> out;
        for (const NetReplyData& r : _proto->pendingMessages())
            if (r.getString("soap:method") == method)
                out << r;
        return out;
    }
    NetReplyData last(const QString& method) const
    {
        const QList<NetReplyData> all = sent(method);
        // Returns an empty record when nothing of that method is pooled; answer() then fails its
        // first check instead of handing a null record on.
        return all.isEmpty() ? NetReplyData() : all.last();
    }
    // Answers a pooled request as the service would.
    void answer(NetReplyData record, const QString& body, const QString& status = QStringLiteral("Ok"))
    {
        // QVERIFY inside a helper returns only from the helper. The calling test goes on, but it
        // is already marked failed.
        QVERIFY(!record.isNull());
        // The reply is built from the record's own method name, so the response element always
        // matches the request. It is stored under "soap:message" before the record goes back.
        record.set("soap:message",
                   QVariant::fromValue(BSoapMessage::parseSoap(
                       BSoapSettings(), envelope(record.getString("soap:method"), body, status).toUtf8())));
        // The protocol must accept the record. Its reaction (signals, model changes, new pooled
        // requests) happens inside this call, which is why tests read their spies right after
        // answer().
        QVERIFY(_proto->handleMessage(NetModule::Success, record));
    }
    void answerAll(const QString& method, const QString& body)
    {
        for (const NetReplyData& r : sent(method))
            answer(r, body);
    }
    // Merges a whole tree straight into the model.
    void load(const QString& top, qint64 stamp = 0)
    {
        // Merges the tree directly, so no "Folders" request is pooled. The sent() counts in later
        // tests therefore start from zero.
        _model->newFolderTree(parse(envelope("Folders", foldersBody(top, stamp))), 0);
    }
    // Null for an id not in the tree; tests use this to check that a folder is gone or was not
    // merged.
    KivFolder* folder(int id) { return _proto->rootFolder()->folder(id); }
    // Looks up a folder by id rather than by row. Ids not in the tree, such as -1 or 99, give an
    // invalid index, and pseudo ids such as -2 work like real ones.
    QModelIndex idx(int id) { return _model->index(id); }

private slots:
    // QSignalSpy can only store a signal argument of a registered type. folderFiles carries a
    // NetReqFileList, which folderFilesAndLinks reads back with value<>().
    void initTestCase() { qRegisterMetaType<NetReqFileList>("NetReqFileList"); }

    void init()
    {
        _shell.reset(new FakeShell);
        _conf.reset(new TempConf);
        _proto.reset(new ProbeProto(QStringLiteral("vantor.test")));
        _proto->startOfflineSession();
        // The model is taken after the session starts and is watched by the tester from then on.
        // Before any tree arrives it holds the single root row that modelShape checks.
        _model = _proto->folderModel();
        _tester.reset(
            new QAbstractItemModelTester(_model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    void cleanup()
    {
        // Tears down in the reverse order of init, so the tester goes while the model it watches
        // is still reachable.
        _tester.reset();
        _proto.reset();
        _conf.reset();
        _shell.reset();
    }

    void modelShape()
    {
        QCOMPARE(_proto->folderModel(), _model);
        // The protocol's model has its root row before any tree arrives, while a model made on its
        // own has no rows.
        QCOMPARE(_model->rowCount(), 1);
        FolderModel bare;
        QCOMPARE(bare.rowCount(), 0);
        QVERIFY(!bare.index(0, 0).isValid());

        // Root holds a (with x) and b. Rows follow names, so b is row 1, and its id 2 is what the
        // role returns.
        load(F(0, "Root", F(1, "a", F(3, "x", "")) + F(2, "b", "")));
        const QModelIndex root = _model->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Root"));
        QCOMPARE(_model->rowCount(root), 2);
        QCOMPARE(_model->index(1, 0, root).data(FolderModel::FolderIdRole).toInt(), 2);
        QCOMPARE(idx(3).parent(), idx(1));
        QCOMPARE(idx(1).parent(), root);
        // The model has a single column, so column 1 is never valid.
        QVERIFY(!_model->index(0, 1, root).isValid());
        QVERIFY(!idx(-1).isValid());
        QVERIFY(!idx(99).isValid());
        // The root accepts drops but cannot be edited or dragged; an ordinary folder can be both.
        QCOMPARE(_model->flags(root), Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
        QVERIFY(_model->flags(idx(1)) & Qt::ItemIsEditable);
        QVERIFY(_model->flags(idx(1)) & Qt::ItemIsDragEnabled);
        // A role the model does not serve gives an empty QVariant.
        QCOMPARE(_model->data(idx(1), 200), QVariant());
        // FolderPointerRole returns the KivFolder itself as a void*, the same object the tree
        // lookup finds.
        QCOMPARE(_model->data(idx(3), FolderModel::FolderPointerRole).value<void*>(),
                 static_cast<void*>(folder(3)));
    }

    void mergeKeepsPseudoFolders()
    {
        load(F(0, "R", F(1, "a", "") + F(3, "c", "")));
        // The first pseudo folder gets id -2. A new folder starts in edit, so an edit is pending
        // until the folder is removed.
        QCOMPARE(_model->newPseudoFolder(idx(0), QStringLiteral("d")), -2);
        QVERIFY(_model->isEditPending());
        _model->removeFolder(idx(-2));
        QVERIFY(!_model->isEditPending());
        // The third argument sets the pseudo id, here -20, instead of taking the next free one.
        QCOMPARE(_model->newPseudoFolder(idx(0), QStringLiteral("d"), -20), -20);
        // The second tree keeps ids 0 and 1, adds folder 2 and no longer has folder 3.
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")));
        // b comes in, c goes, the pseudo folder d stays; the rows are in
        // name order.
        QStringList names;
        for (KivFolder* f : _proto->rootFolder()->childList)
            names << f->name();
        QCOMPARE(names, QStringList({"a", "b", "d"}));
    }

    // The rows are the names in the locale's order whatever their capitals,
    // as the tree arrives and as later replies (a folder event) add and
    // rename folders; an index kept on a folder follows it with its subtree.
    void rowsInNameOrder_data()
    {
        // children is the root's content in the second tree, and order is the rows the root must
        // show afterwards. In the rename rows the ids stay the same and only the names change.
        QTest::addColumn<QString>("children");
        QTest::addColumn<QStringList>("order");
        const QString delta = F(2, "Delta", F(5, "sub", ""));
        // Case-blind order: by code points "Delta" (capital D) would come before "alpha", yet here
        // it ends last. "Able" precedes "alpha" because b sorts before l.
        QTest::newRow("loaded") << F(1, "beta", "") + delta + F(3, "alpha", "")
                                << QStringList({"alpha", "beta", "Delta"});
        QTest::newRow("added first") << F(1, "beta", "") + delta + F(3, "alpha", "") + F(4, "Able", "")
                                     << QStringList({"Able", "alpha", "beta", "Delta"});
        QTest::newRow("added between") << F(1, "beta", "") + delta + F(3, "alpha", "") + F(4, "charlie", "")
                                       << QStringList({"alpha", "beta", "charlie", "Delta"});
        // Folder 1 keeps its id but changes from beta to zulu, so it moves from the second row to
        // the last.
        QTest::newRow("renamed to the end")
            << F(1, "zulu", "") + delta + F(3, "alpha", "") << QStringList({"alpha", "Delta", "zulu"});
        QTest::newRow("renamed to the front")
            << F(1, "beta", "") + F(2, "Able", F(5, "sub", "")) + F(3, "alpha", "")
            << QStringList({"Able", "alpha", "beta"});
    }
    void rowsInNameOrder()
    {
        QFETCH(QString, children);
        QFETCH(QStringList, order);
        // Every row starts from the same first tree, so each row is one change against beta, Delta
        // (with sub) and alpha.
        load(F(0, "R", F(1, "beta", "") + F(2, "Delta", F(5, "sub", "")) + F(3, "alpha", "")));
        // A persistent index survives only if the model moves the row rather than removing it and
        // inserting it again. Comparing it with idx(2) after the merge checks that Delta was
        // moved.
        const QPersistentModelIndex delta(idx(2));
        load(F(0, "R", children));
        QStringList rows;
        for (int r = 0; r < _model->rowCount(idx(0)); ++r)
            rows << _model->index(r, 0, idx(0)).data().toString();
        QCOMPARE(rows, order);
        QCOMPARE(QModelIndex(delta), idx(2));
        // sub stays below Delta, so the subtree travels with its folder.
        QCOMPARE(idx(5).parent(), idx(2));
    }

    // A language switch changes the locale's order: the rows follow it at
    // the next change of the tree, and new rows are placed by it.
    void orderFollowsTheLocale()
    {
        // Restores the default locale on any exit, including the early return of a failed
        // QCOMPARE, so later tests keep their locale.
        struct Restore
        {
            QLocale before;
            ~Restore() { QLocale::setDefault(before); }
        } restore;
        // Under English rules ä sorts as a form of a, so älg comes ahead of zeta.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString tree =
            F(0, "R", F(1, QStringLiteral("zeta"), "") + F(2, QStringLiteral("\u00e4lg"), ""));
        load(tree);
        const auto rows = [this] {
            QStringList names;
            for (int r = 0; r < _model->rowCount(idx(0)); ++r)
                names << _model->index(r, 0, idx(0)).data().toString();
            return names;
        };
        QCOMPARE(rows(), QStringList({QStringLiteral("\u00e4lg"), "zeta"}));
        // Swedish order places å and then ä after z.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // Loading the same tree again changes no folder; it only gives the model the tree change
        // it needs to sort again.
        load(tree);
        QCOMPARE(rows(), QStringList({"zeta", QStringLiteral("\u00e4lg")}));
        // The new pseudo folder ås is placed by the Swedish order at once, between zeta and älg.
        QCOMPARE(_model->newPseudoFolder(idx(0), QStringLiteral("\u00e5s")), -2);
        QCOMPARE(rows(), QStringList({"zeta", QStringLiteral("\u00e5s"), QStringLiteral("\u00e4lg")}));
    }

    // The user's own changes put the row in its place at once: a new
    // folder, a rename and a move by drop.
    void ownChangesInNameOrder()
    {
        // beta holds gamma (4); the root's rows start as beta, Delta.
        load(F(0, "R", F(1, "beta", F(4, "gamma", "")) + F(2, "Delta", "")));
        const auto rows = [this] {
            QStringList names;
            for (int r = 0; r < _model->rowCount(idx(0)); ++r)
                names << _model->index(r, 0, idx(0)).data().toString();
            return names;
        };
        // charlie is placed between beta and Delta in case-blind order.
        QCOMPARE(_model->newPseudoFolder(idx(0), QStringLiteral("charlie")), -2);
        QCOMPARE(rows(), QStringList({"beta", "charlie", "Delta"}));
        // Renaming the pseudo folder ends its edit and moves it: Zed goes to the end.
        QVERIFY(_model->setData(idx(-2), QStringLiteral("Zed")));
        QCOMPARE(rows(), QStringList({"beta", "Delta", "Zed"}));
        // A rename of an existing folder moves it too, so echo now follows Delta.
        QVERIFY(_model->setData(idx(1), QStringLiteral("echo")));
        QCOMPARE(rows(), QStringList({"Delta", "echo", "Zed"}));
        // Drops gamma onto the root. Row and column -1 mean a drop onto the item rather than
        // between rows, and CopyAction is the only drop action the model supports.
        FolderModelMimeData data({4});
        QVERIFY(_model->dropMimeData(&data, Qt::CopyAction, -1, -1, idx(0)));
        // gamma leaves beta and takes its place among the root's rows before the move is answered.
        QCOMPARE(rows(), QStringList({"Delta", "echo", "gamma", "Zed"}));
    }

    // Protected without a disclosed password: the icon flag is set, the
    // tool tip says so, and nothing holds a made-up password.
    void unknownPasswordKeepsTheIcon()
    {
        // locked gets an empty password with passwd true; open has no password elements.
        load(F(0, "R", F(1, "locked", "", protectedAttrs("", true)) + F(2, "open", "")));
        KivFolder* locked = folder(1);
        QVERIFY(locked->info.passwordUnknown);
        QVERIFY(locked->info.password.isEmpty());
        QVERIFY(locked->isPasswordIconVisible());
        QVERIFY(!folder(2)->isPasswordIconVisible());
        // The tool tip gains the password line. A folder with no flags shows only its name line.
        QVERIFY(idx(1).data(Qt::ToolTipRole).toString().contains("This folder has password set."));
        QVERIFY(!idx(2).data(Qt::ToolTipRole).toString().contains("password"));
        QCOMPARE(idx(2).data(Qt::ToolTipRole).toString(), QStringLiteral("Folder `open'."));
        // Without a skin there is no picture, and asking for one is safe.
        idx(1).data(Qt::DecorationRole);

        // An option change of that folder never sends a password.
        KivFolderModifyInfo info(locked);
        // The modify info starts from the folder's current values, so hidden is the only
        // difference.
        info.hidden = true;
        // This setData overload takes a folder id and the whole set of options.
        QVERIFY(_model->setData(1, info));
        const NetReplyData modify = last("ModifyFolder");
        // Only token, folderId and the changed hidden flag go out; the unknown password is not
        // sent as an empty one.
        QCOMPARE(argNames(modify), QStringList({"token", "folderId", "hidden"}));
        // The row stays disabled while its request is pending.
        QVERIFY(!(_model->flags(idx(1)) & Qt::ItemIsEnabled));
    }

    void toolTipLines()
    {
        load(F(0, "R",
               F(1, "a", "",
                 "<freeTransfer>1024</freeTransfer><hidden>true</hidden><adult>true</adult>"
                 "<password>pw</password>")));
        // The reply's freeTransfer is multiplied by 1024, so 1024 in the reply becomes 1048576.
        QCOMPARE(folder(1)->info.freeTransfer, Q_INT64_C(1048576));
        // The lines come in a fixed order: name, free transfer, password, hidden, adult. The
        // amount is formatted by humanReadableNumber, so the expected text is built with it.
        QCOMPARE(idx(1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral(
                     "Folder `a'.\nThis folder has %1 of free transfer.\nThis folder has password set.\n"
                     "This folder is hidden.\nThis folder has adult only content.")
                     .arg(humanReadableNumber(Q_INT64_C(1048576))));
        QVERIFY(folder(1)->isAdultOnlydIconVisible());
    }

    void modifyFolderSendsOnlyDifferences()
    {
        // Folder 5 has the known password pw.
        load(F(0, "R", F(5, "a", "", protectedAttrs("pw", false))));
        // An id of -1 or one not in the tree (77) gives a null record, and no request is made.
        QVERIFY(_proto->sendModifyFolder(-1, KivFolderModifyInfo()).isNull());
        QVERIFY(_proto->sendModifyFolder(77, KivFolderModifyInfo()).isNull());
        KivFolderModifyInfo same(folder(5));
        // Unchanged values still make a request, carrying only token and folderId.
        QCOMPARE(argNames(_proto->sendModifyFolder(5, same)), QStringList({"token", "folderId"}));
        KivFolderModifyInfo clash(folder(5));
        // A name built by KivFolder::clashName from the current name and the id counts as no
        // change, so no name argument is sent.
        clash.name = KivFolder::clashName("a", 5);
        QCOMPARE(argNames(_proto->sendModifyFolder(5, clash)), QStringList({"token", "folderId"}));
        KivFolderModifyInfo changed(folder(5));
        changed.name = "b";
        // Clearing a known password is a change, and it is sent as an empty password element.
        // publicUpload goes out under the name "public".
        changed.password.clear();
        changed.adult = true;
        changed.publicUpload = true;
        QCOMPARE(argNames(_proto->sendModifyFolder(5, changed)),
                 QStringList({"token", "folderId", "name", "password", "adult", "public"}));
        QCOMPARE(args(last("ModifyFolder"))["password"].toString(), QString());
        // The answer applies the service's details and re-enables the row.
        QVERIFY(_model->setData(idx(5), true, FolderModel::AdultRole));
        QVERIFY(!(_model->flags(idx(5)) & Qt::ItemIsEnabled));
        QSignalSpy modified(_proto.get(), &NetProtoKiv::folderModified);
        // The folderDetails in the answer are applied to folder 5, and folderModified fires once.
        answer(last("ModifyFolder"),
               "<folderDetails><id>5</id><name>a</name><adult>true</adult></folderDetails>");
        QCOMPARE(modified.count(), 1);
        QVERIFY(folder(5)->info.adult);
        QVERIFY(_model->flags(idx(5)) & Qt::ItemIsEnabled);
    }

    // Names with a "/" or another forbidden character are refused by the
    // editor; the service's own such names still show.
    void editingRefusesForbiddenNames_data()
    {
        // Refused: a slash, a colon, a leading dot and a double quote. Allowed: a dot inside the
        // name and a backslash.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        QTest::newRow("quote") << "say \"hi\"" << false;
        QTest::newRow("inner dot") << "v1.2" << true;
        QTest::newRow("backslash") << "a\\b" << true;
    }
    void editingRefusesForbiddenNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // Folder 1 comes from the service with a slash in its name; the editor would refuse that
        // name, but the tree shows it unchanged.
        load(F(0, "R", F(1, "Music/Old", "") + F(2, "b", "")));
        QCOMPARE(idx(1).data().toString(), QStringLiteral("Music/Old"));
        // A refused name leaves b in place and pools no RenameFolder. An accepted name renames the
        // folder at once and pools one request.
        QCOMPARE(_model->setData(idx(2), name), accepted);
        QCOMPARE(folder(2)->name(), accepted ? name : QStringLiteral("b"));
        QCOMPARE(sent("RenameFolder").size(), accepted ? 1 : 0);
        // The service's name with a slash stays one path segment.
        QCOMPARE(folder(1)->path().count(QLatin1Char('/')), 2);
        QVERIFY(!_proto->rootFolder()->folderByPath(QStringLiteral("/Music/Old")));
    }

    void renameToASiblingsName()
    {
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")));
        QSignalSpy edited(_model, &FolderModel::folderEdited);
        QSignalSpy begin(_model, &FolderModel::ioMessageBegin);
        // Renaming b to its sibling's name a gives "a 1". The request carries "a 1", not the name
        // that was typed.
        QVERIFY(_model->setData(idx(2), QStringLiteral("a")));
        QCOMPARE(folder(2)->name(), QStringLiteral("a 1"));
        QCOMPARE(args(last("RenameFolder"))["name"].toString(), QStringLiteral("a 1"));
        QCOMPARE(edited.count(), 1);
        // One ioMessageBegin marks the pending request; the row stays disabled until the answer
        // brings ioMessageEnd.
        QCOMPARE(begin.count(), 1);
        QVERIFY(!(_model->flags(idx(2)) & Qt::ItemIsEnabled));
        QSignalSpy end(_model, &FolderModel::ioMessageEnd);
        answer(last("RenameFolder"), "");
        QCOMPARE(end.count(), 1);
        QVERIFY(_model->flags(idx(2)) & Qt::ItemIsEnabled);
    }

    // A new folder waits for its name; the edit sends "AddFolder" even when
    // the name stays, and the answer turns it into the service's folder.
    void newFolderByEdit()
    {
        load(F(0, "R", F(1, "a", "")));
        // The folder gets a pseudo id below -1 and the default name, and stays in edit until
        // setData.
        const int pseudo = _model->newDefaultPseudoFolder(idx(0));
        QVERIFY(pseudo < -1);
        QCOMPARE(folder(pseudo)->name(), QStringLiteral("New folder"));
        QVERIFY(_model->isEditPending());
        // Tree replies wait while the name is being edited.
        _proto->sendGetFolders();
        // This reply would add folder z, but it arrives while the name is being edited, so folder
        // 2 does not appear.
        answer(last("Folders"), foldersBody(F(0, "R", F(1, "a", "") + F(2, "z", ""))));
        QVERIFY(!folder(2));
        // Committing the unchanged default name still counts as a commit and pools AddFolder.
        QVERIFY(_model->setData(idx(pseudo), QStringLiteral("New folder")));
        QVERIFY(!_model->isEditPending());
        const NetReplyData add = last("AddFolder");
        // newFolderId carries the parent's id, 0 for the root; later tests show 1, 7 and 20 in the
        // same argument.
        QCOMPARE(args(add)["newFolderId"].toInt(), 0);
        QCOMPARE(args(add)["name"].toString(), QStringLiteral("New folder"));
        QSignalSpy replaced(_proto.get(), &NetProtoKiv::replaceFolderPseudoId);
        QSignalSpy finished(_proto.get(), &NetProtoKiv::folderOperationFinished);
        // folderId 40 replaces the pseudo id. The signal carries the old and the new id, the
        // folder is found only under 40, and its row is enabled.
        answer(add, "<folderId>40</folderId><folderName>New folder</folderName>");
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(replaced.at(0).at(0).toInt(), pseudo);
        QCOMPARE(replaced.at(0).at(1).toInt(), 40);
        QCOMPARE(finished.count(), 1);
        QVERIFY(folder(40));
        QVERIFY(!folder(pseudo));
        QVERIFY(_model->flags(idx(40)) & Qt::ItemIsEnabled);
    }

    // A refused name still ends the edit: the new folder stays local and
    // the next tree reply is merged, not dropped for good.
    void refusedNameEndsTheEdit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "a/b";
        // ".." consists only of dots and is refused like a slash.
        QTest::newRow("only dots") << "..";
    }
    void refusedNameEndsTheEdit()
    {
        QFETCH(QString, name);
        load(F(0, "R", F(1, "a", "")));
        const int pseudo = _model->newDefaultPseudoFolder(idx(0));
        QVERIFY(_model->isEditPending());
        // setData refuses the name, yet the edit ends and no AddFolder is pooled; the pseudo
        // folder stays as a local folder.
        QVERIFY(!_model->setData(idx(pseudo), name));
        QVERIFY(!_model->isEditPending());
        QVERIFY(sent("AddFolder").isEmpty());
        QVERIFY(folder(pseudo));
        _proto->sendGetFolders();
        // With no edit pending, this tree reply is merged: z (2) appears and the local folder
        // survives the merge.
        answer(last("Folders"), foldersBody(F(0, "R", F(1, "a", "") + F(2, "z", ""))));
        QVERIFY(folder(2));
        QVERIFY(folder(pseudo));
    }

    // The service's success for a creation without a local folder is a
    // success: no failure, the tree brings the folder.
    void addWithoutPseudoIdIsNoFailure()
    {
        load(F(0, "R", F(1, "a", "")));
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);
        QSignalSpy addFailed(_proto.get(), &NetProtoKiv::folderAddFailed);
        QSignalSpy finished(_proto.get(), &NetProtoKiv::folderOperationFinished);
        // Calling sendFolderAdd directly makes no pseudo folder, so the answer's id 50 has nothing
        // local to replace.
        answer(_proto->sendFolderAdd(1, QStringLiteral("n")),
               "<folderId>50</folderId><folderName>n</folderName>");
        QCOMPARE(failed.count(), 0);
        QCOMPARE(addFailed.count(), 0);
        // The success emits only folderOperationFinished and pools a Folders request, which will
        // bring folder 50.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(sent("Folders").size(), 1);
        // A refused creation is still a failure.
        answer(_proto->sendFolderAdd(1, QStringLiteral("n")), "", QStringLiteral("FolderExists"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Could not add new folder n.\nA folder of this name exists already."));
    }

    void failedCreationDeletesThePseudoFolder()
    {
        load(F(0, "R", F(1, "a", "")));
        // newFolder names the folder at once and pools AddFolder without waiting for an edit; the
        // pseudo folder sits under a.
        const int pseudo = _model->newFolder(idx(1), QStringLiteral("x"));
        QVERIFY(folder(pseudo));
        // An InvalidName refusal deletes the pseudo folder, leaving a without children.
        answer(last("AddFolder"), "", QStringLiteral("InvalidName"));
        QVERIFY(!folder(pseudo));
        QCOMPARE(folder(1)->childList.size(), 0);
    }

    // Only a removal may turn into a forced one.
    void forcedRemovalOnlyForRemove_data()
    {
        // method is the request answered with NotEmptyOrNotExistsFolder, and force says whether
        // the removal was already forced. forcibly is the expected count of folderRemoveForcibly,
        // and failure is the expected message, empty when none.
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("forcibly");
        QTest::addColumn<QString>("failure");
        // A plain removal refused this way is offered as a forced one: one signal and no failure.
        // An already forced removal gets no second offer and fails like a rename or a move.
        QTest::newRow("remove") << "RemoveFolder" << false << 1 << QString();
        // clang-format off
        QTest::newRow("remove forced") << "RemoveFolder" << true << 0 << "Could not remove folder a.\nThe folder is not empty or no longer exists.";
        QTest::newRow("rename") << "RenameFolder" << false << 0 << "Could not rename folder a to renamed.\nThe folder is not empty or no longer exists.";
        QTest::newRow("move") << "MoveFolder" << false << 0 << "Could not move folder a into b.\nThe folder is not empty or no longer exists.";
        // clang-format on
    }
    void forcedRemovalOnlyForRemove()
    {
        QFETCH(QString, method);
        QFETCH(bool, force);
        QFETCH(int, forcibly);
        QFETCH(QString, failure);
        load(F(0, "R", F(1, "a", F(3, "x", "")) + F(2, "b", "")));
        NetReplyData record;
        // The forced removal goes straight to the protocol with force set. The plain one goes
        // through the model, which marks the folder as removing.
        if (method == "RemoveFolder") {
            if (force) {
                record = _proto->sendFolderRemove(1, true);
            } else {
                QVERIFY(_model->removeFolder(idx(1)));
                record = last("RemoveFolder");
            }
        } else if (method == "RenameFolder") {
            QVERIFY(_model->setData(idx(1), QStringLiteral("renamed")));
            record = last("RenameFolder");
        } else {
            // The move of a into b is sent directly.
            record = _proto->sendFolderMove(1, 2);
        }
        QSignalSpy forced(_proto.get(), &NetProtoKiv::folderRemoveForcibly);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);
        QSignalSpy removed(_proto.get(), &NetProtoKiv::folderRemoved);
        // Every case gets the same status, and only a plain removal turns it into an offer to
        // force.
        answer(record, "", QStringLiteral("NotEmptyOrNotExistsFolder"));
        QCOMPARE(forced.count(), forcibly);
        QCOMPARE(removed.count(), 0);
        // Folder 1 stays in every case, and folderRemoved never fires.
        QVERIFY(folder(1));
        QCOMPARE(failed.count(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QCOMPARE(failed.at(0).at(0).toString(), failure);
            // After a failure the tree is requested again and the row is enabled again.
            QCOMPARE(sent("Folders").size(), 1);
            QVERIFY(_model->flags(idx(1)) & Qt::ItemIsEnabled);
        } else if (!force) {
            // Still shown as being removed until the browser asks again.
            QVERIFY(folder(1)->removing);
        }
    }

    // A refusal names the folder as the user knew it (a new folder's row is
    // gone by then, a renamed one shows its new name) and says why: the
    // service's words where it gives them, else what its status means.
    void refusalNamesTheFolderAndWhy_data()
    {
        // For AddFolder the folder is the new x under a, and its pseudo id is the id reported.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("told");
        // clang-format off
        QTest::newRow("add, the service's words") << "AddFolder" << "Refused" << "No more than 9 <folders>." << "Could not add new folder x.\nNo more than 9 <folders>.";
        // Without an errorMessage the status is turned into a sentence; InvalidName gives the
        // sentence about the name.
        QTest::newRow("add, status only") << "AddFolder" << "InvalidName" << "" << "Could not add new folder x.\nThe service does not accept this folder name.";
        QTest::newRow("rename") << "RenameFolder" << "FolderExists" << "" << "Could not rename folder a to renamed.\nA folder of this name exists already.";
        QTest::newRow("remove") << "RemoveFolder" << "AccessDenied" << "" << "Could not remove folder a.\nThe service does not allow this change.";
        QTest::newRow("move") << "MoveFolder" << "InvalidMove" << "" << "Could not move folder a into b.\nA folder cannot be moved into itself or into one of its folders.";
        // A status with no sentence of its own is quoted as it came, after "The service
        // answered:".
        QTest::newRow("unknown status") << "MoveFolder" << "Busy" << "" << "Could not move folder a into b.\nThe service answered: Busy";
        // clang-format on
    }
    void refusalNamesTheFolderAndWhy()
    {
        QFETCH(QString, method);
        QFETCH(QString, status);
        QFETCH(QString, words);
        QFETCH(QString, told);
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")));
        int id = 1;
        if (method == "AddFolder") {
            // For AddFolder the id checked at the end is the pseudo id returned here; for the
            // other methods it stays 1.
            id = _model->newFolder(idx(1), QStringLiteral("x"));
        } else if (method == "RenameFolder") {
            QVERIFY(_model->setData(idx(1), QStringLiteral("renamed")));
        } else if (method == "RemoveFolder") {
            QVERIFY(_model->removeFolder(idx(1)));
        } else {
            FolderModelMimeData drag(QList<int>() << 1);
            // Dropping a onto b pools MoveFolder; row -1 makes it a drop onto the item.
            QVERIFY(_model->dropMimeData(&drag, Qt::CopyAction, -1, 0, idx(2)));
        }
        QSignalSpy failed(_proto.get(), &NetProtoKiv::folderOperationFailed);
        // The words are HTML-escaped into the XML, so the angle brackets in "No more than 9
        // <folders>." survive parsing and come back as written.
        answer(last(method),
               words.isEmpty() ? QString()
                               : QStringLiteral("<errorMessage>%1</errorMessage>").arg(words.toHtmlEscaped()),
               status);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), told);
        // The second argument is the folder's id as the user knew it: the pseudo id for a new
        // folder, 1 otherwise.
        QCOMPARE(failed.at(0).at(1).toInt(), id);
    }

    void removalAndItsAnswer()
    {
        load(F(0, "R", F(1, "a", F(3, "x", "")) + F(2, "b", "")));
        // A list containing the root is refused whole. b, listed before the root, is not marked as
        // removing, and nothing is pooled.
        QVERIFY(!_model->removeFolders(QModelIndexList() << idx(2) << idx(0)));
        QVERIFY(!folder(2)->removing);
        QVERIFY(sent("RemoveFolder").isEmpty());
        // a twice plus its child x: the duplicate a yields a single request and x its own, two in
        // all.
        QVERIFY(_model->removeFolders(QModelIndexList() << idx(1) << idx(1) << idx(3)));
        QCOMPARE(sent("RemoveFolder").size(), 2);
        QSignalSpy removed(_proto.get(), &NetProtoKiv::folderRemoved);
        // The answer for a deletes a together with x and fires folderRemoved once.
        answer(sent("RemoveFolder").first(), "");
        QCOMPARE(removed.count(), 1);
        QVERIFY(!folder(1));
        QVERIFY(!folder(3));
        // The late answer of the subfolder finds nothing to delete.
        answer(last("RemoveFolder"), "");
        QCOMPARE(_proto->rootFolder()->childList.size(), 1);
    }

    // Equal stamp: the new one is taken; another stamp: the whole tree.
    void modificationStamps()
    {
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")), 100);
        QCOMPARE(_proto->rootFolder()->folderModifyTime, 100);
        QVERIFY(_model->setData(idx(1), QStringLiteral("a2")));
        // prevModifyTime 100 matches the tree's stamp, so the rename's 105 is taken and no tree is
        // requested.
        answer(last("RenameFolder"), "<prevModifyTime>100</prevModifyTime><modifyTime>105</modifyTime>");
        QCOMPARE(_proto->rootFolder()->folderModifyTime, 105);
        QVERIFY(sent("Folders").isEmpty());

        QSignalSpy modified(_proto.get(), &NetProtoKiv::folderModified);
        QSignalSpy finished(_proto.get(), &NetProtoKiv::folderOperationFinished);
        QSignalSpy available(_proto.get(), &NetProtoKiv::foldersAvailable);
        QVERIFY(_model->setData(idx(2), QStringLiteral("b2")));
        // prevModifyTime 103 does not match the current 105. The stamp stays, one whole-tree
        // request is pooled, and the usual signals of a finished rename still fire.
        answer(last("RenameFolder"), "<prevModifyTime>103</prevModifyTime><modifyTime>110</modifyTime>");
        QCOMPARE(_proto->rootFolder()->folderModifyTime, 105);
        QCOMPARE(sent("Folders").size(), 1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(available.count(), 1);
        // The whole tree brings its own stamp, 110.
        answer(last("Folders"), foldersBody(F(0, "R", F(1, "a2", "") + F(2, "b2", "")), 110));
        QCOMPARE(_proto->rootFolder()->folderModifyTime, 110);
        // With stamps, the periodic refresh asks for nothing.
        _proto->refreshFolders();
        QVERIFY(sent("Folders").isEmpty());
    }

    void treeRepliesWaitForFolderRequests()
    {
        load(F(0, "R", F(1, "a", "")));
        QVERIFY(_model->setData(idx(1), QStringLiteral("a2")));
        // (0, 0) makes no request, while (1, 2) does.
        QVERIFY(_proto->sendGetFolders(0, 0).isNull());
        // The result of this first (1, 2) call is not kept, but the request stays pooled; it is
        // the one last("Folders") finds after the rename's answer.
        QVERIFY(!_proto->sendGetFolders(1, 2).isNull());
        const NetReplyData tree = _proto->sendGetFolders(1, 2);
        // This reply arrives while the rename is pending and is not merged, so folder 9 stays
        // absent.
        answer(tree, foldersBody(F(1, "a2", F(9, "new", ""))));
        QVERIFY(!folder(9));
        answer(last("RenameFolder"), "");
        // Once the rename is answered, one tree is still awaited: the first (1, 2) request.
        QCOMPARE(_proto->waitingForFolders(), 1);
        // The other tree was on its way while the rename was answered: the
        // service may have made it before the rename, so it is asked again.
        answer(last("Folders"), foldersBody(F(1, "a", F(9, "new", ""))));
        QVERIFY(!folder(9));
        // The late reply still carries the old name a and is dropped, so a2 stays; one new Folders
        // request takes its place.
        QCOMPARE(folder(1)->name(), QStringLiteral("a2"));
        QCOMPARE(sent("Folders").size(), 1);
        QSignalSpy queuing(_proto.get(), &NetProtoKiv::queuingPossible);
        // The fresh reply is merged, and queuing becomes possible again, signalled once.
        answer(last("Folders"), foldersBody(F(1, "a2", F(9, "new", ""))));
        QVERIFY(folder(9));
        QCOMPARE(queuing.count(), 1);
        QVERIFY(_proto->isQueuingPossible());
    }

    // A whole tree owed while other folder requests are on their way is
    // sent with the last of their answers.
    void wholeTreeOwedUntilTheLastAnswer()
    {
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")), 100);
        // Two renames are now pending at once.
        QVERIFY(_model->setData(idx(1), QStringLiteral("a2")));
        QVERIFY(_model->setData(idx(2), QStringLiteral("b2")));
        // prevModifyTime 90 does not match 100, so a whole tree is owed. It is not pooled yet
        // because the second rename is still pending.
        answer(sent("RenameFolder").first(),
               "<prevModifyTime>90</prevModifyTime><modifyTime>120</modifyTime>");
        QVERIFY(sent("Folders").isEmpty());
        // The last answer pools the owed tree exactly once; folderId 0 is the root.
        answer(last("RenameFolder"), "<prevModifyTime>120</prevModifyTime><modifyTime>121</modifyTime>");
        QCOMPARE(sent("Folders").size(), 1);
        QCOMPARE(args(last("Folders"))["folderId"].toInt(), 0);
    }

    void refreshPeriodWithoutStamps_data()
    {
        // setting is written to the configuration before any reply arrives, and seconds is the
        // expected timer period.
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("seconds");
        QTest::newRow("unset") << QVariant() << Settings::protoKivRefreshFoldersPeriod.defaultValue();
        // 0 and 10 both give 30, 300 is kept, and 5000 gives 900, so the period is held between 30
        // and 900 seconds.
        QTest::newRow("0") << QVariant(0) << 30;
        QTest::newRow("10") << QVariant(10) << 30;
        QTest::newRow("300") << QVariant(300) << 300;
        QTest::newRow("5000") << QVariant(5000) << 900;
    }
    void refreshPeriodWithoutStamps()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, seconds);
        if (setting.isValid())
            _conf->set("proto-kiv/refresh-folders-period", setting);
        // A tree with stamp 0 starts the refresh timer with the period in milliseconds; for
        // example, 300 seconds gives 300000.
        answer(_proto->sendGetFolders(), foldersBody(F(0, "R", F(1, "a", ""))));
        QVERIFY(_proto->refreshFoldersTimer());
        QCOMPARE(_proto->refreshFoldersTimer()->interval(), seconds * 1000);
        QVERIFY(_proto->refreshFoldersTimer()->isActive());
        // Without stamps, each refresh asks for the whole tree again.
        _proto->refreshFolders();
        QCOMPARE(sent("Folders").size(), 1);
        // Stamps from now on: the timer goes.
        answer(last("Folders"), foldersBody(F(0, "R", F(1, "a", "")), 5));
        // A tree with stamp 5 removes the timer, so refreshFoldersTimer returns null.
        QVERIFY(!_proto->refreshFoldersTimer());
    }

    void dropMovesFolders()
    {
        // a holds x, which holds deep. b, protected by the known password pw, holds another x (4).
        // c is protected by an unknown password, and d is empty.
        load(F(0, "R",
               F(1, "a", F(3, "x", F(5, "deep", ""))) +
                   F(2, "b", F(4, "x", ""), protectedAttrs("pw", false)) +
                   F(6, "c", "", protectedAttrs("", true)) + F(7, "d", "")));
        // Both calls run in every case because both values are computed before &&, so a drop
        // passes only when both agree. A move carried out despite a refusal would leave a pooled
        // MoveFolder, which the check after the refusals rules out.
        auto drop = [&](QList<int> ids, int target, Qt::DropAction action = Qt::CopyAction, int row = -1) {
            FolderModelMimeData data(ids);
            const bool can = _model->canDropMimeData(&data, action, row, 0, idx(target));
            const bool did = _model->dropMimeData(&data, action, row, 0, idx(target));
            return can && did;
        };
        QVERIFY(!drop({1}, 3));    // onto its own child
        QVERIFY(!drop({1}, 5));    // below itself
        QVERIFY(!drop({3, 4}, 7)); // two folders named alike
        QVERIFY(!drop({3}, 2));    // a child of that name is there
        // Only CopyAction is accepted, and only as a drop onto the item (row -1), not between its
        // rows.
        QVERIFY(!drop({3}, 7, Qt::MoveAction));
        QVERIFY(!drop({3}, 7, Qt::CopyAction, 0));
        QVERIFY(!drop({3}, 1));  // already there
        QVERIFY(!drop({0}, 2));  // the root has no parent
        QVERIFY(!drop({99}, 2)); // unknown
        // A plain QMimeData with the right format is not a FolderModelMimeData and carries no ids,
        // so it is refused. IgnoreAction still returns true, the usual result for an ignored drop.
        QMimeData foreign;
        foreign.setData(FolderModelMimeData::format(), FolderModelMimeData::format().toLatin1());
        QVERIFY(!_model->canDropMimeData(&foreign, Qt::CopyAction, -1, 0, idx(2)));
        QVERIFY(!_model->dropMimeData(&foreign, Qt::CopyAction, -1, 0, idx(2)));
        QVERIFY(_model->dropMimeData(&foreign, Qt::IgnoreAction, -1, 0, idx(2)));
        QVERIFY(sent("MoveFolder").isEmpty());

        // x of the protected b keeps that protection where it goes.
        QSignalSpy moveSpy(_model, &FolderModel::folderMove);
        QSignalSpy into(_model, &FolderModel::folderMovedInto);
        // x (4) moves from b into d. It is reparented at once and keeps b's password pw.
        QVERIFY(drop({4}, 7));
        QCOMPARE(folder(4)->parent, folder(7));
        QCOMPARE(folder(4)->info.password, QStringLiteral("pw"));
        QCOMPARE(moveSpy.count(), 1);
        QCOMPARE(into.count(), 1);
        // The move names d as the new parent, and a Folders request asks for d's subtree with
        // depth 2.
        QCOMPARE(args(last("MoveFolder"))["newFolderId"].toInt(), 7);
        QCOMPARE(args(last("Folders"))["folderId"].toInt(), 7);
        QCOMPARE(args(last("Folders"))["depth"].toInt(), 2);
        QVERIFY(!(_model->flags(idx(4)) & Qt::ItemIsEnabled));
        // Into a folder protected with an unknown password: it inherits.
        QVERIFY(drop({4}, 6));
        // Moved into c, whose password is unknown, x no longer has a password of its own.
        QVERIFY(!folder(4)->hasPassword());
        // A subtree moves whole.
        QVERIFY(drop({3}, 2));
        // With 4 gone from b, a's x (3) can now move there, and deep goes with it; the path
        // changes before any answer.
        QCOMPARE(folder(5)->path(), QStringLiteral("/R/b/x/deep"));
        QSignalSpy moved(_proto.get(), &NetProtoKiv::folderMoved);
        // The last MoveFolder is the one for 3; its answer fires folderMoved and enables that row.
        answer(last("MoveFolder"), "");
        QCOMPARE(moved.count(), 1);
        QVERIFY(_model->flags(idx(3)) & Qt::ItemIsEnabled);
    }

    void mimeDataCarriesIds()
    {
        load(F(0, "R", F(1, "a", "") + F(2, "b", "")));
        // The caller owns the object that mimeData returns, so unique_ptr deletes it.
        std::unique_ptr<QMimeData> data(_model->mimeData(QModelIndexList() << idx(2) << idx(1)));
        auto* folders = qobject_cast<FolderModelMimeData*>(data.get());
        QVERIFY(folders);
        // Ids keep the order of the index list, not the order of the rows.
        QCOMPARE(folders->ids, QList<int>({2, 1}));
        QCOMPARE(data->formats(), QStringList("aplication/vantorkiv.folder.idx.list"));
        // The payload is the format string itself; the ids travel only in the ids member, which is
        // why the plain QMimeData was refused in dropMovesFolders.
        QCOMPARE(data->data(FolderModelMimeData::format()),
                 QByteArray("aplication/vantorkiv.folder.idx.list"));
        QCOMPARE(_model->supportedDropActions(), Qt::CopyAction);
    }

    // a/b/c below a folder that has a: b and c are made locally and created
    // one "AddFolder" at a time.
    void folderTreeOneAtATime()
    {
        load(F(0, "R", F(1, "a", "")));
        // An empty list creates nothing and returns null.
        QVERIFY(_proto->createFolderTree(NetProtoKiv::CreateFolderList()).isNull());
        NetProtoKiv::CreateFolderList list;
        // The path a/b/c goes under the root (0). The last value is the pseudo id reported when a
        // path exists already, as existingPathReportsItsId shows.
        list << NetProtoKiv::CreateFolderElem(0, "a/b/c", -1);
        NetReplyData first = _proto->createFolderTree(list);
        QVERIFY(!first.isNull());
        QCOMPARE(sent("AddFolder").size(), 1);
        // a exists, so the first request creates b under a (1).
        QCOMPARE(args(first)["newFolderId"].toInt(), 1);
        QCOMPARE(args(first)["name"].toString(), QStringLiteral("b"));
        // The record carries the local b's pseudo id, below -1. Unlike a folder the user makes,
        // this one is not in edit, and its row is disabled while the request is pending.
        const int pseudoB = first.getInt("kiv:folderPseudoId", 0);
        QVERIFY(pseudoB < -1);
        QVERIFY(!_model->isEditPending());
        QVERIFY(!(_model->flags(idx(pseudoB)) & Qt::ItemIsEnabled));
        // kiv:addFolderList holds what remains after this request: one element here, and none in
        // the request for c.
        QCOMPARE(first.get("kiv:addFolderList").value<NetProtoKiv::CreateFolderList>().size(), 1);

        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        // b's answer (id 20) pools the request for c under 20; only one AddFolder is pooled at a
        // time.
        answer(first, "<folderId>20</folderId><folderName>b</folderName>");
        QCOMPARE(sent("AddFolder").size(), 1);
        const NetReplyData second = last("AddFolder");
        QCOMPARE(args(second)["newFolderId"].toInt(), 20);
        QCOMPARE(args(second)["name"].toString(), QStringLiteral("c"));
        QVERIFY(second.get("kiv:addFolderList").value<NetProtoKiv::CreateFolderList>().isEmpty());
        answer(second, "<folderId>21</folderId><folderName>c</folderName>");
        // c's answer, id 21, completes the tree: createFolderTreeDone fires once and nothing is
        // left pooled.
        QCOMPARE(done.count(), 1);
        QCOMPARE(folder(21)->path(), QStringLiteral("/R/a/b/c"));
        QVERIFY(sent("AddFolder").isEmpty());
    }

    void existingPathReportsItsId()
    {
        load(F(0, "R", F(1, "a", F(2, "b", ""))));
        QSignalSpy replaced(_proto.get(), &NetProtoKiv::replaceFolderPseudoId);
        NetProtoKiv::CreateFolderList list;
        // a/b exists under the root, while q under -1 and q under 555 have no parent in the tree.
        list << NetProtoKiv::CreateFolderElem(0, "a/b", -9) << NetProtoKiv::CreateFolderElem(-1, "q", -10)
             << NetProtoKiv::CreateFolderElem(555, "q", -11);
        // Nothing needs creating, so the call returns null. Only the existing path is reported,
        // with pseudo id -9, real id 2 and the name b.
        QVERIFY(_proto->createFolderTree(list).isNull());
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(replaced.at(0), QVariantList({-9, 2, QString("b")}));
        // This overload returns bool: false for parent -1 and true for an empty list.
        QVERIFY(!_proto->createFolderTree(-1, QStringList("x")));
        QVERIFY(_proto->createFolderTree(0, QStringList()));
        // a/n and m under the root pool a single AddFolder, and its remaining list holds one
        // element.
        QVERIFY(_proto->createFolderTree(0, QStringList({"a/n", "m"})));
        QCOMPARE(sent("AddFolder").size(), 1);
        QCOMPARE(last("AddFolder").get("kiv:addFolderList").value<NetProtoKiv::CreateFolderList>().size(), 1);
    }

    void cancelledTreeStopsAtTheNextAnswer()
    {
        load(F(0, "R", ""));
        NetProtoKiv::CreateFolderList list;
        list << NetProtoKiv::CreateFolderElem(0, "p/q/r", -1);
        NetReplyData first = _proto->createFolderTree(list);
        // The stamp set on the first record is carried to the next request of the same tree, which
        // is where the cancel by stamp takes hold.
        first.set("uploader:scanStamp", 77);
        answer(first, "<folderId>30</folderId><folderName>p</folderName>");
        const NetReplyData second = last("AddFolder");
        QCOMPARE(second.getInt("uploader:scanStamp", 0), 77);
        // The cancel takes effect at the next answer, not immediately.
        _proto->requestCancelAddFolderTree(77);
        QSignalSpy failed(_proto.get(), &NetProtoKiv::createFolderTreeFailed);
        QSignalSpy done(_proto.get(), &NetProtoKiv::createFolderTreeDone);
        const int pseudoQ = second.getInt("kiv:folderPseudoId", 0);
        // q is still created as 31 and replaces its pseudo folder, but r is not requested. The
        // tree reports failure, a Folders request is pooled, and the cancel record is cleared.
        answer(second, "<folderId>31</folderId><folderName>q</folderName>");
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
        QVERIFY(folder(31));
        QVERIFY(!folder(pseudoQ));
        QVERIFY(sent("AddFolder").isEmpty());
        QCOMPARE(sent("Folders").size(), 1);
        QVERIFY(_proto->cancelledFolderTrees().isEmpty());
    }

    void folderFilesAndLinks()
    {
        load(F(0, "R", F(8, "Music", "")));
        // Disposition 0 makes no request.
        QVERIFY(_proto->sendGetFolderFiles(NetProtoKiv::Disposition(0), 8).isNull());
        const NetReplyData files =
            _proto->sendGetFolderFiles(NetProtoKiv::DispositionDownload, 8, false, NetProtoKiv::Action(3));
        QCOMPARE(args(files)["disposition"].toString(), QStringLiteral("download"));
        QSignalSpy spy(_proto.get(), &NetProtoKiv::folderFiles);
        // Of the three entries, only the two of type file become list items; the folder entry sub
        // is left out.
        answer(files, "<entryList><Entry><type>folder</type><id>9</id><name>sub</name><size>0</size></Entry>"
                      "<Entry><type>file</type><id>5000000001</id><name>a.wav</name><size>10</size></Entry>"
                      "<Entry><type>file</type><id>5000000002</id><name>b.wav</name><size>20</size></Entry>"
                      "</entryList>");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 8);
        const NetReqFileList list = spy.at(0).at(1).value<NetReqFileList>();
        QCOMPARE(list.size(), 2);
        // A file id above the 32-bit range, such as 5000000001, stays whole as qint64. Every item
        // carries the name of folder 8, Music.
        QCOMPARE(list.at(0).fileLinkId(), Q_INT64_C(5000000001));
        QCOMPARE(list.at(1).size(), Q_INT64_C(20));
        QCOMPARE(list.at(0).folderName(), QStringLiteral("Music"));
        QCOMPARE(spy.at(0).at(2).value<NetProtoKiv::Action>(), NetProtoKiv::Action(3));

        // Links: only the logged-in account's folders.
        QVERIFY(!_proto->applyDrommelUrl(QUrl("vantor://folder/5;8;1")));
        QVERIFY(!_proto->applyDrommelUrl(QUrl("vantor://file/5000000001;x")));
        QVERIFY(!_proto->applyDrommelUrl(QUrl("vantor://other/1;2;3")));
        // A file link with three parts pools a Download request.
        QVERIFY(_proto->applyDrommelUrl(QUrl("vantor://file/5000000001;x;y")));
        QCOMPARE(sent("Download").size(), 1);
        // The same folder link under the http scheme is refused.
        QVERIFY(!_proto->applyDrommelUrl(QUrl("http://folder/-1;8;1")));
        QVERIFY(_proto->applyDrommelUrl(QUrl("vantor://folder/-1;8;1")));
        // The folder link asks for folder 8's files with disposition player.audio and stores file
        // action 2 on the record.
        const NetReplyData play = last("FolderFiles");
        QCOMPARE(args(play)["disposition"].toString(), QStringLiteral("player.audio"));
        QCOMPARE(play.getInt("kiv:fileAction", 0), 2);
    }

    void playlistSavedAsFolder()
    {
        load(F(0, "R", F(1, "a", "")));
        QList<NetRequester::FileId> ids;
        // Of these three ids, the one built from 0 and -3 is left out of the list; the other two
        // go out with an id and a realId.
        ids << NetRequester::FileId(11, 0) << NetRequester::FileId(0, -3) << NetRequester::FileId(-1, 900);
        const NetReplyData save = _proto->sendSavePlaylist(QStringLiteral("Mix"), ids);
        const BSoapValue list = args(save)["list"];
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.variable(0)["id"].toString(), QStringLiteral("11"));
        QCOMPARE(list.variable(0)["realId"].toString(), QStringLiteral("-1"));
        QCOMPARE(list.variable(1)["realId"].toString(), QStringLiteral("900"));
        QSignalSpy saved(_proto.get(), &NetProtoKiv::playlistSaved);
        QSignalSpy notSaved(_proto.get(), &NetProtoKiv::playlistNotSaved);
        // folderId 70 in the answer reports the playlist as saved and adds folder Mix with that
        // id.
        answer(save, "<parentId>0</parentId><folderId>70</folderId><folderName>Mix</folderName>");
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toInt(), 70);
        QCOMPARE(folder(70)->name(), QStringLiteral("Mix"));
        // A folderId of 0 counts as not saved and is reported with the playlist's name; the
        // AccessDenied refusal below is reported the same way.
        answer(_proto->sendSavePlaylist("Zero", ids), "<parentId>0</parentId><folderId>0</folderId>"
                                                      "<folderName>Zero</folderName>");
        QCOMPARE(notSaved.count(), 1);
        QCOMPARE(notSaved.at(0).at(0).toString(), QStringLiteral("Zero"));
        answer(_proto->sendSavePlaylist("Bad", ids), "", QStringLiteral("AccessDenied"));
        QCOMPARE(notSaved.count(), 2);
    }

    void queuingFlag()
    {
        QSignalSpy spy(_proto.get(), &NetProtoKiv::queuingPossible);
        // forbidOfflineQueuing emits queuingPossible(false) once, and isQueuingPossible then
        // agrees.
        _proto->forbidOfflineQueuing();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY(!_proto->isQueuingPossible());
    }

    // Another account empties the tree through the model.
    void resetEmptiesTheModel()
    {
        load(F(0, "R", F(1, "a", F(2, "b", ""))));
        QCOMPARE(_model->rowCount(idx(0)), 1);
        QSignalSpy reset(_model, &QAbstractItemModel::modelReset);
        // reset() reaches views as a single model reset. The folders go, and only the root row
        // remains, with no children.
        _proto->reset();
        QCOMPARE(reset.count(), 1);
        QVERIFY(!folder(1));
        QCOMPARE(_model->rowCount(_model->index(0, 0)), 0);
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFolderModel)
#include "tst_foldermodel.moc"
