#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace fw {

// A picture being encoded in bands, as the threads that help with it see it.
class BandWork {
  public:
    virtual ~BandWork() = default;
    // True when a band may be taken now. Cheap; called under the helpers' lock.
    virtual bool hasFreeBand() = 0;
    // Takes one free band and encodes it; does nothing when none is free any more. Never throws.
    virtual void encodeFreeBand() = 0;
};

// Threads with nothing else to do, lent to the pictures being encoded in bands: the conversion
// engine's workers while no file waits for them. An encoder offers its picture here, the
// threads take its bands one at a time, and the encoder withdraws the picture before it ends.
//
// The threads are their owner's: they wait on the owner's own condition, and `wakeThreads`
// (called with none of the locks here held) notifies it whenever a band may have become free.
// A woken thread asks hasWork() under the owner's lock and, outside it, calls helpOnce(). Every
// change that makes hasWork() true is followed by a call of `wakeThreads`, which takes the
// owner's lock before it notifies: a thread that found no work cannot miss the wake-up.
class BandHelpers {
  public:
    // `threads`: how many threads may encode one picture at once, its encoder's own included.
    BandHelpers(int threads, std::function<void()> wakeThreads);

    int threads() const { return threads_; }

    // The encoder's side. `work` is offered until withdraw(work), which returns once no thread
    // encodes a band of it any more.
    void offer(BandWork& work);
    void withdraw(BandWork& work);
    // A band of an offered picture may have become free.
    void bandsFreed() { wakeThreads_(); }

    // The threads' side: whether an offered picture has a free band, and encoding one such
    // band (false when none was free).
    bool hasWork() const;
    bool helpOnce();

  private:
    struct Offer {
        BandWork* work;
        int helping;  // threads inside work->encodeFreeBand()
        bool withdrawn;
    };

    const int threads_;
    const std::function<void()> wakeThreads_;
    mutable std::mutex mutex_;
    std::condition_variable helperLeft_;
    std::vector<Offer> offers_;
};

}  // namespace fw
