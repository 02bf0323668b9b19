#include "redact.h"

#include <QRegularExpression>

namespace {

// A name counts only as a whole name: the characters around it must not be
// name characters themselves ("t=" in "set=1" is no secret).
// The settings' password hash ("password-hash", "passwordHash") stands for
// the password itself.
const QString kNames =
    QStringLiteral("(?:token|passhash|password-hash|passwordhash|password|key|stamp|boundary|sess_id|t)");
const QString kBefore = QStringLiteral("(?<![A-Za-z0-9_.\\-])");
const QString kAfter = QStringLiteral("(?![A-Za-z0-9_.\\-])");

struct Rule
{
    QRegularExpression re;
    int group; // capture group holding the value to mask
};

const QList<Rule>& rules()
{
    static const QList<Rule> list = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        QList<Rule> r;
        // <token>abc</token>, <ns:token attr="x">abc</ns:token>
        r.append({QRegularExpression(QStringLiteral("<((?:[A-Za-z0-9_.\\-]+:)?") + kNames +
                                         QStringLiteral(")((?:\\s[^>]*)?)>([^<]*)</\\1\\s*>"),
                                     ci),
                  3});
        // token="abc", token = 'abc' (attributes, quoted form values)
        r.append(
            {QRegularExpression(kBefore + kNames + kAfter + QStringLiteral("\\s*=\\s*\"([^\"]*)\""), ci), 1});
        r.append(
            {QRegularExpression(kBefore + kNames + kAfter + QStringLiteral("\\s*=\\s*'([^']*)'"), ci), 1});
        // ?t=abc&token=def (query parameters, form fields, name=value lists)
        r.append({QRegularExpression(
                      kBefore + kNames + kAfter + QStringLiteral("=(?![\"'])([^&\\s#;,\"'<>]+)"), ci),
                  1});
        // "password: abc", "\"token\": \"abc\"" up to the end of the line
        r.append({QRegularExpression(kBefore + QStringLiteral("\"?") + kNames +
                                         QStringLiteral("\"?[ \\t]*:[ \\t]*([^\\r\\n]+)"),
                                     ci),
                  1});
        // credentials of HTTP and proxy authentication
        r.append(
            {QRegularExpression(
                 QStringLiteral("(?<![A-Za-z0-9_\\-])(?:proxy-)?authorization[ \\t]*:[ \\t]*([^\\r\\n]+)"),
                 ci),
             1});
        return r;
    }();
    return list;
}

// The value of a "url" element or field: an address with a scheme.
const QRegularExpression& addressRule()
{
    static const QRegularExpression re(
        QStringLiteral("(?:<((?:[A-Za-z0-9_.\\-]+:)?url)((?:\\s[^>]*)?)>|") + kBefore +
            QStringLiteral("url") + kAfter +
            QStringLiteral("\\s*=\\s*)([A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

namespace Redact {

QString address(const QString& url)
{
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*://)(?:[^/?#@\\s]*@)?([^/?#\\s]*)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch())
        return url.isEmpty() ? url : QString(mask());
    QString out = m.captured(1) + m.captured(2);
    if (!m.capturedRef(3).isEmpty())
        out += QLatin1Char('/') + mask();
    return out;
}

QString text(const QString& in)
{
    QString out = in;
    for (const Rule& rule : rules()) {
        int from = 0;
        for (;;) {
            const QRegularExpressionMatch m = rule.re.match(out, from);
            if (!m.hasMatch())
                break;
            const int start = m.capturedStart(rule.group);
            const int len = m.capturedLength(rule.group);
            if (start < 0 || out.midRef(start, len) == mask()) {
                from = m.capturedEnd(0) > from ? m.capturedEnd(0) : from + 1;
                continue;
            }
            out.replace(start, len, mask());
            from = start + mask().size();
        }
    }
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch m = addressRule().match(out, from);
        if (!m.hasMatch())
            break;
        const QString masked = address(m.captured(3));
        out.replace(m.capturedStart(3), m.capturedLength(3), masked);
        from = m.capturedStart(3) + masked.size();
    }
    return out;
}

QByteArray bytes(const QByteArray& in)
{
    return text(QString::fromLatin1(in.constData(), in.size())).toLatin1();
}

} // namespace Redact
