#pragma once
// Ed25519 signatures and SHA-256 through libsodium: the updater's checks and the publisher's
// tools (keys, signatures).
#include <optional>
#include <string>
#include <string_view>

#include "update/ReleaseCheck.h"

namespace plakon::update {

class SodiumVerifier : public ReleaseVerifier {
  public:
    bool Verify(std::string_view message, std::string_view signature,
                std::string_view publicKey) override;
    std::unique_ptr<Sha256> NewSha256() override;
};

// A new key pair, each as one line of base64 (no line end): the secret key (64 bytes) and the
// public key (32 bytes), the form Update takes.
struct ReleaseKeyPair {
    std::string secretKey;
    std::string publicKey;
};
std::optional<ReleaseKeyPair> NewReleaseKeyPair();

// The detached signature of `message` by `secretKey` (base64, white space around it allowed)
// as base64; nothing when the key is not well formed.
std::optional<std::string> SignRelease(std::string_view message, std::string_view secretKey);

// The public key that belongs to `secretKey`, as base64; nothing when it is not well formed.
std::optional<std::string> PublicKeyOf(std::string_view secretKey);

std::string Sha256Hex(std::string_view bytes);

}  // namespace plakon::update
