/*
 * Whole-file helpers over QFile: a read that yields empty bytes on failure, and a truncating write
 * that reports short writes.
 */
#include "testfiles.h"

#include <QFile>

namespace TestFiles {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace TestFiles
