#pragma once

#include <functional>

namespace talvane {

// Lets a call that goes on for long (a run) tell whoever started it that
// what later calls may depend on is done (the run holds its place), so that
// the next call can start while this one goes on.
//
// The starter puts a CallReleaseScope on the call's thread; code inside the
// call says releaseCurrentCall(). The callback runs at most once, on the
// first release or when the scope ends. Without a scope, releasing does
// nothing.
class CallReleaseScope {
public:
    explicit CallReleaseScope(std::function<void()> onRelease);
    ~CallReleaseScope();
    CallReleaseScope(const CallReleaseScope&) = delete;
    CallReleaseScope& operator=(const CallReleaseScope&) = delete;

private:
    friend void releaseCurrentCall();
    void release();

    std::function<void()> onRelease_;
    CallReleaseScope* outer_;
};

void releaseCurrentCall();

}  // namespace talvane
