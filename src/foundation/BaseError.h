#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>

// Error domains; each constant's value is its own name.
extern const char* const kZQErrorDomainTypeUndefined;
extern const char* const kZQErrorDomainTypeNetworkComponent;
extern const char* const kZQErrorDomainTypeServer;
extern const char* const kZQErrorDomainTypeHttp;
extern const char* const kZQErrorDomainTypeClient;
extern const char* const kZQErrorDomainTypeTransaction;
extern const char* const kZQErrorDomainTypeUserOperate;

/// The interface layer's error: a domain (kZQErrorDomainTypeUndefined when
/// none is given), a code, and the readable message in the user information
/// under the localised-description key.
class BaseError : public plat::Error {
public:
    BaseError(std::optional<std::string> domain, std::int64_t code, plat::Value userInfo = {});

    /// A plain error record, not a BaseError.
    static plat::Error errorWithDomain(std::optional<std::string> domain, std::int64_t code, plat::Value userInfo);
    /// The user information holds only the message ("" when none).
    static BaseError errorWithDomainErrorCode(std::optional<std::string> domain, std::int64_t code,
                                              std::optional<std::string> message);
    /// The message ("" when none) laid over a copy of the user information.
    static BaseError errorWithDomainErrorCode(std::optional<std::string> domain, std::int64_t code,
                                              std::optional<std::string> message, const plat::Value& userInfo);
    /// The message serves as the domain too.
    static BaseError errorWithErrorCode(std::int64_t code, std::optional<std::string> message);

    /// 30005 in the network-component domain: a reply did not convert to its model.
    static BaseError createErrorWithModelConversion();
    /// 30009 in the client domain.
    static BaseError createErrorWithClientExceptionErrorCode();
    /// 30006 in the server domain.
    static BaseError createErrorWithServerVerifiedUnsuccessful();
    static BaseError createErrorWithServerErrorCode(std::int64_t code, std::optional<std::string> message);
    static BaseError createErrorWithTransactionErrorCode(std::int64_t code, std::optional<std::string> message);
    static BaseError createErrorWithUserOperateErrorCode(std::int64_t code, std::optional<std::string> message);

    std::int64_t errorCode() const { return code(); }
    /// The localised description; nothing when the user information has none.
    std::optional<std::string> errorMsg() const { return localizedDescription(); }
};
