#pragma once

// Something one thread waits for and another raises, with a deadline, so that a fault fails
// the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fw::test {

class Signal {
  public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return raised_; });
    }
    bool raised() const {
        std::lock_guard lock(mutex_);
        return raised_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace fw::test
