/*
 * Gives OpenSSL objects unique_ptr owners whose deleter is a template parameter naming the release
 * function. The deleter therefore stores no pointer, and a null handle is never passed to it.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

// Owners of OpenSSL objects, so no raw handle outlives its scope.

template <class T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* object) const { Free(object); }
};

// BIO_free and OSSL_PROVIDER_unload return int, so these wrappers supply the void signature that
// OpenSslFree requires.
inline void freeBio(BIO* bio) { BIO_free(bio); }
inline void unloadProvider(OSSL_PROVIDER* provider) { OSSL_PROVIDER_unload(provider); }

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, freeBio>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, OpenSslFree<EVP_CIPHER, EVP_CIPHER_free>>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using LibCtxPtr = std::unique_ptr<OSSL_LIB_CTX, OpenSslFree<OSSL_LIB_CTX, OSSL_LIB_CTX_free>>;
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, OpenSslFree<OSSL_PROVIDER, unloadProvider>>;
