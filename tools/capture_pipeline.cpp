// capture_pipeline.cpp - see capture_pipeline.h.
#include "capture_pipeline.h"
#include "output_file.h"
#include "png_encoder.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {
// Frames in flight: two for each job and two more, as many as fit in the
// memory budget, and never fewer than two.
size_t framesInFlight(int32_t aWidth, int32_t aHeight, uint32_t aJobs) {
    // Each frame is RGB at 3 bytes a pixel. The floor of 1 keeps a zero width or height from
    // dividing by zero below.
    const size_t frameBytes = std::max<size_t>(1, static_cast<size_t>(aWidth) * static_cast<size_t>(aHeight) * 3);
    // A job count of 0 counts as 1. For example, 16 jobs give 34 frames and 1 job gives 4.
    const size_t byCount = 2 * static_cast<size_t>(std::max(1u, aJobs)) + 2;
    // The memory budget is divided by the frame size, then held between 2 and the count limit.
    // Suppose the budget is 1 GiB: 8192 x 8192 frames (192 MiB each) give 5, and 8192 x 65536
    // frames give 0, which is raised to 2.
    return std::clamp<size_t>(CapturePipeline::MAX_BYTES_IN_FLIGHT / frameBytes, 2, byCount);
}
} // namespace

// The threads start here and capture this, so every member they read is set by the initializer
// list first.
CapturePipeline::CapturePipeline(CaptureOutput aOutput, fs::path aOutDir, FILE *aStream, int32_t aWidth,
                                 int32_t aHeight, uint32_t aJobs)
    : mOutput(aOutput), mOutDir(std::move(aOutDir)), mStream(aStream), mWidth(aWidth), mHeight(aHeight),
      mCapacity(framesInFlight(aWidth, aHeight, aJobs)) {
    // An encoder beyond the frames that may be in flight would only wait.
    const size_t encoders = std::min<size_t>(std::max(1u, aJobs), mCapacity);
    // There are never more encoders than the capacity. For example, 256 jobs with a capacity of 5
    // start 5 threads.
    for (size_t i = 0; i < encoders; ++i) mEncoders.emplace_back([this] { encodeLoop(); });
    // One writer thread writes the frames in index order, whatever order the encoders finish them
    // in.
    mWriter = std::thread([this] { writeLoop(); });
}

// An uncommitted PNG capture loses its .partial files here, so a given-up capture leaves the
// folder unchanged.
CapturePipeline::~CapturePipeline() {
    finish();
    if (!mCommitted) discard();
}

// A partial name is the final name plus ".partial", for example frame_000003.png.partial.
fs::path CapturePipeline::framePath(int64_t aIndex, bool aPartial) const {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.png%s", static_cast<long long>(aIndex), aPartial ? ".partial" : "");
    return mOutDir / name;
}

bool CapturePipeline::commit(std::string *aError) {
    // All threads are joined first, so mWritten no longer changes while the files are renamed.
    if (!finish(aError)) return false;
    if (mOutput == CaptureOutput::Png)
        for (int64_t k = 0; k < mWritten.load(); ++k) {
            // A frame name that is a link keeps it (its target is
            // replaced); a pipe there gets the frame's bytes.
            std::string why;
            // On the first failed rename it stops and stays uncommitted. The destructor's discard
            // then removes the partials that are left, and the frames already renamed keep their
            // final names.
            if (!OutputFile::place(framePath(k, true), framePath(k, false), &why)) {
                if (aError) *aError = "capture: [" + platform::utf8FromPath(framePath(k, false).filename()) + "] rename failed: " + why;
                return false;
            }
        }
    mCommitted = true;
    return true;
}

void CapturePipeline::discard() {
    finish();
    if (mOutput != CaptureOutput::Png || mCommitted) return;
    for (int64_t k = 0; k < mWritten.load(); ++k) {
        std::error_code error;
        // Errors are ignored, so a name that is already gone does not stop the cleanup.
        fs::remove(framePath(k, true), error);
    }
}

bool CapturePipeline::submit(int64_t aIndex, std::vector<uint8_t> &&aBottomUpRgb) {
    std::unique_lock<std::mutex> lock(mLock);
    // It blocks while capacity frames are between submit and write. After a failure it refuses
    // every frame.
    mChanged.wait(lock, [this] { return mInFlight < mCapacity || mFailed; });
    if (mFailed) return false;
    Frame frame;
    frame.index = aIndex;
    frame.pixels = std::move(aBottomUpRgb);
    mWaiting.push_back(std::move(frame));
    ++mInFlight;
    mChanged.notify_all();
    return true;
}

bool CapturePipeline::finish(std::string *aError) {
    // Repeat calls skip the joins but return the same error and result.
    if (!mFinished) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mClosing = true;
        }
        mChanged.notify_all();
        for (std::thread &t : mEncoders) t.join();
        mWriter.join();
        mFinished = true;
    }
    if (aError) *aError = mError;
    return !mFailed;
}

void CapturePipeline::encodeLoop() {
    PngEncoder png;
    const size_t row = static_cast<size_t>(mWidth) * 3;
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(mLock);
            mChanged.wait(lock, [this] { return !mWaiting.empty() || mClosing || mFailed; });
            // It exits only when the queue is empty, so closing still drains every submitted
            // frame.
            if (mWaiting.empty()) return; // closing, and nothing left
            frame = std::move(mWaiting.front());
            mWaiting.pop_front();
        }
        if (mOutput != CaptureOutput::Discard) {
            // Top row first, in place: no frame-sized buffer of the encoder's own.
            uint8_t *pixels = frame.pixels.data();
            // The rows are flipped in place. A height of 31 swaps 15 pairs and leaves row 15
            // alone.
            for (int32_t y = 0; y < mHeight / 2; ++y)
                std::swap_ranges(pixels + static_cast<size_t>(y) * row, pixels + static_cast<size_t>(y + 1) * row,
                                 pixels + static_cast<size_t>(mHeight - 1 - y) * row);
            if (mOutput == CaptureOutput::Png) frame.bytes = png.encode(pixels, mWidth, mHeight);
            else frame.bytes.swap(frame.pixels);
        }
        // The pixel buffer is freed before the frame waits for the writer.
        frame.pixels = {};
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Encoded frames are keyed by index, so the writer can take the next one whatever
            // order they arrive in.
            mEncoded.emplace(frame.index, std::move(frame));
        }
        mChanged.notify_all();
    }
}

void CapturePipeline::writeLoop() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(mLock);
            mChanged.wait(lock, [this] {
                return mEncoded.count(mNextToWrite) || (mClosing && mInFlight == 0) || mFailed;
            });
            // On failure it returns even if encoded frames remain. Otherwise it returns only once
            // closing with nothing in flight.
            if (mFailed || !mEncoded.count(mNextToWrite)) return;
            auto it = mEncoded.find(mNextToWrite);
            frame = std::move(it->second);
            mEncoded.erase(it);
        }
        const bool ok = writeFrame(frame);
        {
            std::lock_guard<std::mutex> lock(mLock);
            // A frame leaves the in-flight count only once written, which is what frees room for
            // submit.
            --mInFlight;
            ++mNextToWrite;
            if (!ok) mFailed = true;
        }
        if (ok) ++mWritten;
        mChanged.notify_all();
        if (!ok) return;
    }
}

bool CapturePipeline::writeFrame(const Frame &aFrame) {
    if (mOutput == CaptureOutput::Discard) return true;
    if (mOutput == CaptureOutput::Raw) {
        if (std::fwrite(aFrame.bytes.data(), 1, aFrame.bytes.size(), mStream) == aFrame.bytes.size()) return true;
        mError = std::string("capture: [frame ") + std::to_string(aFrame.index) + "] write to the pipe failed: " +
                 std::strerror(errno);
        return false;
    }
    const fs::path temporary = framePath(aFrame.index, true);
    // errno is cleared so that a failed open reports its own cause.
    errno = 0;
    FILE *file = platform::openFile(temporary, "wb");
    int why = file ? 0 : errno;
    bool ok = file && std::fwrite(aFrame.bytes.data(), 1, aFrame.bytes.size(), file) == aFrame.bytes.size();
    if (file && !ok) why = errno;
    if (file && std::fclose(file) != 0) {
        // A full disk often shows only at fclose, when the buffer is flushed.
        if (ok) why = errno; // a full disk often shows only here, as the buffer goes out
        ok = false;
    }
    if (ok) return true;
    std::error_code removed;
    if (file) fs::remove(temporary, removed); // nothing half-written stays
    mError = "capture: [" + platform::utf8FromPath(framePath(aFrame.index, false).filename()) + "] write failed: " +
             std::strerror(why ? why : EIO);
    return false;
}
