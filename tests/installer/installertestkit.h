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
