// GLib and libsecret synchronise their threads (the GDBus worker, the
// secret service's main context) with GLib's own futex-based locks, which
// ThreadSanitizer cannot see (see tests/notify/tsan_suppressions.cpp). Only
// reports whose interceptor calls come from those libraries are dropped.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libsecret-1.so\n";
}
