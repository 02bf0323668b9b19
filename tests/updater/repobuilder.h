#pragma once

#include "scriptedhttpserver.h"
#include "listsignature.h"
#include "testfiles.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class LocalServiceRunner;
class UUpdater;
namespace IniFile {
class Ini;
}

// A package repository on disk for the updater suites. Lists are signed with
// the build's own repository key (or another key, to be refused); files get
// a ".gz" copy unless told otherwise.
class RepoBuilder
{
public:
    RepoBuilder();
    QString dir() const { return _dir.path(); }

    // True when the build made its own key pair (the suites sign with it).
    static bool haveKey();
    static QByteArray sign(const QByteArray& data);
    static QByteArray signWithOtherKey(const QByteArray& data);
    static QString sha1(const QByteArray& data);
    static QByteArray gzip(const QByteArray& data);

    // <file .../> for the data, with sha1, size and gzSize.
    static QString fileElement(const QString& name, const QByteArray& data, const QString& extra = QString());
    // A whole list around the package elements, with the serial on its root
    // element as the repository's signing step writes it (-1: none, as in
    // lists of older repositories); by default the build's own floor, the
    // oldest list its installer takes.
    static QByteArray list(const QString& body, const QString& release = QStringLiteral("2.1"),
                           qint64 serial = ListSignature::buildFloor());
    // Where the updater and the installer keep the list the update was made
    // from, signed (beside the hand-over list).
    static void putSignedHandOverList(const QString& folder, const QByteArray& xml);

    // Writes into the repository folder (path relative to it).
    void put(const QString& path, const QByteArray& data);
    void putFile(const QString& path, const QByteArray& data, bool withGz = true);
    void putList(const QString& folder, const QByteArray& xml, bool signature = true);

    // Routes every file of the repository under the prefix ("/updates/linux").
    void serve(ScriptedHttpServer& server, const QString& prefix = QStringLiteral("/updates/linux")) const;

private:
    QTemporaryDir _dir;
};

// An updater as the application sets it up, pointed at the server, with its
// own temporary and installation folders.
struct UpdaterSetup
{
    UpdaterSetup();
    ~UpdaterSetup();
    QTemporaryDir root;
    QString tmp() const { return root.path() + QStringLiteral("/tmp/"); }
    QString inst() const { return root.path() + QStringLiteral("/inst/"); }
    std::unique_ptr<UUpdater> updater;
    std::unique_ptr<IniFile::Ini> settings; // installed as the user settings
    void configure(const QString& serverBase);
    void configure(const ScriptedHttpServer& server);
    // Installs a file into the installation folder.
    void install(const QString& name, const QByteArray& data);
};

// How a check (and the downloads it starts) ended: "none", "available",
// "error N" (with the file name), or "timeout".
struct CheckOutcome
{
    QString outcome;
    QString file;
};
CheckOutcome runCheck(UUpdater& updater, int timeoutMs = 120000);

// Paths of the repository requests the stand-in logged, each once, in the
// order of their first request.
QStringList repositoryRequests(LocalServiceRunner& service);

using TestFiles::readAll;
