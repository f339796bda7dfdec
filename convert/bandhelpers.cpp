/*
 * Keeps the band works offered by encoders and lends callers' threads to them. offer() adds an
 * entry and wakes the threads; helpOnce() takes the first entry not withdrawn that has a free band
 * and counts itself in that entry's `helping` while it encodes; withdraw() marks the entry so no
 * new thread joins, waits on helperLeft_ until `helping` falls to zero, then erases it.
 */
#include "convert/bandhelpers.h"

#include <algorithm>

namespace fw {

BandHelpers::BandHelpers(int threads, std::function<void()> wakeThreads)
    : threads_(std::max(1, threads)), wakeThreads_(std::move(wakeThreads)) {}

void BandHelpers::offer(BandWork& work) {
    {
        std::lock_guard lock(mutex_);
        offers_.push_back({&work, 0, false});
    }
    wakeThreads_();
}

void BandHelpers::withdraw(BandWork& work) {
    std::unique_lock lock(mutex_);
    const auto find = [&] {
        return std::find_if(offers_.begin(), offers_.end(),
                            [&](const Offer& offer) { return offer.work == &work; });
    };
    auto offer = find();
    if (offer == offers_.end()) return;
    offer->withdrawn = true;
    // The entry is looked up again on each wake and before erasing, since erasing another offer
    // shifts the vector and leaves the earlier iterator invalid.
    helperLeft_.wait(lock, [&] { return find()->helping == 0; });
    offers_.erase(find());
}

bool BandHelpers::hasWork() const {
    std::lock_guard lock(mutex_);
    return std::any_of(offers_.begin(), offers_.end(), [](const Offer& offer) {
        return !offer.withdrawn && offer.work->hasFreeBand();
    });
}

bool BandHelpers::helpOnce() {
    BandWork* work = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (Offer& offer : offers_) {
            if (!offer.withdrawn && offer.work->hasFreeBand()) {
                // Counted before the lock is let go, so a withdraw() that starts meanwhile waits
                // for this thread.
                ++offer.helping;
                work = offer.work;
                break;
            }
        }
    }
    if (!work) return false;
    work->encodeFreeBand();
    {
        std::lock_guard lock(mutex_);
        for (Offer& offer : offers_) {
            if (offer.work == work) --offer.helping;
        }
    }
    helperLeft_.notify_all();
    return true;
}

}  // namespace fw
