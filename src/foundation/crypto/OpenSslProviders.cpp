/*
 * Sets up a private OpenSSL context and loads the default provider, then the legacy one, stopping
 * early if the context or the default provider fails. Failures don't throw; they leave a message
 * in loadError_.
 */
#include "foundation/crypto/OpenSslProviders.h"

#include <openssl/err.h>

namespace {

std::string lastOpenSslError() {
    // Takes the oldest queued error of this thread, then empties the queue so leftovers cannot be
    // blamed for a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no reason given";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

OpenSslProviders::OpenSslProviders(const std::optional<std::filesystem::path>& modulesFolder)
    : context_(OSSL_LIB_CTX_new()) {
    if (!context_) {
        loadError_ = "OpenSSL library context could not be created: " + lastOpenSslError();
        return;
    }
    // Must come before the loads below, which look for their modules on this path.
    if (modulesFolder) OSSL_PROVIDER_set_default_search_path(context_.get(), modulesFolder->c_str());
    // Once any provider is loaded explicitly the default one no longer loads
    // by itself, so both are named.
    defaultProvider_.reset(OSSL_PROVIDER_load(context_.get(), "default"));
    if (!defaultProvider_) {
        loadError_ = "OpenSSL default provider could not be loaded: " + lastOpenSslError();
        return;
    }
    legacyProvider_.reset(OSSL_PROVIDER_load(context_.get(), "legacy"));
    if (!legacyProvider_) {
        // The default provider stays loaded, so the context still serves the other algorithms.
        loadError_ =
            "OpenSSL legacy provider could not be loaded, so DES is unavailable (install the OpenSSL "
            "library's legacy module): " +
            lastOpenSslError();
    }
}

const OpenSslProviders& OpenSslProviders::shared() {
    static const OpenSslProviders providers;
    return providers;
}
