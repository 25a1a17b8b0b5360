#pragma once
// Why a call into the system failed, as the window and the command line tell the user.
#include <filesystem>
#include <string>

namespace plakon {

// The reason for a C library error number (errno), in Chinese whatever language the system
// speaks; a number without a sentence of its own is named by its value.
std::string ErrorReason(int code);

// "path：reason", the form every message about a file uses.
std::string ErrorAt(const std::filesystem::path& path, int code);

}  // namespace plakon
