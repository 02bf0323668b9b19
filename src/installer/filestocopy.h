#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The hand-over list the updater writes for the installer: UTF-8 text, one
// operation a line, fields separated by single TABs and taken by position.
namespace FilesToCopy {

enum Kind {
    Copy,    // source, destination
    Remove,  // "-", destination
    Link,    // "@", link target, destination
    Command, // "|", command path, arguments...
};

struct Line
{
    Kind kind = Copy;
    bool skippable = false; // "!" first: skipped once anything failed
    QString source;         // a copy's source, a link's target
    QString destination;    // for a command: the command path
    QStringList arguments;  // a command's arguments, empty fields dropped
    qint64 end = 0;         // byte position just after the line
};

// Every operation of the list in order; empty lines and "#" comments are
// left out. Never fails: missing fields read as empty texts.
QList<Line> parse(const QByteArray& data);

} // namespace FilesToCopy
