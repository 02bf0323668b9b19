// Feeds arbitrary bytes to the settings-file reader, then signs and
// checks every section, reads every key through the typed getters, and
// writes the content back: what was written must read back and write the
// same bytes again. The queue files' form of each value must read back too.
#include "inicodec.h"
#include "inifile.h"

#include <QCryptographicHash>
#include <QVector>

#include <cstdint>
#include <cstdlib>

using IniFile::Ini;
using IniFile::IniCodec;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// What loading a file does, without the file.
void load(Ini& ini, const QByteArray& text)
{
    QVector<IniCodec::Entry> entries;
    IniCodec::parse(text, &entries);
    for (const IniCodec::Entry& e : qAsConst(entries))
        ini.set(e.section, e.key, e.value);
}

// What writing the file does, without the file.
QByteArray written(const Ini& ini)
{
    QList<IniCodec::Section> sections;
    for (const QString& name : ini.sectionsNames())
        sections.append({name, &ini.getSection(name)->values()});
    return IniCodec::serialise(sections);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    Ini ini;
    load(ini, QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    for (const QString& name : ini.sectionsNames()) {
        const IniFile::IniSect* s = ini.getSection(name);
        (void)s->signature(QStringLiteral("key"), QByteArray(), QStringList(), QCryptographicHash::Md5);
        (void)ini.checkSignature(name, QStringLiteral("key"), QByteArray("salt"), {QStringLiteral("x")},
                                 QCryptographicHash::Sha1);
        for (auto it = s->values().cbegin(); it != s->values().cend(); ++it) {
            (void)ini.getString(name, it.key());
            (void)ini.getQInt64(name, it.key());
            (void)ini.getRect(name, it.key());
            (void)ini.getSize(name, it.key());
            (void)ini.getPoint(name, it.key());
            (void)ini.getQReal(name, it.key());
            (void)ini.getIntInBound(name, it.key(), -5, 0, 5);

            // The queue form reads back, and settles after one round: its
            // older date-time form keeps no offset and no far dates.
            const IniCodec::Options queue = IniCodec::queueFileOptions();
            bool ok1 = false, ok2 = false;
            const QVariant first = IniCodec::decodeValue(IniCodec::encodeValue(it.value(), queue), &ok1);
            const QByteArray settled = IniCodec::encodeValue(first, queue);
            const QVariant second = IniCodec::decodeValue(settled, &ok2);
            if (!ok1 || !ok2 || IniCodec::encodeValue(second, queue) != settled)
                abort();
        }
    }
    (void)ini.getInt(QString(), QStringLiteral("k"), 3);

    // An empty list is written as "@Invalid()" (as the toolkit writes it),
    // which reads as no value: the content settles after one round.
    Ini again;
    load(again, written(ini));
    const QByteArray settled = written(again);
    Ini third;
    load(third, settled);
    if (written(third) != settled)
        abort();
    return 0;
}
