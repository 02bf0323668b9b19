// vk-test-labels: integration shell player gstreamer gui
// vk-test-sources: ../player/mediafixture.cpp
// "Save playlist to space" in the whole client, with the program's own
// player and uploader made by its factories and the stand-in of the
// service: the question lists the music that would go up, the playlist's
// folder is made, and the local songs arrive there through the uploader
// with the bytes they have here. Nothing else of the folder goes.
#include "application.h"
#include "bmessagebox.h"
#include "mediafixture.h"
#include "modalbox.h"
#include "modules.h"
#include "playerwindow.h"
#include "playlistnameanswer.h"
#include "qgstreamer.h"
#include "shelltestapp.h"
#include "standintree.h"
#include "ui_playerwindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

const int kLong = 120000;
LocalServiceRunner* service = nullptr;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestClientSavePlaylist : public QObject
{
    Q_OBJECT

    QTemporaryDir _local;

    static PlayerWindow* player() { return qobject_cast<PlayerWindow*>(app->moduleWindow("player")); }

private slots:
    void initTestCase()
    {
        QVERIFY(service && _local.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(app->isQueuingPossible(), kLong);
        app->setModuleEnabled("player", true);
        QVERIFY2(player(), "the shell made no player window of the program's own");
        QVERIFY(app->moduleWindow("uploader"));
    }

    void savedPlaylistArrivesWithItsSongs()
    {
        PlayerWindow* w = player();
        // Two songs of different lengths (so different bytes) and a text
        // file the list names as well.
        const QHash<QString, QByteArray> songs{
            {QStringLiteral("Morning tone.wav"),
             MediaFixture::wav(30000, QStringLiteral("Morning"), QString())},
            {QStringLiteral("Evening tone.wav"),
             MediaFixture::wav(45000, QStringLiteral("Evening"), QString())}};
        QStringList urls;
        QHash<QString, QByteArray> expected;
        for (auto it = songs.cbegin(); it != songs.cend(); ++it) {
            const QString path = _local.filePath(it.key());
            QVERIFY(writeFile(path, it.value()));
            urls << QUrl::fromLocalFile(path).toString();
            expected.insert(it.key(), StandInTree::sha256(path));
        }
        const QString notes = _local.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(notes, "private words"));
        urls << QUrl::fromLocalFile(notes).toString();
        w->addFiles(urls, false);
        QVERIFY(w->playlistModel()->rowCount() >= 2);

        QString detail;
        ModalBox::answer(QDialogButtonBox::YesRole, [&](QDialog* box) {
            if (auto* b = qobject_cast<BMessageBox*>(box))
                detail = b->detailsArea() ? b->detailsArea()->toPlainText() : QString();
        });
        PlayerTest::answerPlaylistName(QStringLiteral("Road songs"));
        w->savePlaylistToDrommel();
        for (const QString& name : songs.keys())
            QVERIFY2(detail.contains(name), qPrintable(detail));
        QVERIFY(!detail.contains(QStringLiteral("notes.txt")));

        const QString folder = QStringLiteral("/Road songs");
        QTRY_COMPARE_WITH_TIMEOUT(StandInTree::folderPaths(*service, QStringLiteral("demo"), folder),
                                  QStringList{folder}, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(StandInTree::storedFiles(*service, QStringLiteral("demo"), folder),
                                  expected, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(w->form()->playlistFrame->isEnabled(), kLong);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QGStreamer::setAudioSinkDescription(QStringLiteral("fakesink sync=false"));
    ShellSuiteOptions options;
    options.settings = {{"panel", "panel-at-start", "show"},
                        {"repository", "updater", false},
                        {"uploader", "always-ask-for-folder", false},
                        {"application", "request-default-config", false}};
    options.service = &service;
    options.registerModules = [] { registerApplicationModules(); };
    return runShellSuite<TestClientSavePlaylist>("VkClientSavePlaylistTest", dir.path(), options, argc, argv);
}

#include "tst_clientsaveplaylist.moc"
