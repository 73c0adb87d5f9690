#pragma once

#include "platform/value/Value.h"

#include <string>

/// Hears the changes of the registry's controllers: the controller's name
/// and {"size"}, {"position"}, {"status"} or {"max"}. Main thread.
class ViewNotifyObserver {
public:
    virtual ~ViewNotifyObserver() = default;
    virtual void viewNotifyObserver(const std::string& name, const plat::Value& status) = 0;
};
