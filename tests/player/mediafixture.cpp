/*
 * Builds the audio the player suites play and a byte device that feeds a stream in steps, as a
 * running download would. wav() assembles a complete RIFF/WAVE file in memory from little-endian
 * helpers and chunk(): a 440 Hz sine tone, 8000 Hz mono 16-bit, with INFO title and artist.
 * encode() runs a GStreamer pipeline into a file and waits for end of stream or an error.
 * Tones::make() writes tone.wav and encodes the Ogg and optional MP3 tones into its temporary
 * folder, stopping at the first failure. SteppedDevice guards every counter with one mutex, so
 * reads on a streaming thread and grow() on the main thread see the same offsets.
 */
#include "mediafixture.h"
#include "testfiles.h"

#include <QFile>
#include <QMetaObject>
#include <QtEndian>

#include <gst/gst.h>

#include <cmath>

namespace {

// RIFF fields are little-endian whatever the host order.
void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

// Chunk layout is a four-character id, the body length, then the body, padded to an even length by
// one zero byte that the length field does not count: a 9-byte body gives 4 + 4 + 9 + 1 = 18
// bytes.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c(id, 4);
    put32(c, quint32(body.size()));
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// INFO strings are NUL-terminated; an odd total length is then padded by chunk().
QByteArray infoText(const QString& text)
{
    return text.toUtf8() + '\0';
}

} // namespace

QByteArray MediaFixture::wav(int milliseconds, const QString& title, const QString& artist)
{
    const int rate = 8000;
    // 2000 ms gives 16000 samples, so 32000 bytes of PCM.
    const int samples = rate * milliseconds / 1000;
    QByteArray fmt;
    put16(fmt, 1); // PCM
    put16(fmt, 1); // mono
    put32(fmt, rate);
    // Byte rate is rate times the 2-byte frame of one 16-bit channel; then block align 2 and 16
    // bits per sample.
    put32(fmt, rate * 2);
    put16(fmt, 2);
    put16(fmt, 16);
    QByteArray pcm;
    pcm.reserve(samples * 2);
    // Amplitude 8000 of 32767; the cast through qint16 keeps the two's-complement bits of negative
    // samples.
    for (int i = 0; i < samples; ++i)
        put16(pcm, quint16(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    // A LIST chunk's body begins with its type, "INFO", followed by its subchunks.
    QByteArray info("INFO");
    info += chunk("INAM", infoText(title));
    info += chunk("IART", infoText(artist));
    QByteArray body("WAVE");
    body += chunk("fmt ", fmt);
    body += chunk("LIST", info);
    body += chunk("data", pcm);
    // The RIFF length covers "WAVE" and every chunk after it, padding included.
    return chunk("RIFF", body);
}

bool MediaFixture::encode(const QString& path, const QString& encoder, int milliseconds, const QString& title,
                          const QString& artist, QString* message)
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        *message = QString::fromUtf8(error->message);
        g_error_free(error);
        return false;
    }
    const int rate = 44100, perBuffer = 1024;
    // Integer division: 2000 ms gives 88200 / 1024 = 86 buffers, 88064 samples, just under two
    // seconds.
    const int buffers = rate * milliseconds / 1000 / perBuffer;
    // The multi-argument arg() fills %4 to %7 in one pass, so a '%' inside a title is not read as
    // a later marker.
    const QString description =
        QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=%2 ! audio/x-raw,rate=%3,channels=1 ! "
                       "audioconvert ! taginject tags=\"title=%4,artist=%5\" ! %6 ! filesink location=\"%7\"")
            .arg(buffers)
            .arg(perBuffer)
            .arg(rate)
            .arg(title, artist, encoder, path);
    // The parser can return a pipeline and still set error for a problem it worked around, so both
    // outcomes are handled below.
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        *message = QString::fromUtf8(error ? error->message : "no pipeline");
        if (error)
            g_error_free(error);
        return false;
    }
    if (error) // a missing element the parser could work around
        g_error_free(error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks up to 120 s; a time-out leaves msg null, reported as "no end of stream".
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (!ok) {
        *message = QStringLiteral("no end of stream");
        if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(msg, &e, nullptr);
            *message = QString::fromUtf8(e->message);
            g_error_free(e);
        }
    }
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // The pipeline is brought to NULL before the last reference goes, so its elements release the
    // file and threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

bool MediaFixture::Tones::make(bool withMp3, QString* message)
{
    // The temporary folder is made with the object; isValid() is false when that failed.
    if (!_dir.isValid()) {
        *message = QStringLiteral("no temporary folder: %1").arg(_dir.errorString());
        return false;
    }
    _wav = MediaFixture::wav(2000, QStringLiteral("WavTitle"), QStringLiteral("WavArtist"));
    if (!TestFiles::writeAll(path(QStringLiteral("tone.wav")), _wav)) {
        *message = QStringLiteral("cannot write tone.wav");
        return false;
    }
    if (!encode(path(QStringLiteral("tone.ogg")), QStringLiteral("vorbisenc ! oggmux"), 2000,
                QStringLiteral("OggTitle"), QStringLiteral("OggArtist"), message))
        return false;
    // The MP3 is encoded only when asked; an Ogg failure has already returned with encode()'s
    // message.
    return !withMp3 || encode(path(QStringLiteral("tone.mp3")), QStringLiteral("lamemp3enc ! id3v2mux"), 2000,
                              QStringLiteral("Mp3Title"), QStringLiteral("Mp3Artist"), message);
}

// The arrived count is clamped to the byte count; the device opens itself unbuffered so every read
// reaches readData() and the counters see each request.
SteppedDevice::SteppedDevice(const QByteArray& bytes, qint64 available, bool sequential, QObject* parent)
    : QIODevice(parent), _bytes(bytes), _available(qMin<qint64>(available, bytes.size())),
      _sequential(sequential)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The lock is released before emitting, so a slot reading the device on this thread can take the
// non-recursive mutex.
void SteppedDevice::grow(qint64 bytes)
{
    {
        QMutexLocker l(&_mutex);
        _available = qMin<qint64>(_available + bytes, _bytes.size());
    }
    emit readyRead();
}

qint64 SteppedDevice::arrived() const
{
    QMutexLocker l(&_mutex);
    return _available;
}

qint64 SteppedDevice::delivered() const
{
    QMutexLocker l(&_mutex);
    return _delivered;
}

qint64 SteppedDevice::highest() const
{
    QMutexLocker l(&_mutex);
    return _highest;
}

// A sequential device reports only what can be read now; a random-access one reports the full size
// before it has arrived.
qint64 SteppedDevice::size() const
{
    return _sequential ? bytesAvailable() : _bytes.size();
}

bool SteppedDevice::atEnd() const
{
    QMutexLocker l(&_mutex);
    // QIODevice keeps no position for sequential devices, hence the device's own counter.
    return (_sequential ? _sequentialPos : pos()) >= _bytes.size();
}

qint64 SteppedDevice::bytesAvailable() const
{
    QMutexLocker l(&_mutex);
    return qMax<qint64>(0, _available - (_sequential ? _sequentialPos : pos()));
}

qint64 SteppedDevice::readData(char* data, qint64 maxSize)
{
    QMutexLocker l(&_mutex);
    const qint64 at = _sequential ? _sequentialPos : pos();
    if (at >= _bytes.size() || (_failFrom >= 0 && at >= _failFrom))
        return -1;
    // Available 1000, at 800, maxSize 4096 gives 200 bytes.
    qint64 n = qMin(maxSize, _available - at);
    // With failFrom 900 at offset 800, n drops to 100 and the next read, at 900, returns -1.
    if (_failFrom >= 0)
        n = qMin(n, _failFrom - at);
    if (n <= 0) {
        // Queued, so starved() is delivered from the event loop of the device's thread rather than
        // inside a read that may run on another thread with the mutex held.
        QMetaObject::invokeMethod(this, &SteppedDevice::starved, Qt::QueuedConnection);
        return 0;
    }
    memcpy(data, _bytes.constData() + at, size_t(n));
    _delivered += n;
    _highest = qMax(_highest, at + n);
    if (_sequential)
        _sequentialPos += n;
    return n;
}
