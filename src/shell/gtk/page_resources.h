#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace talvane {

// Serves the files of a registered GResource bundle through the page's
// scheme (app://localhost/...): bundleRoot is the resource path of the folder
// that holds "index.html" (e.g. "/talvane/page"). Only files of that folder
// are served, with their content type and the page's Content-Security-Policy;
// anything else answers 404.
void registerPageScheme(WebKitWebContext* context, const std::string& bundleRoot);

}  // namespace talvane
