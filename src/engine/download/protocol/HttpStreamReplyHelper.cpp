/*
 * Routes the plain function callbacks of an HTTP reply to the helper that asked for it, through a
 * shared map from token to helper and key. `CreateStreamReply` enters a token and gives it to the
 * reply as its user pointer. The static callbacks turn that pointer back into a token, look it up
 * under the registry mutex and call the matching virtual operation while still holding it. An
 * entry leaves the map when an operation sets its remove flag, when the reply closes, or when the
 * helper withdraws it.
 */
#include "engine/download/protocol/HttpStreamReplyHelper.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace engine {
namespace {

// `helper` is not owned. It stays valid for as long as the entry exists, because the helper's
// destructor erases its entries under the same mutex the callbacks hold.
struct TokenEntry {
    HttpStreamReplyHelper* helper;
    std::int64_t key;
};

struct TokenRegistry {
    std::mutex mutex;
    std::map<std::uintptr_t, TokenEntry> tokens;
    // Incremented before use, so the first token is 1 and a null user pointer matches no entry.
    std::uintptr_t lastToken = 0;
};

// Never destroyed: the HTTP client's thread may run a reply callback while
// static objects are torn down at exit.
TokenRegistry& Registry() {
    static auto* const registry = new TokenRegistry;
    return *registry;
}

std::uintptr_t TokenOf(void* user) { return reinterpret_cast<std::uintptr_t>(user); }

// Runs `call` for the token's helper and key under the registry's lock, and
// removes the token when the call sets its remove flag; -1 for a token that
// is gone.
template <class Call>
std::int32_t CallOwner(void* token, Call call) {
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.tokens.find(TokenOf(token));
    if (found == registry.tokens.end()) return -1;
    bool remove = false;
    const std::int32_t result = call(found->second, remove);
    // Erasing waits until the call has returned, because `call` works on a reference to the entry
    // inside the map.
    if (remove) registry.tokens.erase(TokenOf(token));
    return result;
}

template <class Matches>
void EraseTokens(TokenRegistry& registry, Matches matches) {
    std::erase_if(registry.tokens, [&](const auto& token) { return matches(token.second); });
}

}  // namespace

// Last safeguard of the base class: no entry may keep pointing at a destroyed helper.
HttpStreamReplyHelper::~HttpStreamReplyHelper() { RemoveAllStreamReplies(); }

communicate::THttpStreamReply* HttpStreamReplyHelper::CreateStreamReply(std::int64_t from, std::int64_t to,
                                                                        std::int64_t key, std::int32_t recvLimit) {
    auto* reply = new communicate::THttpStreamReply;
    reply->AddRef();
    reply->SetRecvLimit(recvLimit);
    // Both bounds are inclusive, hence the + 1: from 100 to 199 asks for 100 bytes, while from 100
    // to -1 passes length -1.
    reply->SetRange(from, from < 0 || to < 0 ? -1 : to - from + 1);
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    // Counted, never an address: a freed address could come back for a newer
    // request while the old reply still calls with it.
    const std::uintptr_t token = ++registry.lastToken;
    // The entry is in place before the reply learns its token, so a callback cannot come with a
    // token the map has yet to receive.
    registry.tokens.emplace(token, TokenEntry{this, key});
    reply->SetCallbacks(&Data, &Response, &Close, &Redirect, reinterpret_cast<void*>(token));
    return reply;
}

// Keys are told apart only within one helper, so the helper is compared as well. Taking the mutex
// waits for a callback running on another thread; once this returns, none is under way for `key`.
void HttpStreamReplyHelper::RemoveStreamReply(std::int64_t key) {
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    EraseTokens(registry, [&](const TokenEntry& entry) { return entry.helper == this && entry.key == key; });
}

void HttpStreamReplyHelper::RemoveAllStreamReplies() {
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    EraseTokens(registry, [&](const TokenEntry& entry) { return entry.helper == this; });
}

std::int32_t HttpStreamReplyHelper::Data(void* token, std::int64_t offset, const std::uint8_t* data,
                                         std::int32_t length, std::int64_t contentLength, std::int64_t exchangeId) {
    return CallOwner(token, [&](const TokenEntry& entry, bool& remove) {
        return entry.helper->OnReplyData(offset, data, length, contentLength, exchangeId, entry.key, remove);
    });
}

std::int32_t HttpStreamReplyHelper::Response(void* token, std::int64_t exchangeId, std::int32_t code,
                                             std::int32_t status, std::int64_t contentLength, std::int64_t totalLength,
                                             const communicate::HeaderList& headers,
                                             const communicate::TextList& texts) {
    return CallOwner(token, [&](const TokenEntry& entry, bool& remove) {
        return entry.helper->OnReplyHead(exchangeId, code, status, contentLength, totalLength, headers, texts,
                                         entry.key, remove);
    });
}

// Unlike the data and head callbacks, this one has no remove flag: the token is erased
// unconditionally after the helper has been told, and a second close finds nothing.
void HttpStreamReplyHelper::Close(void* token) {
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.tokens.find(TokenOf(token));
    if (found == registry.tokens.end()) return;
    const TokenEntry entry = found->second;
    entry.helper->OnReplyClose(entry.key);
    registry.tokens.erase(TokenOf(token));
}

// The token stays registered, since the callbacks of the redirected request still need it. When
// the token is gone, `extraHeaders` is left untouched.
void HttpStreamReplyHelper::Redirect(void* token, std::int64_t exchangeId, const std::string& location,
                                     communicate::HeaderList& extraHeaders, const communicate::TextList& texts) {
    TokenRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.tokens.find(TokenOf(token));
    if (found == registry.tokens.end()) return;
    const TokenEntry entry = found->second;
    entry.helper->OnRequestHeaders(exchangeId, location, extraHeaders, texts, entry.key);
}

}  // namespace engine
