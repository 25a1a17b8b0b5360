#include "cli/Release.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "platform/BinaryFile.h"
#include "platform/CodePage.h"
#include "platform/ExitStatus.h"
#include "platform/Utf8.h"
#include "update/Launcher.h"
#include "update/Manifest.h"
#include "update/SodiumRelease.h"

namespace plakon::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReleaseUsage =
    "用法：\n"
    "  plakon-cli release keygen SECRET.key PUBLIC.key\n"
    "                              生成更新签名密钥对（私钥仅所有者可读）\n"
    "  plakon-cli release sign --key SECRET.key DIR\n"
    "                              为发布目录 DIR（DIR/RX/Update.txt 及其列出的文件）\n"
    "                              重写校验值并写出 Update.txt.sig\n";

// Writes a new file that must not exist yet; the secret one readable by its owner only.
bool WriteNew(const fs::path& path, const std::string& text, bool secret, std::ostream& err) {
    using Mode = BinaryFile::Mode;
    auto file = secret ? BinaryFile::OpenOwn(path, Mode::CreateNew)
                       : BinaryFile::Open(path, Mode::CreateNew);
    if (!file) {
        err << "不能新建文件 " << path.string() << "（已存在或无法写入）\n";
        return false;
    }
    bool ok = file->WriteAt(0, text.data(), text.size());
    ok = file->Sync() && ok;
    ok = file->Close() && ok;
    if (!ok) {
        err << "写文件失败：" << path.string() << "\n";
        RemoveFile(path);
    }
    return ok;
}

std::optional<std::string> ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return s.str();
}

int Keygen(const std::string& secretFile, const std::string& publicFile, std::ostream& out,
           std::ostream& err) {
    const auto pair = update::NewReleaseKeyPair();
    if (!pair) {
        err << "无法生成密钥\n";
        return kExitFailure;
    }
    // The secret key first: a public key without its secret is of no use.
    if (!WriteNew(secretFile, pair->secretKey + "\n", true, err)) {
        return kExitFailure;
    }
    if (!WriteNew(publicFile, pair->publicKey + "\n", false, err)) {
        ::unlink(secretFile.c_str());
        return kExitFailure;
    }
    out << pair->publicKey << "\n";
    return kExitOk;
}

int Sign(const std::string& keyFile, const std::string& dir, std::ostream& out, std::ostream& err) {
    const auto secret = ReadText(keyFile);
    if (!secret || !update::PublicKeyOf(*secret)) {
        err << "私钥文件无法读取或格式不对：" << keyFile << "\n";
        return kExitFailure;
    }
    const fs::path folder = fs::path(dir) / update::kProductCode;
    const fs::path manifestPath = folder / "Update.txt";
    const auto manifest = ReadText(manifestPath);
    if (!manifest) {
        err << "找不到更新列表：" << manifestPath.string() << "\n";
        return kExitFailure;
    }
    // The manifest is GBK; its structure is ASCII, so it is split as bytes and each entry is
    // decoded only to find its file.
    const update::Manifest list = update::ParseManifest(*manifest);
    if (list.version.empty()) {
        err << "更新列表的第一行（版本）不完整：" << manifestPath.string() << "\n";
        return kExitFailure;
    }
    std::vector<std::pair<std::string, std::string>> hashes;
    for (const auto& entry : list.downloadList) {
        const auto name = FromGbkStrict(entry);
        const auto path = name ? update::ResolveEntry(folder, *name, false) : std::nullopt;
        if (!path) {
            err << "更新列表中的路径不在发布目录之内：" << name.value_or(entry) << "\n";
            return kExitFailure;
        }
        std::error_code ec;
        if (!fs::is_regular_file(*path, ec)) {
            err << "发布目录中缺少文件：" << PathToUtf8(*path) << "\n";
            return kExitFailure;
        }
        const auto bytes = ReadText(*path);
        if (!bytes) {
            err << "文件读取错误：" << PathToUtf8(*path) << "\n";
            return kExitFailure;
        }
        hashes.emplace_back(entry, update::Sha256Hex(*bytes));
    }
    for (const auto& entry : list.deleteList) {
        const auto name = FromGbkStrict(entry);
        if (!name || !update::ResolveEntry(folder, *name, false)) {
            err << "更新列表中的路径不在发布目录之内：" << name.value_or(entry) << "\n";
            return kExitFailure;
        }
    }
    const std::string signedText = update::WithFileHashes(*manifest, hashes);
    const auto signature = update::SignRelease(signedText, *secret);
    if (!signature) {
        err << "签名失败\n";
        return kExitFailure;
    }
    const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    const std::string sigText = *signature + "\n";
    // The manifest first and its signature after: a server read in between sees a mismatch,
    // which Update refuses, never an unsigned list.
    auto written = WriteWholeFile(manifestPath, bytes(signedText));
    if (written) {
        written = WriteWholeFile(fs::path(manifestPath) += ".sig", bytes(sigText));
    }
    if (!written) {
        err << "写文件失败：" << written.ErrorMessage() << "\n";
        return kExitFailure;
    }
    out << list.version << ": " << hashes.size() << " 个文件已签名\n";
    return kExitOk;
}

}  // namespace

int RunRelease(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 3 && args[0] == "keygen") {
        return Keygen(args[1], args[2], out, err);
    }
    if (args.size() == 4 && args[0] == "sign" && args[1] == "--key") {
        return Sign(args[2], args[3], out, err);
    }
    err << kReleaseUsage;
    return kExitUsage;
}

}  // namespace plakon::cli
