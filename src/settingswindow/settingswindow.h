#pragma once

#include "settings.h"
#include "settingswindowbase.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class BKeySequence;
class BLoginForm;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QSpinBox;
class QTcpSocket;
class SettingsHost;
class Ui_settingsWindow;

// The one window in which the user changes the client's settings. It works
// as one transaction over the user settings: opening starts a settings
// change of the application base, Save writes the controls into the
// settings, applies and writes them, and Cancel or closing restores what
// was there before. A few controls act at once (skin, language, always on
// top, sticky, transparency, mascot, mini menu); Cancel undoes them too.
class SettingsWindow : public SettingsWindowBase
{
    Q_OBJECT

public:
    // The window keeps the hosts (it takes no ownership): `host` serves what
    // the window asks of the shell, `moduleHost` is the application that
    // made it (null where a test makes the window on its own).
    explicit SettingsWindow(SettingsHost* host, QWidget* parent = nullptr, ModuleHost* moduleHost = nullptr);
    ~SettingsWindow() override;

    // One element whose opacity the appearance page sets, with the keys
    // that store its choice.
    struct OpacityElem
    {
        QString name;
        QCheckBox* checkBox = nullptr;
        QSpinBox* spinBox = nullptr;
        const Settings::Key<bool>* transparent = nullptr;
        const Settings::Key<int>* opacity = nullptr;
    };

    // The running upload connection test's socket; null while none runs.
    QTcpSocket* uploadTestSocket() const;
    // The test's length in seconds for a stored period.
    static int uploadTestPeriod(int seconds);
    // The send buffer in bytes for a stored size in KiB.
    static int uploadTestSendBuffer(int kibibytes);

    BLoginForm* loginForm() const;
    // The form, for the code that drives its controls (and for tests).
    Ui_settingsWindow* form() const { return ui.get(); }
    QWidget* selectedWidget() const { return _selectedWidget; }

    void reloadSettings();
    // The size at which no page needs to scroll (the window opens at it, as
    // far as the screen allows).
    QSize wholePagesSize();

public slots:
    // Loads the controls again from the settings; callers that change the
    // settings behind the window's back call it.
    void updateUI() override;
    void activatePage(const QString& page) override;
    void activatePage() { activatePage(QString()); }
    void spyWidget(QWidget* widget) override;
    void spyWidget() { spyWidget(nullptr); }
    void settingsUrl(const QUrl& url);

signals:
    // Save ended: true when the settings were written (or nothing had
    // changed), false when a value was refused or writing failed and the
    // window stays open.
    void saved(bool written);

protected slots:
    void snapshotSettings();
    void applySettings();
    void rejectSettings();
    void setCurrentPage(int index);

private slots:
    void loadFromComboBox(int index);
    void setImmediately();
    void animationVisibilityChanged(bool visible);
    void uploaderAlwaysAskForFolderChanged(bool on);
    void advancedConfirm(bool enabled);
    void setDefualtSkin();
    void reconnectModulesOnTop(bool maot);
    void deselectWidget() { selectWidget(static_cast<QWidget*>(nullptr)); }
    void openDataLocation();
    void setAsMusicPlayerEvent();
    void browserIntegrationStatus(bool success);
    void oneShortcutChanged();
    void shortcutsEnableAll(bool enabled);
    void showHelp(const QString& link);
    void newPlayerCacheDirectory();
    void debugUploadConnectionTestStart();
    void debugUploadConnectionTestConnected();
    void debugUploadConnectionTestSending(qint64 written);
    void debugUploadConnectionTestDisconnected();
    void debugUploadConnectionTestAbort();
    void factorySettings();
    void webServiceRedirectReset();
    void opacityChanged(int value);
    void transparentChanged(bool enable);
    void markProxyPort();

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reloadStylesEvent() override;
    void retranslate() override;

private:
    void selectWidget(QWidget* widget);
    void selectWidget(const QString& name);
    void advancedToggle(bool advanced);
    void rememberAllPages();
    void fillExtraData();
    void updateToolTips();
    bool proxyPortUsable() const;
    void keepAboveClientWindows();
    void measurePages();
    void listSkins();
    void setupPageNames();
    void retranslatePageNames();
    void connectImmediateControls();
    void setupPasswordReveal();
    QWidget* findFormWidget(const QString& name) const;
    void setupShortcuts();
    void connectToolControls();
    void updatePlayerShortcutsSimpleLabel();
    void copyCache();
    void addOpacityElem(const QString& name, QCheckBox* checkBox, QSpinBox* spinBox,
                        const Settings::Key<bool>& transparent, const Settings::Key<int>& opacity);
    void loadUploadTestHosts();
    void loadShortcuts();
    void storeShortcuts();
    // Stores a control's value; see snapshotSettings.
    template <typename T> void store(const Settings::Key<T>& key, const QVariant& value)
    {
        if (storeWanted(key.section() + QLatin1Char('/') + key.name(), value, key.isStored()))
            key.setVariant(value);
    }
    bool storeWanted(const QString& id, const QVariant& value, bool stored);

    std::unique_ptr<Ui_settingsWindow> ui;
    SettingsHost* _host = nullptr;
    QButtonGroup* pageButtons = nullptr;
    // Controls shown only in advanced mode, each with the control shown in
    // its place in simple mode (or null).
    QList<QPair<QWidget*, QWidget*>> advancedWidgets;
    QPointer<QWidget> _selectedWidget;
    QHash<QWidget*, QList<QWidget*>> tabPages;
    // The object names of the form: the only names a settings link may name.
    QSet<QString> _formNames;
    QList<QMetaObject::Connection> _modulesOnTop;
    QMetaObject::Connection _setImmediatelyPanel;
    QMetaObject::Connection _setImmediatelyAnimation;
    // What the controls held right after they were loaded, by
    // "section/key", and whether snapshotSettings only collects that.
    QHash<QString, QVariant> _loaded;
    bool _collecting = false;
    // The player's shortcut names, in the order in which they are signalled.
    QStringList shortcutNameList;
    QMap<QString, OpacityElem> opacityElems;
    QPointer<QTcpSocket> _uploadTestSocket;
    // The window's flags change while it stays open (hidden and shown
    // again by the toolkit): no new opening.
    bool _reflagging = false;
    // The size the window opened at, and the one the user gave it (kept in
    // the user settings, so that it outlives the program).
    QSize _openedSize;
    QSize _userSize;
    // Takes the window's size as the user's when the user changed it since
    // the window opened.
    void keepUserSize();
    // The room the page stack needs for every page whole, and whether the
    // pages were measured with the present skin and language.
    QSize _pagesNeed;
    bool _pagesMeasured = false;
    // The constructor has run (the form was built with its texts).
    bool _constructed = false;
    // The installed skins are in their list (read the first time the
    // appearance page shows).
    bool _skinsListed = false;
    // The name shown beside each page button, by button.
    QHash<QAbstractButton*, QLabel*> _pageNames;
};
