/*
 * Gives back the references a link still holds on its waiting reply and unbound handler.
 */
#include "engine/net/http/THttpLink.h"

#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/THttpStreamReply.h"

namespace communicate::detail {

THttpLink::~THttpLink() {
    if (next && next->reply) next->reply->Release();
    if (bind) bind->Release();
}

}  // namespace communicate::detail
