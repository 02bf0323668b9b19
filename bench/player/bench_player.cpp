// Start of playback through the wrapper (setSource + play() until
// PlayingState) for a 1 s WAV file and for a device source over a QBuffer,
// next to a bare playbin driven from C with the same fake sink; and a
// 10,000-item M3U8 playlist read and written through Playlist, next to
// reading the same file line by line with QTextStream. The cases run in one
// process, alternating; the median of each is reported with the ratios.
//
//   bench_player [repeats]      (default 15)

#include "bare_playbin.h"
#include "playlist.h"
#include "qgstreamer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Both the wrapper and the bare playbin get this description, so both start against the same sink.
const char* const kSink = "fakesink sync=true";
// Playlist::write and Playlist::read must each report this count, or main exits with 1.
const int kItems = 10000;

// Builds a 1 s, 8 kHz, mono, 16-bit PCM WAV in memory: a 44-byte header and 8000 samples, 16044
// bytes in all. The RIFF size is 36 plus the 16000 data bytes, the byte rate is 8000 × 2 = 16000,
// and the block alignment is 2.
QByteArray wavSecond()
{
    const int rate = 8000, samples = rate;
    QByteArray b;
    auto put32 = [&b](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto put16 = [&b](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    b += "RIFF";
    put32(36 + samples * 2);
    b += "WAVEfmt ";
    put32(16);
    // Format 1 is PCM, followed by one channel.
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    b += "data";
    put32(samples * 2);
    // A 440 Hz sine at amplitude 8000, stored as signed 16-bit values.
    for (int i = 0; i < samples; ++i)
        put16(quint16(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return b;
}

// Takes the element at size/2, which is the upper of the two middle values for an even count:
// {1,2,3,4} gives 3. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from setSource to PlayingState; stops afterwards.
template <typename Source> double wrapperToPlaying(QGStreamer& g, Source source)
{
    QEventLoop loop;
    // The loop ends on PlayingState, on ErrorState, or after 30 s. The result is -1 unless the
    // wrapper is actually playing. The connection is removed before stop() so the stop's own state
    // changes do not reach this loop.
    const auto c = QObject::connect(&g, &QGStreamer::stateChanged, &loop, [&](QGStreamer::State s) {
        if (s == QGStreamer::PlayingState || s == QGStreamer::ErrorState)
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    g.setSource(source);
    g.play();
    loop.exec();
    const double ms = g.state() == QGStreamer::PlayingState ? t.nsecsElapsed() / 1e6 : -1;
    QObject::disconnect(c);
    g.stop();
    return ms;
}

// Items rotate by i % 3 over a local file, an HTTP URL with a query and a stream URL. Each gets a
// non-ASCII title and its own length, so writing exercises UTF-8 and the #EXTINF fields.
Playlist bigPlaylist(const QString& path)
{
    Playlist list(path);
    for (int i = 0; i < kItems; ++i) {
        PlaylistItem item;
        switch (i % 3) {
        case 0:
            item.setUrl(
                QUrl::fromLocalFile(QStringLiteral("/music/Artist %1/Track %2.mp3").arg(i % 97).arg(i)));
            break;
        case 1:
            item.setUrl(
                QUrl(QStringLiteral("http://music.vantor.local/MusicFile.aspx?id=%1&ext=.mp3").arg(i)));
            break;
        default:
            item.setUrl(QUrl(QStringLiteral("http://radio.example.org/stream/%1").arg(i)));
            break;
        }
        item.setDisplay(QStringLiteral("Track %1 – żółw").arg(i));
        item.setLength(180000 + i);
        list.append(item);
    }
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? qMax(1, atoi(argv[1])) : 15;
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QByteArray wav = wavSecond();
    const QString wavPath = dir.path() + QStringLiteral("/second.wav");
    {
        QFile f(wavPath);
        f.open(QIODevice::WriteOnly);
        f.write(wav);
    }
    // The bare playbin needs the file URI as an encoded C string; it stays alive for all rounds.
    const QByteArray wavUri = QUrl::fromLocalFile(wavPath).toEncoded();

    QGStreamer::setAudioSinkDescription(QString::fromLatin1(kSink));
    QGStreamer g;
    BarePlaybin* bare = bare_playbin_new(kSink);

    std::vector<double> wFile, bFile, wDev, bDev;
    // Each round runs the four start-up cases in turn, so drift on the machine falls on all of
    // them alike.
    for (int i = 0; i < repeats; ++i) {
        wFile.push_back(wrapperToPlaying(g, QUrl::fromLocalFile(wavPath)));
        bFile.push_back(bare_playbin_uri_ms(bare, wavUri.constData()));
        // Each round gets a fresh copy of the WAV and a new QBuffer read from position 0. The
        // buffer outlives the wrapper run, and wav itself stays untouched for the bare run.
        QByteArray copy = wav;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        wDev.push_back(wrapperToPlaying(g, static_cast<QIODevice*>(&buffer)));
        bDev.push_back(bare_playbin_memory_ms(bare, wav.constData(), size_t(wav.size())));
    }
    bare_playbin_free(bare);

    const QString m3u8 = dir.path() + QStringLiteral("/big.m3u8");
    const Playlist big = bigPlaylist(m3u8);
    std::vector<double> write, read, lines;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        // The copy of the playlist is part of the timed write. The write recreates the file that
        // the following read and line count use.
        Playlist w = big;
        if (w.write() != kItems)
            return 1;
        write.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        Playlist r(m3u8);
        if (r.read() != kItems)
            return 1;
        read.push_back(t.nsecsElapsed() / 1e6);

        // The reference only counts non-empty lines and does no parsing.
        t.restart();
        QFile f(m3u8);
        f.open(QIODevice::ReadOnly);
        QTextStream in(&f);
        in.setCodec("UTF-8");
        int n = 0;
        while (!in.atEnd())
            n += in.readLine().isEmpty() ? 0 : 1;
        lines.push_back(t.nsecsElapsed() / 1e6);
    }

    // The ratio is ms over the reference; a reference of 0 prints 0. For example, 30 ms against 20
    // ms gives 1.50.
    const auto row = [&out](const char* what, double ms, double reference) {
        out << QString::asprintf("%-44s %9.2f ms  ratio %5.2f\n", what, ms,
                                 reference > 0 ? ms / reference : 0);
    };
    out << "repeats " << repeats << ", medians; ratio = this / the reference line above it\n";
    // Reference rows divide by themselves, so their ratio is 1.00 unless the median is 0.
    row("bare playbin, 1 s WAV file (reference)", median(bFile), median(bFile));
    row("QGStreamer, 1 s WAV file", median(wFile), median(bFile));
    row("bare playbin, appsrc from memory (reference)", median(bDev), median(bDev));
    row("QGStreamer, device source over QBuffer", median(wDev), median(bDev));
    row("QTextStream line by line, 10,000 items (ref.)", median(lines), median(lines));
    // Both Playlist rows are measured against the same line-by-line reading of the file.
    row("Playlist::read, 10,000-item M3U8", median(read), median(lines));
    row("Playlist::write, 10,000-item M3U8", median(write), median(lines));
    return 0;
}
