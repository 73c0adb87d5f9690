/*
 * Forwards the events of a local server to plain function pointers, each called with owner_ as its
 * first argument. A callback that is null is skipped: the two questions then answer false and the
 * three notices do nothing.
 */
#include "engine/net/http/HttpResponseProcessor.h"

namespace communicate {

HttpResponseProcessor::HttpResponseProcessor(void* owner, AcceptTest accepts, RequestHandler onRequest, Pump pump,
                                             ClosedNotice closed, DrainedNotice drained)
    : owner_(owner), accepts_(accepts), onRequest_(onRequest), pump_(pump), closed_(closed), drained_(drained) {}

bool HttpResponseProcessor::Accepts(const std::string& host, const std::string& path) const {
    return accepts_ && accepts_(owner_, host, path);
}

bool HttpResponseProcessor::OnRequest(std::int64_t requestId, const std::string& host, const std::string& path,
                                      const HeaderList& headers, HttpResponseOperator* response) const {
    // A missing handler counts as a refusal, on which THttpExchange::BindResponder lets go of this
    // processor and leaves the request unanswered.
    return onRequest_ && onRequest_(owner_, requestId, host, path, headers, 0, 0, response);
}

void HttpResponseProcessor::OnPump() const {
    if (pump_) pump_(owner_);
}

void HttpResponseProcessor::OnClosed(std::int64_t requestId) const {
    if (closed_) closed_(owner_, requestId);
}

void HttpResponseProcessor::OnDrained(std::int64_t requestId) const {
    if (drained_) drained_(owner_, requestId);
}

}  // namespace communicate
