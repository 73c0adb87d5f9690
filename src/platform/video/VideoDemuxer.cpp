#include "platform/video/VideoDemuxer.h"

#include "platform/net/UrlParse.h"

extern "C" {
#include <libavformat/avformat.h>
#include <pthread.h>
}

#include <algorithm>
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

int interrupted(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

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

/// Seconds from the stream's start to the end of the packet.
std::optional<double> packetEnd(const AVStream& stream, const AVPacket& packet) {
    if (packet.pts == AV_NOPTS_VALUE) return std::nullopt;
    const std::int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    return static_cast<double>(packet.pts + std::max<std::int64_t>(packet.duration, 0) - start) *
           av_q2d(stream.time_base);
}

}  // namespace

VideoDemuxer::VideoDemuxer(std::string url, std::function<void()> changed)
    : url_(std::move(url)), changed_(std::move(changed)), thread_([this] { run(); }) {}

VideoDemuxer::~VideoDemuxer() {
    stopping_ = true;
    thread_.join();
}

VideoDemuxer::Snapshot VideoDemuxer::snapshot() const {
    const std::lock_guard lock(mutex_);
    return snapshot_;
}

void VideoDemuxer::update(const std::function<void(Snapshot&)>& change) {
    {
        const std::lock_guard lock(mutex_);
        change(snapshot_);
    }
    changed_();
}

void VideoDemuxer::run() {
    pthread_setname_np(pthread_self(), "plat.video");
    const auto fail = [this] { update([](Snapshot& s) { s.state = State::Failed; }); };
    const std::optional<std::string> name = inputName(url_);
    if (!name) return fail();

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return fail();
    raw->interrupt_callback = {interrupted, &stopping_};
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
    update([&](Snapshot& s) {
        s.state = State::Open;
        s.tracks = tracks;
        s.duration = duration;
    });

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return fail();
    double highest = 0;
    while (!stopping_) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) {
            update([&](Snapshot& s) {
                s.reachedEnd = true;
                s.demuxedEnd = std::max(highest, duration.value_or(highest));
            });
            return;
        }
        if (read < 0) {
            if (!stopping_) fail();
            return;
        }
        const std::optional<double> end = packetEnd(*input->streams[packet->stream_index], *packet);
        av_packet_unref(packet.get());
        const double capped = end ? std::min(*end, duration.value_or(*end)) : 0;
        if (capped > highest) {
            highest = capped;
            update([&](Snapshot& s) { s.demuxedEnd = highest; });
        }
    }
}

}  // namespace plat
