/*
 * Fetches ciphers through the provider context, once with the shared instance and once with one
 * whose module folder is empty.
 */
#include "foundation/crypto/OpenSslProviders.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(OpenSslProviders, SharedContextServesDesAndAes) {
    const OpenSslProviders& providers = OpenSslProviders::shared();
    ASSERT_FALSE(providers.loadError()) << *providers.loadError();
    for (const char* name : {"DES-ECB", "AES-128-CBC", "AES-256-CBC"}) {
        const EvpCipherPtr cipher(EVP_CIPHER_fetch(providers.context(), name, nullptr));
        EXPECT_TRUE(cipher) << name;
    }
}

TEST(OpenSslProviders, MissingLegacyModuleIsReportedAndOnlyDesFails) {
    // The empty folder leaves no legacy module to load. A separate instance keeps this failure out
    // of the shared context.
    const test::TempDir emptyModules;
    const OpenSslProviders providers(emptyModules.path());
    ASSERT_TRUE(providers.loadError());
    EXPECT_NE(providers.loadError()->find("legacy provider could not be loaded"), std::string::npos)
        << *providers.loadError();
    EXPECT_FALSE(EvpCipherPtr(EVP_CIPHER_fetch(providers.context(), "DES-ECB", nullptr)));
    // AES belongs to the default provider, so it does not depend on the legacy module.
    EXPECT_TRUE(EvpCipherPtr(EVP_CIPHER_fetch(providers.context(), "AES-128-CBC", nullptr)));
}
