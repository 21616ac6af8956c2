#pragma once

// Checks shared by the fuzz targets: a failed check prints what failed and
// aborts, which both fuzzing engines record as a crash with its input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace talvane::fuzz {

[[noreturn]] inline void checkFailed(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail (%zu bytes): %.*s\n", detail.size(),
                     static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
    }
    std::abort();
}

inline void check(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) checkFailed(what, detail);
}

// Strict UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing above
// U+10FFFF. Written independently of the code under test.
inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 1;
        } else if (b0 == 0xE0) {
            n = 2;
            lo = 0xA0;
        } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
            n = 2;
        } else if (b0 == 0xED) {
            n = 2;
            hi = 0x9F;
        } else if (b0 == 0xF0) {
            n = 3;
            lo = 0x90;
        } else if (b0 >= 0xF1 && b0 <= 0xF3) {
            n = 3;
        } else if (b0 == 0xF4) {
            n = 3;
            hi = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i <= n) return false;  // truncated sequence
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += n + 1;
    }
    return true;
}

// JSON text as the page and the driver receive it: no raw control
// characters (JSON requires them escaped).
inline bool hasRawControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

}  // namespace talvane::fuzz
