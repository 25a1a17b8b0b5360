#include "cli/Release.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>

#include "platform/BinaryFile.h"
#include "platform/CodePage.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/Utf8.h"
#include "update/Launcher.h"
#include "update/Manifest.h"
#include "update/SodiumRelease.h"
#include "update/Updater.h"

namespace plakon::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReleaseUsage =
    "用法：\n"
    "  plakon-cli release keygen SECRET.key PUBLIC.key\n"
    "                              生成更新签名密钥对（私钥仅所有者可读）\n"
    "  plakon-cli release sign --key SECRET.key DIR\n"
    "                              为发布目录 DIR（DIR/RX/Update.txt 及其列出的文件）\n"
    "                              重写校验值并写出 Update.txt.sig，列出每个文件的安装名\n";

// Writes a new file that must not exist yet; the secret one readable by its owner only.
bool WriteNew(const fs::path& path, const std::string& text, bool secret, std::ostream& err) {
    using Mode = BinaryFile::Mode;
    auto file = secret ? BinaryFile::OpenOwn(path, Mode::CreateNew)
                       : BinaryFile::Open(path, Mode::CreateNew);
    if (!file) {
        err << "不能新建文件 " << PathToUtf8(path) << "（已存在或无法写入）\n";
        return false;
    }
    bool ok = file->WriteAt(0, text.data(), text.size());
    ok = file->Sync() && ok;
    ok = file->Close() && ok;
    if (!ok) {
        err << "写文件失败：" << PathToUtf8(path) << "\n";
        RemoveFile(path);
    }
    return ok;
}

// A FIFO or a device in a file's place is refused, never waited on.
Result<std::string> ReadText(const fs::path& path) {
    return ReadInputFile(path, SIZE_MAX);
}

int Keygen(const std::string& secretFile, const std::string& publicFile, std::ostream& out,
           std::ostream& err) {
    const auto pair = update::NewReleaseKeyPair();
    if (!pair) {
        err << "无法生成密钥\n";
        return kExitFailure;
    }
    // The secret key first: a public key without its secret is of no use.
    const fs::path secretPath = Utf8Path(secretFile);
    if (!WriteNew(secretPath, pair->secretKey + "\n", true, err)) {
        return kExitFailure;
    }
    if (!WriteNew(Utf8Path(publicFile), pair->publicKey + "\n", false, err)) {
        RemoveFile(secretPath);
        return kExitFailure;
    }
    out << pair->publicKey << "\n";
    return kExitOk;
}

std::string MiB(int64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// A program or library as the systems start or load it: an ELF or PE image, or a script.
bool IsProgramImage(const fs::path& path) {
    char head[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    const std::string_view h(head, static_cast<size_t>(in.gcount()));
    return h.starts_with(
               "\x7f"
               "ELF") ||
           h.starts_with("MZ") || h.starts_with("#!");
}

int Refuse(std::ostream& err, const std::string& message) {
    err << message << "\n";
    return kExitFailure;
}

int Sign(const std::string& keyFile, const std::string& dir, std::ostream& out, std::ostream& err) {
    const auto secret = ReadText(Utf8Path(keyFile));
    if (!secret && RefusedAsNotRegular(secret.GetError())) {
        err << secret.ErrorMessage() << "\n";
        return kExitFailure;
    }
    if (!secret || !update::PublicKeyOf(*secret)) {
        return Refuse(err, "私钥文件无法读取或格式不对：" + keyFile);
    }
    const fs::path folder = Utf8Path(dir) / update::kProductCode;
    const fs::path manifestPath = folder / "Update.txt";
    std::error_code ec;
    const auto listSize = fs::file_size(manifestPath, ec);
    if (!ec && listSize > static_cast<std::uintmax_t>(update::kMaxManifestBytes)) {
        return Refuse(err, "更新列表超过更新程序接受的 " + MiB(update::kMaxManifestBytes) + "：" +
                               PathToUtf8(manifestPath));
    }
    const auto manifest = ReadText(manifestPath);
    if (!manifest) {
        return Refuse(err, "找不到更新列表：" + PathToUtf8(manifestPath));
    }
    // The list is read as the updater reads it: GBK up to the first zero byte. What a zero byte
    // hides would never reach it, the checksums written at the end among them.
    if (manifest->find('\0') != std::string::npos) {
        return Refuse(err,
                      "更新列表中有零字节，更新程序读不到其后的内容：" + PathToUtf8(manifestPath));
    }
    const auto decoded = update::DecodeManifestBytes(*manifest);
    if (!decoded) {
        return Refuse(err, "更新列表不是 GBK 编码的文本：" + PathToUtf8(manifestPath));
    }
    const update::Manifest list = update::ParseManifest(*decoded);
    if (list.version.empty()) {
        return Refuse(err, "更新列表的第一行（版本）不完整：" + PathToUtf8(manifestPath));
    }
    // The same list split as bytes: its structure is ASCII and no GBK character holds a CR or
    // LF byte, so its entries are those of the decoded list, as the file spells them.
    const update::Manifest rawList = update::ParseManifest(*manifest);
    const update::EntryResolver resolver(folder);
    if (const auto problem = update::CheckReleaseEntries(list, resolver)) {
        return Refuse(err, update::DescribeReleaseProblem(*problem));
    }
    update::SodiumVerifier verifier;
    std::vector<std::pair<std::string, std::string>> hashes;
    std::string listing;
    int64_t total = 0;
    for (size_t i = 0; i < list.downloadList.size(); ++i) {
        const std::string& entry = list.downloadList[i];
        const std::string installed = update::InstalledName(entry);
        const std::string named = "更新列表中的“" + entry + "”";
        update::EntryCheck found = resolver.Check(entry, false);
        if (!found.path) {
            return Refuse(err, named + "不能使用：" + update::DescribeEntryFault(found));
        }
        const fs::path& path = *found.path;
        if (!fs::is_regular_file(path, ec)) {
            return Refuse(err, "发布目录中缺少文件：" + PathToUtf8(path));
        }
        // Dropping an added extension must not put a file of another kind in the place of the
        // program or what it loads: "Plakon.desktop" would become the program "Plakon".
        if (installed != entry && update::TakesProgramsPlace(installed) && !IsProgramImage(path)) {
            return Refuse(err, named + "会安装为“" + installed +
                                   "”，替换程序、更新程序或它们的库文件，但它不是程序文件；"
                                   "请改名后再签名");
        }
        // The size is looked at first so a file far over the limit is not read at all; the
        // hash stops at the limit too, for a file that grows meanwhile.
        const auto stated = fs::file_size(path, ec);
        int64_t size = !ec && stated > static_cast<std::uintmax_t>(update::kMaxFileBytes)
                           ? update::kMaxFileBytes + 1
                           : 0;
        const auto hex = size > update::kMaxFileBytes
                             ? std::nullopt
                             : update::HashFile(verifier, path, update::kMaxFileBytes, &size);
        if (size > update::kMaxFileBytes) {
            return Refuse(err,
                          named + "超过更新程序每个文件 " + MiB(update::kMaxFileBytes) + " 的上限");
        }
        if (!hex) {
            return Refuse(err, "文件读取错误：" + PathToUtf8(path));
        }
        total += size;
        if (total > update::kMaxUpdateBytes) {
            return Refuse(err, "到“" + entry + "”为止的文件合计超过更新程序一次更新 " +
                                   MiB(update::kMaxUpdateBytes) + " 的上限");
        }
        hashes.emplace_back(rawList.downloadList[i], *hex);
        listing += "  下载 " + entry + " → 安装为 " + installed + "\n";
    }
    for (const auto& entry : list.deleteList) {
        listing += "  删除 " + entry + "\n";
    }
    const std::string signedText = update::WithFileHashes(*manifest, hashes);
    if (signedText.size() > static_cast<size_t>(update::kMaxManifestBytes)) {
        return Refuse(err,
                      "写入校验值后的更新列表超过更新程序接受的 " + MiB(update::kMaxManifestBytes));
    }
    // The signed list is checked once more exactly as the updater will check it.
    const auto signedList = update::DecodeManifestBytes(signedText);
    const auto check =
        signedList ? update::CheckRelease(*signedList, update::ParseManifest(*signedList), resolver)
                   : update::CheckedRelease{};
    if (!signedList || check.problem) {
        return Refuse(err,
                      "签名后的更新列表不能通过更新程序的检查" +
                          (check.problem ? "：" + update::DescribeReleaseProblem(*check.problem)
                                         : std::string()));
    }
    const auto signature = update::SignRelease(
        update::SignedReleaseMessage(update::kProductCode, signedText), *secret);
    if (!signature) {
        return Refuse(err, "签名失败");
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
        return Refuse(err, "写文件失败：" + written.ErrorMessage());
    }
    out << listing << list.version << ": " << hashes.size() << " 个文件已签名（产品代码 "
        << update::kProductCode << "）\n";
    return kExitOk;
}

}  // namespace

int RunRelease(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kReleaseUsage, out, err, {"--key"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const std::vector<std::string>& positional = parsed.args.positional;
    const std::optional<std::string>& key = parsed.args.Value("--key");
    if (positional.size() == 3 && positional[0] == "keygen" && !key) {
        return Keygen(positional[1], positional[2], out, err);
    }
    if (positional.size() == 2 && positional[0] == "sign" && key) {
        return Sign(*key, positional[1], out, err);
    }
    err << kReleaseUsage;
    return kExitUsage;
}

}  // namespace plakon::cli
