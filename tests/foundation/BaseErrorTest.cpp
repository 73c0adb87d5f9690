/*
 * Pins the domain, code and message that the error factories give, above all what stands in when
 * an optional domain or message is left out. A table runs through the three getters first. After
 * it come the merging of a message into the caller's user information, the factory that returns a
 * plain plat::Error, and the text of the domain constants. The tests share no state.
 */
#include "foundation/BaseError.h"

#include <gtest/gtest.h>

#include <type_traits>

using plat::Value;

TEST(BaseError, Factories) {
    // The message is optional so that an absent one (std::nullopt) and an empty one ("") count as
    // different results.
    struct Case {
        BaseError error;
        std::string domain;
        std::int64_t code;
        std::optional<std::string> message;
    };
    // errorWithErrorCode uses its message as the domain too: code 9 with "boom" gives "boom" for
    // both, and without a message both are "". Server code 20001 without a message falls back to
    // "TransactionError", while "bad sign" is kept as given.
    const Case cases[] = {
        {BaseError::errorWithDomainErrorCode(std::nullopt, 7, std::nullopt), "kZQErrorDomainTypeUndefine", 7, ""},
        {BaseError::errorWithDomainErrorCode("D", 8, "m"), "D", 8, "m"},
        {BaseError::errorWithErrorCode(9, "boom"), "boom", 9, "boom"},
        {BaseError::errorWithErrorCode(9, std::nullopt), "", 9, ""},
        {BaseError::createErrorWithModelConversion(), "kZQErrorDomainTypeNetworkComponent", 30005, std::nullopt},
        {BaseError::createErrorWithClientExceptionErrorCode(), "kZQErrorDomainTypeClient", 30009, std::nullopt},
        {BaseError::createErrorWithServerVerifiedUnsuccessful(), "kZQErrorDomainTypeServer", 30006, std::nullopt},
        {BaseError::createErrorWithServerErrorCode(20001, std::nullopt), "kZQErrorDomainTypeServer", 20001,
         "TransactionError"},
        {BaseError::createErrorWithServerErrorCode(20001, "bad sign"), "kZQErrorDomainTypeServer", 20001, "bad sign"},
        {BaseError::createErrorWithTransactionErrorCode(1, std::nullopt), "kZQErrorDomainTypeTransaction", 1,
         "TransactionError"},
        {BaseError::createErrorWithUserOperateErrorCode(30015, std::nullopt), "kZQErrorDomainTypeUserOperate", 30015,
         "UserActionError"},
        {BaseError(std::nullopt, 3), "kZQErrorDomainTypeUndefine", 3, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.domain(), c.domain);
        EXPECT_EQ(c.error.errorCode(), c.code) << c.domain;
        EXPECT_EQ(c.error.errorMsg(), c.message) << c.domain;
    }
    EXPECT_TRUE(BaseError::createErrorWithServerVerifiedUnsuccessful().userInfo().isAbsent());
}

TEST(BaseError, MessageLaidOverUserInformation) {
    // The message is stored under NSLocalizedDescription and replaces the caller's "old"; the
    // unrelated key "a" survives.
    const auto withInfo =
        BaseError::errorWithDomainErrorCode("D", 1, "x", Value{{"a", 1}, {"NSLocalizedDescription", "old"}});
    EXPECT_EQ(withInfo.userInfo(), (Value{{"a", 1}, {"NSLocalizedDescription", "x"}}));
    const auto emptyInfo = BaseError::errorWithDomainErrorCode("D", 1, "x", Value(plat::Dictionary{}));
    EXPECT_EQ(emptyInfo.userInfo(), (Value{{"NSLocalizedDescription", "x"}}));
}

TEST(BaseError, PlainErrorFactoryAndDomains) {
    const auto plain = BaseError::errorWithDomain(std::nullopt, 4, Value{{"k", "v"}});
    static_assert(std::is_same_v<decltype(plain), const plat::Error>);
    EXPECT_EQ(plain.domain(), "kZQErrorDomainTypeUndefine");
    EXPECT_EQ(plain.userInfo()["k"].toString(), "v");
    // User information without NSLocalizedDescription gives no description at all, not one made up
    // from domain and code.
    EXPECT_FALSE(plain.localizedDescription());

    for (const char* domain : {kZQErrorDomainTypeUndefined, kZQErrorDomainTypeNetworkComponent,
                               kZQErrorDomainTypeServer, kZQErrorDomainTypeHttp, kZQErrorDomainTypeClient,
                               kZQErrorDomainTypeTransaction, kZQErrorDomainTypeUserOperate}) {
        // rfind with position 0 can match only at the start, so 0 means the prefix is there.
        EXPECT_EQ(std::string(domain).rfind("kZQErrorDomainType", 0), 0u) << domain;
    }
    EXPECT_STREQ(kZQErrorDomainTypeHttp, "kZQErrorDomainTypeHttp");
}
