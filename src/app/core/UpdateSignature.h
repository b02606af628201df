#pragma once
// Ed25519 signatures of update feeds. Keys and signatures travel as base64
// of their raw bytes (32-byte keys, 64-byte signatures).

#include <QByteArray>

#include <optional>

namespace UpdateSignature {

struct KeyPair {
    QByteArray publicKey;   // raw, 32 bytes
    QByteArray privateKey;  // raw seed, 32 bytes
};

// True only when the signature is a valid Ed25519 signature of data by the
// key; any malformed input answers false.
bool verify(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature);

// For the release tooling and the tests that play a feed.
std::optional<KeyPair> generate();
std::optional<QByteArray> sign(const QByteArray& privateKey, const QByteArray& data);

}  // namespace UpdateSignature
