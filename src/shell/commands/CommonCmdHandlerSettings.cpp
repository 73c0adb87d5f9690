// Page command 11: settings sections read and written, the signed-in user,
// the page's own records and the hot keys.
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/CmdDataStack.h"
#include "foundation/reactions/ReactionNeighbours.h"
#include "foundation/records/WebModelBLL.h"
#include "foundation/user/UserManager.h"
#include "platform/runloop/Clock.h"
#include "player/keys/HotKeyHandler.h"
#include "shell/commands/CommonCmdParams.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

namespace {

using plat::Value;

// These two names serve twice: as the keys of the hot key sets in CmdDataStack and as the settings
// sections that store their combinations. The third name below is an entry inside the global
// section.
constexpr const char* kLocalHotKey = "LocalHotKey";
constexpr const char* kGlobalHotKey = "GlobalHotKey";
constexpr const char* kUseGlobalHotKey = "UseGlobalHotKey";

// Refusals and "set" replies of _innerConfig use this, so their "data" is an empty dictionary and
// not missing.
Value emptyDictionary() { return Value(plat::Dictionary{}); }

// A hot key is a pair of a key code and a modifier, in the page form and the stored form alike.
// Callers check this before they read value[0] and value[1].
bool isPairOfNumbers(const Value& value) {
    return value.isArray() && value.size() == 2 && value[0].isNumber() && value[1].isNumber();
}

/// "yyyy-MM-dd HH:mm:ss" in local time as seconds since 1970; 0 when the
/// text does not read.
double localSeconds(const std::string& text) {
    std::tm fields{};
    std::istringstream in(text);
    in >> std::get_time(&fields, "%Y-%m-%d %H:%M:%S");
    // The whole text has to be used up, so one stray character after the seconds gives 0. fail()
    // is asked first because peek() at the end of the text can set the fail bit itself.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return 0;
    // A negative value lets mktime work out whether daylight saving applies; 0 would put summer
    // times an hour off where it does.
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    // mktime reports failure as -1, which is turned into the same 0 as a text that does not read.
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<double>(seconds);
}

// Gives null when nothing is stored under the key or when the object is of another type, so
// callers test the pointer before using it.
std::shared_ptr<HotKeySet> hotKeys(std::string_view key) {
    return std::dynamic_pointer_cast<HotKeySet>(CmdDataStack::shared().getStackObject(key));
}

/// One settings read of a page item, or absent when the item has no name.
Value readSettings(const Value& item) {
    const auto name = textParam(item, "name");
    if (!item.isDictionary() || !name) return {};
    const AppNotifyCenter& center = AppNotifyCenter::shared();
    Value entry = Value::mutableDictionary();
    // The name is known to be there, so a size of 1 means the item holds nothing else: the page
    // wants the whole section.
    if (item.size() == 1) {
        const Value section = center.dataForSection(*name, std::nullopt);
        if (section.isDictionary()) {
            for (const auto& [key, value] : section.dictionary()) entry.set(key, value);
        }
    } else if (const Value keys = arrayWithKey(item, "keys"); keys.isArray()) {
        for (const Value& key : keys.array()) {
            if (!key.isString()) continue;
            Value value = center.dataForSection(*name, key.stringRef());
            // A key without a stored value is left out, so the page sees it as missing and not as
            // null.
            if (!value.isAbsent() && !value.isNull()) entry.set(key.stringRef(), std::move(value));
        }
    } else {
        // An item with more fields than its name but no "keys" array reads nothing; only its name
        // comes back.
        entry.set("name", *name);
    }
    // Hot key sections are stored with virtual codes, so they are converted before the page sees
    // them.
    if (*name == kLocalHotKey || *name == kGlobalHotKey) return CommonCmdHandler::changeVirtualKeyToKeyCode(entry);
    return entry;
}

/// Hands every page-form key of `keys` to `target`, skipping combinations
/// `other` uses; stores the accepted ones in `section`. The result of the
/// last change tried, false when none was.
bool changeHotKeys(const Value& keys, HotKeySet* target, const HotKeySet* other, const std::string& section) {
    // Only a change that was tried sets this. If the first key is accepted and the second is
    // skipped because `other` uses it, the result stays true; if the second is tried and fails,
    // the result is false although the first stays in force.
    bool status = false;
    for (const auto& [name, pageKey] : keys.dictionary()) {
        if (!isPairOfNumbers(pageKey)) continue;
        // From here on the combination is in its stored form, the one compared with `other`,
        // handed to `target` and written to the settings. changeVirtualKeyToKeyCode is the way
        // back, so the two conversions and the order of the pair must stay matched.
        const plat::Array stored{
            Value(static_cast<std::int64_t>(HotKeyHandler::keyCodeToVirtualCode(pageKey[0].toInt()))),
            Value(static_cast<std::int64_t>(HotKeyHandler::webCodeToModifier(static_cast<int>(pageKey[1].toInt()))))};
        if (other && other->hasRegisterHotKey(stored)) continue;
        status = target && target->changeHotKey(stored, name);
        // The setting is written only after the set has taken the key, so a refused combination
        // does not reach the settings.
        if (status) {
            AppNotifyCenter::shared().updateValue(Value{{name, Value(stored)}}, section, HubValueKind::Settings, true);
        }
    }
    return status;
}

}  // namespace

// Builds a new dictionary and leaves `section` as it is; anything but a dictionary gives an empty
// one. Entries that are not pairs of numbers are copied through, and so is the global switch
// whatever its form.
Value CommonCmdHandler::changeVirtualKeyToKeyCode(const Value& section) {
    Value page = Value::mutableDictionary();
    if (!section.isDictionary()) return page;
    for (const auto& [name, value] : section.dictionary()) {
        if (name == kUseGlobalHotKey || !isPairOfNumbers(value)) {
            page.set(name, value);
            continue;
        }
        page.set(name, Value(plat::Array{Value(HotKeyHandler::virtualCodeToKeyCode(value[0].toInt())),
                                         Value(static_cast<std::int64_t>(
                                             HotKeyHandler::ModifierToWebCode(static_cast<int>(value[1].toInt()))))}));
    }
    return page;
}

// The type "set" writes each item to the section it names; every other type that is not empty
// reads. A read makes one readSettings call per item, in the order of the page's list.
std::optional<Value> CommonCmdHandler::_innerConfig(const Value& params, const plat::ScriptReply&,
                                                    ProgressCmdDelegate&) {
    const auto type = textParam(params, "type");
    if (!type || type->empty()) return Value{{"status", false}, {"msg", "type类型有误"}, {"data", emptyDictionary()}};
    const Value items = arrayWithKey(params, "data");
    if (!items.isArray()) return Value{{"status", false}, {"msg", "data参数有误"}, {"data", emptyDictionary()}};

    if (*type == "set") {
        for (const Value& item : items.array()) {
            const auto name = textParam(item, "name");
            // An item without a usable name is passed over, and the reply is a success all the
            // same.
            if (!item.isDictionary() || !name || name->empty()) continue;
            Value entries = Value::mutableDictionary();
            for (const auto& [key, value] : item.dictionary()) {
                // "name" picks the section and is not a setting, so it is kept out of what gets
                // stored.
                if (key != "name") entries.set(key, value);
            }
            // A volume the page set is not echoed back to the pages.
            const bool notifyWeb = entries.dictionary().empty() || entries.dictionary().begin()->first != "PlayVolume";
            // The flag has to be worked out before this call, because the move takes the entries
            // away.
            AppNotifyCenter::shared().updateValue(std::move(entries), *name, HubValueKind::Settings, true, notifyWeb);
        }
        return Value{{"status", true}, {"msg", ""}, {"data", emptyDictionary()}};
    }
    Value read = Value::mutableArray();
    for (const Value& item : items.array()) read.append(readSettings(item));
    return Value{{"status", true}, {"msg", ""}, {"data", std::move(read)}};
}

// The five required fields are checked one after another, and the first one missing decides the
// message. UserManager is called only once all are there, so a refused command leaves the user as
// it was.
std::optional<Value> CommonCmdHandler::_innerUserInfo(const Value& params, const plat::ScriptReply&,
                                                      ProgressCmdDelegate&) {
    const auto userID = integerParam(params, "userid");
    if (!userID) return statusReply(false, "userID读取不到");
    const auto vipType = integerParam(params, "viptype");
    if (!vipType) return statusReply(false, "viptype读取不到");
    const auto loginType = textParam(params, "lm");
    if (!loginType) return statusReply(false, "loginType不存在");
    const auto loginAccountType = textParam(params, "ltp");
    if (!loginAccountType) return statusReply(false, "loginAccountType不存在");
    const auto token = textParam(params, "token");
    if (!token) return statusReply(false, "token不存在");

    bool isVip = false;
    boolWithKey(params, "isvip", &isVip);
    const Value mType = numberWithKey(params, "m_type");
    const auto endTime = textParam(params, "m_end_time");
    // In seconds with a fraction, the unit localSeconds also gives, so the end time and the
    // current time are on one scale.
    const auto now = std::chrono::duration<double>(plat::wallClockNow().time_since_epoch()).count();
    UserManager::shared().userChange(*userID, isVip, *vipType, *loginType, *loginAccountType, *token,
                                     mType.isNumber() ? mType.toInt() : 0, endTime ? localSeconds(*endTime) : 0, now);
    return statusReply(true, "");
}

// Get, set, remove and clear all pass through one key. A missing or unknown type compares unequal
// to all four and ends in the last reply.
std::optional<Value> CommonCmdHandler::_innerWebStorage(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate&) {
    const auto key = textParam(params, "key");
    // A missing key does not end the command: the message goes into the reply and the work
    // continues with an empty key. Clear does not use the key at all.
    const char* msg = key ? "" : "key这空";
    const WebModelBLL store;
    std::string storeKey = key.value_or("");
    // With no record under "playList", the command turns to "playList2" for get, set and remove
    // alike. A first set therefore writes "playList2", and a later get finds it there as long as
    // "playList" stays empty.
    if (storeKey == "playList" && !store.stringWithKey(storeKey)) storeKey = "playList2";

    const auto type = textParam(params, "type");
    if (type == "get") {
        const auto text = store.stringWithKey(storeKey);
        // No record gives null with a true status, which the page can tell from a stored empty
        // text.
        return Value{{"status", true}, {"msg", msg}, {"data", text ? Value(*text) : Value::null()}};
    }
    if (type == "set") {
        const auto value = textParam(params, "value");
        if (!value) return statusReply(false, "value不能为空");
        store.setString(*value, storeKey);
        return Value{{"status", true}, {"msg", msg}, {"data", *value}};
    }
    if (type == "remove") {
        store.remove(storeKey);
        return statusReply(true, msg);
    }
    if (type == "clear") {
        store.clear();
        return statusReply(true, msg);
    }
    return statusReply(true, "type出错");
}

// Takes one of several forms, and "data" goes first: when it is a dictionary, "GlobalData" is not
// looked at. With neither, nothing changes and the status stays false, but the keys held elsewhere
// are still reported.
std::optional<Value> CommonCmdHandler::_innerHotKey(const Value& params, const plat::ScriptReply&,
                                                    ProgressCmdDelegate&) {
    const auto local = hotKeys(kLocalHotKey);
    const auto global = hotKeys(kGlobalHotKey);
    AppNotifyCenter& center = AppNotifyCenter::shared();
    bool status = false;
    Value data = emptyDictionary();
    Value globalData = emptyDictionary();

    const Value localKeys = dictionaryWithKey(params, "data");
    const Value globalKeys = dictionaryWithKey(params, "GlobalData");
    if (localKeys.isDictionary()) {
        if (localKeys.dictionary().contains("getFocus") || localKeys.dictionary().contains("loseFocus")) {
            // The page's key field gained or lost the focus: nothing to do.
        } else if (localKeys.dictionary().contains("defaultHotKey")) {
            const Value localDefaults = DefaultConfig::innerLocalHotKeyConfig();
            const Value globalDefaults = DefaultConfig::innerGlobalHotKeyConfig();
            center.updateValue(localDefaults, kLocalHotKey, HubValueKind::Settings, true);
            center.updateValue(globalDefaults, kGlobalHotKey, HubValueKind::Settings, true);
            if (local) local->registerHotKey();
            // Read after both default sections have been written, so the switch reflects the
            // settings as they stand after the reset.
            const bool use = center.dataForSection(kGlobalHotKey, kUseGlobalHotKey).toBool();
            if (global && use) {
                global->registerHotKey();
            } else if (global) {
                // With the switch off, global keys registered earlier must be released, or they
                // would go on working against the setting.
                global->unRegisterHotKey();
            }
            status = true;
            // The defaults are in stored form; the page gets them in its own key codes.
            data = changeVirtualKeyToKeyCode(localDefaults);
            globalData = changeVirtualKeyToKeyCode(globalDefaults);
        } else {
            status = changeHotKeys(localKeys, local.get(), global.get(), kLocalHotKey);
        }
    } else if (globalKeys.isDictionary() && globalKeys.dictionary().contains(kUseGlobalHotKey)) {
        const bool use = globalKeys[kUseGlobalHotKey].toBool();
        if (global && use) global->registerHotKey();
        if (global && !use) global->unRegisterHotKey();
        // The switch is saved even when there is no global set to register or release.
        center.updateValue(Value{{kUseGlobalHotKey, use}}, kGlobalHotKey, HubValueKind::Settings, true);
        status = true;
    } else if (globalKeys.isDictionary()) {
        // The same change as for the local keys with the roles swapped: here the local set is the
        // one whose combinations are skipped.
        status = changeHotKeys(globalKeys, global.get(), local.get(), kGlobalHotKey);
    }
    Value reply{{"status", status}, {"msg", ""}, {"data", std::move(data)}, {"GlobalData", std::move(globalData)}};
    // The global keys another program holds, so that the page can say which
    // keys work; a call without keys only asks for them.
    if (const auto held = global ? global->heldElsewhere() : std::vector<std::string>{}; !held.empty()) {
        // The list was asked for after the changes above, so it describes the outcome of this
        // call. When it is empty, "held" is left out of the reply.
        plat::Array names;
        for (const auto& name : held) names.emplace_back(name);
        reply.set("held", Value(std::move(names)));
    }
    return reply;
}
