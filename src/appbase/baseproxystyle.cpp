#include "baseproxystyle.h"

BaseProxyStyle::BaseProxyStyle() : QProxyStyle() {}

void BaseProxyStyle::baseSkinChanged()
{
    ++_skinChanges;
}
