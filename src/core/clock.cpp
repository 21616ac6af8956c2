/*
 * Turns clock times into text, in UTC with a fraction for formatTimestamp and in the process's
 * local zone with whole seconds for localDateTime.
 */
#include "core/clock.h"

#include <ctime>

#include <fmt/format.h>

namespace talvane {

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    auto seconds = ns / 1'000'000'000;
    auto fraction = ns % 1'000'000'000;
    // Division rounds towards zero, so times before 1970 need a borrow: -1 ns gives 0 s and -1,
    // which becomes -1 s and 999999999, printed as 23:59:59.999999999 on 1969-12-31.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (fraction != 0) {
        // Padding to nine digits keeps the leading zeros: 5000000 ns is "005000000", trimmed to
        // "005".
        std::string digits = fmt::format("{:09}", fraction);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += '.';
        text += digits;
    }
    text += 'Z';
    return text;
}

std::string nowString() {
    return formatTimestamp(std::chrono::system_clock::now());
}

std::string localDateTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace talvane
