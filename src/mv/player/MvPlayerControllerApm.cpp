/*
 * Turns what was gathered during one play into a single statistics record and passes it, wrapped
 * in a mail, to the `mark` callback. sendApmIfNeed hands the current address to markAPMWithUrl,
 * which judges success, fills the dictionary and sends it. At the end the start date is cleared,
 * so a second call for the same play returns early until a new start date is set.
 */
#include "mv/player/MvPlayerController.h"

#include "download/key/DownloadState.h"
#include "download/key/ZQDownLoadKey.h"
#include "foundation/DownloadStatusName.h"
#include "platform/system/SystemLog.h"
#include "platform/value/Json.h"
#include "service/statistics/Mail.h"

#include <cmath>
#include <cstdio>

// The performance record of one play: how long it loaded and played, how
// often it stalled, and how its download went.

namespace {

// Rounds to the nearest whole number instead of cutting off, so 1234.6 becomes "1235".
std::string formatWhole(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// The base quality leaves the switch and shares the final return, so a number outside the
// enumeration gets the base label too.
const char* qualityName(MvQuality qualityType) {
    switch (qualityType) {
        case MvQuality::kBase: break;
        case MvQuality::kHigh: return "高清HD";
        case MvQuality::kSuper: return "超清SHD";
        case MvQuality::kBlue: return "蓝光";
    }
    return "标清SD";
}

}  // namespace

void MvPlayerController::sendApmIfNeed() {
    if (playBackStatus_ != MvPlayBackStatus::Ended) markAPMWithUrl(currentURL_);
}

void MvPlayerController::markAPMWithUrl(const std::string& url) {
    if (playBackStatus_ == MvPlayBackStatus::Ended || !startDate_ || url.empty()) return;
    const bool isFile = url.starts_with("file:");

    // A code without a status name keeps the first text, so a failed record
    // always says something.
    std::string errorText = "download timeout";
    // A local file needs no download, so it counts as a success from the start and the download
    // numbers are not consulted.
    bool success = isFile;
    // Both numbers must be present to judge a download. If either is missing, success stays false
    // and the timeout text remains.
    if (!isFile && errorNumber_.isInteger() && stateNumber_.isInteger()) {
        const std::int64_t error = errorNumber_.toInt();
        const auto state = taskStateOf(stateNumber_);
        if (const auto name = download_status_name(static_cast<int>(error))) errorText = *name;
        using engine::DownTaskState;
        success = (state == DownTaskState::kDownloading || state == DownTaskState::kFinished) && error == 0;
    }
    // Even a finished download with error 0 is filed as failed if playback time never reached
    // 0.00001.
    const bool failed = playInterval_ < 0.00001 || !success;

    std::int64_t sizeKiB = 0;
    std::int64_t speedKiB = 0;
    if (const auto task = userInfo_["task"].objectAs<ZQDownLoadKey>(); task && !isFile) {
        sizeKiB = static_cast<std::int64_t>(task->fileSize()) / 1024;
        const auto info = task->downloadingInfoRecord();
        speedKiB = (info ? info->speedAvg : 0) / 1024;
    }

    // This may be NaN, which would print as text and not as a number, so the record carries "0" in
    // that case.
    const double loadtime = duration();
    const double datetime =
        responseDate_ ? std::chrono::duration<double, std::milli>(*responseDate_ - *startDate_).count() : 0;
    plat::Dictionary record{
        {"typeid", std::to_string(kApmRecordType)},
        {"delay", formatWhole(playInterval_)},
        {"loadtime", std::isnan(loadtime) ? std::string("0") : formatWhole(loadtime)},
        {"format", extName_.empty() ? std::string("mp4") : extName_},
        {"hash", playingHash_},
        {"sbr", qualityName(qualityType_)},
        {"state_2", isFile ? 2 : 3},
    };
    if (failed) {
        record.set("position", static_cast<std::uint64_t>(step_));
        record.set("fs", errorText);
        record.set("te", errorText);
    }
    record.set("datetime", responseDate_ ? formatWhole(datetime) : std::string("0"));
    // One interruption is left out of the count, and the floor keeps it from going negative: 0 and
    // 1 both give 0, 3 gives 2.
    record.set("Buf_cnt", std::max<std::int64_t>(playInterruptCountBecauseOfNetwork_ - 1, 0));
    record.set("ss", sizeKiB);
    record.set("sep", speedKiB);
    record.set("state", failed ? 0 : 1);
    // The same number as "typeid", here as an integer where that one is text.
    record.set("type", kApmRecordType);

    plat::systemLog("sendJSON:" + plat::json::serialize(plat::Value(record)));
    if (auto mail = Mail::makeApmJsonMail(kApmMailType, 0, record)) {
        mail->setIsApmMail(true);
        neighbours_.mark(std::move(mail));
    }

    startDate_.reset();
    resetPlayInterval();
    errorNumber_ = {};
    stateNumber_ = {};
}
