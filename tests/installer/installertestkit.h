#pragma once

// Fixtures of the installer suites: a temporary installation with the
// installer's folder and the client in it, an update folder beside it, a
// folder outside both, and a recorder of every box the run shows.
#include "modalbox.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct InstallFixture
{
    QTemporaryDir tmp;
    QString root;   // real path of the temporary folder
    QString inst;   // the installation, no trailing "/"
    QString own;    // the installer's (and the client's) folder
    QString client; // the client program
    QString upd;    // the updater's folder holding the hand-over list
    QString out;    // outside everything

    InstallFixture()
    {
        root = QFileInfo(tmp.path()).canonicalFilePath();
        inst = root + "/inst";
        own = inst + "/bin";
        client = own + "/VantorKiv";
        upd = root + "/update";
        out = root + "/outside";
        QDir().mkpath(own);
        QDir().mkpath(upd);
        QDir().mkpath(out);
        writeExec(client, "#!/bin/sh\nexit 0\n");
    }

    // "{inst}", "{upd}", "{out}", "{own}" and "{root}" become the folders.
    QString expand(QString text) const
    {
        return text.replace("{inst}", inst)
            .replace("{upd}", upd)
            .replace("{out}", out)
            .replace("{own}", own)
            .replace("{root}", root);
    }
    QStringList expand(const QStringList& list) const
    {
        QStringList outList;
        for (const QString& s : list)
            outList << expand(s);
        return outList;
    }

    static bool write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return f.write(data) == data.size();
    }
    static bool writeExec(const QString& path, const QByteArray& data)
    {
        return write(path, data) &&
               QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QString sha1(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }
    static QString sha256(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
};

// A FIFO in place of a file the installer reads. Opening a FIFO to read
// waits until a writer comes: should the installer still be waiting on it
// after a generous while, the guard opens the other end so that the suite
// ends, and says so.
class FifoGuard
{
public:
    explicit FifoGuard(const QString& path) : _path(QFile::encodeName(path))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        _made = ::mkfifo(_path.constData(), 0644) == 0;
    }
    ~FifoGuard() { stop(); }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return _made; }
    void start()
    {
        _thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (_wake.wait_for(lock, std::chrono::seconds(30), [this] { return _done; }))
                return;
            while (!_done) {
                // Succeeds only while someone has the FIFO open to read.
                const int fd = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    _opened = true;
                }
                _wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return _done; });
            }
        });
    }
    // True when a reader was still waiting on the FIFO and had to be let go.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
        return _opened;
    }

private:
    QByteArray _path;
    bool _made = false;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::atomic<bool> _opened{false};
};

// Every modal dialog shown while it lives is recorded and answered with its
// OK button, as a user would.
class BoxRecorder
{
public:
    struct Box
    {
        QString title;
        QString heading;
        QString errors;
        QString hint;
        QString text; // a message box's text
    };

    BoxRecorder()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            QDialog* box = ModalBox::active();
            if (!box || !box->isVisible())
                return;
            QAbstractButton* ok = ModalBox::findButton(box, QDialogButtonBox::Ok);
            if (!ok)
                return;
            Box b;
            b.title = box->windowTitle();
            const auto label = [box](const char* name) {
                QLabel* l = box->findChild<QLabel*>(name);
                return l ? l->text() : QString();
            };
            b.heading = label("heading");
            b.errors = label("errors");
            b.hint = label("hint");
            b.text = label("qt_msgbox_label");
            boxes << b;
            ok->click();
        });
        _timer.start();
    }

    QList<Box> boxes;

private:
    QTimer _timer;
};
