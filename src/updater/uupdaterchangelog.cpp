/*
 * Builds release-note trees from a changelog element, sorts them newest first and renders the
 * range between two versions as HTML. fromElement walks the DOM depth first without recursion,
 * using a stack of the entries that receive children, then cleanup sorts every level; select picks
 * a tree by language.
 */
#include "uupdaterchangelog.h"

#include <QDebug>
#include <QDomElement>
#include <QLocale>

#include <algorithm>

// An entry sorts first when its version compares greater; equal version texts count as unordered,
// so stable_sort keeps them in file order. Example: 2.1 goes before 2.0.
bool changelogLessThan(const UUpdaterChangeLog& a, const UUpdaterChangeLog& b)
{
    return a.version.text() != b.version.text() && a.version.compare(b.version) > 0;
}

void UUpdaterChangeLog::cleanup()
{
    std::stable_sort(entries.begin(), entries.end(), changelogLessThan);
    for (UUpdaterChangeLog& e : entries)
        e.cleanup();
}

QString UUpdaterChangeLog::changelogRich(const Version& upper, const Version& lower, bool block) const
{
    QString result;
    bool walked = false;
    // Under an entry whose version contains upper, the children's HTML is returned in place of the
    // entry's own text whenever it is not empty.
    if (version.contains(upper)) {
        walked = true;
        for (const UUpdaterChangeLog& e : entries) {
            if (!block && !result.isEmpty())
                result += QLatin1String("<br/>\n");
            result += e.changelogRich(upper, lower, block);
        }
    }
    // An entry not newer than lower gives nothing of its own: with lower 1.2, entry 1.2 adds no
    // text while entry 1.3 adds its bold version and text.
    const bool atOrBelowLower = lower.text() == version.text() || lower.compare(version) >= 0;
    if (atOrBelowLower || (walked && !result.isEmpty()))
        return result;
    if (block)
        result += QLatin1String("<div class=\"version\">");
    result += QStringLiteral("<b>%1</b><br/>").arg(version.text());
    result += QString(text).replace(QLatin1String("\n"), QLatin1String("<br/>\n"));
    if (block)
        result += QLatin1String("</div>");
    return result;
}

UUpdaterChangeLog UUpdaterChangeLog::fromElement(const QDomElement& changelog)
{
    UUpdaterChangeLog root;
    // The stack holds where new entries go; a null pointer stands for an
    // entry that was left out, whose nested entries are dropped with it.
    // QList keeps large items on the heap, so a pointer to an entry stays
    // valid while entries are appended beside it.
    QList<UUpdaterChangeLog*> stack;
    stack.append(&root);
    QDomElement node = changelog.firstChildElement();
    while (!node.isNull()) {
        UUpdaterChangeLog* entry = nullptr;
        if (node.tagName() == QLatin1String("version")) {
            const QDomElement changes = node.firstChildElement(QStringLiteral("changes"));
            const QString v = node.attribute(QStringLiteral("version"));
            // A version without a changes child or without a version attribute becomes no entry.
            if (!changes.isNull() && !v.isEmpty()) {
                const QString text = changes.text().trimmed();
                if (UUpdaterChangeLog* top = stack.last()) {
                    top->entries.append(UUpdaterChangeLog(Version(v), text));
                    entry = &top->entries.last();
                }
            }
        }
        // The text of an entry may hold markup: it is not walked.
        const QDomElement child =
            node.tagName() == QLatin1String("changes") ? QDomElement() : node.firstChildElement();
        if (!child.isNull()) {
            if (!entry && stack.last())
                qWarning() << "parsePackagesXml"
                           << "No changes in" << node.attribute(QStringLiteral("version"));
            stack.append(entry);
            node = child;
            continue;
        }
        // Climbing back pops one stack level per ancestor left, and the walk ends on reaching the
        // changelog element itself.
        QDomElement next = node.nextSiblingElement();
        while (next.isNull()) {
            node = node.parentNode().toElement();
            if (node.isNull() || node == changelog)
                break;
            stack.removeLast();
            next = node.nextSiblingElement();
        }
        if (node.isNull() || node == changelog)
            break;
        node = next;
    }
    root.cleanup();
    return root;
}

UUpdaterChangeLog UUpdaterChangeLog::select(const QMap<QString, UUpdaterChangeLog>& trees,
                                            const QString& language)
{
    // Example: with language de_AT the keys tried are de_AT, de, the empty key, then en; an empty
    // language starts from the default locale's name.
    QString key = language.isEmpty() ? QLocale().name() : language;
    if (!trees.contains(key))
        key = key.section(QLatin1Char('_'), 0, 0);
    if (!trees.contains(key))
        key = QString();
    if (!trees.contains(key))
        key = QStringLiteral("en");
    return trees.value(key);
}
