/*
 * Opens the container, publishes its tracks and duration, then alternates between waiting for room
 * and reading one packet into the read-ahead. The thread in run owns the FFmpeg context and
 * changes the snapshot through update; other threads steer it through the read-ahead, where a seek
 * or a stop is left for it, and through stopping_. Packet times are shifted so that a stream's
 * start counts as 0 s. Blocking FFmpeg calls poll interrupted, which lets a stop, or a seek during
 * a read, get through.
 */
#include "platform/video/VideoDemuxer.h"

#include "platform/net/UrlParse.h"

extern "C" {
#include <libavformat/avformat.h>
#include <pthread.h>
}

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace plat {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

/// FFmpeg's own name for what the URL names: the path of a file URL, an
/// http URL as it stands, nothing for anything else.
std::optional<std::string> inputName(const std::string& url) {
    if (url.starts_with("file:")) return fileURLPath(url);
    if (url.starts_with("http://")) return url;
    return std::nullopt;
}

VideoTrackKind kindOf(const AVStream& stream) {
    switch (stream.codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO: return VideoTrackKind::Audio;
        case AVMEDIA_TYPE_VIDEO: return VideoTrackKind::Video;
        default: return VideoTrackKind::Other;
    }
}

// The parameters are copied, so the info does not depend on the open container. Null when that
// fails, and the stream is then left unread. A rate of 30000/1001 gives about 0.0334 s a picture.
std::unique_ptr<VideoStreamInfo> infoOf(const AVStream& stream) {
    auto info = std::make_unique<VideoStreamInfo>();
    info->parameters = avcodec_parameters_alloc();
    if (!info->parameters || avcodec_parameters_copy(info->parameters, stream.codecpar) < 0) return nullptr;
    info->timeBase = av_q2d(stream.time_base);
    info->startTicks = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
        info->frameDuration = 1.0 / av_q2d(stream.avg_frame_rate);
    return info;
}

/// Where reading stands in one stream, in seconds since reading started.
struct StreamRead {
    int index = -1;
    ReadAhead::Stream stream = ReadAhead::Stream::Video;
    double timeBase = 0;
    std::int64_t startTicks = 0;
    double readEnd = 0;
};

}  // namespace

VideoStreamInfo::~VideoStreamInfo() { avcodec_parameters_free(&parameters); }

VideoDemuxer::VideoDemuxer(std::string url, std::function<void()> changed)
    : url_(std::move(url)), changed_(std::move(changed)), thread_([this] { run(); }) {}

// Both signals must come before the join: stopping_ breaks off a blocking FFmpeg call, and the
// read-ahead's stop wakes a thread waiting for room.
VideoDemuxer::~VideoDemuxer() {
    stopping_ = true;
    readAhead_.stop();
    thread_.join();
}

VideoDemuxer::Snapshot VideoDemuxer::snapshot() const {
    const std::lock_guard lock(mutex_);
    return snapshot_;
}

int VideoDemuxer::seek(double seconds) { return readAhead_.seek(seconds); }

void VideoDemuxer::update(const std::function<void(Snapshot&)>& change) {
    {
        const std::lock_guard lock(mutex_);
        change(snapshot_);
    }
    // Called with the mutex released, so the callback can take a snapshot without deadlock.
    changed_();
}

// FFmpeg gives up its call when this returns 1. reading_ limits a seek's effect to packet reads,
// so opening the container and the seek itself are not cut short by one; a stop applies
// throughout.
int VideoDemuxer::interrupted(void* opaque) {
    const auto* self = static_cast<const VideoDemuxer*>(opaque);
    // A read that waits for bytes not yet downloaded would hold a seek back
    // until they come.
    return self->stopping_ || (self->reading_ && self->readAhead_.seekPending()) ? 1 : 0;
}

void VideoDemuxer::run() {
    pthread_setname_np(pthread_self(), "plat.video");
    const auto fail = [this] { update([](Snapshot& s) { s.state = State::Failed; }); };
    const std::optional<std::string> name = inputName(url_);
    if (!name) return fail();

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return fail();
    raw->interrupt_callback = {&VideoDemuxer::interrupted, this};
    AVDictionary* options = nullptr;
    // The address comes from outside: FFmpeg may follow it only to a file
    // or over plain HTTP, never to another protocol it knows.
    av_dict_set(&options, "protocol_whitelist", "file,http,tcp", 0);
    const int opened = avformat_open_input(&raw, name->c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return fail();  // FFmpeg frees the context on failure
    const Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return fail();

    std::vector<VideoTrackKind> tracks;
    for (unsigned i = 0; i < input->nb_streams; ++i) tracks.push_back(kindOf(*input->streams[i]));
    std::optional<double> duration;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        duration = static_cast<double>(input->duration) / AV_TIME_BASE;

    std::vector<StreamRead> reads;
    for (const auto& [type, stream] : {std::pair{AVMEDIA_TYPE_VIDEO, ReadAhead::Stream::Video},
                                       std::pair{AVMEDIA_TYPE_AUDIO, ReadAhead::Stream::Audio}}) {
        const int index = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
        if (index < 0) continue;
        const AVStream& s = *input->streams[index];
        auto info = infoOf(s);
        if (!info) continue;
        reads.push_back({index, stream, info->timeBase, info->startTicks, 0});
        (stream == ReadAhead::Stream::Video ? video_ : audio_) = std::move(info);
    }
    readAhead_.setStreams(video_ != nullptr, audio_ != nullptr);
    // The infos are read without a lock; taking the mutex in update after writing them makes them
    // visible to a thread whose snapshot says Open.
    update([&](Snapshot& s) {
        s.state = State::Open;
        s.tracks = tracks;
        s.duration = duration;
    });

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return fail();
    // Every stream read counts: the playhead can go no further than the
    // stream read least far.
    const auto readEnd = [&] {
        // Video read to 12.0 s and audio to 11.5 s give 11.5; with no streams the answer is 0, not
        // infinity.
        double end = std::numeric_limits<double>::infinity();
        for (const StreamRead& r : reads) end = std::min(end, r.readEnd);
        return reads.empty() ? 0.0 : end;
    };
    double announced = 0;
    bool atEnd = false;
    while (!stopping_) {
        const ReadAhead::Work work = readAhead_.waitForWork(atEnd);
        if (work.stop) return;
        if (work.seekTo) {
            const double target = std::max(0.0, *work.seekTo);
            // The seek runs on the container's own clock, in microseconds: 10 s into a file that
            // starts at 1.4 s is 10000000 + 1400000 = 11400000.
            const auto ts = static_cast<std::int64_t>(target * AV_TIME_BASE) +
                            (input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time);
            // A read given up for this seek leaves its error on the byte
            // reader, which would give it again in place of the input's end.
            if (input->pb) input->pb->error = 0;
            // The target is also the upper bound, so reading does not resume past it and the
            // decoder can start from an earlier key frame.
            avformat_seek_file(input.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
            for (StreamRead& r : reads) r.readEnd = target;
            atEnd = false;
            announced = target;
            update([&](Snapshot& s) {
                s.demuxedEnd = target;
                s.reachedEnd = false;
                s.serial = work.serial;
            });
            continue;
        }
        reading_ = true;
        const int read = av_read_frame(input.get(), packet.get());
        reading_ = false;
        if (read == AVERROR_EOF) {
            // Makes the next waitForWork sleep until a seek or the stop instead of reading at the
            // end again.
            atEnd = true;
            readAhead_.finish();
            update([&](Snapshot& s) {
                s.reachedEnd = true;
                // The stated duration wins when it is longer: streams that stop at 59.9 and 59.2 s
                // in a 60 s file report 60.
                s.demuxedEnd = std::max(readEnd(), duration.value_or(readEnd()));
            });
            continue;
        }
        // The loop goes back to pick the seek up; treating the error as a failure would end
        // playback over a read that was given up on purpose.
        if (read < 0 && readAhead_.seekPending()) continue;
        if (read < 0) {
            // A read broken off by the destructor is not announced as a failure. The stop below
            // wakes decoders waiting for packets.
            if (!stopping_) fail();
            readAhead_.stop();
            return;
        }
        const auto r = std::ranges::find(reads, packet->stream_index, &StreamRead::index);
        if (r == reads.end()) {
            av_packet_unref(packet.get());
            continue;
        }
        const std::int64_t ticks = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const double start =
            ticks == AV_NOPTS_VALUE ? r->readEnd : static_cast<double>(ticks - r->startTicks) * r->timeBase;
        const double end = start + static_cast<double>(std::max<std::int64_t>(packet->duration, 0)) * r->timeBase;
        // Packets come in decode order, so times can step back: an end of 1.04 after 1.12 leaves
        // 1.12. The same holds the value at a seek's target while packets from the earlier key
        // frame are read.
        r->readEnd = std::max(r->readEnd, std::min(end, duration.value_or(end)));
        readAhead_.push(r->stream, packet.get(), start, end);
        // Announced after the push, and only when the stream read least far moves on, which spares
        // a callback for every packet.
        if (readEnd() > announced) {
            announced = readEnd();
            update([&](Snapshot& s) { s.demuxedEnd = announced; });
        }
    }
}

}  // namespace plat
