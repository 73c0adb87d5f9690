#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <memory>
#include <string>

/// One statistics or performance record on its way to the service: a title
/// line (six tab-separated decimals ending in CR LF) followed by a JSON body.
/// The title stays empty until the user fields are set, and is rebuilt after
/// every change of the content or of the user fields.
///
/// Thread contract: none; a mail is used by one thread at a time (the main
/// queue, once it is filed).
class Mail {
public:
    /// The only code type made: the body is JSON text.
    static constexpr std::int64_t kJsonCodeType = 3;

    /// makeApmJsonMail with statistics id 0.
    static std::shared_ptr<Mail> makeJsonMail(std::int64_t type, const plat::Dictionary& values);
    /// A JSON mail over a copy of the values; nothing when JSON cannot hold
    /// one of them (bytes, a date, a native object, a real that is not
    /// finite). The mail is a statistics mail: makers of performance mails
    /// mark it with setIsApmMail.
    static std::shared_ptr<Mail> makeApmJsonMail(std::int64_t type, std::int64_t statisticsID,
                                                 const plat::Dictionary& values);

    /// Time stamp now, empty title, not a performance mail.
    Mail(std::int64_t statisticsID, std::string content, plat::Dictionary json, std::int64_t mailType,
         std::int64_t codeType);

    void setUserInfo(std::uint64_t userID, std::uint64_t vipType);
    /// For a JSON mail: the entries are added, replacing those of the same
    /// key, and the content is rewritten. Entries JSON cannot hold leave the
    /// mail as it was. Other code types ignore it.
    void append(const plat::Dictionary& values);
    /// The title followed by the content.
    std::string pack() const;
    std::int64_t length() const { return titleLength_ + contentLength_; }

    bool isApmMail() const { return isApmMail_; }
    void setIsApmMail(bool isApmMail) { isApmMail_ = isApmMail; }
    std::int64_t mailType() const { return mailType_; }
    std::int64_t codeType() const { return codeType_; }
    std::int64_t timeStamp() const { return timeStamp_; }
    std::uint64_t userID() const { return userID_; }
    std::uint64_t vipType() const { return vipType_; }
    std::int64_t statisticsID() const { return statisticsID_; }
    const plat::Dictionary& json() const { return json_; }
    const std::string& title() const { return title_; }
    const std::string& content() const { return content_; }
    std::int64_t contentLength() const { return contentLength_; }
    std::int64_t titleLength() const { return titleLength_; }

private:
    void setContent(std::string content);
    void _innerDataChange();

    bool isApmMail_ = false;
    std::int64_t mailType_;
    std::int64_t codeType_;
    std::int64_t timeStamp_;
    std::uint64_t userID_ = 0;
    std::uint64_t vipType_ = 0;
    std::int64_t statisticsID_;
    plat::Dictionary json_;
    std::string title_;
    std::string content_;
    std::int64_t contentLength_ = 0;
    std::int64_t titleLength_ = 0;
};
