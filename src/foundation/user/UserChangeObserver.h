#pragma once

#include <cstdint>
#include <string>

/// Told of every change of the signed-in user (see UserManager). A user id of
/// 0 means signed out. Called on the main thread.
class UserChangeObserver {
public:
    virtual ~UserChangeObserver() = default;
    virtual void userChange(std::int64_t userID, bool isVip, std::int64_t vipType, const std::string& token,
                            std::int64_t musicPackageType, double musicPackageEndTimeInterval, double loginTime) = 0;
};
