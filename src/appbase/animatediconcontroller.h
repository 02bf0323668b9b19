#pragma once

#include <QObject>

// Drives the skin's animated icons. So far it only knows when the skin was
// switched; the icon animations themselves come with the toolkit.
class AnimatedIconController : public QObject
{
    Q_OBJECT

public:
    static AnimatedIconController* instance();

    // Creates the controller when needed and forgets whatever it read from
    // the previous skin.
    static void skinChanged();

    int skinChanges() const { return _skinChanges; }

private:
    explicit AnimatedIconController(QObject* parent = nullptr);

    static AnimatedIconController* _instance;
    int _skinChanges = 0;
};
