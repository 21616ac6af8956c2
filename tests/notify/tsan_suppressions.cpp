// GLib synchronises its threads (the GDBus worker, the thread pool, main
// contexts) with its own futex-based locks, which ThreadSanitizer cannot see:
// without these lines every GDBus round trip reports races inside GLib. Only
// reports whose interceptor calls come from GLib itself are dropped; races
// with frames of our own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n";
}
