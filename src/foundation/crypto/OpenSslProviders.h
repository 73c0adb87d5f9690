#pragma once

#include "foundation/crypto/OpenSslHandles.h"

#include <filesystem>
#include <optional>
#include <string>

/// The OpenSSL library context that the ciphers fetch their algorithms from,
/// with the default provider and the legacy one loaded into it. DES lives
/// only in the legacy provider; when that cannot be loaded, DES fails while
/// everything else works, and loadError() says why.
///
/// Thread contract: shared() builds the instance once, on first use, from any
/// thread; afterwards the object is read-only and its context may be used by
/// any number of threads at once.
class OpenSslProviders {
public:
    /// Loads the providers from OpenSSL's own module folder, or from
    /// `modulesFolder` when one is given.
    explicit OpenSslProviders(const std::optional<std::filesystem::path>& modulesFolder = std::nullopt);

    static const OpenSslProviders& shared();

    OSSL_LIB_CTX* context() const { return context_.get(); }
    /// Why a provider failed to load; nothing when both are loaded.
    const std::optional<std::string>& loadError() const { return loadError_; }

private:
    LibCtxPtr context_;
    ProviderPtr defaultProvider_;
    ProviderPtr legacyProvider_;
    std::optional<std::string> loadError_;
};
