// Page command 11: requests, identity values and signatures, digests and
// ciphers, statistics, performance records and log lines.
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/ZQRSA.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/runloop/Clock.h"
#include "service/offline/ShareMemoryData.h"
#include "shell/commands/CommonCmdParams.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/PageRequest.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using plat::Value;

/// The identity value a page may ask for under `key`, or absent.
Value identityValue(const std::string& key, std::int64_t clientTime) {
    // The first match returns, and a key that matches nothing ends in an absent Value. The caller
    // tests isAbsent() and leaves such a name out of its answer.
    if (key == "appid") return ApplicationInfo::appID();
    if (key == "mid") return ApplicationInfo::machineID();
    // The time comes in as an argument, so one command that asks for it more than once, or signs
    // it as well, works with a single moment.
    if (key == "clienttime") return clientTime;
    if (key == "clientver") return static_cast<std::uint64_t>(ApplicationInfo::appVersion());
    if (key == "appkey") return ApplicationInfo::appKey();
    // An unknown version reads as 0, so the key is still answered instead of being dropped as
    // absent.
    if (key == "webver") return ShareMemoryData::shared().version().value_or(0);
    if (key == "clientver_str") return ApplicationInfo::appVersionString();
    return {};
}

/// Page text in a log record: a CR or LF would start a forged record.
std::string escapedLineBreaks(std::string_view text) {
    // The reserve covers the input length only, and each line break adds one more character. The
    // three characters a, LF, b come out as the four characters a, backslash, n, b.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// Both the refusal and the network answer go out through `reply`, so the method returns nullopt on
// every path. The callback holds its own copy of `reply`, because it runs after this method has
// returned.
std::optional<Value> CommonCmdHandler::_innerAJAX(const Value& params, const plat::ScriptReply& reply,
                                                  ProgressCmdDelegate&) {
    auto built = makePageRequest(params);
    if (const auto* refusal = std::get_if<Value>(&built)) {
        reply(*refusal);
        return std::nullopt;
    }
    auto& request = std::get<plat::UrlRequest>(built);
    // The filter has to be on the request before requestForPage takes it over; this is the one
    // place here where the handler's destinations are tied to it.
    request.connectFilter = requestDestinations_;
    // The chain's reply answers once and on the main queue, from any thread.
    requestForPage(request, [reply](const plat::Bytes& data, const std::optional<plat::UrlResponse>& response,
                                    const std::optional<plat::Error>& error, bool isLast) {
        // Only a body that parses to a dictionary counts as an answer. Other content, such as a
        // JSON array, is handled like a failed attempt and falls through to the checks below.
        if (!error) {
            std::optional<plat::Error> notJson;
            Value object = toDictionaryWithError(data, &notJson);
            if (object.isDictionary()) {
                reply(object);
                return true;
            }
        }
        // A failure before the last attempt stays silent; returning false without a reply leaves
        // the answer to a later attempt.
        if (!isLast) return false;
        if (response) {
            // The response is tested before the error, so an HTTP status wins when both are there.
            // The "h" marks it as a status: 404 is sent as the text "h404", while an error's code
            // below goes out as it is.
            reply(Value{{"errorCode", "h" + std::to_string(response->statusCode)}});
        } else if (error) {
            reply(Value{{"errorCode", error->code()}});
        }
        return false;
    });
    return std::nullopt;
}

// Works in two passes over one dictionary: the identity values named in "keys" come first, then
// the signatures asked for in "md5", which are calculated from what the first pass gathered.
// Swapping the passes would hand the signatures an empty set of values.
std::optional<Value> CommonCmdHandler::_innerTerminalConfig(const Value& params, const plat::ScriptReply&,
                                                            ProgressCmdDelegate&) {
    const Value keys = arrayWithKey(params, "keys");
    if (!keys.isArray()) return statusReply(false, "keys不存在");
    const auto sinceEpoch = plat::wallClockNow().time_since_epoch();
    const std::int64_t clientTime = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();

    Value values = Value::mutableDictionary();
    for (const Value& key : keys.array()) {
        if (!key.isString()) continue;
        // An unknown key is left out of the reply without failing the command.
        if (Value value = identityValue(key.stringRef(), clientTime); !value.isAbsent()) {
            values.set(key.stringRef(), std::move(value));
        }
    }
    if (const Value signatures = dictionaryWithKey(params, "md5"); signatures.isDictionary()) {
        // Literal pairs of every signature of the command gather in one set.
        Value literals = Value::mutableDictionary();
        for (const auto& [name, list] : signatures.dictionary()) {
            if (!list.isArray()) continue;
            std::vector<std::string> names;
            for (const Value& item : list.array()) {
                // A string names a value, while a dictionary brings its own pairs. The list
                // ["appid", {"k": "v"}] gives the names appid and k, and the literal v under k.
                // The order in the list is kept in `names`.
                if (item.isString()) {
                    names.push_back(item.stringRef());
                } else if (item.isDictionary()) {
                    for (const auto& [literalKey, literal] : item.dictionary()) {
                        names.push_back(literalKey);
                        literals.set(literalKey, literal);
                    }
                }
            }
            // The signature is stored among the values under its own name, so the page receives it
            // with them, and it is also part of the input passed for the signatures that follow.
            values.set(name, ApplicationInfo::calMD5KeyWithParam1(values, literals, names));
        }
    }
    return Value{{"status", true}, {"data", values}};
}

// Each record becomes one mail. Records whose "data" is no dictionary are passed over, and the
// reply is a success even when that leaves nothing to send.
std::optional<Value> CommonCmdHandler::_innerStatistics(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate&) {
    const Value records = arrayWithKey(params, "data");
    if (!records.isArray()) return statusReply(false, "params不存在");
    for (const Value& record : records.array()) {
        const Value data = dictionaryWithKey(record, "data");
        if (!data.isDictionary()) continue;
        const std::int64_t type = integerParam(record, "type").value_or(0);
        const auto id = integerParam(record, "id");
        // The presence of an id picks the kind of mail: type 3 with id 7 gives makeApmJsonMail(3,
        // 7, ...), and the same record without an id gives makeJsonMail(3, ...). An id of 0 counts
        // as present.
        markPageMail(id ? Mail::makeApmJsonMail(type, *id, data.dictionary())
                        : Mail::makeJsonMail(type, data.dictionary()));
    }
    return statusReply(true, "");
}

// "data" may be a text or a dictionary. A dictionary is turned into JSON text first, so its digest
// or cipher depends on the exact text JSONString2 writes.
std::optional<Value> CommonCmdHandler::_innerEncryption(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate&) {
    std::optional<std::string> text;
    // Presence and text are kept apart so that a missing key and a value that gives no text are
    // refused with different messages.
    const bool hasData = stringWithKey(params, "data", &text);
    if (!hasData) return dataReply(false, "data不存在", "");
    if (const Value dictionary = dictionaryWithKey(params, "data"); dictionary.isDictionary()) {
        text = JSONString2(dictionary);
    }
    if (!text) return dataReply(false, "data格式不正确", "");
    const auto type = textParam(params, "type");
    if (!type) return dataReply(false, "type不存在", "");
    if (*type == "md5") {
        return dataReply(true, "",
                         md5OfBytes(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())));
    }
    if (*type == "rsa") {
        // The key comes from the application, so the page supplies only the text.
        return dataReply(true, "", ZQRSA::rsaPublickeyWithNopadding(ApplicationInfo::publicKey(), *text, true));
    }
    return dataReply(false, "type类型不正确", "");
}

// The line is written by a background block, so the reply does not wait for the log or tell
// whether the line was written.
std::optional<Value> CommonCmdHandler::_innerLog(const Value& params, const plat::ScriptReply&, ProgressCmdDelegate&) {
    const auto text = textParam(params, "data");
    if (!text) return statusReply(false, "data为空");
    const auto type = textParam(params, "type");
    if (!type) return statusReply(false, "type为空");

    struct Kind {
        const char* type;
        LogLevel level;
        const char* prefix;
    };
    // The type must match one of these texts exactly, including case: "info" is logged with the
    // prefix "Info:", while "Info" matches nothing and writes no line.
    static constexpr Kind kKinds[] = {
        {"debug", LogLevel::Debug, "Debug:"}, {"info", LogLevel::Info, "Info:"}, {"error", LogLevel::Error, "Error:"}};
    for (const Kind& kind : kKinds) {
        if (*type != kind.type) continue;
        // The block owns copies of the kind and the finished message, because `text` and `params`
        // belong to the command and may be gone when it runs.
        ZQDispatch::background(ZQBlockObj::blockObj([kind, message = kind.prefix + escapedLineBreaks(*text)] {
            // The level is checked when the block runs, so the setting in force at that time
            // decides.
            if (!LogHelper::shouldLog(kind.level)) return;
            LogHelper::logWithLevel(kind.level, "LogFrom Web", __FILE__, __LINE__, __func__, message);
        }));
    }
    return statusReply(true, "");
}

std::optional<Value> CommonCmdHandler::_innerAPM(const Value& params, const plat::ScriptReply&, ProgressCmdDelegate&) {
    const Value data = dictionaryWithKey(params, "data");
    if (!data.isDictionary()) return statusReply(false, "data这空");
    const auto type = integerParam(params, "type");
    if (!type) return statusReply(false, "type 为空");
    // When no mail can be made the record is dropped and the page still gets a success. The id is
    // fixed at 0, as this command takes none from the page.
    if (auto mail = Mail::makeApmJsonMail(*type, 0, data.dictionary())) {
        // The mark has to be set before the move on the next line, which gives the mail away.
        mail->setIsApmMail(true);
        markPageMail(std::move(mail));
    }
    return statusReply(true, "");
}
