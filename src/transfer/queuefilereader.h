#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QueueFileReaderPrivate;

// Reads one queue file through the program's settings-file reader, with no
// layer of defaults behind it. A missing or unreadable file reads as empty.
class QueueFileReader
{
public:
    explicit QueueFileReader(const QString& fileName);
    ~QueueFileReader();
    QueueFileReader(const QueueFileReader&) = delete;
    QueueFileReader& operator=(const QueueFileReader&) = delete;

    bool hasSection(const QString& section) const;
    QStringList sectionNames() const;
    bool hasVariable(const QString& section, const QString& key) const;
    int getInt(const QString& section, const QString& key, int defaultValue) const;
    qint64 getQInt64(const QString& section, const QString& key, qint64 defaultValue) const;
    QString getString(const QString& section, const QString& key, const QString& defaultValue) const;
    QVariant getVariable(const QString& section, const QString& key, const QVariant& defaultValue) const;

private:
    QueueFileReaderPrivate* d;
};
