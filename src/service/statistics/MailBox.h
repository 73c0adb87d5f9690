#pragma once

#include "service/statistics/Mail.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

/// Statistics mails waiting for upload. New mails are filed under the second
/// they arrived in; batches whose upload must be repeated wait in the retry
/// box under the time stamp of their first upload (0: put back to leave as a
/// new batch). The bytes of each type that are queued or out for upload are
/// counted, and a type that grows past its limit loses its queued mails.
///
/// Both buffers are walked oldest time stamp first.
///
/// Threads: main thread only, without locks; debug builds check it.
class MailBox {
public:
    using Mails = std::vector<std::shared_ptr<const Mail>>;
    using MailList = std::deque<std::shared_ptr<const Mail>>;
    /// Time stamp (whole seconds since 1970) to its mails, oldest first.
    using Buffer = std::map<std::int64_t, MailList>;

    /// What one take-out hands the uploader.
    struct Batch {
        Mails mails;
        std::int64_t timeStamp = 0;
        bool retry = false;
    };

    static constexpr std::uint64_t kTypeLimit = 204'800;
    static constexpr std::uint64_t kDefaultTypeLimit = 512'000;
    static constexpr std::int64_t kObsoleteSeconds = 108'000'000;

    /// The byte limit of a mail type; nothing for types never trimmed.
    static std::optional<std::uint64_t> limitOf(std::int64_t mailType);

    MailBox() = default;
    virtual ~MailBox() = default;
    MailBox(const MailBox&) = delete;
    MailBox& operator=(const MailBox&) = delete;
    MailBox(MailBox&&) = default;
    MailBox& operator=(MailBox&&) = default;

    virtual void receive(std::shared_ptr<Mail> mail);
    /// New mails first, at most `maxLimit` of them over all seconds; only
    /// when there are none, one retry list (see the definition).
    Batch takeOutWithTimeStamp(std::size_t maxLimit);

    void replaceRetryBox(std::int64_t timeStamp, const Mails& mails);
    void insertToRetryBox(std::int64_t timeStamp, const Mails& mails);
    void deleteRetryMail(std::int64_t timeStamp);
    void onSendSuccessfully(const Mails& mails);
    void onDiscardMails(const Mails& mails);
    /// Keeps only mails whose statistics id is listed, in both buffers.
    void cleanBuffer(const std::vector<std::int64_t>& statisticsIDs);
    /// Drops obsolete time stamps (0 always is) with their mails and their
    /// bytes from both buffers.
    void cleanObsoleteMails();

    std::size_t bufferMailsSize() const;
    bool isEmpty() const;

    /// Removes mails of the type, oldest first, until their lengths reach
    /// `sizeToDelete`; time stamps emptied by it go too. The bytes removed.
    static std::uint64_t deleteOverload(Buffer& buffer, std::int64_t mailType, std::uint64_t sizeToDelete);

    const Buffer& mailsBuffer() const { return mailsBuffer_; }
    const Buffer& retryBuffer() const { return retryBuffer_; }
    /// The type's byte count, or nothing when it has no counter.
    std::optional<std::uint64_t> mailCounter(std::int64_t mailType) const;

protected:
    static void checkThread();

private:
    void trim(std::int64_t mailType);
    void subtract(std::int64_t mailType, std::uint64_t bytes);
    void subtractLengths(const Mails& mails);

    Buffer mailsBuffer_;
    Buffer retryBuffer_;
    std::unordered_map<std::int64_t, std::uint64_t> mailCounter_;
};
