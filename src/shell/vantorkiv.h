/*
 * Declares the panel window. Its public slots let the application add, hide, enable, retitle and
 * activate module buttons by name, and its signals report module activation, visibility, raising
 * and the panel's relative moves. The panel and the docked windows trade moves both ways:
 * syncRelMoved goes out, and syncRelMove and syncMove come in. Layout spacing and margin are
 * properties, readable and writable through Qt's property system.
 */
#pragma once

#include "bwindow.h"
#include "placereports.h"

#include <QList>
#include <QPoint>

namespace Ui {
class VantorKivClass;
}
class BLabel;
class IButton;
class QVBoxLayout;

// The panel: the client's small main window, a column of one checkable
// button per module and a settings button. Checking a module's button asks
// the application to show that module docked beside the panel; the panel
// and the docked module windows move together both ways.
class VantorKiv : public BWindow
{
    Q_OBJECT
    Q_PROPERTY(int layoutSpacing READ layoutSpacing WRITE setLayoutSpacing)
    Q_PROPERTY(int layoutMargin READ layoutMargin WRITE setLayoutMargin)

public:
    // Value of lastPos() while the panel's position is unknown.
    static const QPoint wrongPos;

    explicit VantorKiv(QWidget* parent = nullptr);
    ~VantorKiv() override;

    int layoutSpacing() const;
    int layoutMargin() const;
    QString activeModuleName() const;
    void setBetaStampVisible(bool visible);
    BLabel* betaStamp() const { return _betaStamp; }
    IButton* settingsButton() const { return _settingsButton; }
    // Returns a copy, in order of creation; that is also their order in the column.
    QList<IButton*> moduleButtons() const { return _buttons; }
    IButton* moduleButton(const QString& name) const;
    // May be wrongPos, for example while the panel is hidden.
    QPoint lastPos() const { return _lastPos; }

signals:
    void moduleActivated(const QString& name, bool active);
    void visibleChanged(bool visible);
    // Step from the old position to the new one, sent out for user moves only.
    void syncRelMoved(const QPoint& diff);
    void moduleRaised(const QString& name);

public slots:
    void setLayoutSpacing(int spacing);
    void setLayoutMargin(int margin);
    void moduleActivate(const QString& name, bool active);
    void moduleStatusChanged(const QString& status);
    void syncMove(const QPoint& pos);
    void syncRelMove(const QPoint& diff);
    void applyConf();
    void addModule(const QString& name, const QString& title);
    // Adds the button with an empty title.
    void addModule(const QString& name) { addModule(name, QString()); }
    void addHiddenModule(const QString& name, const QString& title);
    void addHiddenModule(const QString& name) { addHiddenModule(name, QString()); }
    void removeModule(const QString& name);
    void setModuleVisible(const QString& name, bool show);
    // The single-argument forms mean show, or enable, respectively.
    void setModuleVisible(const QString& name) { setModuleVisible(name, true); }
    void setModuleEnabled(const QString& name, bool enabled);
    void setModuleEnabled(const QString& name) { setModuleEnabled(name, true); }
    void setModuleTitle(const QString& name, const QString& title);
    void windowRemapped(QWidget* widget);
    void retranslate() override;

protected:
    // A null layout leaves the button tracked but unplaced.
    IButton* newModuleButton(const QString& title, const QString& name, QVBoxLayout* layout);

    bool event(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reloadStylesEvent() override;

private slots:
    void button_toggled(bool checked);
    void reactivate();
    void placeAgain();

private:
    void setTitleFromApplication();
    void relayout();

    Ui::VantorKivClass* ui;
    // Last known position, or wrongPos while it is unknown.
    QPoint _lastPos;
    QVBoxLayout* _layout = nullptr;
    QList<IButton*> _buttons;
    IButton* _settingsButton = nullptr;
    BLabel* _betaStamp = nullptr;
    // Set around moves the panel makes itself, so moveEvent does not send them out.
    bool _syncMoving = false;
    // Tells moveEvent which window-system moves to undo.
    PlaceReports _placeReports;
};
