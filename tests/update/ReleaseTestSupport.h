#pragma once
// The publisher's side in the updater's tests: a key pair of its own, and a manifest published
// on the test server as `plakon-cli release sign` would, its checksums taken from what the
// server holds.
#include <string>
#include <utility>
#include <vector>

#include "update/HttpTestServer.h"
#include "update/Manifest.h"
#include "update/SodiumRelease.h"

namespace plakon::test {

struct TestPublisher {
    TestPublisher() : keys(*update::NewReleaseKeyPair()) {}

    // The manifest with a checksum for every file it downloads (as the server serves it; an
    // empty body when it serves none), unless `withHashes` is false.
    std::string Signed(const HttpTestServer& server, const std::string& manifest,
                       bool withHashes = true) const {
        if (!withHashes) {
            return manifest;
        }
        std::vector<std::pair<std::string, std::string>> hashes;
        for (const auto& entry : update::ParseManifest(manifest).downloadList) {
            const auto served = server.Get("/Update/RX/" + entry);
            hashes.emplace_back(entry, update::Sha256Hex(served ? served->body : std::string()));
        }
        return update::WithFileHashes(manifest, hashes);
    }

    // The signature of the manifest `text` for the product line `code`.
    std::string Signature(const std::string& text, const std::string& code = "RX") const {
        return *update::SignRelease(update::SignedReleaseMessage(code, text), keys.secretKey);
    }

    // Serves the signed manifest and its signature in RX's folder, signed for `code`; the
    // manifest as served.
    std::string Publish(HttpTestServer& server, const std::string& manifest, bool withHashes = true,
                        const std::string& code = "RX") const {
        const std::string text = Signed(server, manifest, withHashes);
        server.Set("/Update/RX/Update.txt", text);
        server.Set("/Update/RX/Update.txt.sig", Signature(text, code));
        return text;
    }

    update::ReleaseKeyPair keys;
};

}  // namespace plakon::test
