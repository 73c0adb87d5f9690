/*
 * Turns the service's answer to one upload into changes of the mail box. `applyUploadResult`
 * chooses between the rules for a new batch and those for one already waiting in the retry box.
 * The result tells the caller whether to refresh the key, which only codes 1201 and 1202 ask for.
 */
#include "service/statistics/StatisticsUploadResult.h"

namespace {

bool discardsBatch(std::int64_t code) { return (code >= 1301 && code <= 1307) || code == 1310 || code == 1311; }

UploadFollowUp applyToNewBatch(MailBox& box, const MailBox::Mails& mails, std::int64_t timeStamp, bool answered,
                               std::int64_t code) {
    if (!answered) {
        box.replaceRetryBox(timeStamp, mails);
        return UploadFollowUp::None;
    }
    switch (code) {
        case 0: box.onSendSuccessfully(mails); return UploadFollowUp::None;
        // 1201 and 1203 file the batch under 0 instead of its own time stamp; 1202 keeps the time
        // stamp.
        case 1201: box.insertToRetryBox(0, mails); return UploadFollowUp::RefreshKey;
        case 1202: box.insertToRetryBox(timeStamp, mails); return UploadFollowUp::RefreshKey;
        case 1203: box.insertToRetryBox(0, mails); return UploadFollowUp::None;
        default:
            // A code outside the list, such as 1308, leaves the box as it is.
            if (discardsBatch(code)) box.onDiscardMails(mails);
            return UploadFollowUp::None;
    }
}

UploadFollowUp applyToRetry(MailBox& box, const MailBox::Mails& mails, std::int64_t timeStamp, bool answered,
                            std::int64_t code) {
    UploadFollowUp followUp = UploadFollowUp::None;
    if (answered && code == 0) {
        box.deleteRetryMail(timeStamp);
        box.onSendSuccessfully(mails);
        return followUp;
    }
    // Stricter than for a new batch: 1203 or 1308 discards a retry, while no answer or 1299 leaves
    // it waiting without a key refresh.
    if (answered && code != 1201 && code != 1202 && code != 1299) {
        box.deleteRetryMail(timeStamp);
        box.onDiscardMails(mails);
        return followUp;
    }
    if (answered && code != 1299) followUp = UploadFollowUp::RefreshKey;
    // The batch stays waiting under its time stamp, except one from 0,
    // whose mails left the box when they were taken.
    if (timeStamp == 0) box.onDiscardMails(mails);
    return followUp;
}

}  // namespace

UploadFollowUp applyUploadResult(MailBox& box, const MailBox::Mails& mails, std::int64_t timeStamp, bool retry,
                                 bool answered, std::int64_t code) {
    return retry ? applyToRetry(box, mails, timeStamp, answered, code)
                 : applyToNewBatch(box, mails, timeStamp, answered, code);
}
