#pragma once

#include "engine/net/base/RefCounter.h"
#include "engine/net/http/HeaderList.h"
#include "platform/files/FileSpan.h"

#include <cstdint>

namespace communicate {

/// How a local request handler writes its reply. Once the reply has finished
/// or the connection is gone the operator is inert: SendHead and WriteBody
/// answer false, GetWritable 0.
///
/// Thread contract: any thread may call it, one call at a time per reply.
class HttpResponseOperator : public RefCounter {
public:
    /// A content length of -1 sends the body chunked. Header pairs named
    /// "response-code", "response-text", "expires", "content-length" and
    /// "connection" set those fields; others are written as they are.
    virtual bool SendHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers) = 0;
    /// Bytes that may still be queued (128 KiB less what waits to be sent);
    /// negative when more wait.
    virtual std::int32_t GetWritable() = 0;
    /// length > 0 writes, 0 ends the body, < 0 ends it without the chunked
    /// terminator.
    virtual bool WriteBody(const std::uint8_t* data, std::int32_t length) = 0;
    /// Writes the span's bytes, sent from the file without being copied; a
    /// file that ends short of the span cuts the body and the connection.
    /// Only for a body of declared length: false for a chunked one.
    virtual bool WriteBodyFile(plat::FileSpan span) = 0;
};

}  // namespace communicate
