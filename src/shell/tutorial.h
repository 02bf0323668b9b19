#pragma once

#include "settings.h"
#include "tutorialbook.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

class BNotification;

// An invisible widget that carries the style of the tutorial's page text;
// the hint skin's style sheet sets textStyle for the object name "tutorial".
class TutorialWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString textStyle READ textStyle WRITE setTextStyle)
public:
    explicit TutorialWidget(QWidget* parent = nullptr);
    QString textStyle() const { return _textStyle; }
    void setTextStyle(const QString& s) { _textStyle = s; }

private:
    QString _textStyle;
};

// What the tutorial needs of the application: writing a setting so that it
// survives a settings change that is open meanwhile, and making the settings
// window show the new values. The application registers its own; without
// one the tutorial writes the user settings directly.
class TutorialHost
{
public:
    virtual ~TutorialHost() = default;
    virtual void forceSetting(const QString& section, const QString& key, const QVariant& value) = 0;
    virtual void reloadSettingsWindow() = 0;
};

// Shows pages of the tutorial book as persistent notification pop-ups, with
// their text expanded into HTML (variables, included pages, action links).
class Tutorial : public QObject
{
    Q_OBJECT
public:
    explicit Tutorial(QObject* parent = nullptr);
    ~Tutorial() override;

    void setHost(TutorialHost* host) { _host = host; }
    void retranslate();
    QString currentPage() const;
    TutorialBook& book() { return _book; }
    TutorialWidget* widget() const { return _widget; }
    QString currentGroup() const { return _currentGroup; }

    // Expansion, open to the tests.
    QString variable(const QString& name) const;
    void buildAction(BNotification& notification, const QString& id);
    QString substituteContent(const QString& text, BNotification& notification, QStringList& ids, int depth);
    QString pageContent(const QString& name, BNotification& notification, QStringList& ids, int depth);

    // The most include expansions one shown page may make: a book whose pages
    // include each other several times would otherwise grow exponentially.
    static constexpr int maxIncludes = 200;
    // The most no-break spaces one "space" token gives.
    static constexpr int maxSpaces = 200;

public slots:
    void welcome();
    void showPage(const QString& name, const QPixmap& decoration, bool force);
    void showPage(const QString& name, const QPixmap& decoration);
    void showPage(const QString& name);
    void forceShowPage(const QString& name, const QPixmap& decoration);
    void forceShowPage(const QString& name);
    void hidePage(const QString& name);
    void hidePage();
    void hideGroup(const QString& group);
    void action(const QString& action);

private slots:
    void urlHandler(const QUrl& url);
    void actionHandler(const QVariantList& vlist);
    void widgetDestroyed();

private:
    void writeSetting(const Settings::Key<bool>& key, bool value);
    bool isKnownAction(const QString& id) const;
    static void splitName(const QString& name, QString* chapter, int* index);

    TutorialBook _book;
    QString _currentChapter;
    QString _currentGroup;
    int _currentPage = 0;
    TutorialWidget* _widget = nullptr;
    TutorialHost* _host = nullptr;
    int _includeBudget = maxIncludes;
};
