#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace talvane {

// What went wrong, for callers that act on it; the text says it to the user.
enum class ErrorKind {
    NotFound,        // the entry, group, file, command or run asked for does not exist
    Invalid,         // the input is malformed or not allowed
    AlreadyRunning,  // the entry has a run going on
    Storage,         // the catalogue's database failed
    System,          // the system or the desktop refused (processes, files, threads, D-Bus…)
};

// An error is a kind and a message text shown to the user as it stands.
// Wrapping puts a prefix (which carries its own separator, ": " or "：")
// before the cause and keeps the cause's kind.
struct Error {
    ErrorKind kind;
    std::string message;

    Error(ErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
    Error(ErrorKind k, std::string_view text) : kind(k), message(text) {}
    Error(ErrorKind k, const char* text) : kind(k), message(text) {}

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing on success.
using Status = Result<void>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
    return std::unexpected<Error>(Error(kind, std::move(text)));
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string_view text) {
    return std::unexpected<Error>(Error(kind, text));
}

inline std::unexpected<Error> fail(ErrorKind kind, const char* text) {
    return std::unexpected<Error>(Error(kind, text));
}

inline std::unexpected<Error> fail(const Error& error) {
    return std::unexpected<Error>(error);
}

// "prefix" + cause, e.g. wrap("创建数据目录失败: ", e); the cause's kind.
inline Error wrap(std::string_view prefix, const Error& cause) {
    std::string text(prefix);
    text += cause.message;
    return Error(cause.kind, std::move(text));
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
