#pragma once

#include "foundation/sync/WeakObject.h"
#include "foundation/user/UserChangeObserver.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// The signed-in user as the page last reported it, kept in the enciphered
/// file "User" so that it is known at the next start before the page loads,
/// and told to the registered observers.
///
/// Thread contract: main thread for every operation. Observers are called on
/// it, in registration order, and may add or remove observers meanwhile
/// (those changes count from the next user change).
class UserManager {
public:
    static UserManager& shared();

    /// The state stored in `userFile`; zero values and empty texts when the
    /// file is missing, unreadable, undecipherable or not a JSON object.
    explicit UserManager(std::filesystem::path userFile);
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    /// Stores the nine values, saves the file (its success flag goes to the
    /// system log), then tells every live observer. A failed save changes
    /// nothing else.
    void userChange(std::int64_t userID, bool vip, std::int64_t vipType, std::string loginType,
                    std::string loginAccountType, std::string token, std::int64_t mType,
                    double musicPackageEndTimeInterval, double loginTime);

    /// Appends a weak holder; adding twice means being told twice.
    void addUserChangeObserver(const std::shared_ptr<UserChangeObserver>& observer);
    /// Removes the first holder of the observer, if any.
    void removeUserChangeObserver(const std::shared_ptr<UserChangeObserver>& observer);

    /// The file's dictionary: a user id of 0 or less is written as "0" and
    /// never as a member.
    plat::Value toDictionary() const;
    /// Sets the fields from the file's keys; what a key lacks reads as zero
    /// or empty.
    void transformDictionary(const plat::Value& dictionary);

    /// "User" in the configuration folder.
    static std::filesystem::path userPlistPath();
    /// The file's dictionary, or absent when any step fails.
    static plat::Value decryptDicWithPath(const std::filesystem::path& path);
    /// Writes the dictionary enciphered, atomically, readable by the user
    /// alone. Whether it wrote.
    static bool saveEncryptDic(const plat::Value& dictionary, const std::filesystem::path& path);

    bool vip() const { return vip_; }
    /// 0 when signed out.
    std::int64_t userID() const { return userID_; }
    std::int64_t vipType() const { return vipType_; }
    const std::string& loginType() const { return loginType_; }
    const std::string& loginAccountType() const { return loginAccountType_; }
    /// The service's login token: a secret, never logged.
    const std::string& token() const { return token_; }
    std::int64_t mType() const { return mType_; }
    /// Login time, seconds.
    double loginTime() const { return loginTime_; }
    double musicPackageEndTimeInterval() const { return musicPackageEndTimeInterval_; }

private:
    const std::filesystem::path userFile_;
    bool vip_ = false;
    std::int64_t userID_ = 0;
    std::int64_t vipType_ = 0;
    std::string loginType_;
    std::string loginAccountType_;
    std::string token_;
    std::int64_t mType_ = 0;
    double loginTime_ = 0;
    double musicPackageEndTimeInterval_ = 0;
    std::vector<WeakObject<UserChangeObserver>> observers_;
};
