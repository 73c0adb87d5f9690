#pragma once

#include "engine/media/device/TonraPacket.h"

#include <cstdint>
#include <string>

namespace PlimoPlayer {

constexpr std::int8_t RPC_VALUE_TRUE = 1;
/// retType of a text value.
constexpr std::int32_t RPC_VT_CHAR_ARRAY = 10;

/// What the device answered to one call. The value's width follows from
/// `retType`; a narrower value replaces only the low bytes of `value`.
class RPCResult : public TonraRPC {
public:
    RPCResult() : TonraRPC(-1, -1, RPC_TYPE_CALL) {}

    /// False for a packet that is too short or is not a result; such a
    /// packet is dropped like a result for another call.
    bool parse(RPCReadBuffer& reader) override;

    bool isTrue() const { return static_cast<std::int8_t>(value) == RPC_VALUE_TRUE; }
    std::int32_t int32Value() const { return static_cast<std::int32_t>(value); }

    std::int32_t retType = -1;
    std::int64_t value = 0;

protected:
    /// The header, the call part and `retType`.
    bool parseHead(RPCReadBuffer& reader);
    /// Appends characters up to the first zero byte or the packet's end.
    static void readText(RPCReadBuffer& reader, std::string& text);
};

/// A result that carries text.
class RPCStringResult final : public RPCResult {
public:
    bool parse(RPCReadBuffer& reader) override;

    std::string text;
};

}  // namespace PlimoPlayer
