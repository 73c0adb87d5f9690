#pragma once

#include "engine/media/source/NetStreamObject.h"
#include "player/playback/OCIStreamDataCallback.h"

/// Passes a stream's data notices on to a receiver. The receiver owns the
/// bridge and removes it from its stream before deleting it, so the bridge
/// holds it by reference: a counted reference would keep both alive for good.
class IStreamDataToOc final : public PlimoPlayer::NetStreamObserver {
public:
    explicit IStreamDataToOc(OCIStreamDataCallback& receiver) : receiver_(receiver) {}
    ~IStreamDataToOc() = default;
    IStreamDataToOc(const IStreamDataToOc&) = delete;
    IStreamDataToOc& operator=(const IStreamDataToOc&) = delete;

    void onData(PlimoPlayer::NetStreamObject* stream, std::int64_t offset, std::int64_t size) override {
        receiver_.OnDataValid(stream, offset, size);
    }

private:
    OCIStreamDataCallback& receiver_;
};
