/*
 * Queues mails by the second they arrive, hands them out in batches and counts bytes for each mail
 * type. receive files and counts a mail; takeOutWithTimeStamp hands mails out but leaves their
 * bytes counted until onSendSuccessfully or onDiscardMails subtracts them. Mails put back through
 * replaceRetryBox or insertToRetryBox are not counted again. A batch that is neither put back nor
 * reported leaves its bytes in the counters, and its types reach their limits sooner.
 */
#include "service/statistics/MailBox.h"

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace {

// A negative length becomes 0, as the cast would otherwise turn it into a huge byte count.
std::uint64_t lengthOf(const Mail& mail) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(mail.length(), 0));
}

// Removes the time stamps whose lists the caller emptied; a list that was
// empty before (the retry box's time stamp 0 may be) stays.
void eraseEmptied(MailBox::Buffer& buffer, const std::vector<std::int64_t>& emptied) {
    for (const std::int64_t timeStamp : emptied) buffer.erase(timeStamp);
}

}  // namespace

// Types without a limit are still counted by receive, but never trimmed.
std::optional<std::uint64_t> MailBox::limitOf(std::int64_t mailType) {
    switch (mailType) {
        case 11:
        case 13:
        case 14:
        case 30001: return kTypeLimit;
        case -1: return kDefaultTypeLimit;
        default: return std::nullopt;
    }
}

void MailBox::checkThread() { assert(plat::RunLoop::isMainThread() && "mail boxes are used on the main thread only"); }

void MailBox::receive(std::shared_ptr<Mail> mail) {
    checkThread();
    if (!mail) return;
    const std::int64_t type = mail->mailType();
    const std::uint64_t length = lengthOf(*mail);
    mailsBuffer_[plat::wallClockSeconds()].push_back(std::move(mail));
    std::uint64_t& counter = mailCounter_[type];
    const std::uint64_t before = counter;
    counter = before + length;
    const std::optional<std::uint64_t> limit = limitOf(type);
    // The count before this mail decides, so the mail that crosses the limit stays. For type 11, a
    // mail of 1,000 bytes on top of 204,000 is kept; the next one finds 205,000, above 204,800,
    // and starts a trim that can remove it too, since it is already filed.
    if (limit && before > *limit) trim(type);
}

// Aims at the type's whole count, not only the excess, and turns to the retry box when the new
// mails do not cover it. Bytes in their first upload are in neither buffer and stay counted: of
// 300,000 with 100,000 out, 200,000 are removed and 100,000 remain.
void MailBox::trim(std::int64_t mailType) {
    const std::uint64_t whole = mailCounter_[mailType];
    std::uint64_t removed = deleteOverload(mailsBuffer_, mailType, whole);
    if (removed < whole) removed += deleteOverload(retryBuffer_, mailType, whole - removed);
    subtract(mailType, removed);
}

// Only whole mails go, so the result can exceed the size asked for: 100 bytes wanted from two
// mails of 60 removes 120. It is less when the buffer holds too few of the type.
std::uint64_t MailBox::deleteOverload(Buffer& buffer, std::int64_t mailType, std::uint64_t sizeToDelete) {
    std::uint64_t total = 0;
    std::vector<std::int64_t> emptied;
    for (auto& [timeStamp, list] : buffer) {
        if (total >= sizeToDelete) break;
        const bool hadMails = !list.empty();
        MailList kept;
        for (auto& mail : list) {
            if (total < sizeToDelete && mail->mailType() == mailType) {
                total += lengthOf(*mail);
            } else {
                kept.push_back(std::move(mail));
            }
        }
        list = std::move(kept);
        if (hadMails && list.empty()) emptied.push_back(timeStamp);
    }
    // Erased after the walk, because removing the current entry would invalidate the loop's
    // iterator.
    eraseEmptied(buffer, emptied);
    return total;
}

MailBox::Batch MailBox::takeOutWithTimeStamp(std::size_t maxLimit) {
    checkThread();
    Batch batch;
    std::size_t remaining = maxLimit;
    // With a limit of 5 and seconds holding 3 and 4 mails, the first second is emptied and erased,
    // then 2 mails leave the next one, which keeps 2.
    for (auto it = mailsBuffer_.begin(); it != mailsBuffer_.end() && remaining > 0;) {
        MailList& list = it->second;
        const auto taken = static_cast<std::ptrdiff_t>(std::min(remaining, list.size()));
        batch.mails.insert(batch.mails.end(), std::make_move_iterator(list.begin()),
                           std::make_move_iterator(list.begin() + taken));
        list.erase(list.begin(), list.begin() + taken);
        remaining -= static_cast<std::size_t>(taken);
        it = list.empty() ? mailsBuffer_.erase(it) : std::next(it);
    }
    batch.timeStamp = plat::wallClockSeconds();
    if (!batch.mails.empty() || retryBuffer_.empty()) return batch;

    batch.retry = true;
    auto& [timeStamp, list] = *retryBuffer_.begin();
    batch.timeStamp = timeStamp;
    // Mails under time stamp 0 are moved out, up to the limit. A list under another time stamp is
    // copied whole, whatever the limit, and stays in the box until deleteRetryMail, so that a
    // repeat carries the same mails under the same time stamp.
    if (timeStamp == 0) {
        const auto taken = static_cast<std::ptrdiff_t>(std::min(maxLimit, list.size()));
        batch.mails.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.begin() + taken));
        list.erase(list.begin(), list.begin() + taken);
    } else {
        batch.mails.assign(list.begin(), list.end());
    }
    return batch;
}

void MailBox::replaceRetryBox(std::int64_t timeStamp, const Mails& mails) {
    checkThread();
    // Overwrites the list under this time stamp; insertToRetryBox appends to it instead.
    retryBuffer_[timeStamp] = MailList(mails.begin(), mails.end());
}

void MailBox::insertToRetryBox(std::int64_t timeStamp, const Mails& mails) {
    checkThread();
    MailList& list = retryBuffer_[timeStamp];
    list.insert(list.end(), mails.begin(), mails.end());
}

void MailBox::deleteRetryMail(std::int64_t timeStamp) {
    checkThread();
    // The counters are left alone here: the bytes are subtracted when the mails are reported as
    // sent or discarded, and doing it here as well would subtract them twice.
    retryBuffer_.erase(timeStamp);
}

void MailBox::onSendSuccessfully(const Mails& mails) {
    checkThread();
    subtractLengths(mails);
}

void MailBox::onDiscardMails(const Mails& mails) {
    checkThread();
    subtractLengths(mails);
}

// An empty id list removes every queued mail. Mails from makeJsonMail have id 0 and stay only if 0
// is listed.
void MailBox::cleanBuffer(const std::vector<std::int64_t>& statisticsIDs) {
    checkThread();
    for (Buffer* buffer : {&mailsBuffer_, &retryBuffer_}) {
        std::unordered_map<std::int64_t, std::uint64_t> removed;
        std::vector<std::int64_t> emptied;
        for (auto& [timeStamp, list] : *buffer) {
            const bool hadMails = !list.empty();
            std::erase_if(list, [&](const std::shared_ptr<const Mail>& mail) {
                if (std::ranges::find(statisticsIDs, mail->statisticsID()) != statisticsIDs.end()) return false;
                removed[mail->mailType()] += lengthOf(*mail);
                return true;
            });
            if (hadMails && list.empty()) emptied.push_back(timeStamp);
        }
        eraseEmptied(*buffer, emptied);
        for (const auto& [type, bytes] : removed) subtract(type, bytes);
    }
}

// A mail of exactly kObsoleteSeconds is kept: at 108,000,100 the time stamp 100 stays and 99 goes.
void MailBox::cleanObsoleteMails() {
    checkThread();
    const std::int64_t now = plat::wallClockSeconds();
    for (Buffer* buffer : {&mailsBuffer_, &retryBuffer_}) {
        // Time stamps ascend, so the obsolete ones are a prefix.
        const auto firstKept = buffer->upper_bound(now - kObsoleteSeconds - 1);
        // Their bytes go too: a counter left holding swept mails would keep
        // the type over its limit, and every later mail of it discarded.
        for (auto it = buffer->begin(); it != firstKept; ++it) {
            for (const auto& mail : it->second) subtract(mail->mailType(), lengthOf(*mail));
        }
        buffer->erase(buffer->begin(), firstKept);
    }
}

std::size_t MailBox::bufferMailsSize() const {
    std::size_t count = 0;
    for (const Buffer* buffer : {&mailsBuffer_, &retryBuffer_}) {
        for (const auto& [timeStamp, list] : *buffer) count += list.size();
    }
    return count;
}

// Looks at time stamps, not mails: an empty list still filed under one makes this false, though
// bufferMailsSize adds nothing for it.
bool MailBox::isEmpty() const { return mailsBuffer_.empty() && retryBuffer_.empty(); }

std::optional<std::uint64_t> MailBox::mailCounter(std::int64_t mailType) const {
    // Looked up with find, since operator[] would create a counter. A type counted down to nothing
    // gives 0, not an absent value.
    const auto it = mailCounter_.find(mailType);
    if (it == mailCounter_.end()) return std::nullopt;
    return it->second;
}

void MailBox::subtract(std::int64_t mailType, std::uint64_t bytes) {
    const auto it = mailCounter_.find(mailType);
    if (it == mailCounter_.end()) return;
    // Stops at 0, because the unsigned difference would otherwise wrap to a huge count and put the
    // type over its limit.
    it->second = bytes >= it->second ? 0 : it->second - bytes;
}

void MailBox::subtractLengths(const Mails& mails) {
    for (const auto& mail : mails) {
        if (mail) subtract(mail->mailType(), lengthOf(*mail));
    }
}
