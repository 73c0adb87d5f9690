/*
 * Numbers packets and converts the common header and call part to and from bytes. Derived messages
 * extend these methods by calling the base first, so the header comes before the call part, and
 * that before the arguments.
 */
#include "engine/media/device/TonraPacket.h"

#include <atomic>

namespace PlimoPlayer {

namespace {
constexpr std::int32_t kTransactionIds = 65535;
std::atomic<std::int32_t> transactionCounter{0};
}  // namespace

std::int32_t nextTransactionId() {
    std::int32_t current = transactionCounter.load();
    // A failed exchange reloads current, so concurrent callers get different numbers until the
    // count wraps: after 65534 comes (65534 + 1) % 65535 = 0.
    while (!transactionCounter.compare_exchange_weak(current, (current + 1) % kTransactionIds)) {
    }
    return current;
}

// Each packet built this way takes a number, result objects included, so the numbers of successive
// requests may have gaps.
TonraPKTBase::TonraPKTBase(std::int32_t type, std::int32_t first, std::int32_t second)
    : sig(RPC_SIGNATURE), pkttype(type), tanID(nextTransactionId()), reserved1(first), reserved2(second) {}

void TonraPKTBase::serialize(RPCWriteBuffer& writer) const {
    // This order is the wire layout and must match parse: eight 4-byte fields make the 32-byte
    // header.
    for (const std::int32_t field : {sig, ver, pkttype, tanID, datalen, reserved1, reserved2, reserved3}) {
        writer.write_int32(field);
    }
}

bool TonraPKTBase::parse(RPCReadBuffer& reader) {
    return reader.read_int32(sig) && reader.read_int32(ver) && reader.read_int32(pkttype) && reader.read_int32(tanID) &&
           reader.read_int32(datalen) && reader.read_int32(reserved1) && reader.read_int32(reserved2) &&
           reader.read_int32(reserved3);
}

TonraRPC::TonraRPC(std::int32_t type, std::int32_t method, std::int32_t kind)
    : TonraPKTBase(type), rpctype(kind), methodid(method) {}

// Arguments of derived requests start at byte 40: 32 for the header plus two 4-byte fields.
void TonraRPC::serialize(RPCWriteBuffer& writer) const {
    TonraPKTBase::serialize(writer);
    writer.write_int32(rpctype);
    writer.write_int32(methodid);
}

bool TonraRPC::parse(RPCReadBuffer& reader) {
    return TonraPKTBase::parse(reader) && reader.read_int32(rpctype) && reader.read_int32(methodid);
}

}  // namespace PlimoPlayer
