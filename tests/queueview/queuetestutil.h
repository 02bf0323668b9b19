#pragma once

#include "netreqfilemodel.h"
#include "thumbnailremoverinterface.h"

#include <QStringList>

// Collects what the queue models hand to the thumbnail cleanup.
class FakeThumbnailRemover : public ThumbnailRemoverInterface
{
public:
    FakeThumbnailRemover() { setInstance(this); }
    void add(const NetReqFile& item) override
    {
        items.append(item);
        ++calls;
    }
    void add(const NetReqFileList& list) override
    {
        items.append(list);
        ++calls;
    }
    NetReqFileList items;
    int calls = 0;
};

namespace QueueTest {

inline NetReqFile::State stateOf(QChar c)
{
    switch (c.toLatin1()) {
    case 'N':
        return NetReqFile::None;
    case 'R':
        return NetReqFile::Request;
    case 'Q':
        return NetReqFile::Queued;
    case 'S':
        return NetReqFile::Transmiting;
    case 'P':
        return NetReqFile::Paused;
    case 'T':
        return NetReqFile::Transmited;
    case 'E':
        return NetReqFile::Error;
    case 'U':
        return NetReqFile::Suspended;
    }
    return NetReqFile::None;
}

// "Q3" is a queued item of file link id 3; "T5:c2" a finished item that
// carries "completeIndex" 2.
inline NetReqFile item(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    NetReqFile f = NetReqFile::downReqFile(parts.first().mid(1).toLongLong());
    f.setState(stateOf(parts.first().at(0)));
    f.setFileName(QStringLiteral("file%1.bin").arg(f.fileLinkId()));
    f.setLocalFileName(f.fileName());
    f.setLocalFolderName(QStringLiteral("/nonexistent-queue-test"));
    f.setFolderPath(QStringLiteral("/remote"));
    f.setFolderId(0);
    f.setSize(1000);
    for (const QString& p : parts.mid(1))
        if (p.startsWith(QLatin1Char('c')))
            f.setUserData("completeIndex", p.mid(1).toInt());
    return f;
}

inline NetReqFileList items(const QString& text)
{
    NetReqFileList list;
    for (const QString& t : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.append(item(t));
    return list;
}

// The file link ids in row order, joined by blanks.
inline QString order(const NetReqFileModel& model)
{
    QStringList ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids << QString::number(model.file(r).fileLinkId());
    return ids.join(QLatin1Char(' '));
}

} // namespace QueueTest

#include <QApplication>
#include <QFile>
#include <QPixmapCache>
#include <QResource>

namespace QueueTest {

// Registers the suites' skin under ":/skin" and makes its style sheet the
// application's, as a skin switch does.
inline bool loadSkin()
{
    static bool loaded = false;
    if (!loaded) {
        loaded = QResource::registerResource(
            QStringLiteral(VK_BINARY_DIR "/tests/queueview-fixtures/skins/qvskin.skin"),
            QStringLiteral("/skin"));
        if (!loaded)
            return false;
    }
    QPixmapCache::clear();
    QFile css(QStringLiteral(":/skin/qt.css"));
    if (!css.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    return true;
}

} // namespace QueueTest
