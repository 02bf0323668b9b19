#pragma once

#include <QByteArray>
#include <QString>

// Checks a binary resource file before it is registered: the resource
// system trusts every offset in it, so a truncated or damaged file would
// make it read outside the file.
namespace ResourceFileCheck {

// Package files are small; anything larger is refused.
constexpr qint64 maxFileSize = 64 * 1024 * 1024;

// True when the header, every tree node, name and data block lie inside.
bool isSound(const QByteArray& data);
bool isSound(const QString& path);

} // namespace ResourceFileCheck
