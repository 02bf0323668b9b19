/*
 * Turns an event list into one string and back. encodePart escapes "%", ";" and "=" in each name
 * and value so that only the separators split pieces. decodePart undoes exactly those three
 * escapes when fromStoredForm reads the pieces.
 */
#include "kivevent.h"

namespace {

QString encodePart(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // "%" is escaped in the same single pass as the others, so an escape is never escaped twice:
    // "a%;b" becomes "a%25%3Bb".
    for (const QChar c : text) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char(';'))
            out += QLatin1String("%3B");
        else if (c == QLatin1Char('='))
            out += QLatin1String("%3D");
        else
            out += c;
    }
    return out;
}

// Only the three escapes we write are decoded: a stored form written before
// escaping existed reads back as it always did unless it held one of them.
QString decodePart(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // The bound requires both code characters to exist. A trailing "%3" stays literal, and
        // toUpper lets "%3b" decode like "%3B".
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size()) {
            const QString code = text.mid(i + 1, 2).toUpper();
            if (code == QLatin1String("25")) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code == QLatin1String("3B")) {
                out += QLatin1Char(';');
                i += 2;
                continue;
            }
            if (code == QLatin1String("3D")) {
                out += QLatin1Char('=');
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

QString KivEventList::toStoredForm() const
{
    QString out;
    for (const KivEvent& e : *this)
        out += encodePart(e.name) + QLatin1Char('=') + encodePart(e.value.toString()) + QLatin1Char(';');
    return out;
}

KivEventList KivEventList::fromStoredForm(const QString& text)
{
    KivEventList list;
    // Splitting on ";" is safe because encodePart never leaves a bare ";" inside a name or value.
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const int eq = piece.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        list.append(KivEvent(decodePart(name), decodePart(value)));
    }
    return list;
}
