#pragma once

// Writes mascot package descriptions and frame pictures for the suites.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace MascotTestPackages {

// A frame pair: a grey alpha picture (left half clear, right half opaque)
// and a colour picture, both of that size.
inline bool writeFrame(const QString& pathWithoutSuffix, const QSize& size, const QColor& colour = Qt::red,
                       const QSize& alphaSize = QSize())
{
    const QSize as = alphaSize.isValid() ? alphaSize : size;
    QImage alpha(as, QImage::Format_Grayscale8);
    alpha.fill(0);
    QPainter(&alpha).fillRect(QRect(as.width() / 2, 0, as.width() - as.width() / 2, as.height()), Qt::white);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QDir().mkpath(QFileInfo(pathWithoutSuffix).absolutePath());
    return alpha.save(pathWithoutSuffix + QStringLiteral(".a.jpg"), "JPEG", 100) &&
           picture.save(pathWithoutSuffix + QStringLiteral(".p.jpg"), "JPEG", 100);
}

// An 8-bit BMP with the given colour table (which may be shorter than the
// pixel values reach, as a file may say) and one byte a pixel, rows top
// first; the width a multiple of 4.
inline QByteArray indexedBmp(int width, int height, const QVector<QRgb>& table, const QByteArray& pixels)
{
    const auto le = [](QByteArray* out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out->append(char((value >> (8 * i)) & 0xff));
    };
    const quint32 offset = 14 + 40 + 4 * quint32(table.size());
    QByteArray bmp = "BM";
    le(&bmp, offset + quint32(pixels.size()), 4);
    le(&bmp, 0, 4);
    le(&bmp, offset, 4);
    for (const auto& [value, bytes] : {std::pair<quint32, int>{40, 4},
                                       {quint32(width), 4},
                                       {quint32(height), 4},
                                       {1, 2},
                                       {8, 2},
                                       {0, 4},
                                       {quint32(pixels.size()), 4},
                                       {2835, 4},
                                       {2835, 4},
                                       {quint32(table.size()), 4},
                                       {0, 4}})
        le(&bmp, value, bytes);
    for (const QRgb c : table)
        le(&bmp, quint32(c) & 0xffffff, 4);
    // Stored bottom row first.
    for (int y = height - 1; y >= 0; --y)
        bmp += pixels.mid(y * width, width);
    return bmp;
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Packs a folder into a binary resource file.
inline bool packFolder(const QString& folder, const QString& outFile)
{
    QDir dir(folder);
    QStringList entries;
    QStringList stack{QString()};
    while (!stack.isEmpty()) {
        const QString rel = stack.takeLast();
        const QDir d(dir.filePath(rel));
        for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + QLatin1Char('/') + fi.fileName();
            if (fi.isDir())
                stack << r;
            else
                entries << r;
        }
    }
    QByteArray qrc = "<RCC><qresource prefix=\"/\">\n";
    for (const QString& e : qAsConst(entries))
        qrc += "<file>" + e.toUtf8() + "</file>\n";
    qrc += "</qresource></RCC>\n";
    const QString qrcPath = dir.filePath(QStringLiteral("package.qrc"));
    if (!writeText(qrcPath, qrc))
        return false;
    QProcess rcc;
    rcc.setWorkingDirectory(folder);
    rcc.start(QStringLiteral(VK_RCC), {QStringLiteral("-binary"), qrcPath, QStringLiteral("-o"), outFile});
    const bool ok =
        rcc.waitForFinished(60000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
    QFile::remove(qrcPath);
    return ok;
}

} // namespace MascotTestPackages
