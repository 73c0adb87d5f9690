/*
 * Holds demuxed packets between a reading side and the decoders, with a queue for each stream. The
 * reader loops over waitForWork, push and finish, while decoders call take, and waitForSerialAfter
 * lets a caller wait for the next seek. One mutex guards the shared state and one condition
 * variable announces its changes. Each seek empties the queues and raises the serial, by which a
 * decoder can tell packets from before and after it.
 */
#include "platform/video/ReadAhead.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <utility>

namespace plat {

// Takes no lock, so no other thread may still be using the object. dropAll moves the queued
// packets to the spares, and one loop then frees them all.
ReadAhead::~ReadAhead() {
    dropAll();
    for (AVPacket* packet : spares_) av_packet_free(&packet);
}

void ReadAhead::setStreams(bool video, bool audio) {
    const std::lock_guard lock(mutex_);
    queue(Stream::Video).active = video;
    queue(Stream::Audio).active = audio;
}

// Needs mutex_ held. The byte limit applies to both streams together, while the time limit counts
// only once every active stream has reached it.
bool ReadAhead::full() const {
    if (bytes_ >= kMaxBytes) return true;
    // A stream with nothing held never waits on the time limit: its decoder
    // would starve while the other stream's backlog filled up.
    bool anyActive = false;
    for (const Queue& q : queues_) {
        if (!q.active) continue;
        anyActive = true;
        if (q.packets.empty() || q.packets.back().end - q.packets.front().start < kMaxSeconds) return false;
    }
    return anyActive;
}

ReadAhead::Work ReadAhead::waitForWork(bool atEnd) {
    std::unique_lock lock(mutex_);
    // At the end of the input only a seek or a stop wakes the reader, since there is nothing more
    // to read.
    changed_.wait(lock, [&] { return stopped_ || seekTo_ || (!atEnd && !full()); });
    if (stopped_) return {true, std::nullopt};
    Work work;
    // Taking the target out also lets push accept packets again; until then it discards them as
    // belonging to the old position.
    work.seekTo = std::exchange(seekTo_, std::nullopt);
    work.serial = serial_;
    seekPending_ = false;
    if (work.seekTo) ended_ = false;
    return work;
}

AVPacket* ReadAhead::spare() {
    if (spares_.empty()) return av_packet_alloc();
    AVPacket* packet = spares_.back();
    spares_.pop_back();
    return packet;
}

// The packet's contents are taken over or released on every path, so the caller gets it back blank
// and can reuse it.
void ReadAhead::push(Stream stream, AVPacket* packet, double start, double end) {
    const std::lock_guard lock(mutex_);
    Queue& q = queue(stream);
    // A seek asked for after this packet was read makes it stale.
    if (!q.active || seekTo_ || stopped_) {
        av_packet_unref(packet);
        return;
    }
    AVPacket* held = spare();
    if (!held) {
        av_packet_unref(packet);
        return;
    }
    av_packet_move_ref(held, packet);
    bytes_ += static_cast<std::size_t>(std::max(held->size, 0));
    q.packets.push_back({held, start, std::max(start, end)});
    changed_.notify_all();
}

void ReadAhead::finish() {
    const std::lock_guard lock(mutex_);
    // With a seek waiting, the end that was reached belongs to the old position and must not make
    // the decoders drain.
    if (seekTo_) return;
    ended_ = true;
    changed_.notify_all();
}

ReadAhead::Take ReadAhead::take(Stream stream, AVPacket* into, int* serial, double* from) {
    std::unique_lock lock(mutex_);
    Queue& q = queue(stream);
    changed_.wait(lock, [&] { return stopped_ || !q.packets.empty() || ended_; });
    if (stopped_) return Take::Stopped;
    *serial = serial_;
    *from = from_;
    // Reached only when the input has ended, so packets still queued at the end are handed out
    // before Drained.
    if (q.packets.empty()) return Take::Drained;
    const Held held = q.packets.front();
    q.packets.pop_front();
    bytes_ -= static_cast<std::size_t>(std::max(held.packet->size, 0));
    // av_packet_move_ref overwrites its target without releasing it, so the old contents must go
    // first. The byte count is lowered beforehand because the move resets the source's size.
    av_packet_unref(into);
    av_packet_move_ref(into, held.packet);
    spares_.push_back(held.packet);
    changed_.notify_all();
    return Take::Packet;
}

// Meant to be given the serial that take reported; it returns at once if a seek has happened
// since.
bool ReadAhead::waitForSerialAfter(int serial) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || serial_ != serial; });
    return !stopped_;
}

// Callers other than the destructor hold mutex_. The emptied packets are kept for reuse by spare.
void ReadAhead::dropAll() {
    for (Queue& q : queues_) {
        for (const Held& held : q.packets) {
            av_packet_unref(held.packet);
            spares_.push_back(held.packet);
        }
        q.packets.clear();
    }
    bytes_ = 0;
}

// Everything changes under one lock, so take cannot pair an old packet with the new serial. If two
// seeks come before the reader wakes, only the later target remains, though the serial has risen
// by two.
int ReadAhead::seek(double target) {
    const std::lock_guard lock(mutex_);
    dropAll();
    ended_ = false;
    seekTo_ = target;
    seekPending_ = true;
    from_ = target;
    ++serial_;
    changed_.notify_all();
    return serial_;
}

void ReadAhead::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

int ReadAhead::serial() const {
    const std::lock_guard lock(mutex_);
    return serial_;
}

std::size_t ReadAhead::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

bool ReadAhead::stopped() const {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

}  // namespace plat
