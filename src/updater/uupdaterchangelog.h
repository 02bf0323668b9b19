#pragma once

#include "version.h"

#include <QList>
#include <QMap>
#include <QString>

class QDomElement;

// One release-notes entry with the entries nested under it (newest first
// after cleanup()). The root of a tree has an empty version.
class UUpdaterChangeLog
{
public:
    UUpdaterChangeLog() = default;
    UUpdaterChangeLog(const Version& version, const QString& text) : version(version), text(text) {}

    Version version;
    QString text;
    QList<UUpdaterChangeLog> entries;

    // Orders the entries newest first, at every level.
    void cleanup();
    bool isEmpty() const { return version.text().isEmpty() && entries.isEmpty(); }
    // HTML of the entries newer than `lower` that belong to `upper`; with
    // `block` every entry stands in its own div.
    QString changelogRich(const Version& upper, const Version& lower, bool block) const;

    // The tree of one "changelog" element.
    static UUpdaterChangeLog fromElement(const QDomElement& changelog);
    // The tree for a language: the language itself, its part before "_",
    // the unnamed tree, then "en"; an empty root when none is there.
    static UUpdaterChangeLog select(const QMap<QString, UUpdaterChangeLog>& trees, const QString& language);
};

bool changelogLessThan(const UUpdaterChangeLog& a, const UUpdaterChangeLog& b);
