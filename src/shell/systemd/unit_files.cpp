/*
 * Builds the names and the text of the timer and the service of one schedule entry, by string work
 * alone: no file is written and no program is run here. Both names grow from one prefix and differ
 * only in their suffix, and that shared stem is how systemd finds the service of a timer that has
 * no Unit= line. The service text sends the program and the data folder through the quoting, while
 * the calendar expression enters the timer as it was given.
 */
#include "shell/systemd/unit_files.h"

#include <fmt/format.h>

namespace talvane {

std::string unitNamePrefix(std::string_view instanceId) {
    return std::string(instanceId) + ".entry-";
}

std::string timerUnitName(std::string_view instanceId, std::int64_t entryId) {
    return unitNamePrefix(instanceId) + std::to_string(entryId) + ".timer";
}

std::string serviceUnitName(std::string_view instanceId, std::int64_t entryId) {
    return unitNamePrefix(instanceId) + std::to_string(entryId) + ".service";
}

// An empty or relative path already fails at the first test, since it does not start with a slash.
bool usableAsUnitProgram(std::string_view path) {
    if (!path.starts_with('/')) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string quoteUnitWord(std::string_view word) {
    std::string out = "\"";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '%':
                out += "%%";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The unsigned byte matters: where char is signed, UTF-8 bytes from 0x80 up would
                // be negative and count as control characters. An escape byte becomes \x1b, while
                // Chinese text passes unchanged.
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\x{:02x}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string timerUnitText(std::int64_t entryId, std::string_view calendar) {
    return fmt::format(
        "# Written by Talvane from its catalogue; rewritten or removed when the entry's "
        "schedule changes.\n"
        "[Unit]\n"
        "Description=Talvane: schedule of entry {0}\n"
        "\n"
        "[Timer]\n"
        "OnCalendar={1}\n"
        "Persistent=true\n"
        "AccuracySec=1s\n"
        "\n"
        "[Install]\n"
        "WantedBy=timers.target\n",
        entryId, calendar);
}

// The whole assignment is quoted as one word, so a data folder with a space in it stays one value.
std::string serviceUnitText(const UnitTarget& target, std::int64_t entryId) {
    return fmt::format(
        "# Written by Talvane from its catalogue; rewritten or removed when the entry's "
        "schedule changes.\n"
        "[Unit]\n"
        "Description=Talvane: scheduled run of entry {0}\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "ExecStart={1} run --scheduled {0}\n"
        "Environment={2}\n",
        entryId, quoteUnitWord(target.program),
        quoteUnitWord("TALVANE_DATA_DIR=" + target.dataDir));
}

}  // namespace talvane
