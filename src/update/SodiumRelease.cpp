#include "update/SodiumRelease.h"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace plakon::update {

namespace {

bool Ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Exactly `size` bytes from standard base64 (with padding), or nothing.
std::optional<std::vector<unsigned char>> FromBase64(std::string_view text, size_t size) {
    text = Trim(text);
    std::vector<unsigned char> bytes(size);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::string ToBase64(const unsigned char* bytes, size_t size) {
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

class SodiumSha256 : public Sha256 {
  public:
    SodiumSha256() { crypto_hash_sha256_init(&state_); }
    void Add(std::string_view bytes) override {
        crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
    }
    std::string HexDigest() override {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&state_, digest);
        char hex[2 * crypto_hash_sha256_BYTES + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        return hex;
    }

  private:
    crypto_hash_sha256_state state_;
};

}  // namespace

bool SodiumVerifier::Verify(std::string_view message, std::string_view signature,
                            std::string_view publicKey) {
    if (!Ready()) {
        return false;
    }
    const auto key = FromBase64(publicKey, crypto_sign_PUBLICKEYBYTES);
    const auto sig = FromBase64(signature, crypto_sign_BYTES);
    return key && sig &&
           crypto_sign_verify_detached(sig->data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key->data()) == 0;
}

std::unique_ptr<Sha256> SodiumVerifier::NewSha256() {
    return std::make_unique<SodiumSha256>();
}

std::optional<ReleaseKeyPair> NewReleaseKeyPair() {
    if (!Ready()) {
        return std::nullopt;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    ReleaseKeyPair pair{ToBase64(sk, sizeof sk), ToBase64(pk, sizeof pk)};
    sodium_memzero(sk, sizeof sk);
    return pair;
}

namespace {

// A secret key read back: the 64 bytes, whose second half must be the public key its first
// half (the seed) makes, so a damaged file never signs with a key nobody holds the public half
// of. Wiped when it goes.
class SecretKey {
  public:
    explicit SecretKey(std::string_view text) {
        if (!Ready()) {
            return;
        }
        auto bytes = FromBase64(text, crypto_sign_SECRETKEYBYTES);
        if (!bytes) {
            return;
        }
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(pk, sk, bytes->data());
        if (sodium_memcmp(sk, bytes->data(), sizeof sk) == 0) {
            bytes_ = std::move(*bytes);
        } else {
            sodium_memzero(bytes->data(), bytes->size());
        }
        sodium_memzero(sk, sizeof sk);
    }
    ~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    bool Valid() const { return !bytes_.empty(); }
    const unsigned char* Data() const { return bytes_.data(); }

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace

std::optional<std::string> SignRelease(std::string_view message, std::string_view secretKey) {
    const SecretKey sk(secretKey);
    if (!sk.Valid()) {
        return std::nullopt;
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk.Data());
    return ToBase64(sig, sizeof sig);
}

std::optional<std::string> PublicKeyOf(std::string_view secretKey) {
    const SecretKey sk(secretKey);
    if (!sk.Valid()) {
        return std::nullopt;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(pk, sk.Data());
    return ToBase64(pk, sizeof pk);
}

std::string Sha256Hex(std::string_view bytes) {
    SodiumSha256 hash;
    hash.Add(bytes);
    return hash.HexDigest();
}

}  // namespace plakon::update
