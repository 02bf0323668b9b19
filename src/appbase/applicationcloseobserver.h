#pragma once

class ApplicationCloseEvent;

// What the application asks before it quits, unless the close is forced. An
// observer sets the event's refused to keep the program running (work in
// progress the user has not given up). The shell registers the module
// windows; the observer object also has to be a QObject, whose destruction
// ends its registration.
class ApplicationCloseObserver
{
public:
    virtual ~ApplicationCloseObserver() = default;
    virtual void closeRequest(ApplicationCloseEvent* event) = 0;
};
