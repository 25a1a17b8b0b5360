#pragma once
// How the updater knows a release comes from its publisher: the manifest carries an Ed25519
// signature by the publisher's key, and the manifest lists a SHA-256 for every file. The
// checks sit behind this interface so that a build without the cryptography library still
// builds the updater's core; such a build installs nothing from a server.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plakon::update {

// A SHA-256 fed piece by piece.
class Sha256 {
  public:
    virtual ~Sha256() = default;
    virtual void Add(std::string_view bytes) = 0;
    // The digest as 64 lower-case hex digits; the hash cannot be fed afterwards.
    virtual std::string HexDigest() = 0;
};

class ReleaseVerifier {
  public:
    virtual ~ReleaseVerifier() = default;
    // True when `signature` (base64 of 64 bytes, white space around it allowed) is the
    // signature of exactly `message` by `publicKey` (base64 of 32 bytes). A key or signature
    // that is not well formed is no match.
    virtual bool Verify(std::string_view message, std::string_view signature,
                        std::string_view publicKey) = 0;
    virtual std::unique_ptr<Sha256> NewSha256() = 0;
};

// What the publisher's key signs for a release: the product-line code, a zero byte (no code
// holds one, so no code is the start of another) and the bytes of Update.txt as the server
// serves them. A list signed for one product line is thus refused by the updater of another.
std::string SignedReleaseMessage(std::string_view productCode, std::string_view listBytes);

// The SHA-256 of a file read in blocks, so memory does not grow with the file. Nothing when it
// cannot be read or holds more than `maxBytes`; `size` gets the bytes read.
std::optional<std::string> HashFile(ReleaseVerifier& verifier, const std::filesystem::path& path,
                                    int64_t maxBytes = std::numeric_limits<int64_t>::max(),
                                    int64_t* size = nullptr);

}  // namespace plakon::update
