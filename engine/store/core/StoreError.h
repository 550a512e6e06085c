#pragma once

// The one error type of the store client core: its text is exactly what the user reads.

#include <exception>
#include <optional>
#include <string>

#include "engine/store/core/AppID.h"

namespace tovra::store {

class StoreError : public std::exception {
  public:
    enum class Kind { error, invalidJSON, invalidURL, noCatalogAppsFound, unknownAppID };

    // `underlying` is the text of the error this one wraps, when it wraps one.
    static StoreError error(std::string message, std::optional<std::string> underlying = {},
                            std::string separator = ":\n", std::string noErrorText = "");
    static StoreError invalidJSON(std::string jsonText);
    static StoreError invalidURL(std::string text);
    static StoreError noCatalogAppsFound(std::string searchTerm);
    static StoreError unknownAppID(AppID id);

    Kind kind() const { return kind_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    StoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// The command-line parser's way of ending with a status alone: printed as nothing.
class ExitStatusError : public std::exception {
  public:
    explicit ExitStatusError(int code) : code_(code) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return ""; }

  private:
    int code_;
};

// The printable text of any error the core meets.
std::string errorText(const std::exception& e);
std::string errorText(const std::exception_ptr& e);

}  // namespace tovra::store
