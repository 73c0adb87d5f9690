/*
 * Appends the arguments of the calls that have some. Each method writes the common part through
 * TonraRPC first, then its values as a tag followed by the data, in the fixed order of the call.
 */
#include "engine/media/device/TonraRequests.h"

namespace PlimoPlayer {

namespace {
// Takes 8 bytes: 4 for the tag and 4 for the value.
void writeInt32Argument(RPCWriteBuffer& writer, std::int32_t value) {
    writer.write_int32(RPC_VT_INT32);
    writer.write_int32(value);
}
}  // namespace

void RPCSetES9018SIIRBW::serialize(RPCWriteBuffer& writer) const {
    TonraRPC::serialize(writer);
    writeInt32Argument(writer, bandwidth_);
}

void RPCSetES9018SRFSPD::serialize(RPCWriteBuffer& writer) const {
    TonraRPC::serialize(writer);
    writeInt32Argument(writer, speed_);
}

void RPCOpenAudioDevice::serialize(RPCWriteBuffer& writer) const {
    TonraRPC::serialize(writer);
    for (const std::int32_t value : {mediaType_, sampleRate_, channels_, bitsPerSample_, bufferSize_}) {
        writeInt32Argument(writer, value);
    }
}

// The part before the audio is 40 + 8 + 4 = 52 bytes, the 52 in kMaxBlock. A larger block makes
// the message exceed the packet size, and RPCExecutor::call then gives -1 without sending.
void RPCWritePCMDataToDMA::serialize(RPCWriteBuffer& writer) const {
    TonraRPC::serialize(writer);
    // The block's count is the integer argument right before its tag.
    writeInt32Argument(writer, static_cast<std::int32_t>(audio_.size()));
    writer.write_int32(RPC_VT_BYTES);
    writer.write_bytes(audio_.data(), audio_.size());
}

}  // namespace PlimoPlayer
