// vantor-signini FILE SECTION
// Signs SECTION of the settings file FILE in place, the way the programs
// check it at start-up: sign key "key", the built-in salt, no excluded keys,
// MD5. The file is rewritten atomically, then read back and checked.

#include "inifile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {
const char signKey[] = "key";

int fail(const QString& message)
{
    fprintf(stderr, "vantor-signini: %s\n", qUtf8Printable(message));
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: vantor-signini FILE SECTION"));
    const QString fileName = args.at(1);
    const QString section = args.at(2);
    if (section.isEmpty())
        return fail(QStringLiteral("empty section name"));
    if (!QFileInfo(fileName).isFile())
        return fail(QStringLiteral("no such file: %1").arg(fileName));

    IniFile::Ini ini;
    // The program's own base settings are read by every user: they keep their mode.
    ini.setOwnerOnly(false);
    ini.setFileName(fileName);
    if (!ini.load())
        return fail(QStringLiteral("cannot read %1").arg(fileName));
    IniFile::IniSect* sect = ini.getSection(section);
    if (!sect || sect->isEmpty())
        return fail(QStringLiteral("no section [%1] in %2").arg(section, fileName));

    const QByteArray sig =
        sect->signature(QLatin1String(signKey), QByteArray(), QStringList(), QCryptographicHash::Md5);
    sect->set(QLatin1String(signKey), QString::fromLatin1(sig));
    if (!ini.forceWrite())
        return fail(QStringLiteral("cannot write %1").arg(fileName));

    // What start-up will read must pass the same check.
    IniFile::Ini check(fileName);
    if (!check.checkSignature(section, QLatin1String(signKey), QByteArray(), QStringList(),
                              QCryptographicHash::Md5))
        return fail(QStringLiteral("section [%1] of %2 does not read back as signed").arg(section, fileName));
    return 0;
}
