// A ring of whole capture frames: what a running input stream recorded since its last block,
// oldest first, so that the next block can begin where the last one ended.
#pragma once

#include <cstdint>
#include <vector>

// Not locked by itself: its owner guards it together with the block it fills (the ALSA engine's
// mutex). Full, it keeps the newest frames: what a block cannot use any more is the oldest.
class CaptureRing {
public:
    // frameBytes: the bytes of one frame (> 0); capacityFrames: how many frames it holds.
    CaptureRing(uint32_t frameBytes, uint32_t capacityFrames);

    // Appends frames; when they do not fit, the oldest frames go first. Returns how many frames
    // were lost that way (frames already held or the first of the appended ones).
    uint32_t Append(const char* data, uint32_t frames);
    // Moves up to frames of the oldest frames to out; returns how many were moved.
    uint32_t Take(char* out, uint32_t frames);
    // Drops the oldest frames so that at most keep are left; returns how many were dropped.
    uint32_t KeepNewest(uint32_t keep);
    void Clear();

    uint32_t Frames() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t FrameBytes() const { return frameBytes_; }

private:
    uint32_t frameBytes_;
    uint32_t capacity_;
    uint32_t head_ = 0;   // frame index of the oldest frame
    uint32_t count_ = 0;  // frames held
    std::vector<char> data_;
};
