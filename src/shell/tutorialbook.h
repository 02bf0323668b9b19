#pragma once

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <QString>

class QIODevice;

// One page of the tutorial book. A handle: copies share one record.
class TutorialPage
{
public:
    TutorialPage() = default;
    TutorialPage(const QString& title, const QString& content);

    bool isNull() const { return !d; }
    QString title() const { return d ? d->title : QString(); }
    QString content() const { return d ? d->content : QString(); }

    struct Private : QSharedData
    {
        QString title;
        QString content;
    };

private:
    QExplicitlySharedDataPointer<Private> d;
};

// A chapter: named, titled, optionally in a group, with pages indexed from 0.
class TutorialChapter
{
public:
    TutorialChapter() = default;
    TutorialChapter(const QString& name, const QString& title);

    bool isValid() const { return d && !d->name.isEmpty(); }
    QString name() const { return d ? d->name : QString(); }
    QString title() const { return d ? d->title : QString(); }
    QString group() const { return d ? d->group : QString(); }
    void setGroup(const QString& group);
    int pageCount() const { return d ? d->pages.size() : 0; }

    TutorialPage page(int index) const;
    int addPage(const TutorialPage& page, int index = -1);
    int addPage(const QString& title, const QString& content, int index = -1);

    static constexpr int maxPageIndex = 999;

    struct Private : QSharedData
    {
        QString name;
        QString title;
        QString group;
        QList<TutorialPage> pages;
    };

private:
    QExplicitlySharedDataPointer<Private> d;
};

// The tutorial book: chapters by name, read from a UTF-8 text of "[[...]]"
// headers, page text and "##" comments.
class TutorialBook
{
public:
    TutorialChapter chapter(const QString& name) const { return chapters.value(name); }
    void addChapter(const TutorialChapter& chapter);
    bool parse(QIODevice* device);
    bool parse(const QString& fileName);

    QHash<QString, TutorialChapter> chapters;
};
