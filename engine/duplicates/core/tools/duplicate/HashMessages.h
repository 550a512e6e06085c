#pragma once

// The texts of a file that could not be hashed.

#include <filesystem>
#include <string>
#include <system_error>

namespace tovra::finder {

// "<system description> (os error N)".
std::string os_error_reason(std::error_code error);

std::string unable_check_hash_message(const std::filesystem::path& file, const std::string& reason);
std::string error_checking_hash_message(const std::filesystem::path& file,
                                        const std::string& reason);

}  // namespace tovra::finder
