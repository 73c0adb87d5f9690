#pragma once

#include "engine/media/device/TonraPacket.h"

#include <cstdint>
#include <span>

namespace PlimoPlayer {

/// The calls the host makes, one class per message.

class RPCIsDeviceReady final : public TonraRPC {
public:
    RPCIsDeviceReady() : TonraRPC(RPC_PKT_DEVICE, 0) {}
};

class RPCGetFirmwareVersion final : public TonraRPC {
public:
    RPCGetFirmwareVersion() : TonraRPC(RPC_PKT_DEVICE, 5) {}
};

/// The converter's IIR filter bandwidth: 0 normal, 1 50 kHz, 2 60 kHz, 3 70 kHz.
class RPCSetES9018SIIRBW final : public TonraRPC {
public:
    explicit RPCSetES9018SIIRBW(std::int32_t bandwidth) : TonraRPC(RPC_PKT_DEVICE, 8), bandwidth_(bandwidth) {}
    void serialize(RPCWriteBuffer& writer) const override;

private:
    std::int32_t bandwidth_;
};

/// The converter's roll-off speed: 0 slow, 1 fast.
class RPCSetES9018SRFSPD final : public TonraRPC {
public:
    explicit RPCSetES9018SRFSPD(std::int32_t speed) : TonraRPC(RPC_PKT_DEVICE, 10), speed_(speed) {}
    void serialize(RPCWriteBuffer& writer) const override;

private:
    std::int32_t speed_;
};

class RPCOpenAudioDevice final : public TonraRPC {
public:
    RPCOpenAudioDevice(std::int32_t mediaType, std::int32_t sampleRate, std::int32_t channels,
                       std::int32_t bitsPerSample, std::int32_t bufferSize)
        : TonraRPC(RPC_PKT_AUDIO, 0),
          mediaType_(mediaType),
          sampleRate_(sampleRate),
          channels_(channels),
          bitsPerSample_(bitsPerSample),
          bufferSize_(bufferSize) {}
    void serialize(RPCWriteBuffer& writer) const override;

private:
    std::int32_t mediaType_;
    std::int32_t sampleRate_;
    std::int32_t channels_;
    std::int32_t bitsPerSample_;
    std::int32_t bufferSize_;
};

class RPCCloseAudioDevice final : public TonraRPC {
public:
    RPCCloseAudioDevice() : TonraRPC(RPC_PKT_AUDIO, 1) {}
};

class RPCResetAudioDMABuffer final : public TonraRPC {
public:
    RPCResetAudioDMABuffer() : TonraRPC(RPC_PKT_AUDIO, 2) {}
};

class RPCGetDMABufferAvailable final : public TonraRPC {
public:
    RPCGetDMABufferAvailable() : TonraRPC(RPC_PKT_AUDIO, 3) {}
};

/// One block of audio for the device's DMA buffer. The bytes are not
/// copied: they must outlive the call.
class RPCWritePCMDataToDMA final : public TonraRPC {
public:
    /// The largest block that fits one request packet.
    static constexpr std::int32_t kMaxBlock = RPC_PACKET_SIZE - 52;

    explicit RPCWritePCMDataToDMA(std::span<const std::uint8_t> audio) : TonraRPC(RPC_PKT_AUDIO, 4), audio_(audio) {}
    void serialize(RPCWriteBuffer& writer) const override;

private:
    std::span<const std::uint8_t> audio_;
};

class RPCPauseOutputDMA final : public TonraRPC {
public:
    RPCPauseOutputDMA() : TonraRPC(RPC_PKT_AUDIO, 5) {}
};

class RPCResumeOutputDMA final : public TonraRPC {
public:
    RPCResumeOutputDMA() : TonraRPC(RPC_PKT_AUDIO, 6) {}
};

}  // namespace PlimoPlayer
