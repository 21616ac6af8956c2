/*
 * Answers the web view's requests for page addresses from the registered GResource data. A request
 * passes through servePage, which checks the whole address, turns the path into a resource name
 * and looks that up; a miss at any of these steps ends in notFound. Hits and misses both leave
 * through finish, so a 404 carries the same security headers as a page file. The one piece of
 * state is the heap copy of bundleRoot made at registration.
 */
#include "shell/gtk/page_resources.h"

#include <optional>
#include <string_view>

#include "shell/page/page_paths.h"

namespace talvane {

namespace {

// The body stays the caller's: the stream takes a reference of its own, so both callers drop
// theirs after this returns.
void finish(WebKitURISchemeRequest* request, GBytes* body, guint status, const char* reason,
            std::string_view contentType) {
    const gsize size = g_bytes_get_size(body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, status, reason);
    // The MIME type alone here; the full Content-Type (with its charset) goes
    // into the headers.
    const std::string mimeType(contentType.substr(0, contentType.find(';')));
    // "text/plain; charset=utf-8" gives "text/plain" here; a type without a semicolon stays whole,
    // since find then returns npos.
    webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(contentType).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kPageContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void notFound(WebKitURISchemeRequest* request) {
    static constexpr char kText[] = "Not Found";
    // The size leaves out the terminating zero, so 9 bytes are sent. The array must be static
    // because GBytes only points at it.
    GBytes* body = g_bytes_new_static(kText, sizeof kText - 1);
    finish(request, body, 404, "Not Found", "text/plain; charset=utf-8");
    g_bytes_unref(body);
}

void servePage(WebKitURISchemeRequest* request, gpointer data) {
    const auto* bundleRoot = static_cast<const std::string*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path alone does not tell the host, so the full address is checked as well.
    if (uri == nullptr || path == nullptr || !isPageUri(uri)) {
        notFound(request);
        return;
    }
    const std::optional<std::string> file = pageResourcePath(path);
    if (!file) {
        notFound(request);
        return;
    }
    // "/talvane/page" and "index.html" give "/talvane/page/index.html"; the slash comes from here,
    // so bundleRoot is passed without one at its end.
    const std::string resourcePath = *bundleRoot + "/" + *file;
    GBytes* body =
        g_resources_lookup_data(resourcePath.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (body == nullptr) {  // missing, or a folder
        notFound(request);
        return;
    }
    finish(request, body, 200, "OK", pageContentType(*file));
    g_bytes_unref(body);
}

void deleteRoot(gpointer data) {
    delete static_cast<std::string*>(data);
}

}  // namespace

// Requests arrive long after this call has returned, so the handler gets its own copy of
// bundleRoot, which WebKit frees through deleteRoot.
void registerPageScheme(WebKitWebContext* context, const std::string& bundleRoot) {
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), servePage,
                                           new std::string(bundleRoot), deleteRoot);
}

}  // namespace talvane
