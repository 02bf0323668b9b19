#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One named event that a part of the client reports to the service.
class KivEvent
{
public:
    KivEvent() = default;
    KivEvent(const QString& name, const QVariant& value) : name(name), value(value) {}

    QString name;
    QVariant value;

    bool operator==(const KivEvent& other) const
    {
        return name == other.name && value.toString() == other.value.toString();
    }
};

class KivEventList : public QList<KivEvent>
{
public:
    KivEventList() = default;
    KivEventList(const KivEvent& event) { append(event); }

    // Appends an event; returns the list so that calls can be chained.
    KivEventList& addEvent(const QString& name, const QVariant& value)
    {
        append(KivEvent(name, value));
        return *this;
    }

    // The stored form: "name=value;" per event, in order. ";", "=" and "%"
    // inside a name or a value are percent-encoded, so every event comes back
    // unchanged from fromStoredForm().
    QString toStoredForm() const;
    // Reads the stored form; empty pieces are skipped, the name ends at the
    // first "=", a piece without "=" gives an empty value. Values come back
    // as text.
    static KivEventList fromStoredForm(const QString& text);
};

Q_DECLARE_METATYPE(KivEvent)
Q_DECLARE_METATYPE(KivEventList)
