#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QStringList>
#include <QVariant>

class QAbstractButton;
class QAction;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QMenu;
class QWidget;
class BGuiStats;

// Receives the signals of the registered controls and keeps the counts.
class BGuiStatsPrivate : public QObject
{
    Q_OBJECT

public:
    struct WidgetData
    {
        QString name;
        QString window;
        QString identifier;
        QList<QByteArray> signalList;
    };

    struct WidgetEvent
    {
        QString identifier;
        QByteArray signal;
        QDateTime time;
        QList<QVariant> arguments;
    };

    using Summary = QHash<QString, QHash<QByteArray, int>>;

    static BGuiStats* instance;

    explicit BGuiStatsPrivate(BGuiStats* owner);

    QHash<QObject*, WidgetData> widgets;
    QHash<QString, QHash<QString, QObject*>> windows;
    QHash<QObject*, QString> observed;
    Summary counters;
    QList<WidgetEvent> events;
    QStringList observedIds;
    // 1 logs every use and counts combo-box index signals; nothing sets it
    // but a caller that wants the detail.
    int recordingMode = 0;
    QMetaEnum roleEnum;
    QMetaEnum standardButtonEnum;
    BGuiStats* owner = nullptr;

    static bool enabled();
    void registerWidget(QWidget* widget, const QList<QByteArray>& signalList);
    void count(QObject* sender, const QByteArray& key, int position, const QList<QVariant>& arguments);
    void addObserved(const QStringList& ids);

public slots:
    void wgtDestroyed(QObject* object);
    void buttonClicked(bool checked);
    void buttonClicked();
    void wgtUsed();
    void wgtUsed2();
    void wgtUsed3();
    void wgtUsed4();
    void menuActionTriggered(QAction* action);
    void cbActivated(int index);
    void cbActivated(const QString& text);
    void leEditingFinished();
    void bboxClicked(QAbstractButton* button);
};

// Counts how often the user works the controls that windows register,
// limited to observed identifiers ("window.widget"). Registration happens
// only while [guistats] enabled is set; the counts stay in memory.
class BGuiStats
{
public:
    static BGuiStats* instance();
    static void deinit();

    void addButton(QAbstractButton* button);
    void addMenu(QMenu* menu);
    void addComboBox(QComboBox* box);
    void addLineEdit(QLineEdit* edit);
    void addDialogButtonBox(QDialogButtonBox* box);
    void addWidget(QWidget* widget, const char* signal1, const char* signal2 = nullptr,
                   const char* signal3 = nullptr, const char* signal4 = nullptr);

    void setObserved(const QStringList& ids);
    void addObserved(const QStringList& ids);
    BGuiStatsPrivate::Summary usageSummary() const;
    BGuiStatsPrivate::Summary takeUsageSummary();

    BGuiStatsPrivate* d_ptr() const { return d; }

private:
    BGuiStats();
    ~BGuiStats();
    BGuiStats(const BGuiStats&) = delete;
    BGuiStats& operator=(const BGuiStats&) = delete;

    BGuiStatsPrivate* d;
};
