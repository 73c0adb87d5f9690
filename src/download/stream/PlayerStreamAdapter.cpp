/*
 * Forwards player calls to an engine stream and passes the stream's data notices on to a list of
 * player observers. The adapter subscribes to the stream while it is built and unsubscribes while
 * it is destroyed, which its last Release triggers.
 */
#include "download/stream/PlayerStreamAdapter.h"

#include "engine/download/stream/DownErrorCode.h"

#include <algorithm>

namespace plimo::download {

PlimoPlayer::NetStreamObject* PlayerStreamAdapter::Create(engine::NetStreamObject* stream) {
    return stream != nullptr ? new PlayerStreamAdapter(stream) : nullptr;
}

PlayerStreamAdapter::PlayerStreamAdapter(engine::NetStreamObject* stream) : stream_(stream) {
    // Subscribing comes last, in the body, because a notice may arrive at once and needs the mutex
    // and the list already built.
    stream_->AddObserver(this);
}

// The body runs before the members are destroyed, so the stream is still referenced while the
// adapter unsubscribes.
PlayerStreamAdapter::~PlayerStreamAdapter() { stream_->RemoveObserver(this); }

std::uint32_t PlayerStreamAdapter::Release() {
    // fetch_sub returns the old count, so just the thread that takes it from 1 to 0 deletes. The
    // result stays in a local because the members are gone after that.
    const std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

void PlayerStreamAdapter::AddObserver(PlimoPlayer::NetStreamObserver* observer) {
    if (observer == nullptr) return;
    std::lock_guard lock(observerMutex_);
    // A second registration is ignored, so an observer hears each notice once and one removal is
    // enough.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void PlayerStreamAdapter::RemoveObserver(PlimoPlayer::NetStreamObserver* observer) {
    std::lock_guard lock(observerMutex_);
    std::erase(observers_, observer);
}

int PlayerStreamAdapter::GetErrorCode() {
    const std::int32_t reason = stream_->GetCloseReason();
    // With the base at 100, reason 103 becomes 3, while a reason below 100 passes through
    // unchanged.
    return reason >= engine::kCloseReasonBase ? reason - engine::kCloseReasonBase : reason;
}

void PlayerStreamAdapter::OnDataValid(engine::NetStreamBase*, std::int64_t offset, std::int64_t size) {
    // Held during the callbacks, so once RemoveObserver has returned, that observer gets no
    // further call. The mutex is not recursive: adding or removing from onData would deadlock.
    std::lock_guard lock(observerMutex_);
    for (PlimoPlayer::NetStreamObserver* observer : observers_) observer->onData(this, offset, size);
}

}  // namespace plimo::download
