#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace plakon::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // name is UTF-8, as the tests' texts are (Utf8Path: a Chinese name stays itself on Windows).
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / Utf8Path(name);
    }

  private:
    std::filesystem::path path_;
};

std::vector<unsigned char> ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace plakon::test
