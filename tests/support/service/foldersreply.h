#pragma once

#include <QString>

// Pieces of "Folders" replies as the service writes them, for the folder
// suites to build their trees from.
namespace FoldersReply {

// One folder element; `inner` null: no "folders" list.
inline QString F(int id, const QString& name, const QString& inner = QString(),
                 const QString& attrs = QString())
{
    QString s =
        QStringLiteral("<Folder><id>%1</id><name>%2</name>%3").arg(id).arg(name.toHtmlEscaped(), attrs);
    if (!inner.isNull())
        s += QStringLiteral("<folders>%1</folders>").arg(inner);
    return s + QStringLiteral("</Folder>");
}

} // namespace FoldersReply
