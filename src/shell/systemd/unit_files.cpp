/*
 * Builds the unit names and the complete text of the timer and the service that stand for one
 * scheduled entry. The functions are string builders without shared state: writing the files and
 * calling systemd is left to the caller. Text that comes from outside passes through one escaping
 * routine, quoted for ExecStart= and Environment= words and unquoted for Description=, so a line
 * break in it cannot start another directive. The calendar value is inserted as given, so callers
 * must pass an expression that was already normalised.
 */
#include "shell/systemd/unit_files.h"

#include <fmt/format.h>

#include "core/text.h"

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

// An empty path fails the first test, like a relative one. Bytes are compared unsigned: as a
// signed char, a UTF-8 byte such as 0xe5 would be negative and count as below 0x20.
bool usableAsUnitProgram(std::string_view path) {
    if (!path.starts_with('/')) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

namespace {

// The characters of a unit file value: "%" doubled (specifiers), control
// characters escaped C-style; inside quotes also "\\" and "\"".
std::string escapeUnitText(std::string_view text, bool quoted) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += quoted ? "\\\\" : "\\";
                break;
            case '"':
                out += quoted ? "\\\"" : "\"";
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
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\x{:02x}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string quoteUnitWord(std::string_view word) {
    // Appended, not "\"" + text: g++ 12 at -O2 warns falsely (-Wrestrict) on
    // a literal prepended to a temporary string.
    std::string quoted = "\"";
    quoted += escapeUnitText(word, true);
    quoted += '"';
    return quoted;
}

std::string unitDescription(std::int64_t entryId, std::string_view entryName) {
    // C1 controls are two bytes in UTF-8: escaped as code points.
    const std::string valid = toValidUtf8(entryName);
    std::string name;
    for (std::size_t pos = 0; pos < valid.size();) {
        const DecodedChar c = decodeUtf8(valid, pos);
        if (c.cp >= 0x80 && c.cp <= 0x9f) {
            name += fmt::format("\\u{:04x}", static_cast<unsigned>(c.cp));
        } else {
            name.append(valid, pos, c.length);
        }
        pos += c.length;
    }
    name = escapeUnitText(trimSpace(name), false);
    if (name.empty()) return fmt::format("Talvane: entry {}", entryId);
    return fmt::format("Talvane: {} (entry {})", name, entryId);
}

std::string timerUnitText(std::int64_t entryId, std::string_view entryName,
                          std::string_view calendar) {
    return fmt::format(
        "# Written by Talvane from its catalogue; rewritten or removed when the entry's "
        "schedule changes.\n"
        "[Unit]\n"
        "Description={0}\n"
        "\n"
        "[Timer]\n"
        "OnCalendar={1}\n"
        "Persistent=true\n"
        "AccuracySec=1s\n"
        "\n"
        "[Install]\n"
        "WantedBy=timers.target\n",
        unitDescription(entryId, entryName), calendar);
}

std::string serviceUnitText(const UnitTarget& target, std::int64_t entryId,
                            std::string_view entryName) {
    // The whole NAME=value pair is quoted as one word, so a space in the folder's path does not
    // split the assignment.
    return fmt::format(
        "# Written by Talvane from its catalogue; rewritten or removed when the entry's "
        "schedule changes.\n"
        "[Unit]\n"
        "Description={0}\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "ExecStart={1} run --scheduled {2}\n"
        "Environment={3}\n",
        unitDescription(entryId, entryName), quoteUnitWord(target.program), entryId,
        quoteUnitWord("TALVANE_DATA_DIR=" + target.dataDir));
}

}  // namespace talvane
