/* The floor of the window figures: a bare GTK 3 window of the application's
 * size with a WebKitGTK view that shows one static page, compiled in as a
 * GResource and served through the same kind of custom URI scheme. Nothing
 * else: no service, no database, no bridge. WebDriver may drive it (the
 * window figures measure both programs the same way). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#define RESOURCE_ROOT "/talvane/bench/floor"

extern GResource* floor_page_get_resource(void);

/* Held at file level because create_web_view must hand the automation session the view that main
   built, and the signal passes no data. */
static WebKitWebView* main_view;

/* Looks the path up among the registered resources. The size has to be known before the stream is
   handed over, so the lookup comes first and also supplies the error for an unknown path. */
static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path == NULL || g_strcmp0(path, "/") == 0 || *path == '\0') path = "/index.html";
    gchar* resource = g_strconcat(RESOURCE_ROOT, path, NULL);
    GError* error = NULL;
    gsize size = 0;
    if (!g_resources_get_info(resource, G_RESOURCE_LOOKUP_FLAGS_NONE, &size, NULL, &error)) {
        /* This function still owns the error after passing it on, so it frees it here. */
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_free(resource);
        return;
    }
    GInputStream* stream = g_resources_open_stream(resource, G_RESOURCE_LOOKUP_FLAGS_NONE, NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, "text/html");
    g_object_unref(stream);
    g_free(resource);
}

/* Returns the existing view, so that a WebDriver session drives the page already on screen instead
   of opening a second window. */
static WebKitWebView* create_web_view(WebKitAutomationSession* session, gpointer data) {
    (void)session;
    (void)data;
    return main_view;
}

static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                               gpointer data) {
    (void)context;
    (void)data;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Talvane");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), NULL);
}

/* Destroying the window emits its "destroy" signal, which ends gtk_main and lets main return. */
static void view_closed(WebKitWebView* view, gpointer window) {
    (void)view;
    gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    /* Must come before the page loads: serve_page finds only resources that are registered with
       the process. */
    g_resources_register(floor_page_get_resource());

    /* An ephemeral manager keeps website data in memory, so one run leaves nothing on disk that
       could speed up the next. */
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, "app", serve_page, NULL, NULL);
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);

    /* Both properties can be set only at construction, hence g_object_new. Automation needs a view
       created with the controlled flag. */
    main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "is-controlled-by-automation", TRUE, NULL));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Talvane");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(main_view, "close", G_CALLBACK(view_closed), window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
    /* The "app" scheme is already registered on this view's context, so the request ends up in
       serve_page. */
    webkit_web_view_load_uri(main_view, "app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
