/*
 * Builds error records from optional parts by filling in what is absent and handing the result to
 * the platform error. The factories differ in the domain they fix and in the text they use when no
 * message is given. The message travels inside the user information, not in a field of its own.
 */
#include "foundation/BaseError.h"

// Spelt as pages and statistics have always received it.
const char* const kZQErrorDomainTypeUndefined = "kZQErrorDomainTypeUndefine";
// These are pointers to literals, set before any dynamic initialisation, so static objects
// elsewhere can use them while they are being constructed.
const char* const kZQErrorDomainTypeNetworkComponent = "kZQErrorDomainTypeNetworkComponent";
const char* const kZQErrorDomainTypeServer = "kZQErrorDomainTypeServer";
const char* const kZQErrorDomainTypeHttp = "kZQErrorDomainTypeHttp";
const char* const kZQErrorDomainTypeClient = "kZQErrorDomainTypeClient";
const char* const kZQErrorDomainTypeTransaction = "kZQErrorDomainTypeTransaction";
const char* const kZQErrorDomainTypeUserOperate = "kZQErrorDomainTypeUserOperate";

namespace {

// The default replaces only an absent domain; a domain that is present passes through unchanged.
std::string domainOrDefault(std::optional<std::string> domain) {
    return domain ? std::move(*domain) : kZQErrorDomainTypeUndefined;
}

plat::Value messageInfo(std::optional<std::string> message) {
    return plat::Value{{plat::Error::kLocalizedDescriptionKey, message.value_or("")}};
}

}  // namespace

BaseError::BaseError(std::optional<std::string> domain, std::int64_t code, plat::Value userInfo)
    : plat::Error(domainOrDefault(std::move(domain)), code, std::move(userInfo)) {}

// Applies the same default domain as the constructor, so both routes agree on errors without one.
plat::Error BaseError::errorWithDomain(std::optional<std::string> domain, std::int64_t code, plat::Value userInfo) {
    return plat::Error(domainOrDefault(std::move(domain)), code, std::move(userInfo));
}

BaseError BaseError::errorWithDomainErrorCode(std::optional<std::string> domain, std::int64_t code,
                                              std::optional<std::string> message) {
    return BaseError(std::move(domain), code, messageInfo(std::move(message)));
}

BaseError BaseError::errorWithDomainErrorCode(std::optional<std::string> domain, std::int64_t code,
                                              std::optional<std::string> message, const plat::Value& userInfo) {
    // User information that is not a dictionary, or has no entries, is dropped, and the error
    // carries the message alone.
    if (!userInfo.isDictionary() || userInfo.size() == 0) {
        return errorWithDomainErrorCode(std::move(domain), code, std::move(message));
    }
    // The caller's value is const, so the message is written into a copy. It is written even when
    // absent, as an empty text.
    plat::Value info = userInfo;
    info.set(kLocalizedDescriptionKey, message.value_or(""));
    return BaseError(std::move(domain), code, std::move(info));
}

// The text is settled before it is used as the domain, so the domain is always present and the
// undefined default never applies here.
BaseError BaseError::errorWithErrorCode(std::int64_t code, std::optional<std::string> message) {
    const std::string text = message.value_or("");
    return BaseError(text, code, messageInfo(text));
}

// No user information is passed here, so the error carries only its domain and code; the two
// factories below do likewise.
BaseError BaseError::createErrorWithModelConversion() { return BaseError(kZQErrorDomainTypeNetworkComponent, 30005); }

BaseError BaseError::createErrorWithClientExceptionErrorCode() { return BaseError(kZQErrorDomainTypeClient, 30009); }

BaseError BaseError::createErrorWithServerVerifiedUnsuccessful() { return BaseError(kZQErrorDomainTypeServer, 30006); }

// Without a message the text is the same as for a transaction error, so callers must tell the two
// apart by domain.
BaseError BaseError::createErrorWithServerErrorCode(std::int64_t code, std::optional<std::string> message) {
    return BaseError(kZQErrorDomainTypeServer, code, messageInfo(message.value_or("TransactionError")));
}

BaseError BaseError::createErrorWithTransactionErrorCode(std::int64_t code, std::optional<std::string> message) {
    return BaseError(kZQErrorDomainTypeTransaction, code, messageInfo(message.value_or("TransactionError")));
}

// Code 7 without a message gives the user-operate domain, code 7 and the text "UserActionError"; a
// message that is present replaces that text.
BaseError BaseError::createErrorWithUserOperateErrorCode(std::int64_t code, std::optional<std::string> message) {
    return BaseError(kZQErrorDomainTypeUserOperate, code, messageInfo(message.value_or("UserActionError")));
}
