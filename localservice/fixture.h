#pragma once

#include <string>

class Service;

// Seeds a fresh database from a fixture file (format in README.md). The caller
// holds the service's lock.
class FixtureLoader
{
public:
    explicit FixtureLoader(Service& service) : _s(service) {}
    bool load(const std::string& path, std::string& error);

private:
    Service& _s;
};
