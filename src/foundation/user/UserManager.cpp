/*
 * Holds one user's state in memory and mirrors it to an enciphered JSON file. Construction fills
 * the fields from the file through decryptDicWithPath and transformDictionary; each userChange
 * overwrites them, writes toDictionary back and then tells the observers. The two dictionary
 * methods are a pair: a key or value type changed in one must change in the other, or the value is
 * lost at the next start.
 */
#include "foundation/user/UserManager.h"

#include "foundation/TypeConversion.h"
#include "foundation/crypto/EncipheredJson.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/guarded/GuardedDictionary.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/system/SystemLog.h"

#include <algorithm>

UserManager& UserManager::shared() {
    static UserManager shared(userPlistPath());
    return shared;
}

UserManager::UserManager(std::filesystem::path userFile) : userFile_(std::move(userFile)) {
    // Loading tells nobody, since no observer can be registered during construction. Anything but
    // a dictionary leaves the fields at the defaults of their declarations.
    if (const plat::Value stored = decryptDicWithPath(userFile_); stored.isDictionary()) transformDictionary(stored);
}

void UserManager::userChange(std::int64_t userID, bool vip, std::int64_t vipType, std::string loginType,
                             std::string loginAccountType, std::string token, std::int64_t mType,
                             double musicPackageEndTimeInterval, double loginTime) {
    userID_ = userID;
    vip_ = vip;
    vipType_ = vipType;
    loginType_ = std::move(loginType);
    loginAccountType_ = std::move(loginAccountType);
    token_ = std::move(token);
    mType_ = mType;
    musicPackageEndTimeInterval_ = musicPackageEndTimeInterval;
    loginTime_ = loginTime;

    // Fields first, file second, observers last: an observer that reads this object or the file
    // during its call finds the new user there, if the save worked.
    const bool saved = saveEncryptDic(toDictionary(), userFile_);
    plat::systemLog(std::to_string(saved ? 1 : 0));

    // The loop runs over a copy because a callback that adds or removes an observer would
    // invalidate iterators into observers_. The pointer from weakObject keeps each observer alive
    // for the length of its call.
    const auto observers = observers_;
    for (const auto& holder : observers) {
        if (const auto observer = holder.weakObject()) {
            // The fields are passed, not the parameters: token was moved from above.
            observer->userChange(userID_, vip_, vipType_, token_, mType_, musicPackageEndTimeInterval_, loginTime_);
        }
    }
}

void UserManager::addUserChangeObserver(const std::shared_ptr<UserChangeObserver>& observer) {
    observers_.emplace_back(observer);
}

void UserManager::removeUserChangeObserver(const std::shared_ptr<UserChangeObserver>& observer) {
    const auto found = std::ranges::find_if(
        observers_, [&](const WeakObject<UserChangeObserver>& holder) { return holder.weakObject() == observer; });
    // One removal undoes one addition, so an observer added twice is still told once.
    if (found != observers_.end()) observers_.erase(found);
}

plat::Value UserManager::toDictionary() const {
    const bool signedIn = userID_ > 0;
    // The id is stored as text, and transformDictionary reads it back as text. An id of -5 gives
    // "0" and vip false, while the token, vipType and login texts are written as they stand.
    return plat::Value{
        {"userID", signedIn ? std::to_string(userID_) : std::string("0")},
        {"token", token_},
        {"vip", signedIn && vip_},
        {"vipType", vipType_},
        {"loginType", loginType_},
        {"loginAccountType", loginAccountType_},
        {"mType", mType_},
        // Spelt as stored user records already spell it.
        {"logigTime", loginTime_},
        {"musicPackageEndTimeInterval", musicPackageEndTimeInterval_},
    };
}

void UserManager::transformDictionary(const plat::Value& dictionary) {
    const plat::Dictionary& keys = dictionary.dictionary();
    const auto text = [&](std::string_view key) { return stringForKeyZQSafe(keys, key).value_or(""); };
    const auto number = [&](std::string_view key) { return numberForKeyZQSafe(keys, key); };
    userID_ = asLongLong(plat::Value(text("userID")));
    token_ = text("token");
    loginType_ = text("loginType");
    loginAccountType_ = text("loginAccountType");
    vip_ = asBool(number("vip"));
    vipType_ = asInteger(number("vipType"));
    mType_ = asInteger(number("mType"));
    // Both times pass through a 64-bit integer, so a fraction written by toDictionary does not
    // come back after a restart.
    loginTime_ = static_cast<double>(asLongLong(number("logigTime")));
    musicPackageEndTimeInterval_ = static_cast<double>(asLongLong(number("musicPackageEndTimeInterval")));
}

std::filesystem::path UserManager::userPlistPath() { return DirectoryManager::configDirectory() / "User"; }

plat::Value UserManager::decryptDicWithPath(const std::filesystem::path& path) {
    return readEncipheredJsonFile(path, ApplicationInfo::appKey());
}

bool UserManager::saveEncryptDic(const plat::Value& dictionary, const std::filesystem::path& path) {
    return writeEncipheredJsonFile(path, dictionary, ApplicationInfo::appKey());
}
