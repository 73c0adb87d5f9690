#pragma once

#include "engine/media/device/RPCReadBuffer.h"
#include "engine/media/device/RPCWriteBuffer.h"

#include <cstdint>

namespace PlimoPlayer {

/// Every request goes out as one packet of this many bytes, zero-padded.
constexpr std::int32_t RPC_PACKET_SIZE = 0x3FFF;
/// Every result is read as one packet of this many bytes.
constexpr std::int32_t RPC_RESULT_PACKET_SIZE = 512;
constexpr std::int32_t RPC_HEADER_SIZE = 32;
constexpr std::int32_t RPC_TYPE_CALL = 0;
constexpr std::int32_t RPC_TYPE_RETURN = 1;
/// "tNrX" read as a little-endian int32.
constexpr std::int32_t RPC_SIGNATURE = 't' | ('N' << 8) | ('r' << 16) | ('X' << 24);
constexpr std::int32_t RPC_VERSION = 0x01000100;
/// Call groups.
constexpr std::int32_t RPC_PKT_DEVICE = 0;
constexpr std::int32_t RPC_PKT_AUDIO = 1;
/// Argument tags.
constexpr std::int32_t RPC_VT_INT32 = 3;
constexpr std::int32_t RPC_VT_BYTES = 11;

/// The next transaction number of the process: 0 .. 65,534, then 0 again.
std::int32_t nextTransactionId();

/// The 32-byte header of every packet.
class TonraPKTBase {
public:
    explicit TonraPKTBase(std::int32_t pkttype, std::int32_t reserved1 = 0, std::int32_t reserved2 = 0);
    virtual ~TonraPKTBase() = default;

    virtual void serialize(RPCWriteBuffer& writer) const;
    virtual bool parse(RPCReadBuffer& reader);

    std::int32_t sig;
    std::int32_t ver = RPC_VERSION;
    std::int32_t pkttype;
    std::int32_t tanID;
    std::int32_t datalen = RPC_PACKET_SIZE - RPC_HEADER_SIZE;
    std::int32_t reserved1;
    std::int32_t reserved2;
    std::int32_t reserved3 = 0;
};

/// A call or its result: the header, then who is called.
class TonraRPC : public TonraPKTBase {
public:
    TonraRPC(std::int32_t pkttype, std::int32_t methodid, std::int32_t rpctype = RPC_TYPE_CALL);

    void serialize(RPCWriteBuffer& writer) const override;
    bool parse(RPCReadBuffer& reader) override;

    std::int32_t rpctype;
    std::int32_t methodid;
};

}  // namespace PlimoPlayer
