/*
 * Links the scopes on each thread from inner to outer, so a release reaches the innermost one and
 * the outer one becomes current again afterwards.
 */
#include "core/call_release.h"

#include <utility>

namespace talvane {

namespace {
thread_local CallReleaseScope* currentScope = nullptr;
}  // namespace

CallReleaseScope::CallReleaseScope(std::function<void()> onRelease)
    : onRelease_(std::move(onRelease)), outer_(currentScope) {
    currentScope = this;
}

CallReleaseScope::~CallReleaseScope() {
    release();
    currentScope = outer_;
}

void CallReleaseScope::release() {
    if (!onRelease_) return;
    const std::function<void()> callback = std::move(onRelease_);
    // Emptied before the call, so a release from inside the callback does nothing.
    onRelease_ = nullptr;
    callback();
}

void releaseCurrentCall() {
    if (currentScope != nullptr) currentScope->release();
}

}  // namespace talvane
