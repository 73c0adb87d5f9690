/*
 * Builds mails from dictionaries and keeps the JSON body, the title line and both lengths in step.
 * The factories serialize the values first and make no mail when that fails. Later changes through
 * append or setUserInfo end in _innerDataChange, which rebuilds the title. pack therefore only
 * joins two finished texts, and before the first such change it returns the body alone.
 */
#include "service/statistics/Mail.h"

#include "foundation/conveniences/JSONConversion.h"
#include "foundation/crypto/ZQRSA.h"
#include "platform/runloop/Clock.h"

namespace {

// Compact JSON of the values, or nothing when JSON cannot hold one of them.
std::optional<std::string> compactJson(const plat::Dictionary& values) {
    const std::optional<plat::Bytes> data = toDataWithError(values, nullptr);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

}  // namespace

std::shared_ptr<Mail> Mail::makeJsonMail(std::int64_t type, const plat::Dictionary& values) {
    return makeApmJsonMail(type, 0, values);
}

std::shared_ptr<Mail> Mail::makeApmJsonMail(std::int64_t type, std::int64_t statisticsID,
                                            const plat::Dictionary& values) {
    std::optional<std::string> content = compactJson(values);
    if (!content) return nullptr;
    return std::make_shared<Mail>(statisticsID, std::move(*content), values, type, kJsonCodeType);
}

Mail::Mail(std::int64_t statisticsID, std::string content, plat::Dictionary json, std::int64_t mailType,
           std::int64_t codeType)
    : mailType_(mailType),
      codeType_(codeType),
      timeStamp_(plat::wallClockSeconds()),
      statisticsID_(statisticsID),
      json_(std::move(json)) {
    // Set directly and not through setContent, which would already build a title.
    content_ = std::move(content);
    contentLength_ = static_cast<std::int64_t>(ZQRSA::stringByteLength(content_));
}

void Mail::setUserInfo(std::uint64_t userID, std::uint64_t vipType) {
    userID_ = userID;
    vipType_ = vipType;
    _innerDataChange();
}

void Mail::append(const plat::Dictionary& values) {
    if (codeType_ != kJsonCodeType) return;
    // Merging works on a copy, and json_ is replaced only once the result has been serialized, so
    // values and content cannot drift apart.
    plat::Dictionary merged = json_;
    for (const auto& [key, value] : values) merged.set(key, value);
    std::optional<std::string> content = compactJson(merged);
    if (!content) return;
    json_ = std::move(merged);
    setContent(std::move(*content));
}

std::string Mail::pack() const { return title_ + content_; }

void Mail::setContent(std::string content) {
    content_ = std::move(content);
    // The length must be renewed before the title is rebuilt, because the title prints it.
    contentLength_ = static_cast<std::int64_t>(ZQRSA::stringByteLength(content_));
    _innerDataChange();
}

void Mail::_innerDataChange() {
    // A body of 20 bytes, type 11, code type 3, time 1000, user 7 and vip type 1 give a title of
    // 18 bytes: 11 digits, 5 tabs, CR and LF. length() is then 38. The unsigned user fields are
    // printed as signed numbers, so values above the signed range appear negative.
    title_ = std::to_string(contentLength_) + "\t" + std::to_string(mailType_) + "\t" + std::to_string(codeType_) +
             "\t" + std::to_string(timeStamp_) + "\t" + std::to_string(static_cast<std::int64_t>(userID_)) + "\t" +
             std::to_string(static_cast<std::int64_t>(vipType_)) + "\r\n";
    titleLength_ = static_cast<std::int64_t>(ZQRSA::stringByteLength(title_));
}
