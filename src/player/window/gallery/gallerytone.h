#pragma once
// A mono 16-bit WAV tone that the screenshot programs write for the player
// to play while their pictures are taken (no media in the repository).
#include <QDataStream>
#include <QFile>
#include <QString>
#include <QtMath>

inline bool writeGalleryTone(const QString& path, int seconds, double hertz)
{
    const int rate = 22050;
    const quint32 samples = quint32(rate * seconds);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(3000 * qSin(2 * M_PI * hertz * i / rate));
    return out.status() == QDataStream::Ok;
}
