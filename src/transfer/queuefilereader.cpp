#include "queuefilereader.h"

#include "inifile.h"

// The settings-file reader of the core, without a default layer: every
// getter answers the file's own value or the caller's default.
class QueueFileReaderPrivate
{
public:
    explicit QueueFileReaderPrivate(const QString& fileName) : ini(fileName) {}
    IniFile::Ini ini;
};

QueueFileReader::QueueFileReader(const QString& fileName) : d(new QueueFileReaderPrivate(fileName)) {}

QueueFileReader::~QueueFileReader()
{
    delete d;
}

bool QueueFileReader::hasSection(const QString& section) const
{
    return d->ini.getSection(section) != nullptr;
}

QStringList QueueFileReader::sectionNames() const
{
    return d->ini.sectionsNames();
}

bool QueueFileReader::hasVariable(const QString& section, const QString& key) const
{
    return d->ini.hasVariable(section, key);
}

int QueueFileReader::getInt(const QString& section, const QString& key, int defaultValue) const
{
    return d->ini.getInt(section, key, defaultValue);
}

qint64 QueueFileReader::getQInt64(const QString& section, const QString& key, qint64 defaultValue) const
{
    return d->ini.getQInt64(section, key, defaultValue);
}

QString QueueFileReader::getString(const QString& section, const QString& key,
                                   const QString& defaultValue) const
{
    return d->ini.getString(section, key, defaultValue);
}

QVariant QueueFileReader::getVariable(const QString& section, const QString& key,
                                      const QVariant& defaultValue) const
{
    return d->ini.getVariable(section, key, defaultValue);
}
