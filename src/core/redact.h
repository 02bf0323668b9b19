#pragma once

#include <QByteArray>
#include <QString>

// Masks secrets in text that is about to be logged. Every debug dump of
// requests, replies and settings goes through here, so a session token, a
// password hash or an upload key never reaches the log in the clear.
//
// Masked are the values of the names token, passHash, password-hash,
// passwordHash, password, key, sess_id and t (any letter case), wherever
// such a name stands as a query parameter or form field ("t=abc&..."), an
// XML element ("<token>abc</token>", with or without a namespace prefix), an
// XML attribute ("key=\"abc\""), or a
// header-like line ("password: abc"); also the values of the Authorization
// and Proxy-Authorization headers. Each value becomes "***".
namespace Redact {

QString text(const QString& in);
// Byte dumps are treated as Latin-1, so bytes that are not text pass through
// unchanged.
QByteArray bytes(const QByteArray& in);

// A transfer address (a file's download address, a music or storage
// address): whoever holds one can fetch the file, so only its scheme, host
// and port stay and the rest becomes "/***". text() treats the value of a
// "url" element or field ("<url>...</url>", "url=...") the same way.
QString address(const QString& url);

// The mask that replaces every secret value.
inline QLatin1String mask()
{
    return QLatin1String("***");
}

} // namespace Redact
