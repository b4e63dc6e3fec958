// The ring of capture frames: appends that drop the oldest when full, takes in arrival order.
#include "platform/capture_ring.h"

#include <algorithm>
#include <cstring>

// Keeps count_ frames from head_ on in a fixed buffer; the write position is not stored but worked
// out as (head_ + count_) % capacity_. Copies in and out take at most two runs, split where the
// buffer ends, while dropping frames only moves the indices and leaves the bytes in place. Both
// sizes are raised to at least 1, so the modulo cannot divide by zero.
CaptureRing::CaptureRing(uint32_t frameBytes, uint32_t capacityFrames)
    : frameBytes_(std::max<uint32_t>(frameBytes, 1)), capacity_(std::max<uint32_t>(capacityFrames, 1)),
      data_(size_t(frameBytes_) * capacity_)
{
}

uint32_t CaptureRing::Append(const char* data, uint32_t frames)
{
    uint32_t lost = 0;
    // With capacity 4, 3 frames held and 6 appended, lost is 3 + 2 = 5; count_ must be read before
    // Clear zeroes it.
    if (frames > capacity_) {
        // Only the newest capacity_ frames of the appended ones can be kept.
        lost = count_ + (frames - capacity_);
        data += size_t(frames - capacity_) * frameBytes_;
        frames = capacity_;
        Clear();
    } else if (count_ + frames > capacity_) {
        // With capacity 4, 3 held and 2 appended, one frame is lost and the ring ends up exactly
        // full.
        lost = count_ + frames - capacity_;
        head_ = (head_ + lost) % capacity_;
        count_ -= lost;
    }
    uint32_t tail = (head_ + count_) % capacity_;
    while (frames > 0) {
        const uint32_t n = std::min(frames, capacity_ - tail);
        std::memcpy(data_.data() + size_t(tail) * frameBytes_, data, size_t(n) * frameBytes_);
        data += size_t(n) * frameBytes_;
        frames -= n;
        count_ += n;
        tail = (tail + n) % capacity_;
    }
    return lost;
}

uint32_t CaptureRing::Take(char* out, uint32_t frames)
{
    const uint32_t total = std::min(frames, count_);
    uint32_t left = total;
    while (left > 0) {
        const uint32_t n = std::min(left, capacity_ - head_);
        std::memcpy(out, data_.data() + size_t(head_) * frameBytes_, size_t(n) * frameBytes_);
        out += size_t(n) * frameBytes_;
        left -= n;
        count_ -= n;
        head_ = (head_ + n) % capacity_;
    }
    return total;
}

uint32_t CaptureRing::KeepNewest(uint32_t keep)
{
    if (count_ <= keep)
        return 0;
    const uint32_t dropped = count_ - keep;
    head_ = (head_ + dropped) % capacity_;
    count_ = keep;
    return dropped;
}

void CaptureRing::Clear()
{
    head_ = 0;
    count_ = 0;
}
