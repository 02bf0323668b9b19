/*
 * Builds the tutorial's chapters and pages and reads them from a text of "[[...]]" headers. Pages
 * and chapters are handles onto shared records, so a chapter edited after it was stored also
 * changes the book's entry; parse relies on this as it adds pages to the chapter it last stored.
 * Each header closes the page before it and opens a page of a new or already known chapter.
 */
#include "tutorialbook.h"

#include <QFile>
#include <QIODevice>

TutorialPage::TutorialPage(const QString& title, const QString& content) : d(new Private)
{
    d->title = title;
    d->content = content;
}

TutorialChapter::TutorialChapter(const QString& name, const QString& title) : d(new Private)
{
    d->name = name;
    d->title = title;
}

void TutorialChapter::setGroup(const QString& group)
{
    // A default-constructed chapter has no record, so this does nothing on it.
    if (d)
        d->group = group;
}

TutorialPage TutorialChapter::page(int index) const
{
    if (!isValid() || index < 0 || index >= d->pages.size())
        return TutorialPage();
    return d->pages.at(index);
}

int TutorialChapter::addPage(const TutorialPage& page, int index)
{
    if (!isValid())
        return -1;
    // A negative index appends. Otherwise the page goes to that slot, capped at maxPageIndex, and
    // null pages fill any gap: adding at 3 to an empty chapter gives four pages and returns 3.
    if (index < 0) {
        d->pages.append(page);
        return d->pages.size() - 1;
    }
    index = qMin(index, maxPageIndex);
    while (d->pages.size() < index + 1)
        d->pages.append(TutorialPage());
    d->pages[index] = page;
    return index;
}

int TutorialChapter::addPage(const QString& title, const QString& content, int index)
{
    return addPage(TutorialPage(title, content), index);
}

void TutorialBook::addChapter(const TutorialChapter& chapter)
{
    if (chapter.name().isEmpty())
        return;
    // A chapter with the same name is replaced; nameless ones are dropped.
    chapters.insert(chapter.name(), chapter);
}

namespace {

QString chopTrailingSpace(QString s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
    return s;
}

} // namespace

// Headers read "[[group:name.N|Title]]", and every part but the name is optional. Lines before the
// first header, or after a header without a chapter, are dropped, and "##" lines are skipped
// anywhere.
bool TutorialBook::parse(QIODevice* device)
{
    if (!device)
        return false;
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        return false;
    if (!device->isReadable())
        return false;

    TutorialChapter current;
    QString collected;
    QString pageTitle;
    int pageIndex = -1;

    auto flush = [&](bool atEnd) {
        if (!current.isValid())
            return;
        // A header without a title gives the page the chapter's title, except at the final flush,
        // where the empty title stays.
        const QString title = (pageTitle.isEmpty() && !atEnd) ? current.title() : pageTitle;
        // Trailing blank space is cut, while line feeds inside the text stay for substituteContent
        // to turn into breaks.
        current.addPage(title, chopTrailingSpace(collected), pageIndex);
        addChapter(current);
    };

    while (!device->atEnd()) {
        const QString line = QString::fromUtf8(device->readLine());
        // Simplified only to recognise headers and comments; page text keeps each line as read,
        // with its line feed.
        const QString simple = line.simplified();
        if (simple.startsWith(QLatin1String("##")))
            continue;
        if (!(simple.size() >= 4 && simple.startsWith(QLatin1String("[[")) &&
              simple.endsWith(QLatin1String("]]")))) {
            if (current.isValid())
                collected += line;
            continue;
        }
        flush(false);

        const QString inner = simple.mid(2, simple.size() - 4);
        const int bar = inner.indexOf(QLatin1Char('|'));
        QString spec = bar < 0 ? inner : inner.left(bar);
        const QString title = bar < 0 ? QString() : inner.mid(bar + 1);
        QString group;
        const int colon = spec.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            group = spec.left(colon);
            spec = spec.mid(colon + 1);
        }
        const QStringList dotted = spec.split(QLatin1Char('.'));
        bool ok = false;
        int number = dotted.size() > 1 ? dotted.at(1).toInt(&ok, 10) : 0;
        if (!ok)
            number = 0;
        QString name = dotted.first();
        // ".3" continues the current chapter at page 3.
        if (name.isEmpty())
            name = current.name();

        if (!name.isEmpty()) {
            const TutorialChapter known = chapter(name);
            if (known.isValid()) {
                // A chapter seen before is reused and keeps its first title and group.
                current = known;
            } else {
                current = TutorialChapter(name, title);
                current.setGroup(group);
            }
        } else {
            current = TutorialChapter();
        }
        collected.clear();
        pageTitle = title;
        // A page number that is missing, zero or negative means append.
        pageIndex = number > 0 ? number : -1;
    }
    flush(true);
    return true;
}

bool TutorialBook::parse(const QString& fileName)
{
    QFile f(fileName);
    // The device overload opens the file; false means it couldn't be read.
    return parse(&f);
}
