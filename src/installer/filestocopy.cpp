/*
 * Splits the hand-over list into operation records, one for each line that is not empty or a "#"
 * comment, reading fields by position after an optional leading "!" marker. Each record keeps the
 * byte offset just past its line, so a caller can tell how far into the data that operation lies.
 */
#include "filestocopy.h"

#include <QDir>

namespace FilesToCopy {

QList<Line> parse(const QByteArray& data)
{
    QList<Line> lines;
    qint64 start = 0;
    while (start < data.size()) {
        qint64 stop = data.indexOf('\n', int(start));
        // A last line without a newline ends at the data's end; next then equals data.size() and
        // the loop stops after it.
        const qint64 next = stop < 0 ? data.size() : stop + 1;
        if (stop < 0)
            stop = data.size();
        // Trimming also drops a carriage return before the newline, so CRLF lines parse like LF
        // lines.
        const QString text = QString::fromUtf8(data.constData() + start, int(stop - start)).trimmed();
        start = next;
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;

        QStringList fields = text.split(QLatin1Char('\t'));
        for (QString& f : fields)
            f = QDir::fromNativeSeparators(f);
        // A missing field reads as empty text; for example a line holding only "-" gives a Remove
        // with an empty destination.
        const auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };

        Line line;
        line.end = next;
        int i = 0;
        if (field(0) == QLatin1String("!")) {
            line.skippable = true;
            i = 1;
        }
        const QString word = field(i);
        if (word == QLatin1String("@")) {
            line.kind = Link;
            line.source = field(i + 1);
            line.destination = field(i + 2);
        } else if (word == QLatin1String("-")) {
            line.kind = Remove;
            line.destination = field(i + 1);
        } else if (word == QLatin1String("|")) {
            line.kind = Command;
            line.destination = field(i + 1);
            for (int a = i + 2; a < fields.size(); ++a)
                if (!fields.at(a).isEmpty())
                    line.arguments << fields.at(a);
        } else {
            line.source = word;
            line.destination = field(i + 1);
        }
        lines << line;
    }
    return lines;
}

} // namespace FilesToCopy
