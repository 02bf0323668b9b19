/*
 * Small platform helpers: a fixed platform name, a transfer's remaining time as text, skin style
 * sheets read from the resources, and a guard that hides the plug-in folders while objects are
 * made.
 */
#include "systools.h"

#include <QCoreApplication>
#include <QFile>

QString architectureName()
{
    return QStringLiteral("linux");
}

QString etaString(qint64 rate, qint64 remaining, qint64 minimumRate)
{
    // A rate of zero (or a minimum below one) must never reach the division.
    if (rate < minimumRate || rate <= 0)
        return QCoreApplication::translate("QObject", "--", "no ETA, rate is to low");
    // Whole seconds, rounded up by adding one, with a negative remainder counted as zero: 1000
    // bytes left at 100 per second give 11s, and nothing left gives 1s.
    const qint64 s = qMax<qint64>(remaining, 0) / rate + 1;
    const QChar zero(QLatin1Char('0'));
    // Each larger unit pads its second part to two digits: 185 seconds give "3m 05s".
    if (s < 60)
        return QCoreApplication::translate("QObject", "%1s", "ETA < 1min").arg(s);
    if (s < 3600)
        return QCoreApplication::translate("QObject", "%1m %2s", "ETA < 1h")
            .arg(s / 60)
            .arg(s % 60, 2, 10, zero);
    if (s < 86400)
        return QCoreApplication::translate("QObject", "%1h %2m", "ETA < 1d")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, zero);
    return QCoreApplication::translate("QObject", "%1d %2h", "ETA \u2265 1d")
        .arg(s / 86400)
        .arg((s / 3600) % 24, 2, 10, zero);
}

QString load_css_file(const QString& name)
{
    if (name.isEmpty())
        return QString();
    QFile file(QStringLiteral(":/skin/") + name + QStringLiteral(".css"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QLatin1String("");
    return QString::fromUtf8(file.readAll());
}

QString load_css(const QString& name)
{
    return load_css_file(name);
}

void redirectIoToConsole() {}

void withoutPluginFolders(const std::function<void()>& make)
{
    const QStringList folders = QCoreApplication::libraryPaths();
    // The folders are cleared only for the call to make; the saved list is set back afterwards.
    QCoreApplication::setLibraryPaths(QStringList());
    make();
    QCoreApplication::setLibraryPaths(folders);
}
