/*
 * Gives output and controller tests a listener that records what it hears, and a ready-made chain
 * from data source through extractor and track to output. Opening stops at the first step that
 * fails, and ready() then stays false, so a test asks that before it makes an output. Reports may
 * arrive on other threads while a test reads them, which is why the listener guards its lists with
 * one mutex and hands out copies.
 */
#pragma once

#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/output/CacheAudioOutput.h"
#include "engine/media/source/DataSourceFactory.h"
#include "engine/record/Listener.h"
#include "engine/record/Report.h"

#include "support/Wait.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace PlimoPlayer {

// A failed expectation shows a report as the numbers the listener heard.
inline void PrintTo(const Report& report, std::ostream* out) {
    *out << "{" << report.msg << ", " << report.ext1 << ", " << report.ext2 << "}";
}

}  // namespace PlimoPlayer

namespace test {

/// A listener that keeps every report in arrival order.
class RecordingListener final : public PlimoPlayer::Listener {
public:
    using Report = PlimoPlayer::Report;

    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override {
        std::lock_guard lock(mutex_);
        status_.push_back({msg, ext1, ext2});
    }
    void messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char*) override {
        // The text is not kept, just the three numbers.
        std::lock_guard lock(mutex_);
        messages_.push_back({msg, ext1, ext2});
    }
    void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) override {
        std::lock_guard lock(mutex_);
        // Both lists grow under the same lock, so entry i of one belongs to entry i of the other.
        withId_.push_back({msg, ext1, ext2});
        ids_.push_back(id != nullptr ? id : "");
    }

    std::vector<Report> status() {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::vector<Report> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Report> withId() {
        std::lock_guard lock(mutex_);
        return withId_;
    }
    std::vector<std::string> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    int count(const Report& report) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(status_.begin(), status_.end(), report));
    }
    // Searches the status reports alone, not the messages or those with an id. A report that came
    // earlier counts as well, so a test waiting for a second one must compare count() instead.
    bool waitFor(const Report& report, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // The lock is taken afresh for each look and not held between them, so the reporting
        // thread can get in.
        return waitUntil([&] { return count(report) > 0; }, timeout);
    }

private:
    std::mutex mutex_;
    std::vector<Report> status_;
    std::vector<Report> messages_;
    std::vector<Report> withId_;
    std::vector<std::string> ids_;
};

/// A data source, its extractor and the first audio track of a file, and an
/// output over them. The source is stopped before the output goes, as the
/// controller does, so that a decode thread blocked in a read returns.
class OutputFixture {
public:
    explicit OutputFixture(const std::filesystem::path& path)
        : OutputFixture(PlimoPlayer::createDataSource(path.c_str()).release()) {}

    // Takes ownership of the source.
    explicit OutputFixture(PlimoPlayer::DataSource* source) : source_(source) {
        if (source_->open() != 0) return;
        extractor_ = PlimoPlayer::FFMPEGExtractor::create(source_.get());
        if (!extractor_) return;
        for (int i = 0; i < extractor_->countTracks(); ++i) {
            if (extractor_->getTrack(i)->getType() == PlimoPlayer::MediaSource::kAudio) {
                // Points into the extractor, which keeps the track alive. It stays null when there
                // is no audio track, for example in a file with just video.
                track_ = extractor_->getTrack(i);
                break;
            }
        }
    }

    ~OutputFixture() {
        source_->stop();
        // Reset explicitly while the extractor and the source still exist, as the output's thread
        // may be using both. Nothing happens if no output was made.
        output_.reset();
    }

    // Needs ready() to be true, because the track is handed on unchecked. A second call replaces
    // the output, and the reference given out before it dangles.
    PlimoPlayer::CacheAudioOutput& makeOutput(int profile, std::int64_t startMs = 0, std::int64_t endMs = 0,
                                              const PlimoPlayer::AudioTypeInfo_& info = {}) {
        output_ = std::make_unique<PlimoPlayer::CacheAudioOutput>(track_, profile, startMs, endMs, info, request());
        output_->setListener(&listener);
        return *output_;
    }

    /// The controller's request: the decoder's rate, stereo, signed 16-bit.
    static PlimoPlayer::AudioParams request() {
        PlimoPlayer::AudioParams params;
        params.sampleRate = -1;
        params.channels = 2;
        params.sampleFormat = 1;
        return params;
    }

    /// Pulls with `read` (no player) until the end, or 20 s at most; every
    /// byte read.
    std::vector<char> readAll(int chunk = 4410 * 4) {
        std::vector<char> all;
        std::vector<char> buffer(static_cast<std::size_t>(chunk));
        waitUntil(
            [&] {
                // A negative result is the end. Zero means nothing is there yet, so the loop polls
                // again; on a time-out the bytes gathered so far are returned.
                const int n = output_->read(buffer.data(), chunk);
                if (n > 0) all.insert(all.end(), buffer.begin(), buffer.begin() + n);
                return n < 0;
            },
            std::chrono::seconds(20));
        return all;
    }

    bool ready() const { return track_ != nullptr; }
    PlimoPlayer::MediaSource* track() { return track_; }
    PlimoPlayer::DataSource& source() { return *source_; }
    PlimoPlayer::CacheAudioOutput& output() { return *output_; }

    RecordingListener listener;

private:
    PlimoPlayer::DataSourcePtr source_;
    std::unique_ptr<PlimoPlayer::FFMPEGExtractor> extractor_;
    PlimoPlayer::MediaSource* track_ = nullptr;
    // Declared last, so that even by member order it is destroyed before the track's extractor and
    // the source.
    std::unique_ptr<PlimoPlayer::CacheAudioOutput> output_;
};

}  // namespace test
