#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

// Small executable scripts for the process-start suites, written into a
// temporary folder at run time.
namespace ScriptTools {

inline bool writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A program that records its arguments (NUL-separated) and its process id
// into files named after $RECORD, then runs on for `linger` seconds.
inline QByteArray recorderBody(int linger = 0)
{
    QByteArray body = "printf '%s\\0' \"$@\" > \"$RECORD.tmp\"\n"
                      "mv \"$RECORD.tmp\" \"$RECORD\"\n"
                      "echo $$ > \"$RECORD.pid\"\n";
    if (linger > 0)
        body += "exec sleep " + QByteArray::number(linger) + "\n";
    return body;
}

// Waits (generously) for a file written by a started program.
inline bool waitForFile(const QString& path, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path)) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

inline QStringList readRecord(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no record>")};
    QByteArray data = f.readAll();
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList out;
    if (data.isEmpty())
        return out;
    for (const QByteArray& part : data.split('\0'))
        out << QString::fromLocal8Bit(part);
    return out;
}

} // namespace ScriptTools
