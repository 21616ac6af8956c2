/*
 * Shows a file in the desktop's file manager. The path becomes an absolute file URI that is sent
 * over the session bus; if the conversion or the call fails, the containing folder is opened with
 * xdg-open instead. The bus error is dropped on that way, so a caller only ever sees the opener's
 * failure, whose text is built from the exit report and the last line the opener printed.
 */
#include "shell/dbus/file_manager_dbus.h"

#include <string>
#include <string_view>

#include "core/text.h"
#include "execution/file_paths.h"
#include "execution/output_drainer.h"
#include "execution/output_pump.h"
#include "execution/process.h"
#include "shell/dbus/session_bus.h"

namespace talvane {

namespace {

constexpr const char* kOpener = "xdg-open";
// How much of the opener's output is kept for the failure text.
constexpr std::size_t kOutputKept = 4096;
constexpr std::size_t kLastLineLimit = 300;

// The last non-empty line of the text, valid UTF-8, at most kLastLineLimit
// characters.
std::string lastLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // With the trailing line ends gone, "a\nb\n" gives "b" and not the empty text after the final
    // newline.
    const auto newline = text.rfind('\n');
    if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
    // Made valid before it is cut by characters, since the byte-wise trimming of the kept output
    // can split a multi-byte character.
    return std::string(firstCodePoints(toValidUtf8(trimSpace(text)), kLastLineLimit));
}

// ShowItems([uri], "") on the session bus.
Status showItemsOnBus(const std::string& uri, std::chrono::milliseconds timeout) {
    auto connection = dbus::connectSessionBus(timeout);
    if (!connection) return fail(connection.error());
    // The "^as" format reads a plain C array of strings up to its null end marker.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GError* error = nullptr;
    // The call takes over the floating parameters, so they are not released here. A null reply
    // means that error was set.
    const dbus::VariantPtr reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error));
    dbus::closeConnection(std::move(*connection));
    if (!reply) return fail(dbus::takeError(error));
    return ok();
}

}  // namespace

FileManagerDbus::FileManagerDbus(std::chrono::milliseconds timeout) : timeout_(timeout) {}

Status FileManagerDbus::showItem(const std::string& path) {
    // A relative path is resolved against the current directory, because g_filename_to_uri accepts
    // only absolute ones.
    const dbus::GCharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
    GError* error = nullptr;
    const dbus::GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, &error));
    if (uri) {
        if (showItemsOnBus(uri.get(), timeout_)) return ok();
    } else {
        g_error_free(error);
    }
    // For "/home/u/a.sh" this is "/home/u": the opener gets the folder, as giving it the file
    // would open the file itself.
    const dbus::GCharPtr folder(g_path_get_dirname(absolute.get()));
    return openWithXdgOpen(folder.get());
}

Status openWithXdgOpen(const std::string& folder) {
    const auto program = lookPath(kOpener);
    if (!program) {
        return fail(ErrorKind::NotFound,
                    std::string("exec: \"") + kOpener + "\": executable file not found in $PATH");
    }
    SpawnOptions options;
    options.program = *program;
    options.argv = {kOpener, folder};
    auto child = ChildProcess::spawn(options);
    if (!child) return fail(child.error());

    // What it prints explains a failure; it never goes to our own stderr.
    std::string output;
    const auto keep = [&output](std::string_view chunk) {
        output.append(chunk);
        // Drops the oldest bytes, since the last line is what the failure text needs: at 5000
        // bytes the first 904 go.
        if (output.size() > kOutputKept) output.erase(0, output.size() - kOutputKept);
    };
    // Both streams share one callback, so their text lands in a single buffer in the order it is
    // read.
    PumpOutcome outcome = pumpChildOutput(*child, keep, keep, PumpLimits{});
    // A program it started may hold the pipes: keep it alive.
    for (UniqueFd& stream : outcome.openStreams)
        (void)sharedOutputDrainer().adopt(std::move(stream));
    const ExitReport report = child->wait();
    if (report.success()) return ok();
    std::string text = std::string(kOpener) + ": " + report.text();
    const std::string said = lastLine(output);
    if (!said.empty()) text += " (" + said + ")";
    return fail(ErrorKind::System, text);
}

}  // namespace talvane
