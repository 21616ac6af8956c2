#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace talvane {

// An error is a message text shown to the user as it stands. Wrapping puts a
// prefix (which carries its own separator, ": " or "：") before the cause.
struct Error {
    std::string message;

    explicit Error(std::string text) : message(std::move(text)) {}
    explicit Error(const char* text) : message(text) {}

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing on success.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

inline std::unexpected<Error> fail(const Error& error) {
    return std::unexpected<Error>(error);
}

// "prefix" + cause, e.g. wrap("创建数据目录失败: ", e).
inline Error wrap(std::string_view prefix, const Error& cause) {
    std::string text(prefix);
    text += cause.message;
    return Error(std::move(text));
}

inline std::unexpected<Error> failWrapped(std::string_view prefix, const Error& cause) {
    return std::unexpected<Error>(wrap(prefix, cause));
}

inline Status ok() {
    return {};
}

// The outcome of a result without its value.
template <typename T>
Status toStatus(const Result<T>& result) {
    if (!result) return std::unexpected<Error>(result.error());
    return {};
}

}  // namespace talvane
