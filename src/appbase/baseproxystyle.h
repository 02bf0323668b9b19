#pragma once

#include <QProxyStyle>

// The application style. For now it only follows skin switches: the caches
// of skin pictures it will keep are emptied when the skin is about to change,
// so the next drawing reads them from the new skin.
class BaseProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    BaseProxyStyle();

    // How often the caches were emptied.
    int skinChanges() const { return _skinChanges; }

public slots:
    void baseSkinChanged();

private:
    int _skinChanges = 0;
};
