/*
 * Decodes the device's answer to a call. The common head is read first and must be marked as a
 * return; its return type then decides how many bytes of value follow. Numbers are merged into the
 * 64-bit value, while text is kept only by the string variant, which refuses other return types.
 */
#include "engine/media/device/RPCResult.h"

#include "engine/media/device/DeviceLog.h"

namespace PlimoPlayer {

namespace {

// Keeps the bytes of `value` above its low `bytes` and puts `low` below.
std::int64_t replaceLow(std::int64_t value, std::uint64_t low, int bytes) {
    // Valid for fewer than 8 bytes, as a shift by 64 is undefined. With 1 byte, 0x11223344 and a
    // low part of 0xFF give 0x112233FF.
    const std::uint64_t mask = (std::uint64_t{1} << (8 * bytes)) - 1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(value) & ~mask) | (low & mask));
}

}  // namespace

// Header fields are stored as they are read, so they have already changed when this gives false.
bool RPCResult::parseHead(RPCReadBuffer& reader) {
    if (!TonraRPC::parse(reader)) return false;
    if (rpctype != RPC_TYPE_RETURN) {
        DEVICE_LOG(kRpcLogSource, kDeviceLogError, "rpc_type error, expect RPC_TYPE_RETURN, but got %d", rpctype);
        return false;
    }
    if (!reader.read_int32(retType)) return false;
    DEVICE_LOG(kRpcLogSource, kDeviceLogTrace,
               "sig:%d, ver:%d, pkttype:%d, tanID:%d, datalen:%d, rpctype:%d, methodid:%d, retType:%d", sig, ver,
               pkttype, tanID, datalen, rpctype, methodid, retType);
    return true;
}

void RPCResult::readText(RPCReadBuffer& reader, std::string& text) {
    std::int8_t c = 0;
    while (reader.read_char(c) && c != 0) text.push_back(static_cast<char>(c));
}

bool RPCResult::parse(RPCReadBuffer& reader) {
    if (!parseHead(reader)) return false;
    switch (retType) {
        case 0:
        case 1:
        case 9: {
            std::int8_t byte = 0;
            if (!reader.read_char(byte)) return false;
            value = replaceLow(value, static_cast<std::uint8_t>(byte), 1);
            return true;
        }
        case 2: {
            std::int16_t half = 0;
            if (!reader.read_int16(half)) return false;
            // The sign is not extended: -1 merged into a value of 0 gives 65535.
            value = replaceLow(value, static_cast<std::uint16_t>(half), 2);
            return true;
        }
        case 3: {
            std::int32_t word = 0;
            if (!reader.read_int32(word)) return false;
            // Here -1 over 0 gives 0xFFFFFFFF, which int32Value() narrows back to -1.
            value = replaceLow(value, static_cast<std::uint32_t>(word), 4);
            return true;
        }
        case 4: return reader.read_int64(value);
        // Text is read and dropped; the answer still counts as a success and value stays as it
        // was.
        case RPC_VT_CHAR_ARRAY: {
            std::string ignored;
            readText(reader, ignored);
            return true;
        }
        // An unlisted return type is accepted too, with value untouched, so the caller still gets
        // its matching answer.
        default: return true;
    }
}

bool RPCStringResult::parse(RPCReadBuffer& reader) {
    if (!parseHead(reader) || retType != RPC_VT_CHAR_ARRAY) return false;
    readText(reader, text);
    return true;
}

}  // namespace PlimoPlayer
