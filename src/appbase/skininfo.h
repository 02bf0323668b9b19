#pragma once

#include <QPixmap>
#include <QSharedDataPointer>
#include <QString>
#include <QStyledItemDelegate>

class SkinInfoPrivate : public QSharedData
{
public:
    QString name;
    QString title;
    QString brief;
    QString description;
    qint64 fileSize = 0;
    QPixmap preview;
    QPixmap thumbnail;
    bool currentSkin = false;
    bool defaultSkin = false;
};

// The description of one skin file for the skin chooser. Copies share one
// record until one of them is changed.
class SkinInfo
{
public:
    SkinInfo() = default;
    explicit SkinInfo(const QString& name);

    QString name() const;
    // The title, or the name when there is none.
    QString title() const;
    QString brief() const;
    QString description() const;
    qint64 fileSize() const;
    QPixmap thumbnail() const;
    QPixmap preview() const;
    bool isCurrentSkin() const;
    bool isDefaultSkin() const;

    void setName(const QString& name);
    void setTitle(const QString& title);
    void setBrief(const QString& brief);
    void setDescription(const QString& description);
    void setFileSize(qint64 size);
    void setThumbnail(const QPixmap& pixmap);
    void setPreview(const QPixmap& pixmap);
    void setCurrentSkin(bool on);
    void setDefaultSkin(bool on);

    bool isShared() const { return d && d->ref.loadRelaxed() > 1; }

private:
    SkinInfoPrivate* data();
    QSharedDataPointer<SkinInfoPrivate> d;
};

// Draws a skin entry of the chooser: thumbnail, bold title, italic brief.
class SkinInfoItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SkinInfoItemDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    int widestWidth() const { return _widest; }

private:
    mutable int _widest = 0;
};
