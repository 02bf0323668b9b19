#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

// Small executable scripts for the suites that start programs (the process
// starters, the installer's hand-over), written into a temporary folder at
// run time, and the records they leave.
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

// A program that records its arguments (NUL-separated) into the file named
// by $RECORD and its process id into "$RECORD.pid". Each file appears whole
// (written aside, then renamed), so a reader that sees it sees its content.
// With `linger` it then runs on, its output let go (nothing may hold the
// test's output open), for as long as the process $LINGER_WHILE lives, at
// most two minutes.
inline QByteArray recorderBody(bool linger = false)
{
    QByteArray body = "printf '%s\\0' \"$@\" > \"$RECORD.tmp\"\n"
                      "mv \"$RECORD.tmp\" \"$RECORD\"\n"
                      "echo $$ > \"$RECORD.pid.tmp\"\n"
                      "mv \"$RECORD.pid.tmp\" \"$RECORD.pid\"\n";
    if (linger)
        body += "exec </dev/null >/dev/null 2>&1\n"
                "i=0\n"
                "while [ $i -lt 120 ] && kill -0 \"$LINGER_WHILE\"; do sleep 1; i=$((i + 1)); done\n";
    return body;
}

// Waits (generously: the machine may be busy) for a file written by a
// started program; the caller's events go on meanwhile.
inline bool waitForFile(const QString& path, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return QFile::exists(path); }, timeoutMs);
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
