/*
 * Opens a media input through libavformat and hands its compressed packets out track by track.
 * Opening picks the decodable streams and copies the tags; each track then reads through
 * readTrack. An audio read demuxes under readMutex_, returns its own packet and parks those of
 * other tracks in their rings. A video read only empties its ring, so video advances only while an
 * audio track is being read. The first seek fixes byte or time mode for the extractor's life, and
 * each seek empties all rings.
 */
#include "engine/media/extractor/FFMPEGExtractor.h"

#include "engine/ffmpeg/MediaLibrary.h"
#include "engine/media/source/DataSource.h"
#include "engine/media/source/DataSourceFactory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace PlimoPlayer {

namespace {

// Shared by the whole process. A successful open does not reset it, so it means something only
// after a create that returned null, and a failure on another thread can replace it.
std::atomic<int> lastOpenResultValue{0};

int fail(int result) {
    lastOpenResultValue = result;
    return result;
}

// The demuxer asks this between blocking steps; a stopped source ends them.
int interruptRequested(void* opaque) { return static_cast<const DataSource*>(opaque)->isStopped() ? 1 : 0; }

// A probe score this low is a guess from the file name or a few bytes.
constexpr int kLowestRejectedProbeScore = 5;

// Analysis limits in microseconds and bytes: 1000 is 1 ms, 1000000 is 1 s. The network pair takes
// effect only after the input has been opened.
constexpr std::int64_t kNetworkAnalyzeUs = 1000;
constexpr std::int64_t kNetworkProbeBytes = 30000;
constexpr std::int64_t kSourceAnalyzeUs = 1000000;
constexpr std::int64_t kSourceProbeBytes = 10000000;
constexpr std::int64_t kPathProbeBytes = 5000000;

}  // namespace

// Adds the per-open http settings to every input the demuxer opens on its
// own (the input itself for a path, playlists and segments of a stream).
struct FFMPEGExtractor::HttpHook {
    using OpenFunction = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

    explicit HttpHook(const HttpOptions& http) : http(http) {}

    static int open(AVFormatContext* context, AVIOContext** io, const char* url, int flags, AVDictionary** options) {
        // The opaque pointer is set in FFMPEGExtractor::open, so the hook has to live as long as
        // the context that calls back into it.
        const auto* hook = static_cast<const HttpHook*>(context->opaque);
        AVDictionary* local = nullptr;
        // The demuxer may pass no dictionary; a local one then carries the settings. Otherwise
        // local stays null, freeing it does nothing, and the caller keeps its own dictionary.
        AVDictionary** settings = options != nullptr ? options : &local;
        hook->http.addTo(settings);
        const int result = hook->defaultOpen(context, io, url, flags, settings);
        av_dict_free(&local);
        return result;
    }

    // A copy, because the demuxer can open segments long after the caller's options are gone.
    const HttpOptions http;
    OpenFunction defaultOpen = nullptr;
};

// ---- buffers ---------------------------------------------------------------

FFMPEGExtractor::FFMPEGMediaBuffer::FFMPEGMediaBuffer(ffmpeg::PacketPtr packet)
    : MediaBuffer(nullptr, 0), packet_(std::move(packet)) {
    // The base starts empty because packet_ is constructed after it. The data pointer then refers
    // to the packet's own bytes, which packet_ keeps alive as long as the buffer.
    setData(packet_->data, packet_->size);
    setPTSandDTS(packet_->pts, packet_->dts);
}

int FFMPEGExtractor::FFMPEGMediaBuffer::flags() const { return packet_->flags; }

// ---- tracks ----------------------------------------------------------------

FFMPEGExtractor::FFMPEGSource::FFMPEGSource(FFMPEGExtractor* extractor, int track, int type)
    : MediaSource(type), extractor_(extractor), track_(track) {
    extractor_->writeTrackMetaData(track_, &metaData_);
}

int FFMPEGExtractor::FFMPEGSource::read(std::unique_ptr<MediaBuffer>* out, const ReadOptions* options) {
    return extractor_->readTrack(track_, out, options);
}

bool FFMPEGExtractor::FFMPEGSource::setDiscard(bool discard) {
    extractor_->setTrackDiscard(track_, discard);
    return true;
}

// Answers for track 0, whichever track is asked.
bool FFMPEGExtractor::FFMPEGSource::hasQueuedData() { return extractor_->firstTrackHasQueuedData(); }

int FFMPEGExtractor::FFMPEGSource::getPullVideoFrameCount() { return extractor_->getPullVideoFrameCount(); }

// ---- opening ---------------------------------------------------------------

int FFMPEGExtractor::lastOpenResult() { return lastOpenResultValue; }

std::unique_ptr<FFMPEGExtractor> FFMPEGExtractor::create(DataSource* source, const HttpOptions& http) {
    if (source == nullptr) {
        fail(AVERROR(EINVAL));
        return nullptr;
    }
    // The bytes come from the source; its url is passed along as the input's name and for the
    // network test in open.
    return open(source, source->getUrl(), http);
}

std::unique_ptr<FFMPEGExtractor> FFMPEGExtractor::create(const char* path, const HttpOptions& http) {
    if (path == nullptr) {
        fail(AVERROR(EINVAL));
        return nullptr;
    }
    return open(nullptr, path, http);
}

// Each failing step stores its code through fail and returns null. Holder and hook are declared
// before the context handle, so on an early return the context is closed while both still exist.
std::unique_ptr<FFMPEGExtractor> FFMPEGExtractor::open(DataSource* source, const char* url, const HttpOptions& http) {
    initMediaLibrary();
    if (!http.isValid()) {
        fail(AVERROR(EINVAL));
        return nullptr;
    }
    std::unique_ptr<AvioHolder> holder;
    if (source != nullptr) {
        holder = AvioHolder::create(source);
        if (!holder) {
            fail(AVERROR(ENOMEM));
            return nullptr;
        }
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        fail(AVERROR(ENOMEM));
        return nullptr;
    }
    std::unique_ptr<HttpHook> hook;
    if (!http.isEmpty()) {
        hook = std::make_unique<HttpHook>(http);
        // The library's own function must be saved before it is replaced, since the hook forwards
        // to it; in the other order the hook would call itself without end.
        hook->defaultOpen = raw->io_open;
        raw->io_open = &HttpHook::open;
        raw->opaque = hook.get();
    }
    if (source != nullptr) {
        // With pb set beforehand the library reads through it and does not close it with the
        // context, so the holder must stay alive and release it.
        raw->pb = holder->context();
        // When the callback answers 1, a blocking call ends with AVERROR_EXIT, which readPacket
        // reports as kCancelled.
        raw->interrupt_callback = AVIOInterruptCB{&interruptRequested, source};
        raw->max_analyze_duration = kSourceAnalyzeUs;
        raw->probesize = kSourceProbeBytes;
    } else {
        raw->max_analyze_duration = kSourceAnalyzeUs;
        raw->probesize = kPathProbeBytes;
    }
    // On failure the library frees the context itself.
    int result = avformat_open_input(&raw, url, nullptr, nullptr);
    if (result < 0) {
        fail(result);
        return nullptr;
    }
    // From here on the handle owns the context, so the returns below close it.
    ffmpeg::InputPtr context(raw);
    if (source != nullptr) {
        // A score of 5 is refused and 6 passes. Inputs opened by path skip this test.
        if (context->probe_score <= kLowestRejectedProbeScore) {
            fail(AVERROR_INVALIDDATA);
            return nullptr;
        }
        // Recognising the format has already used the wide limits. Only the stream analysis below
        // is cut for http and rtmp, to 1 ms and 30000 bytes, so the start of playback does not
        // wait for a long read.
        const bool network = DataSourceFactory::isHTTPSource(url) || DataSourceFactory::isRTMPSource(url);
        context->max_analyze_duration = network ? kNetworkAnalyzeUs : kSourceAnalyzeUs;
        context->probesize = network ? kNetworkProbeBytes : kSourceProbeBytes;
    }
    // Reads ahead to fill in codec parameters the header lacks. The library keeps those packets
    // and returns them later from av_read_frame, so nothing is lost.
    result = avformat_find_stream_info(context.get(), nullptr);
    if (result < 0) {
        fail(result);
        return nullptr;
    }
    return std::unique_ptr<FFMPEGExtractor>(
        new FFMPEGExtractor(source, std::move(holder), std::move(hook), std::move(context)));
}

FFMPEGExtractor::FFMPEGExtractor(DataSource* source, std::unique_ptr<AvioHolder> holder, std::unique_ptr<HttpHook> hook,
                                 ffmpeg::InputPtr context)
    : Extractor(source), holder_(std::move(holder)), hook_(std::move(hook)), context_(std::move(context)) {
    // Track count, stream indices and rings are set here, before anyone else can see the object,
    // and do not change later; readers therefore use them without a lock.
    selectTracks();
    writeContainerMetaData();
}

// Defined here because destroying hook_ needs the complete HttpHook type, which the header only
// declares.
FFMPEGExtractor::~FFMPEGExtractor() = default;

// Tracks follow stream order but skip what is neither audio nor video or has no decoder. With the
// streams subtitle, audio, video, track 0 is stream 1 and track 1 is stream 2, so the two kinds of
// index must not be mixed.
void FFMPEGExtractor::selectTracks() {
    bool audioSeen = false;
    bool videoSeen = false;
    for (unsigned i = 0; i < context_->nb_streams && trackCount_ < kMaxTracks; ++i) {
        const AVCodecParameters* parameters = context_->streams[i]->codecpar;
        const bool audio = parameters->codec_type == AVMEDIA_TYPE_AUDIO;
        if (!audio && parameters->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (avcodec_find_decoder(parameters->codec_id) == nullptr) continue;
        TrackSlot& slot = tracks_[trackCount_++];
        slot.streamIndex = static_cast<int>(i);
        slot.type = audio ? MediaSource::kAudio : MediaSource::kVideo;
        slot.ring = std::make_unique<TQueue<FFMPEGMediaBuffer>>(audio ? kAudioRing : kVideoRing);
        // Only the first selected audio track and the first selected video track describe the
        // whole input.
        if (audio && !audioSeen) {
            audioSeen = true;
            metaData_.setInt32(MetaKey::kSampleRate, parameters->sample_rate);
            metaData_.setInt32(MetaKey::kChannelCount, parameters->ch_layout.nb_channels);
            metaData_.setInt32(MetaKey::kSampleFormat, parameters->format);
        } else if (!audio && !videoSeen) {
            videoSeen = true;
            metaData_.setInt32(MetaKey::kHeight, parameters->height);
            metaData_.setInt32(MetaKey::kWidth, parameters->width);
            // An AVC configuration record carries profile and level in
            // bytes 1 and 3.
            const bool avcRecord = parameters->extradata != nullptr && parameters->extradata_size >= 4;
            // An AVC record starting 01 64 00 28 gives profile 100 and level 40. With fewer than 4
            // bytes of extradata, the low bytes of the codec parameters are used.
            metaData_.setInt32(MetaKey::kProfile, avcRecord ? parameters->extradata[1] : parameters->profile & 0xFF);
            metaData_.setInt32(MetaKey::kLevel, avcRecord ? parameters->extradata[3] : parameters->level & 0xFF);
        }
    }
}

// The duration is rounded from microseconds to the nearest millisecond: 1500600 becomes 1501.
void FFMPEGExtractor::writeContainerMetaData() {
    metaData_.setCString(MetaKey::kMime, context_->iformat->name);
    metaData_.setInt32(MetaKey::kBitRate, static_cast<std::int32_t>(context_->bit_rate));
    // A live stream has no duration; then the key stays absent.
    if (context_->duration != AV_NOPTS_VALUE) metaData_.setInt64(MetaKey::kDuration, (context_->duration + 500) / 1000);

    // Ogg keeps its comments on the stream, not on the container.
    const int audioStream = firstAudioStream();
    const AVDictionary* streamTags = audioStream >= 0 ? context_->streams[audioStream]->metadata : nullptr;
    // The container's tag wins over the audio stream's. A null streamTags is fine, as av_dict_get
    // then finds nothing, and a tag missing in both places writes no key.
    const auto copyTag = [this, streamTags](const char* name, std::uint32_t key) {
        const AVDictionaryEntry* entry = av_dict_get(context_->metadata, name, nullptr, 0);
        if (entry == nullptr) entry = av_dict_get(streamTags, name, nullptr, 0);
        if (entry != nullptr) metaData_.setCString(key, entry->value);
    };
    copyTag("artist", MetaKey::kArtist);
    // Vorbis comments spell the album artist "albumartist"; the library's
    // ID3 and MP4 readers spell it "album_artist".
    copyTag("album_artist", MetaKey::kArtist);
    copyTag("albumartist", MetaKey::kArtist);
    copyTag("title", MetaKey::kTitle);
    copyTag("album", MetaKey::kAlbum);
    copyTag("genre", MetaKey::kGenre);
    copyTag("copyright", MetaKey::kRights);
    copyTag("comment", MetaKey::kComment);
}

void FFMPEGExtractor::writeTrackMetaData(int track, MetaData* metaData) const {
    AVStream* stream = context_->streams[tracks_[track].streamIndex];
    AVCodecParameters* parameters = stream->codecpar;
    // The parameters stay owned by the format context, so they must not be used after the
    // extractor is gone.
    metaData->setPointer(MetaKey::kCodecParameters, parameters);
    metaData->setInt32(MetaKey::kTimeBaseNum, stream->time_base.num);
    metaData->setInt32(MetaKey::kTimeBaseDen, stream->time_base.den);
    metaData->setInt32(MetaKey::kSampleRate, parameters->sample_rate);
    metaData->setInt32(MetaKey::kChannelCount, parameters->ch_layout.nb_channels);
    metaData->setInt32(MetaKey::kBitRate, static_cast<std::int32_t>(parameters->bit_rate));
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) metaData->setInt32(MetaKey::kSampleFormat, parameters->format);
}

MediaSource* FFMPEGExtractor::getTrack(int index) {
    // The track object is created on first request and kept in its slot, so later calls return the
    // same pointer. The lock stops two threads from creating it twice; the caller does not own it.
    AutoMutex lock(&trackMutex_);
    if (index < 0 || index >= trackCount_) return nullptr;
    TrackSlot& slot = tracks_[index];
    if (!slot.source) slot.source = std::make_unique<FFMPEGSource>(this, index, slot.type);
    return slot.source.get();
}

// ---- reading ---------------------------------------------------------------

int FFMPEGExtractor::readTrack(int track, std::unique_ptr<MediaBuffer>* out, const ReadOptions* options) {
    if (out == nullptr || track < 0 || track >= trackCount_ || !context_) return MediaSource::kError;
    // Cleared first, so a caller can tell kOk without a packet by the null pointer.
    out->reset();
    TrackSlot& slot = tracks_[track];
    long long seekMs = 0;
    ReadOptions::SeekMode mode = ReadOptions::kNoSeek;
    if (options != nullptr) options->getSeekTo(&seekMs, &mode);
    if (mode > 1) {
        // A video track does not move the demuxer. It answers kOk without a packet, and the audio
        // track's seek flushes the video ring too.
        if (slot.type == MediaSource::kVideo) return MediaSource::kOk;
        AutoMutex lock(&readMutex_);
        seekTo(seekMs);
    }
    if (slot.type == MediaSource::kVideo) return readVideo(slot, out);
    // Parked packets were demuxed earlier and must go out before new ones to keep their order.
    // They are also delivered after the end of stream, because that test comes later.
    if (FFMPEGMediaBuffer* parked = slot.ring->popup()) {
        out->reset(parked);
        return MediaSource::kOk;
    }

    AutoMutex lock(&readMutex_);
    for (;;) {
        if (endOfStream_) return MediaSource::kEndOfStream;
        ffmpeg::PacketPtr packet;
        const int result = readPacket(&packet);
        if (result != MediaSource::kOk) return result;
        // Looked up before the packet is moved into the buffer, since the handle is empty
        // afterwards.
        const int owner = trackOfStream(packet->stream_index);
        auto buffer = std::make_unique<FFMPEGMediaBuffer>(std::move(packet));
        // Done before the buffer is returned or parked, so both routes carry the target of the
        // last byte seek.
        if (seekMode_ == SeekMode::kByBytes) buffer->setSeekPos(lastByteSeekMs_);
        if (owner == track) {
            *out = std::move(buffer);
            return MediaSource::kOk;
        }
        // Packets of streams that are not tracks have owner -1 and are freed with the buffer.
        if (owner >= 0) park(owner, std::move(buffer));
        // A discarded track gives control back after one foreign packet, with a null result,
        // instead of demuxing on until its own packet appears.
        if (slot.discard) return MediaSource::kOk;
    }
}

int FFMPEGExtractor::readVideo(TrackSlot& slot, std::unique_ptr<MediaBuffer>* out) {
    while (FFMPEGMediaBuffer* raw = slot.ring->popup()) {
        std::unique_ptr<FFMPEGMediaBuffer> buffer(raw);
        // After a discard ends, decoding can only restart at a key frame. With delta, delta, key,
        // delta in the ring, the first two are dropped and the key frame is returned.
        if (slot.needKeyFrame) {
            if ((buffer->flags() & AV_PKT_FLAG_KEY) == 0) continue;
            slot.needKeyFrame = false;
        }
        *out = std::move(buffer);
        return MediaSource::kOk;
    }
    // The ring is empty here. Before the end of stream that means "nothing yet", so kOk comes with
    // a null packet.
    return endOfStream_ ? MediaSource::kEndOfStream : MediaSource::kOk;
}

int FFMPEGExtractor::readPacket(ffmpeg::PacketPtr* packet) {
    for (;;) {
        ffmpeg::PacketPtr next = ffmpeg::makePacket();
        if (!next) return MediaSource::kError;
        const int result = av_read_frame(context_.get(), next.get());
        if (result >= 0) {
            *packet = std::move(next);
            return MediaSource::kOk;
        }
        // Tested before the error codes, because a cancelled source must not count as the end of
        // the stream and set endOfStream_.
        if (source_ != nullptr && source_->getState() == 2) return MediaSource::kCancelled;
        if (result == AVERROR_EXIT) return MediaSource::kCancelled;
        if (result == AVERROR(EAGAIN)) continue;  // the source has no bytes yet
        // Any error with the input at its end counts as end of stream. The flag stays set until a
        // seek, so later reads stop without calling the demuxer.
        if (result == AVERROR_EOF || (context_->pb != nullptr && context_->pb->eof_reached)) {
            endOfStream_ = true;
            return MediaSource::kEndOfStream;
        }
        return MediaSource::kError;
    }
}

// Takes over the buffer: it is freed for a discarded track, otherwise handed to the track's ring.
void FFMPEGExtractor::park(int track, std::unique_ptr<FFMPEGMediaBuffer> buffer) {
    TrackSlot& slot = tracks_[track];
    if (slot.discard) return;
    if (slot.type == MediaSource::kVideo) {
        // Unit type 31 after a 4-byte length prefix marks a packet that is
        // no picture of its own.
        const bool marker = buffer->size() >= 5 && (buffer->data()[4] & 0x1F) == 31;
        AVPacket* packet = buffer->getPacket();
        // A fifth byte of 0x7F masks to 31 and is a marker, while 0x65 masks to 5 and is not.
        // Markers are queued without being counted or paced.
        if (!marker) {
            countVideoFrame();
            if (packet->pts != AV_NOPTS_VALUE) {
                const double msPerUnit = av_q2d(context_->streams[packet->stream_index]->time_base) * 1000.0;
                // The pacer works in milliseconds. With a time base of 1/500 one unit is 2 ms, so
                // pts 500 goes in as 1000; if 1040 comes back, the packet gets pts 520.
                const auto paced = pacer_.pace(static_cast<std::int64_t>(static_cast<double>(packet->pts) * msPerUnit));
                packet->pts = static_cast<std::int64_t>(static_cast<double>(paced) / msPerUnit);
                // The buffer copied its times when it was built, so it must be updated along with
                // the packet.
                buffer->setPTSandDTS(packet->pts, packet->dts);
            }
        }
    }
    slot.ring->push(buffer.release());
}

int FFMPEGExtractor::trackOfStream(int streamIndex) const {
    for (int t = 0; t < trackCount_; ++t) {
        if (tracks_[t].streamIndex == streamIndex) return t;
    }
    return -1;
}

// Searches all streams, including those without a decoder, and returns a stream index, not a track
// index.
int FFMPEGExtractor::firstAudioStream() const {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    }
    return -1;
}

void FFMPEGExtractor::seekTo(std::int64_t seekMs) {
    // Comes first because both the mode decision and the seek go through the source.
    if (source_ != nullptr) source_->setInterrupted(false);
    const int audioStream = firstAudioStream();
    // Decided once, with the first seek's target; later seeks reuse the mode and the byte rate.
    if (seekMode_ == SeekMode::kUndecided) {
        const char* codecName =
            audioStream >= 0 ? avcodec_get_name(context_->streams[audioStream]->codecpar->codec_id) : nullptr;
        const SeekDecision decision = decideSeekMode(byteSeekAllowed_, codecName, source_, context_->duration, seekMs);
        seekMode_ = decision.mode;
        bytesPerMs_ = decision.bytesPerMs;
    }
    // A failed seek leaves the demuxer where it was; reading goes on there.
    if (seekMode_ == SeekMode::kByBytes) {
        // At 20 bytes per ms, a seek to 30000 ms goes to byte 600000.
        av_seek_frame(context_.get(), -1, static_cast<std::int64_t>(static_cast<double>(seekMs) * bytesPerMs_),
                      AVSEEK_FLAG_BYTE);
        lastByteSeekMs_ = seekMs;
    } else if (audioStream >= 0) {
        const AVRational timeBase = context_->streams[audioStream]->time_base;
        // Converts milliseconds to stream units: 1500 ms at 1/44100 gives 66150. Rounding down and
        // seeking backward both aim at or before the requested time.
        const std::int64_t target =
            av_rescale_rnd(seekMs * 1000, timeBase.den, std::int64_t{timeBase.num} * 1000000, AV_ROUND_DOWN);
        av_seek_frame(context_.get(), audioStream, target, AVSEEK_FLAG_BACKWARD);
    } else {
        // Stream -1 takes its time in microseconds.
        av_seek_frame(context_.get(), -1, seekMs * 1000, AVSEEK_FLAG_BACKWARD);
    }
    endOfStream_ = false;
    // Packets parked before the seek belong to the old position and would otherwise be delivered
    // first.
    for (int t = 0; t < trackCount_; ++t) tracks_[t].ring->flush();
}

// Lists packet properties up to the end or the first error and returns their count, or -1 for a
// null list. The packets are freed, not parked, so a track needs a seek before it can read them.
int FFMPEGExtractor::readPackets(std::vector<PacketNode>* list, std::int64_t seekMs) {
    if (list == nullptr || !context_) return -1;
    list->clear();
    AutoMutex lock(&readMutex_);
    // With seekMs at 0 or below, listing goes on from the current position.
    if (seekMs > 0) seekTo(seekMs);
    while (!endOfStream_) {
        ffmpeg::PacketPtr packet;
        if (readPacket(&packet) != MediaSource::kOk) break;
        PacketNode node;
        node.pts = packet->pts;
        node.dts = packet->dts;
        node.size = packet->size;
        node.streamIndex = packet->stream_index;
        node.flags = packet->flags;
        node.sideDataCount = packet->side_data_elems;
        node.position = packet->pos;
        list->push_back(node);
    }
    return static_cast<int>(list->size());
}

std::int64_t FFMPEGExtractor::getProxyReadSize() {
    const AVInputFormat* format = context_->iformat;
    // av_opt_get_int needs private data that starts with an option class, so demuxers without one
    // must be left out before the call.
    if (std::strcmp(format->name, "ape") == 0 || format->priv_class == nullptr || context_->priv_data == nullptr)
        return 0;
    std::int64_t bytes = 0;
    // Only a demuxer that goes through the stream proxy has the counter.
    if (av_opt_get_int(context_->priv_data, "accessproxyreadsize", 0, &bytes) < 0) return 0;
    return bytes;
}

void FFMPEGExtractor::setTrackDiscard(int track, bool discard) {
    TrackSlot& slot = tracks_[track];
    // The flag is raised before the flush so that park stops adding to the ring being emptied.
    // Resumed video waits for a key frame; audio goes on with its next packet.
    slot.discard = discard;
    if (discard) {
        slot.ring->flush();
    } else if (slot.type == MediaSource::kVideo) {
        slot.needKeyFrame = true;
    }
}

bool FFMPEGExtractor::firstTrackHasQueuedData() { return trackCount_ > 0 && tracks_[0].ring->size() > 0; }

}  // namespace PlimoPlayer
