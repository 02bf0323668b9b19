/*
 * Loads a tutorial book from a registered resource file and shows its pages as persistent
 * notifications through hintManager, one at a time, remembering the current chapter, page index
 * and group. A page name reads "chapter.index", and an empty chapter part means the current
 * chapter, so ".3" moves within it. Before a page shows, pageContent and substituteContent expand
 * its text into HTML with variables, included pages and action links, and each link is also added
 * once as a notification action. Clicked links and actions come back through urlHandler or
 * actionHandler to action, which moves between pages, writes the show settings or hides the page.
 * The book is empty until retranslate has run, and the constructor calls it.
 */
#include "tutorial.h"

#include "appinfo.h"
#include "baseapplication.h"
#include "bnotification.h"
#include "bnotificationhintmanager.h"
#include "bsysinfo.h"
#include "settings.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QResource>

namespace {

QString resourceRoot()
{
    // The prefix under which the resource's files appear, so the book is read from
    // ":/tutorial/...".
    return QStringLiteral("/tutorial");
}

QString resourcePath()
{
    // The resource file in the application's locale folder; registering it under resourceRoot
    // makes the book readable.
    return AppInfo::appreslocation + QStringLiteral("locale/tutorial.tur");
}

} // namespace

TutorialWidget::TutorialWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tutorial"));
    // Never shown; pageContent only polishes it to read the style.
    hide();
}

Tutorial::Tutorial(QObject* parent) : QObject(parent)
{
    // QDesktopServices finds the slot by its name, so urlHandler must keep that name and its QUrl
    // parameter.
    QDesktopServices::setUrlHandler(QStringLiteral("tutorial"), this, "urlHandler");
    retranslate();
}

Tutorial::~Tutorial()
{
    // Removed before the object goes, so no later URL reaches a deleted handler.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tutorial"));
    // This is null if the parent already destroyed the widget, because widgetDestroyed clears it.
    delete _widget;
    QResource::unregisterResource(resourcePath(), resourceRoot());
}

void Tutorial::retranslate()
{
    const QString path = resourcePath();
    // Taken before hidePage clears the state, so the same page can be shown again in the new
    // language at the end.
    const QString current = currentPage();
    // A page from the old book can be showing only if a resource was registered before; on the
    // first call nothing is registered and nothing is hidden.
    if (QResource::unregisterResource(path, resourceRoot()))
        hidePage();
    // Emptied even when the new resource fails to load, so no chapter of the old language lingers;
    // every page then fails to show.
    _book.chapters.clear();
    if (QResource::registerResource(path, resourceRoot()))
        _book.parse(QStringLiteral(":/tutorial/vantorkiv"));
    else
        qWarning().noquote() << "Can't load tutorial resource:" << QLatin1Char('"') + path + QLatin1Char('"');
    // Recreated so the style sheet applies afresh; the destroyed connection keeps _widget from
    // dangling if its parent deletes it first.
    delete _widget;
    _widget = new TutorialWidget(hintManager);
    connect(_widget, &QObject::destroyed, this, &Tutorial::widgetDestroyed);
    // Forced so the show settings don't suppress a page the user was already reading; an empty
    // name finds no chapter and shows nothing.
    forceShowPage(current);
}

QString Tutorial::currentPage() const
{
    // Page 0 is named by the chapter alone: chapter "intro" at page 0 gives "intro", at page 2
    // gives "intro.2".
    if (_currentPage <= 0)
        return _currentChapter;
    return QStringLiteral("%1.%2").arg(_currentChapter).arg(_currentPage);
}

// "intro.2" gives "intro" and 2; "intro" or "intro.x" gives index 0; ".3" gives an empty chapter
// and 3. Anything after a second dot is ignored, and the index is capped at one above
// TutorialChapter::maxPageIndex, which no page added through addPage can have.
void Tutorial::splitName(const QString& name, QString* chapter, int* index)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    *chapter = parts.first();
    bool ok = false;
    // Unsigned parsing rejects a sign, so "intro.-1" gives index 0.
    const uint n = parts.size() > 1 ? parts.at(1).toUInt(&ok, 10) : 0;
    *index = ok ? int(qMin<uint>(n, uint(TutorialChapter::maxPageIndex) + 1)) : 0;
}

void Tutorial::welcome()
{
    // Unforced, so it appears only while the welcome chapter's and its group's show settings
    // allow.
    showPage(QStringLiteral("welcome"), QPixmap(), false);
}

void Tutorial::showPage(const QString& name, const QPixmap& decoration)
{
    showPage(name, decoration, false);
}

void Tutorial::showPage(const QString& name)
{
    showPage(name, QPixmap(), false);
}

void Tutorial::forceShowPage(const QString& name, const QPixmap& decoration)
{
    showPage(name, decoration, true);
}

void Tutorial::forceShowPage(const QString& name)
{
    showPage(name, QPixmap(), true);
}

// Returns at once while the tutorial is switched off; force skips only the per-chapter and
// per-group show settings.
void Tutorial::showPage(const QString& name, const QPixmap& decoration, bool force)
{
    if (!Settings::tutorialEnabled.get())
        return;
    QString chapterName;
    int index = 0;
    splitName(name, &chapterName, &index);
    // A name without a chapter stays in the current one, which "next" and "prev" rely on.
    if (chapterName.isEmpty())
        chapterName = _currentChapter;
    if (!force && !Settings::tutorialShowPage.arg(chapterName).get())
        return;
    // An unknown chapter shows nothing, while an index past the chapter's pages gives an empty
    // page.
    const TutorialChapter chapter = _book.chapter(chapterName);
    if (!chapter.isValid())
        return;
    const TutorialPage page = chapter.page(index);
    const QString group = chapter.group();
    if (!force && !Settings::tutorialShowGroup.arg(group).get())
        return;
    // A new page of the same group replaces the old pop-up, which has the same notification id; a
    // pop-up of another group is left open.
    if (!_currentGroup.isEmpty() && _currentGroup == group && hintManager)
        hintManager->instantHideMessage(QStringLiteral("tutorial-") + group);
    _currentChapter = chapterName;
    _currentPage = index;
    _currentGroup = group;

    // hidePage and the same-group replacement hide by this same id, so the three must stay in
    // step.
    BNotification n(group.isEmpty() ? QStringLiteral("tutorial") : QStringLiteral("tutorial-") + group,
                    decoration, this);
    n.persistent = true;
    n.setTitle("%1", {page.title()});
    QStringList ids;
    // Reset for each shown page, so the limit counts includes across this page's whole expansion,
    // however deep.
    _includeBudget = maxIncludes;
    // Expanded under the full name so includes and links resolve in this chapter; 10 is the most
    // pageContent accepts, allowing ten nested levels of includes.
    n.setText("%1", {pageContent(QStringLiteral("%1.%2").arg(chapterName).arg(index), n, ids, 10)});
    if (hintManager)
        hintManager->showMessage(n);
}

void Tutorial::hidePage(const QString& name)
{
    // The name is ignored: one tutorial pop-up is tracked at a time, so hiding means hiding the
    // current one by its group's id.
    Q_UNUSED(name);
    if (hintManager)
        hintManager->instantHideMessage(_currentGroup.isEmpty()
                                            ? QStringLiteral("tutorial")
                                            : QStringLiteral("tutorial-") + _currentGroup);
    // Cleared so hideGroup and a later same-group page see nothing shown.
    _currentChapter.clear();
    _currentGroup.clear();
    _currentPage = 0;
}

void Tutorial::hidePage()
{
    hidePage(QString());
}

void Tutorial::hideGroup(const QString& group)
{
    // Hides only the group now showing, and another group's name does nothing. An empty group
    // matches a page without one, and also the state with nothing shown.
    if (group == _currentGroup || (group.isEmpty() && _currentGroup.isEmpty()))
        hidePage();
}

// Writes through the host when one is set, otherwise through the application's forced-settings
// helper, and with neither straight to the key; the settings window reloads only with a host.
void Tutorial::writeSetting(const Settings::Key<bool>& key, bool value)
{
    if (_host)
        _host->forceSetting(key.section(), key.name(), value);
    else if (BaseApplication* app = BaseApplication::instance())
        app->forceSettingsHelper<QVariant>(key.section(), key.name(), value);
    else
        key.set(value);
    if (_host)
        _host->reloadSettingsWindow();
}

void Tutorial::action(const QString& action)
{
    // Actions read "verb/argument", matching link ids once ':' is replaced by '/': "go/intro.2"
    // shows that page. Every move is forced because the user asked for it, and unknown verbs do
    // nothing.
    const QStringList parts = action.split(QLatin1Char('/'));
    const QString verb = parts.first();
    const QString arg = parts.size() > 1 ? parts.at(1) : QString();
    if (verb == QLatin1String("go")) {
        showPage(arg, QPixmap(), true);
    } else if (verb == QLatin1String("next")) {
        // From page 2 this shows ".3" of the current chapter.
        showPage(QStringLiteral(".%1").arg(_currentPage + 1), QPixmap(), true);
    } else if (verb == QLatin1String("prev")) {
        // Page 0 has no previous page, so "prev" there does nothing.
        if (_currentPage > 0)
            showPage(QStringLiteral(".%1").arg(_currentPage - 1), QPixmap(), true);
    } else if (verb == QLatin1String("skip")) {
        // Skipping a grouped page silences its whole group, and an ungrouped one only its chapter;
        // unforced showPage calls for it then return early.
        if (!_currentGroup.isEmpty())
            writeSetting(Settings::tutorialShowGroup.arg(_currentGroup), false);
        else
            writeSetting(Settings::tutorialShowPage.arg(_currentChapter), false);
        hidePage();
    } else if (verb == QLatin1String("skipPage")) {
        // Silences only this chapter, even inside a group, so the group's other chapters can still
        // show.
        writeSetting(Settings::tutorialShowPage.arg(_currentChapter), false);
        hidePage();
    } else if (verb == QLatin1String("close") || verb == QLatin1String("hide")) {
        hidePage();
    }
}

bool Tutorial::isKnownAction(const QString& id) const
{
    // Decides whether a link becomes clickable. "go" needs its chapter in the book, and an empty
    // chapter counts as known because it means the current one; the page index isn't checked.
    const QStringList parts = id.split(QLatin1Char('/'));
    const QString verb = parts.first();
    if (verb == QLatin1String("go")) {
        QString chapter;
        int index = 0;
        splitName(parts.size() > 1 ? parts.at(1) : QString(), &chapter, &index);
        return chapter.isEmpty() || _book.chapter(chapter).isValid();
    }
    static const QStringList verbs{QStringLiteral("next"),  QStringLiteral("prev"),
                                   QStringLiteral("skip"),  QStringLiteral("skipPage"),
                                   QStringLiteral("close"), QStringLiteral("hide")};
    return verbs.contains(verb);
}

void Tutorial::urlHandler(const QUrl& url)
{
    action(url.host() + url.path());
}

void Tutorial::actionHandler(const QVariantList& vlist)
{
    // The list carries the id bound in buildAction; an empty list is ignored.
    if (!vlist.isEmpty())
        action(vlist.first().toString());
}

void Tutorial::widgetDestroyed()
{
    // Cleared when the widget is destroyed elsewhere, so retranslate, the destructor and
    // pageContent see null instead of a freed widget.
    _widget = nullptr;
}

void Tutorial::buildAction(BNotification& notification, const QString& id)
{
    // Invoking it sends the same id as the link's href through actionHandler to action, and closes
    // the pop-up.
    BNotificationAction a(id);
    a.setHandler(this, &Tutorial::actionHandler, {id});
    a.hideOnInvoke = true;
    notification.actions.append(a);
}

QString Tutorial::variable(const QString& name) const
{
    // Only "user.name" and "image.<spec>" give text; any other name expands to nothing.
    if (name == QLatin1String("user.name"))
        return BSysInfo::userName();
    if (!name.startsWith(QLatin1String("image.")))
        return QString();
    // The spec is "picture|options|alt": "image.arrow|w=20|Go there" gives picture "arrow",
    // options "w=20" and alt "Go there", and the alt keeps any further bars.
    const QString spec = name.mid(name.indexOf(QLatin1Char('.')) + 1);
    const QStringList parts = spec.split(QLatin1Char('|'));
    QString picture = parts.at(0);
    const QString options = parts.size() > 1 ? parts.at(1) : QString();
    const QString alt = parts.size() > 2 ? spec.section(QLatin1Char('|'), 2) : QString();
    auto exists = [](const QString& p) {
        return QFile::exists(QStringLiteral(":/skin/") + p + QStringLiteral(".png"));
    };
    // A picture named with a dot, such as "tutorial.next", is tried again as "tutorial/next", with
    // only the first dot replaced.
    if (!exists(picture) && picture.indexOf(QLatin1Char('.')) > 0)
        picture[picture.indexOf(QLatin1Char('.'))] = QLatin1Char('/');
    // Without the picture the alt shows in brackets, as "[Go there]"; with no alt a placeholder
    // image stands in.
    if (!exists(picture)) {
        if (!alt.isEmpty())
            return QLatin1Char('[') + alt + QLatin1Char(']');
        picture = QStringLiteral("tutorial/no-image");
    }
    QString attrs;
    // Options are comma-separated: "w=20,h=10" and "20x10" both give width 20 and height 10;
    // anything else is ignored.
    const QStringList opts = options.split(QLatin1Char(','));
    for (const QString& o : opts) {
        if (o.startsWith(QLatin1String("w=")))
            attrs += QStringLiteral(" width=\"%1\"").arg(o.mid(2));
        else if (o.startsWith(QLatin1String("h=")))
            attrs += QStringLiteral(" height=\"%1\"").arg(o.mid(2));
        else if (o.contains(QLatin1Char('x')) && !o.isEmpty() && o.at(0).isDigit())
            attrs += QStringLiteral(" width=\"%1\" height=\"%2\"")
                         .arg(o.section(QLatin1Char('x'), 0, 0), o.section(QLatin1Char('x'), 1));
    }
    return QStringLiteral("<img src=\":/skin/%1.png\" alt=\"%2\" %3>").arg(picture, alt, attrs);
}

QString Tutorial::pageContent(const QString& name, BNotification& notification, QStringList& ids, int depth)
{
    // Depth falls by one per include, and this gives nothing above the depth showPage starts from.
    if (depth > 10)
        return QString();
    QString chapterName;
    int index = 0;
    splitName(name, &chapterName, &index);
    if (chapterName.isEmpty())
        chapterName = _currentChapter;
    const TutorialChapter chapter = _book.chapter(chapterName);
    if (!chapter.isValid())
        return QString();
    QString style;
    if (_widget) {
        // Polished first so the style sheet has set textStyle before it is read; without a widget
        // the page has no style.
        _widget->ensurePolished();
        style = _widget->textStyle();
    }
    // Each included page brings its own html wrapper into the text of the page that includes it.
    return QStringLiteral("<html><head><style>%1</style></head><body><div id=\"body\">").arg(style) +
           substituteContent(chapter.page(index).content(), notification, ids, depth) +
           QStringLiteral("</div></body></html>");
}

// Scans once, copying plain text in runs from copyFrom. A line feed gets "<br>", "${name}" a
// variable or included page, and "{{id|text}}" a link; a construct without its closing brace stays
// plain text.
QString Tutorial::substituteContent(const QString& text, BNotification& notification, QStringList& ids,
                                    int depth)
{
    // Reached by an include one level past the last, and expands to nothing.
    if (depth < 0)
        return QString();
    QString out;
    int copyFrom = 0;
    int i = 0;
    const int len = text.size();
    // Stops one short of the end because every construct needs two characters; the last character
    // is copied with the tail.
    while (i < len - 1) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += text.midRef(copyFrom, i - copyFrom);
            out += QLatin1String("<br>");
            copyFrom = i; // the line feed itself stays
            ++i;
            continue;
        }
        if (c == QLatin1Char('$') && text.at(i + 1) == QLatin1Char('{')) {
            const int end = text.indexOf(QLatin1Char('}'), i + 2);
            if (end < 0) {
                ++i;
                continue;
            }
            const QString name = text.mid(i + 2, end - i - 2);
            out += text.midRef(copyFrom, i - copyFrom);
            // "${page.intro.2}" includes that page one level deeper; once this page's include
            // budget is spent, further includes give nothing.
            if (name.startsWith(QLatin1String("page."))) {
                if (_includeBudget > 0) {
                    --_includeBudget;
                    out += pageContent(name.mid(5), notification, ids, depth - 1);
                }
            } else {
                out += variable(name);
            }
            // Resumes after the closing brace, so the expanded name isn't copied again.
            i = copyFrom = end + 1;
            continue;
        }
        if (c == QLatin1Char('{') && text.at(i + 1) == QLatin1Char('{')) {
            int end = text.indexOf(QLatin1String("}}"), i + 2);
            if (end < 0) {
                ++i;
                continue;
            }
            // In "{{go:x|${user.name}}}" the first "}}" is the variable's brace plus the link's
            // first; a third brace with "${" inside moves the end by one, so the text becomes
            // "${user.name}".
            if (end + 2 < len && text.at(end + 2) == QLatin1Char('}') &&
                text.midRef(i + 2, end - i - 2).contains(QLatin1String("${")))
                ++end;
            const QString inner = text.mid(i + 2, end - i - 2);
            const int bar = inner.indexOf(QLatin1Char('|'));
            const bool isSpace =
                inner == QLatin1String("space") || (bar >= 0 && inner.left(bar) == QLatin1String("space"));
            // Valid is "space" alone, or an id of two or more characters, a bar and non-empty
            // text: "{{go:intro|Start}}" is valid, while "{{go:intro|}}" and "{{x|y}}" stay
            // literal.
            const bool valid = !inner.contains(QLatin1String("{{")) &&
                               (inner == QLatin1String("space") || (bar >= 2 && bar < inner.size() - 1));
            if (!valid) {
                ++i;
                continue;
            }
            out += text.midRef(copyFrom, i - copyFrom);
            QString id = bar < 0 ? inner : inner.left(bar);
            // "go:intro.2" in the text becomes the action "go/intro.2".
            id.replace(QLatin1Char(':'), QLatin1Char('/'));
            if (isSpace && id == QLatin1String("space")) {
                const int n = bar >= 0 ? inner.mid(bar + 1).toInt() : 0;
                // "{{space|3}}" gives three no-break spaces, capped at maxSpaces; "{{space}}" or a
                // count of zero or less gives five.
                out += QString(n > 0 ? qMin(n, int(maxSpaces)) : 5, QChar(0x00A0));
            } else {
                // Expanded at depth 0, so variables work, but an include inside link text gives
                // only an empty wrapper.
                const QString linkText = substituteContent(inner.mid(bar + 1), notification, ids, 0);
                if (isKnownAction(id)) {
                    out += QLatin1String("<a href=\"tooltipaction://") + id + QLatin1String("\">") +
                           linkText + QLatin1String("</a>");
                    // Each distinct id adds one notification action, however often the page links
                    // to it.
                    if (!ids.contains(id)) {
                        ids << id;
                        buildAction(notification, id);
                    }
                } else {
                    // An unknown verb or page: the words without a dead link.
                    out += linkText;
                }
            }
            i = copyFrom = end + 2;
            continue;
        }
        ++i;
    }
    // The tail after the last construct, including the final character the loop leaves out.
    out += text.midRef(copyFrom);
    return out;
}
