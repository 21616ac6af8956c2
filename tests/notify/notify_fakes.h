/*
 * Stands in for the application window in tests. Code under test registers callbacks and asks
 * about focus through the AppWindow interface, while the test scripts the answers and fires the
 * events by hand. One mutex covers the answer queue and callback lists; the two public atomics can
 * be used without it.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ports/app_window.h"
#include "ports/event_sink.h"
#include "support/recording_sink.h"

namespace talvane::testing {

// A window whose state the test sets; it records what the notifier asks of it.
class FakeWindow final : public AppWindow {
public:
    std::atomic<bool> inFront{false};
    std::atomic<int> broughtToFront{0};
    // Answers taken before `inFront`, one per question, when set.
    void queueAnswers(std::deque<bool> answers) {
        std::lock_guard lock(mutex_);
        // Replaces any answers still queued rather than adding to them.
        answers_ = std::move(answers);
    }

    bool anyWindowInFront() override {
        std::lock_guard lock(mutex_);
        // With {true, false} queued and inFront true, three calls give true, false, true.
        if (!answers_.empty()) {
            const bool answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return inFront;
    }
    void bringMainWindowToFront() override { ++broughtToFront; }
    void onBecameActive(std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        becameActive_.push_back(std::move(callback));
    }
    void onResignedActive(std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        resignedActive_.push_back(std::move(callback));
    }
    void onStarted(std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        started_.push_back(std::move(callback));
    }

    void fireBecameActive() { fire(becameActive_); }
    void fireResignedActive() { fire(resignedActive_); }
    void fireStarted() { fire(started_); }

private:
    void fire(const std::vector<std::function<void()>>& list) {
        std::vector<std::function<void()>> copy;
        {
            // Copying under the lock and calling after its release lets a callback register
            // another or call anyWindowInFront() without deadlocking on the non-recursive mutex. A
            // callback added meanwhile first runs at the next firing.
            std::lock_guard lock(mutex_);
            copy = list;
        }
        for (const auto& callback : copy) callback();
    }

    std::mutex mutex_;  // guards the answers and the callback lists
    std::deque<bool> answers_;
    std::vector<std::function<void()>> becameActive_;
    std::vector<std::function<void()>> resignedActive_;
    std::vector<std::function<void()>> started_;
};

}  // namespace talvane::testing
