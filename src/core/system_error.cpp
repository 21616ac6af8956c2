/*
 * Builds error texts of the form "op path: reason" from errno values, with errnoText supplying the
 * reason for the other functions here.
 */
#include "core/system_error.h"

#include <cctype>
#include <cstring>

namespace talvane {

std::string errnoText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    std::string result = text ? text : "unknown error";
    if (!result.empty()) {
        // Lowercase because the reason follows a prefix. The cast matters: tolower is undefined
        // for negative char values.
        result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
    }
    return result;
}

std::string systemErrorText(std::string_view op, int error) {
    std::string text(op);
    text += ": ";
    text += errnoText(error);
    return text;
}

std::string systemErrorText(std::string_view op, std::string_view path, int error) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += errnoText(error);
    return text;
}

Error pathError(std::string_view op, std::string_view path, int error) {
    // A missing path or a non-folder within it counts as NotFound, so callers can tell it from a
    // refusal such as EACCES, which is System.
    const ErrorKind kind =
        error == ENOENT || error == ENOTDIR ? ErrorKind::NotFound : ErrorKind::System;
    return Error(kind, systemErrorText(op, path, error));
}

std::string errorCodeText(const std::error_code& code) {
    // Values of these two categories are errno numbers here; other categories number their errors
    // their own way.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return errnoText(code.value());
    }
    return code.message();
}

}  // namespace talvane
