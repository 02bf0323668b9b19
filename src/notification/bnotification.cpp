/*
 * Carries a notification's untranslated texts, arguments and actions, and builds the shown strings
 * on demand. The setters only store a UTF-8 source text, its arguments and the indexes of its
 * plain arguments. Each translated getter then HTML-escapes those plain arguments, translates in
 * the sender's class-name context and fills the placeholders with joinStringArgs. Actions and
 * event watchers hold their receiver weakly and stop calling once it is gone.
 */
#include "bnotification.h"

#include <QCoreApplication>
#include <QThread>

namespace {

const int s_idTypeId = qRegisterMetaType<BNotificationId>("BNotificationId");

// The translation context is the sender's class name; a null sender gives an empty context.
QString contextOf(QObject* sender)
{
    return sender ? QString::fromLatin1(sender->metaObject()->className()) : QString();
}

// Indexes outside the list are ignored. A repeated index escapes that argument once more.
QStringList escapedArgs(const QStringList& args, const QList<int>& plain)
{
    QStringList out = args;
    for (int i : plain)
        if (i >= 0 && i < out.size())
            out[i] = out.at(i).toHtmlEscaped();
    return out;
}

QString translated(const QString& context, const QString& source, const QStringList& args,
                   const QList<int>& plain)
{
    if (source.isEmpty())
        return QString();
    // Plain indexes refer to the arguments as given, so escaping comes before translateString can
    // drop a leading count. For example, "%n files in %1" with {"3", "Docs"} translates with n = 3
    // and leaves {"Docs"} for %1.
    QStringList copy = escapedArgs(args, plain);
    const QString t = translateString(source.toUtf8(), context, &copy);
    return joinStringArgs(t, copy);
}

QString translatedGrouped(const QString& context, const QString& source, const QStringList& args,
                          const QList<int>& plain, int count)
{
    if (source.isEmpty())
        return QString();
    const QByteArray src = source.toUtf8();
    const QByteArray ctx = context.toLatin1();
    // The grouped forms take their %n from count, so no argument is consumed as a count.
    const QString t = QCoreApplication::translate(ctx.constData(), src.constData(), nullptr, count);
    return joinStringArgs(t, escapedArgs(args, plain));
}

} // namespace

BNotification::BNotification(const QString& name, QObject* sender) : name(name), context(contextOf(sender))
{
    Q_UNUSED(s_idTypeId);
}

BNotification::BNotification(const QString& name, const QString& decorationPath, QObject* sender)
    : name(name), context(contextOf(sender)), decorationPath(decorationPath)
{
}

BNotification::BNotification(const QString& name, const QPixmap& decoration, QObject* sender)
    : name(name), context(contextOf(sender)), decoration(decoration)
{
}

void BNotification::setTitle(const char* source, const QStringList& args, const QList<int>& plainArgs)
{
    title = QString::fromUtf8(source);
    titleArgs = args;
    titlePlainArgs = plainArgs;
}

void BNotification::setText(const char* source, const QStringList& args, const QList<int>& plainArgs)
{
    text = QString::fromUtf8(source);
    textArgs = args;
    textPlainArgs = plainArgs;
}

void BNotification::setGroupedTitle(const char* source, const QStringList& args, const QList<int>& plainArgs)
{
    groupedTitle = QString::fromUtf8(source);
    groupedTitleArgs = args;
    groupedTitlePlainArgs = plainArgs;
}

void BNotification::setGroupedText(const char* source, const QStringList& args, const QList<int>& plainArgs)
{
    groupedText = QString::fromUtf8(source);
    groupedTextArgs = args;
    groupedTextPlainArgs = plainArgs;
}

QList<int> BNotification::allPlain(const QStringList& args)
{
    QList<int> all;
    // For three arguments this yields {0, 1, 2}.
    for (int i = 0; i < args.size(); ++i)
        all << i;
    return all;
}

QString BNotification::translatedTitle() const
{
    return translated(context, title, titleArgs, titlePlainArgs);
}

QString BNotification::translatedText() const
{
    return translated(context, text, textArgs, textPlainArgs);
}

QString BNotification::translatedGroupedTitle(int count) const
{
    return translatedGrouped(context, groupedTitle, groupedTitleArgs, groupedTitlePlainArgs, count);
}

QString BNotification::translatedGroupedText(int count) const
{
    return translatedGrouped(context, groupedText, groupedTextArgs, groupedTextPlainArgs, count);
}

QString translateString(const QByteArray& source, const QString& context, QStringList* args)
{
    const QByteArray ctx = context.toLatin1();
    QString result;
    // The count path needs a "%n" in the source and a first argument that parses as a base-10
    // integer. Otherwise every argument stays and the text is translated without a count.
    if (source.contains("%n") && args && !args->isEmpty()) {
        bool ok = false;
        const int n = args->first().toInt(&ok, 10);
        if (ok) {
            result = QCoreApplication::translate(ctx.constData(), source.constData(), nullptr, n);
            args->removeFirst();
        }
    }
    // This also covers a count translation that came back empty; the plain translation then runs
    // with the count argument already removed.
    if (result.isEmpty())
        result = QCoreApplication::translate(ctx.constData(), source.constData());
    return result;
}

QString joinStringArgs(const QString& text, const QStringList& args)
{
    switch (args.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(args[0]);
    case 2:
        return text.arg(args[0], args[1]);
    case 3:
        return text.arg(args[0], args[1], args[2]);
    case 4:
        return text.arg(args[0], args[1], args[2], args[3]);
    case 5:
        return text.arg(args[0], args[1], args[2], args[3], args[4]);
    case 6:
        return text.arg(args[0], args[1], args[2], args[3], args[4], args[5]);
    case 7:
        return text.arg(args[0], args[1], args[2], args[3], args[4], args[5], args[6]);
    case 8:
        return text.arg(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
    default:
        break;
    }
    // With more than eight arguments, the first nine fill in one call. Each further argument then
    // fills the lowest placeholder still left.
    QString s = text.arg(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8]);
    for (int i = 9; i < args.size(); ++i)
        s = s.arg(args[i]);
    return s;
}

void BNotificationAction::setHandler(QObject* receiver, std::function<void()> handler)
{
    this->receiver = receiver;
    // A nullary handler ignores the argument list, so stale arguments from a previous setHandler
    // are dropped.
    arguments.clear();
    if (handler)
        this->handler = [handler](const QVariantList&) { handler(); };
    else
        this->handler = nullptr;
}

bool BNotificationAction::invoke() const
{
    // The receiver is a QPointer, so it reads null once the receiver is destroyed, and invoke then
    // returns false.
    if (!receiver || !handler)
        return false;
    handler(arguments);
    return true;
}

BNotificationEventWatcher::BNotificationEventWatcher(QObject* receiver, Handler handler)
    : receiver(receiver), handler(std::move(handler))
{
    // With no receiver the watcher is left invalid, and registerEventWatcher deletes it.
    if (!receiver) {
        this->handler = nullptr;
        return;
    }
    connect(receiver, &QObject::destroyed, this, &BNotificationEventWatcher::receiverDestroyed);
}

bool BNotificationEventWatcher::invoke(BNotificationId id, QEvent* event)
{
    if (!isValid())
        return false;
    if (receiver->thread() == QThread::currentThread()) {
        handler(id, event);
        return true;
    }
    // A receiver of another thread handles the event there, and the event
    // lives only while this call runs: hence a blocking queued call.
    const Handler call = handler;
    // The result is whether the queued call could be made, not whether the handler did anything.
    return QMetaObject::invokeMethod(
        receiver, [call, id, event] { call(id, event); }, Qt::BlockingQueuedConnection);
}

void BNotificationEventWatcher::receiverDestroyed()
{
    // Clearing both makes isValid false. The manager's own destroyed slot, which it connects
    // later, can then find the watcher and delete it.
    receiver = nullptr;
    handler = nullptr;
}
