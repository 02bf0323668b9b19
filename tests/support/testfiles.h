#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes of the suites' own test files (plain writes:
// the code under test is what writes atomically).
namespace TestFiles {
// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);
// Replaces the file's bytes; false when not all of them were written.
bool writeAll(const QString& path, const QByteArray& data);
} // namespace TestFiles
