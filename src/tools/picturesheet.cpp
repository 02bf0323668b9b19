// Lays the drawn pictures of a skin out on one sheet, each at its own size
// and four times larger, with its states beside it, so that a person can
// look at them all at once:
//
//   vantor-picturesheet <staged-skin-files-folder> <sheet.png> <name>...
//
// A name is a picture path below the folder without ".png"
// ("uploader/toolbar-clipboard"); its states (".hover.png", ...) follow.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    // Set before the application is built, so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: vantor-picturesheet <folder> <sheet.png> <name>...\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // big is the scale of the enlarged copy; labelWidth is the column on the left reserved for the
    // name.
    const int big = 4, gap = 10, labelWidth = 260;
    struct Row
    {
        QString name;
        QList<QPair<QString, QImage>> states;
    };
    QList<Row> rows;
    // height starts at gap for the top margin, and each row then adds its height and another gap.
    int width = 0, height = gap;
    for (int i = 3; i < argc; ++i) {
        Row row;
        row.name = QString::fromLocal8Bit(argv[i]);
        const QFileInfo base(folder.filePath(row.name + QStringLiteral(".png")));
        const QDir dir = base.dir();
        const QString stem = base.completeBaseName();
        QStringList files{base.fileName()};
        // The states are the files named stem.*.png beside the base picture, in name order, after
        // it.
        for (const QString& f : dir.entryList({stem + QStringLiteral(".*.png")}, QDir::Files, QDir::Name))
            files << f;
        int rowHeight = 0, rowWidth = labelWidth;
        for (const QString& f : files) {
            const QImage img(dir.filePath(f));
            if (img.isNull())
                continue;
            // The state name is the tail of the file name: "toolbar-clipboard.hover.png" leaves
            // ".hover.png", which is chopped to ".hover" and shown as "hover". The base file
            // leaves nothing and is shown as "normal".
            const QString state = f.mid(stem.size()).chopped(4);
            row.states << qMakePair(state.isEmpty() ? QStringLiteral("normal") : state.mid(1), img);
            // Each state takes its picture, the fourfold copy and three gaps: a 24-pixel picture
            // takes 24 × 5 + 30 = 150.
            rowWidth += img.width() * (1 + big) + 3 * gap;
            // The 14 pixels above each picture hold its state label.
            rowHeight = qMax(rowHeight, img.height() * big + 14);
        }
        // A name with no readable picture stops the tool with exit code 1.
        if (row.states.isEmpty()) {
            std::fprintf(stderr, "vantor-picturesheet: no picture %s\n", qPrintable(row.name));
            return 1;
        }
        rows << row;
        width = qMax(width, rowWidth);
        height += rowHeight + gap;
    }
    QImage sheet(width + gap, height, QImage::Format_ARGB32);
    sheet.fill(QColor(QStringLiteral("#e9efeb")));
    QPainter p(&sheet);
    QFont small = p.font();
    small.setPixelSize(10);
    int y = gap;
    for (const Row& row : rows) {
        int rowHeight = 0;
        // Recomputes the row height with the same formula as the first pass, so rows land where
        // the sheet's height allowed for them.
        for (const auto& s : row.states)
            rowHeight = qMax(rowHeight, s.second.height() * big + 14);
        p.setPen(Qt::black);
        p.setFont(small);
        p.drawText(QRect(gap, y, labelWidth - gap, rowHeight), Qt::AlignVCenter | Qt::TextWordWrap, row.name);
        int x = labelWidth;
        for (const auto& s : row.states) {
            const QImage& img = s.second;
            p.drawImage(x, y + 14, img);
            const QRect large(x + img.width() + gap, y + 14, img.width() * big, img.height() * big);
            // Fast scaling repeats each pixel as a 4 × 4 block rather than smoothing it.
            p.drawImage(large, img.scaled(large.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
            p.drawText(QPoint(x, y + 10), s.first);
            x += img.width() * (1 + big) + 3 * gap;
        }
        y += rowHeight + gap;
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "vantor-picturesheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
