#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

// Media the player suites play, made by the suites themselves.
namespace MediaFixture {

// A mono 16-bit PCM WAV file with a LIST/INFO chunk naming title and artist.
QByteArray wav(int milliseconds, const QString& title, const QString& artist);

// Encodes a tone of that length through an in-process pipeline:
// audiotestsrc ! audioconvert ! taginject ! <encoder> ! filesink. False with
// the error in *message when the pipeline fails.
bool encode(const QString& path, const QString& encoder, int milliseconds, const QString& title,
            const QString& artist, QString* message);

// The tones the playback suites play, 2 s each, in a throw-away folder:
// "tone.wav" (WavTitle by WavArtist) and "tone.ogg" (OggTitle by OggArtist),
// and "tone.mp3" (Mp3Title by Mp3Artist) when asked.
class Tones
{
public:
    // False with the reason in *message when a file cannot be made.
    bool make(bool withMp3, QString* message);
    QString path(const QString& file) const { return _dir.path() + "/" + file; }
    // The bytes of "tone.wav".
    const QByteArray& wav() const { return _wav; }

private:
    QTemporaryDir _dir;
    QByteArray _wav;
};

} // namespace MediaFixture

// A random-access device over bytes that may arrive in steps, as a download
// still running: reads past the bytes that arrived give 0 (and announce it
// through starved()), the end is the full size. Reads may come from any
// thread; grow() belongs to the main thread.
class SteppedDevice : public QIODevice
{
    Q_OBJECT
public:
    SteppedDevice(const QByteArray& bytes, qint64 available, bool sequential = false,
                  QObject* parent = nullptr);

    void grow(qint64 bytes);
    // Reads at or past this offset fail (-1), as a broken cache file would.
    void failFrom(qint64 offset) { _failFrom = offset; }
    qint64 arrived() const;
    // Bytes handed out by reads, and the highest offset reached.
    qint64 delivered() const;
    qint64 highest() const;

    bool isSequential() const override { return _sequential; }
    qint64 size() const override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

signals:
    void starved();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    mutable QMutex _mutex;
    QByteArray _bytes;
    qint64 _available;
    qint64 _delivered = 0;
    qint64 _highest = 0;
    qint64 _sequentialPos = 0;
    qint64 _failFrom = -1;
    bool _sequential;
};
