#pragma once

#include <functional>

namespace talvane {

// What the completion notifier needs of the application and its windows.
// Implemented by the desktop shell; every method may be called from any
// thread (the implementation marshals to the UI thread as needed).
class AppWindow {
public:
    virtual ~AppWindow() = default;

    // True when at least one window of the application is visible, not
    // minimised and focused.
    virtual bool anyWindowInFront() = 0;

    // Shows the main window, un-minimises it when minimised and focuses it.
    virtual void bringMainWindowToFront() = 0;

    // Application events. Each callback runs on every occurrence, on the UI
    // thread; subscriptions last for the life of the application.
    virtual void onBecameActive(std::function<void()> callback) = 0;
    virtual void onResignedActive(std::function<void()> callback) = 0;
    virtual void onStarted(std::function<void()> callback) = 0;
};

}  // namespace talvane
