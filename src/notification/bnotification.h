#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <type_traits>

class QEvent;

// The id under which the pop-up manager shows a notification.
typedef quint64 BNotificationId;
// A built-in type to the meta-object system; its name "BNotificationId" is
// registered as an alias for queued calls and watchers.

// One action of a notification: a button and/or a "tooltipaction://" link
// target that calls back into the module that built the notification. The
// receiver bounds the call: once it is destroyed the action does nothing.
class BNotificationAction
{
public:
    BNotificationAction() = default;
    explicit BNotificationAction(const QString& id) : id(id) {}

    void setHandler(QObject* receiver, std::function<void()> handler);
    template <class Receiver, class Base> void setHandler(Receiver* receiver, void (Base::*slot)())
    {
        static_assert(std::is_base_of<Base, Receiver>::value, "the slot is not the receiver's");
        setHandler(static_cast<QObject*>(receiver), [receiver, slot] { (receiver->*slot)(); });
    }
    // The slot gets the action's arguments when the action runs.
    template <class Receiver, class Base>
    void setHandler(Receiver* receiver, void (Base::*slot)(const QVariantList&),
                    const QVariantList& arguments)
    {
        static_assert(std::is_base_of<Base, Receiver>::value, "the slot is not the receiver's");
        this->receiver = receiver;
        this->arguments = arguments;
        handler = [receiver, slot](const QVariantList& args) { (receiver->*slot)(args); };
    }

    // Runs the handler while the receiver lives; false when nothing ran.
    bool invoke() const;

    QString id;
    int button = 0; // QDialogButtonBox::StandardButton; 0: link only
    QString text;
    QPointer<QObject> receiver;
    std::function<void(const QVariantList&)> handler;
    QVariantList arguments;
    bool hideOnInvoke = true;
};

// What a module wants to tell the user. Texts stay untranslated source texts
// with arguments and are translated each time they are shown, in the
// translation context of the class that built the notification.
//
// Texts are rich text. Arguments that come from outside (file and folder
// names, account names) must be marked plain: they are HTML-escaped when the
// text is built, so a name cannot smuggle a link or markup into the pop-up.
class BNotification
{
public:
    BNotification() = default;
    BNotification(const QString& name, QObject* sender);
    BNotification(const QString& name, const QString& decorationPath, QObject* sender);
    BNotification(const QString& name, const QPixmap& decoration, QObject* sender);

    // plainArgs: indexes into args of the arguments that are plain text.
    void setTitle(const char* source, const QStringList& args = QStringList(),
                  const QList<int>& plainArgs = QList<int>());
    void setText(const char* source, const QStringList& args = QStringList(),
                 const QList<int>& plainArgs = QList<int>());
    void setGroupedTitle(const char* source, const QStringList& args = QStringList(),
                         const QList<int>& plainArgs = QList<int>());
    void setGroupedText(const char* source, const QStringList& args = QStringList(),
                        const QList<int>& plainArgs = QList<int>());
    // Every argument of that text is plain text.
    static QList<int> allPlain(const QStringList& args);

    QString translatedTitle() const;
    QString translatedText() const;
    QString translatedGroupedTitle(int count) const;
    QString translatedGroupedText(int count) const;

    QList<BNotificationAction> actions;
    QHash<QString, QVariant> data;
    QString name;
    QString context;
    QString title;
    QStringList titleArgs;
    QString text;
    QStringList textArgs;
    QString groupedTitle;
    QStringList groupedTitleArgs;
    QString groupedText;
    QStringList groupedTextArgs;
    QPixmap decoration;
    QString decorationPath;
    bool group = false;
    bool persistent = false;
    // Indexes of the plain-text arguments of each text.
    QList<int> titlePlainArgs;
    QList<int> textPlainArgs;
    QList<int> groupedTitlePlainArgs;
    QList<int> groupedTextPlainArgs;
};

// Translates source bytes in a context; a "%n" takes its count from the first
// argument, which is then removed from args.
QString translateString(const QByteArray& source, const QString& context, QStringList* args);
// Fills the placeholders as QString::arg does; never escapes (the tutorial
// passes HTML on purpose).
QString joinStringArgs(const QString& text, const QStringList& args);

// Receives the raw events of every pop-up of one notification name, while
// the receiver lives.
class BNotificationEventWatcher : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(BNotificationId, QEvent*)>;

    BNotificationEventWatcher(QObject* receiver, Handler handler);

    // False when the watcher has nobody left to call.
    bool invoke(BNotificationId id, QEvent* event);
    bool isValid() const { return receiver && handler; }

    QObject* receiver = nullptr;
    Handler handler;

public slots:
    void receiverDestroyed();
};
