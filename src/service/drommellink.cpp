#include "drommellink.h"

#include <QStringList>
#include <QUrl>

DrommelLink DrommelLink::parse(const QUrl& constUrl)
{
    DrommelLink link;
    QUrl url = constUrl;
    const QString text = url.toString();
    // An invalid URL of this scheme gets a second try with a trailing slash appended.
    if (!url.isValid() && text.startsWith(QLatin1String("vantor://")))
        url = QUrl(text + QLatin1Char('/'));
    if (!url.isValid() || url.scheme() != QLatin1String("vantor"))
        return link;
    QString path = url.path();
    const int slash = path.indexOf(QLatin1Char('/'));
    // Keeps what follows the first slash of the path: "/12;0;0" gives "12;0;0", and a path with no
    // slash gives an empty string.
    path = slash < 0 ? QString() : path.mid(slash + 1);
    const QStringList fields = path.split(QLatin1Char(';'));
    // "12;0;0" splits into three fields; a file link reads only the first, while a folder link
    // needs all three to be integers.
    if (fields.size() != 3)
        return link;
    const QString host = url.host();
    if (host == QLatin1String("file")) {
        bool ok = false;
        const qint64 id = fields.at(0).toLongLong(&ok);
        if (ok) {
            link.kind = File;
            link.fileId = id;
        }
    } else if (host == QLatin1String("folder")) {
        bool okDrommel = false, okFolder = false, okFlag = false;
        const int drommel = fields.at(0).toInt(&okDrommel);
        const int folder = fields.at(1).toInt(&okFolder);
        const int flag = fields.at(2).toInt(&okFlag);
        if (okDrommel && okFolder && okFlag) {
            link.kind = Folder;
            link.drommelId = drommel;
            link.folderId = folder;
            link.flag = flag;
        }
    }
    return link;
}
