#pragma once

#include "upackages.h"
#include "uupdaterchangelog.h"
#include "version.h"

#include <QDeadlineTimer>
#include <QDomDocument>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class UFileCrypto;

// A package's summary passed with the download progress.
struct UPackageInfo
{
    QString name;
    Version version;
    QString description;
    QStringList files; // files that still needed a download when it was made
};

Q_DECLARE_METATYPE(UPackageInfo)
Q_DECLARE_METATYPE(Version)

// The client's update engine: fetches and checks the signed package list,
// decides what an update must do, downloads and verifies the files and hands
// them to the installer program.
class UUpdater : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        NoUpdateAvailable = 1,
        DownloadingError = 2,
        SignatureError = 3,
        WriteError = 4,
        CopyError = 5,
        PackageParsingError = 6,
        CouldNotStartUpdater = 7,
        NoUpdateDataFile = 8,
    };

    // Upper bounds of bodies whose size the list does not give.
    static constexpr qint64 maxListSize = 16 * 1024 * 1024;
    static constexpr qint64 maxSignatureSize = 1024;
    static constexpr qint64 maxFileSize = Q_INT64_C(1) << 31;

    explicit UUpdater(QObject* parent = nullptr);
    ~UUpdater() override;

    // Configuration, written by the application after construction.
    void setPackageName(const QString& name) { _packageName = name; }
    QString packageName() const { return _packageName; }
    void setClientVersion(const Version& version) { _clientVersion = version; }
    Version clientVersion() const { return _clientVersion; }
    void setBaseUrl(const QString& url) { _baseUrl = url; }
    QString baseUrl() const { return _baseUrl; }
    void setMode(const QString& mode) { _mode = mode; }
    QString mode() const { return _mode; }
    void setCheckHash(bool on) { _checkHash = on; }
    void setServiceDomain(const QString& domain) { _serviceDomain = domain; }
    QString serviceDomain() const { return _serviceDomain; }
    // The channel of the base settings file; `unset` when it has no such key.
    void setChannel(const QString& channel, bool unset);
    QString channel() const { return _channel; }
    QString architecture() const;

    // The private temporary update folder (default: "update" in the user's
    // cache folder) and the installation folder (default: the folder above
    // the program's folder). Both end in "/".
    void setTmpLocation(const QString& folder);
    QString tmpLocation() const;
    void setInstallLocation(const QString& folder);
    // No byte for this long ends a request (ms).
    void setTransferTimeout(int ms) { _transferTimeout = ms; }
    // How the updater closes the application after a channel switch.
    void setCloseHandler(const std::function<void(bool force, int exitCode)>& handler) { _close = handler; }

    int period() const { return _period; }
    bool isBusy() const { return _busy; }
    bool isUpdatePending() const { return _updatePending; }
    UPackages& packages() { return _packages; }
    const UUpdaterChangeLog& changeLog() const { return _changeLog; }

    static QString errorCodeToString(int code);
    QString urlString(const QString& name) const;
    QUrl url(const QString& name) const;
    QNetworkReply* get(const QString& packageName, const QString& filePath, const QUrl& url = QUrl());
    QString updaterFilePath() const;
    QString tmpFilePath(const QString& name) const;
    QString destLocation(const QString& folder) const;
    UFile* uFile(const QString& packageName, const QString& fileName) const;

    // The package list (the own list when target is null).
    bool parsePackagesXml(const QString& path, UPackages* target = nullptr);
    bool parsePackagesData(const QByteArray& data, UPackages* target = nullptr);
    UPackage* parsePackageInPackagesXml(const QDomElement& element);
    UFile* parseFileInPackagesXml(const QDomElement& element);
    bool setInstalledVersions(const QString& path);
    bool setPackageInstalledVersion(QDomDocument& document, QDomElement& package);

    // The hand-over list; `ok` false (and the text empty) when a path
    // leaves the installation folder.
    QString filesToCopy(const QString& folder, bool* ok = nullptr);
    // Inflates a ".gz" file in 128 KiB blocks; the SHA-1 of the output, or an
    // empty text when it failed or would pass `limit` bytes. `sha256` gets
    // the second digest.
    static QString decompressFile(const QString& gzPath, const QString& outPath, qint64 limit = maxFileSize,
                                  QString* sha256 = nullptr);

public slots:
    // Virtual so that the application can be driven by a stand-in in tests.
    virtual void setPeriod(int seconds);
    virtual void start();
    virtual void update();
    virtual void abort();
    virtual void reset();
    virtual void doUpdate();
    void localeChanged(const QString& language);
    void localeChanged();

signals:
    void restartRequired();
    void updateStartChecking();
    void updateAvailable(const Version& newVersion);
    void updateNotNeeded();
    void updateError(int errorCode, const QString& fileName);
    void updateAborted();
    void updateCompleted(bool needRestart);
    void updateDelegated();
    void downloadProgress(qint64 bytesTransfered, qint64 bytesTotal, const UPackageInfo& currentPackage,
                          const QString& currentFile);

private slots:
    void slotHeaders();
    void slotReadyRead();
    void slotFinished();
    void downloadFileProgress(qint64 received, qint64 total);
    void periodTick();

private:
    bool ensureTmpFolder() const;
    bool packageManagerOwnsInstallation() const;
    qint64 serialFloor() const;
    bool waitingHandOverMatches() const;
    void dropHandOver();
    void handOverFailed(int code, const QString& fileName, bool keepWaiting);
    void failCycle(int code, const QString& fileName);
    void listArrived();
    void checkUpdate();
    void judgePackage(UPackage* p, UPackage* installed, bool forceHash);
    bool switchChannel();
    int startInstaller(const UPackages& list, const QStringList& arguments);
    const UFile* installerFile(const UPackages& list) const;
    void slotAvaiable();
    void fileFinished(QNetworkReply* reply, bool failed);
    void downloadComplete();
    // 0 when every line of the hand-over matches the list; else the error.
    int verifyHandOver(const QString& text, const UPackages& list, QString* culprit) const;
    UPackageInfo packageInfo(const UPackage* p) const;

    QNetworkAccessManager* _nam;
    // Set when a body over its limit was cut off: the next request goes through a
    // fresh manager, because the cut connection's thread may still be draining an
    // endless answer and would hold every request queued behind it.
    bool _freshManager = false;
    QString _baseUrl;
    QString _redirectBase;
    QString _channel;
    bool _channelUnset = true;
    bool _busy = false;
    bool _updatePending = false;
    UPackages _packages;
    // The bytes and signature of the list in _packages, as the repository
    // signed them: handed to the installer beside the update.
    QByteArray _signedList;
    QByteArray _signedListSignature;
    QList<QNetworkReply*> _running;
    bool _checkHash = false;
    qint64 _bytesDone = 0;
    QTimer _timer;
    int _period = 0;     // seconds
    QDeadlineTimer _due; // a timer interval holds at most ~24 days
    QString _packageName;
    Version _clientVersion;
    bool _installedVersionsChanged = false;
    UUpdaterChangeLog _changeLog;
    QMap<QString, UUpdaterChangeLog> _changeLogs;
    QString _mode = QStringLiteral("admin");
    QString _serviceDomain;
    QString _tmpLocation;
    QString _installLocation;
    int _transferTimeout = 60000;
    std::function<void(bool, int)> _close;
};
