/*
 * Turns a picture file into a data URL string for an entry's icon, and holds the media type lookup
 * and base64 encoder this needs. The file is checked, opened, checked again through its descriptor
 * and read up to a limit; then its extension is mapped to a type, which must be on the accepted
 * list, and the bytes are encoded. The picture's content is not inspected. Errors come back as
 * results, with system errors wrapped in the icon read message.
 */
#include "icons/icon_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/system_error.h"
#include "core/text.h"
#include "core/texts.h"
#include "core/unique_fd.h"

namespace talvane {

namespace {

// "无法读取图标：<op> <path>: <reason>".
std::unexpected<Error> readFailure(std::string_view op, const std::string& path, int error) {
    return failWrapped(texts::kIconReadFailed, pathError(op, path, error));
}

// The built-in extensions; they win over the system table.
const std::map<std::string, std::string>& builtinTypes() {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".webp", "image/webp"}, {".gif", "image/gif"},
    };
    return types;
}

}  // namespace

bool isAcceptedIconType(std::string_view mediaType) {
    for (std::string_view accepted : kAcceptedIconTypes) {
        if (accepted == mediaType) return true;
    }
    return false;
}

MediaTypeTable::MediaTypeTable() : types_(builtinTypes()) {}

MediaTypeTable::MediaTypeTable(const std::string& mimeTypesPath) : types_(builtinTypes()) {
    std::ifstream file(mimeTypesPath);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string type;
        // A blank line yields no first field, so the test ends before type[0] is looked at.
        if (!(fields >> type) || type[0] == '#') continue;
        std::string ext;
        while (fields >> ext) {
            // A "#" field ends the line's extensions, so the words of a trailing comment do not
            // become keys.
            if (ext[0] == '#') break;
            // try_emplace keeps a built-in or earlier entry.
            // Built by appending: g++ 12 at -O2 reports a false -Wrestrict
            // inside `"." + std::string`.
            std::string key = ".";
            key += asciiLower(ext);
            types_.try_emplace(std::move(key), type);
        }
    }
}

const MediaTypeTable& MediaTypeTable::system() {
    static const MediaTypeTable table("/etc/mime.types");
    return table;
}

std::string MediaTypeTable::typeForExtension(std::string_view extension) const {
    const auto it = types_.find(asciiLower(extension));
    if (it == types_.end()) return {};
    std::string_view type = it->second;
    // Without a ";" find gives npos and substr keeps the whole text. "Image/PNG; x=1" ends up as
    // "image/png".
    type = type.substr(0, type.find(';'));
    return asciiLower(trimSpace(type));
}

std::string_view pathExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot in a directory name does not count: "a.b/c" gives an empty result, while "a.b/c.png"
    // gives ".png".
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return {};
    return path.substr(dot);
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Through unsigned char, because a plain char may be signed and a byte above 0x7F would then
    // set the high bits of n.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit number, read out as four 6-bit indexes: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46, or "TWFu".
        const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The one or two bytes left over take the high end of the 24 bits, the rest being zero:
        // "M" becomes "TQ==" and "Ma" becomes "TWE=".
        std::uint32_t n = at(i) << 16;
        if (rest == 2) n |= at(i + 1) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> encodeIconDataURL(const std::string& path, const MediaTypeTable& table) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return readFailure("stat", path, errno);
    // An early answer that spares opening a file already too large; the count of bytes really read
    // decides below.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxIconFileSize) {
        return fail(ErrorKind::Invalid, texts::kIconTooLarge);
    }

    // Non-blocking, so a named pipe cannot hang the call; reading stops past
    // the limit, so a file that grows (or a device) cannot exhaust memory.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return readFailure("open", path, errno);
    // Asked of the descriptor, since the path may lead to another file by now than it did at the
    // first stat.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return readFailure("stat", path, errno);
    if (S_ISDIR(opened.st_mode)) return readFailure("read", path, EISDIR);
    if (!S_ISREG(opened.st_mode)) {
        return failWrapped(texts::kIconReadFailed,
                           Error(ErrorKind::Invalid, "read " + path + ": not a regular file"));
    }

    std::string bytes;
    // One byte more than the limit, so that a file of exactly kMaxIconFileSize fits and a larger
    // one shows itself by filling the extra byte.
    bytes.resize(static_cast<std::size_t>(kMaxIconFileSize) + 1);
    std::size_t used = 0;
    while (used < bytes.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on until the end of the
        // file or a full buffer.
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return readFailure("read", path, errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > kMaxIconFileSize) return fail(ErrorKind::Invalid, texts::kIconTooLarge);
    // Cuts off the unused zero bytes, which would otherwise be encoded as part of the picture.
    bytes.resize(used);

    const std::string_view extension = pathExtension(path);
    const std::string type = extension.empty() ? std::string() : table.typeForExtension(extension);
    if (type.empty() || !isAcceptedIconType(type))
        return fail(ErrorKind::Invalid, texts::kIconTypeUnsupported);

    return "custom:data:" + type + ";base64," + base64Encode(bytes);
}

Result<std::string> encodeIconDataURL(const std::string& path) {
    return encodeIconDataURL(path, MediaTypeTable::system());
}

}  // namespace talvane
