#pragma once

#include "bfiltertreeview.h"
#include "netreqfilelist.h"

#include <QHash>
#include <QPair>
#include <QStringList>

class NetFile;
class NetReqFileModel;
class NetReqFileSortFilterProxyModel;
class NetReqFileStyledItemDelegate;

// The queue list of a transfer window. It owns the queue model, its proxy
// and the row painter, forwards item operations to the model, and turns the
// mouse into field events: which field of a row lies under the pointer,
// hover and pressed button pictures, pointer shapes, per-field tooltips and
// clicks. The Delete key asks to remove the selected rows.
class NetReqFileTreeView : public BFilterTreeView
{
    Q_OBJECT
public:
    explicit NetReqFileTreeView(QWidget* parent = nullptr);

    void append(const NetReqFile& item, NetReqFile::State state = NetReqFile::None);
    NetReqFileList remove(const NetReqFileList& list);
    bool remove(const NetReqFile& item);
    bool update(const NetReqFile& item);
    bool updateFileState(const NetReqFile& item, NetReqFile::State state);
    bool updateFileId(const NetReqFile& item, qint64 fileLinkId);
    NetReqFile fileWithId(qint64 fileLinkId) const;
    NetReqFile file(const NetFile* netFile) const;
    // Scrolls the item's row into view where the current filters show it.
    void scrollToFile(const NetReqFile& item);
    int fileCount() const;
    int visibleFileCount() const;
    void defineFilterSet(int tab, const QList<NetReqFile::State>& states);
    NetReqFileList selectedFiles() const;

    void setFieldToolTipText(const QString& field, NetReqFile::State state, const QString& text);
    QString fieldToolTipText(const QString& field, const NetReqFile& item) const;
    QString fieldToolTipText(const QString& field, NetReqFile::State state) const;
    void fieldHover(const QRect& rowRect);

    // The field under a point of the viewport; null when none.
    QString fieldAt(const QPoint& pos, QModelIndex* index = nullptr);

    NetReqFileStyledItemDelegate* _fileDelegate = nullptr;
    NetReqFileModel* _fileModel = nullptr;
    NetReqFileSortFilterProxyModel* _proxyModel = nullptr;
    QStringList _clickableFields;
    QHash<QPair<QString, NetReqFile::State>, QString> _fieldToolTips;
    QString _pressedField;
    QString _hoveredField;
    NetReqFile _hoveredFile;

public slots:
    void setFilterSet(int tab);
    void preloadStyles();
    void reloadStyles();

signals:
    void sendButton(const QString& button, const QModelIndex& index);
    void sendField(const QString& field, const QModelIndex& index);
    void mouseClicked(const QModelIndex& index, const QString& field = QString());
    void mouseDoubleClicked(const QModelIndex& index, const QString& field = QString());
    void removeRequest(const NetReqFileList& list);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;

private:
    void repaintField(const QModelIndex& index, const QString& field);
    void setViewportCursor(Qt::CursorShape shape);
};
