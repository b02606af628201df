/*
 * Checks, creates and uses Ed25519 keys through OpenSSL's one-shot signing interface. Everything
 * here works on raw bytes, so a caller holding base64 text has to decode it first: a 32-byte key
 * is 44 characters as text and fails the length check. The functions share no state; each builds
 * its own key and context, and smart pointers release them on every return path. Failures come
 * back as false or as an empty optional, without a reason.
 */
#include "app/core/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr size_t keySize = 32;
constexpr size_t signatureSize = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// The pointer is borrowed from the array and holds only while that array lives unchanged.
const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

namespace UpdateSignature {

bool verify(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature) {
    // OpenSSL is given the fixed sizes below, not the arrays' own, so a shorter array must be
    // stopped here or it would be read past its end.
    if (size_t(publicKey.size()) != keySize || size_t(signature.size()) != signatureSize)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), keySize));
    Context context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 hashes by itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and other values for errors; comparing with
    // 1 keeps an error from counting as valid.
    return EVP_DigestVerify(context.get(), bytes(signature), signatureSize, bytes(data), size_t(data.size())) == 1;
}

std::optional<KeyPair> generate() {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        return std::nullopt;
    // Keygen allocates the key and leaves it to the caller; owning it at once frees it on the
    // failure return below as well.
    Key key(made);
    KeyPair pair;
    pair.publicKey.resize(keySize);
    pair.privateKey.resize(keySize);
    // The lengths go in as the room available and come back as the bytes written, which is why
    // they are compared with keySize afterwards.
    size_t publicLength = keySize;
    size_t privateLength = keySize;
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                                    &publicLength) != 1 ||
        EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(pair.privateKey.data()),
                                     &privateLength) != 1 ||
        publicLength != keySize || privateLength != keySize)
        return std::nullopt;
    return pair;
}

std::optional<QByteArray> sign(const QByteArray& privateKey, const QByteArray& data) {
    if (size_t(privateKey.size()) != keySize)
        return std::nullopt;
    // The 32-byte seed is enough to sign with; OpenSSL derives the public half from it.
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(privateKey), keySize));
    Context context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    QByteArray signature(int(signatureSize), '\0');
    size_t length = signatureSize;
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(data),
                       size_t(data.size())) != 1 ||
        length != signatureSize)
        return std::nullopt;
    return signature;
}

}  // namespace UpdateSignature
