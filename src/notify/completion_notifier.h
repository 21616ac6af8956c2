#pragma once

#include <string>

#include "execution/execution_records.h"

namespace talvane {

// The completion notifier as the service sees it: started and shut down by
// the service's lifecycle hooks, handed every run's result.
class CompletionNotifier {
public:
    virtual ~CompletionNotifier() = default;
    virtual void start() = 0;
    virtual void shutdown() = 0;
    virtual void notifyCompletion(const std::string& entryName, const ExecutionResult& result) = 0;
};

}  // namespace talvane
