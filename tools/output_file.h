// output_file.h - where a tool's named output goes, and how it gets there.
//
// A tool that makes a file writes it under a temporary name and renames it
// into place once whole, so a file under the real name is never half made.
// That is right for a plain file, and wrong for anything else that can stand
// under the name:
//   - a symbolic link: the link stays, and the file it points at is
//     replaced (the temporary file lies beside the link's target, so the
//     rename stays on one file system);
//   - a named pipe, a device, a socket (anything that exists and is not a
//     regular file once links are followed): written through, as standard
//     output is, since renaming a file over it would send the data nowhere
//     and replace the system's node with a file.
// On Windows the rename replaces an existing file too (the C runtime's
// rename would refuse it).
//
// A writer that can only write from start to end opens the output with
// Stream::Sequential; one that goes back to fill in a header (a WAV) asks
// for Stream::Seekable, and a pipe or device is then written from a
// temporary file in the system's temporary folder when the file is whole.
//
// Threads: one thread per output. Paths are UTF-8 (platform::pathFromUtf8).
#pragma once

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class OutputFile {
public:
    static constexpr int MOST_LINKS = 40; // links followed at most, as the kernel's own limit
    enum class Stream { Sequential, Seekable };

    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Decides where the bytes go and opens that file for writing ("wb").
    // Null (errno set) when it cannot be opened.
    FILE *open(const std::filesystem::path &aPath, Stream aStream) {
        abandon();
        namespace fs = std::filesystem;
        std::error_code error;
        mPath = aPath;
        const fs::file_status status = fs::status(aPath, error); // links followed
        mThrough = fs::exists(status) && !fs::is_regular_file(status);
        if (mThrough && aStream == Stream::Sequential) {
            mWritePath = aPath; // the kernel follows any link, /proc's included
        } else if (mThrough) {
            mWritePath = uniqueTemporary();
        } else {
            mTarget = finalTarget(aPath);
            mWritePath = platform::pathFromUtf8(platform::utf8FromPath(mTarget) + ".partial");
        }
        mFile = platform::openFile(mWritePath, "wb");
        mMadeTemporary = mFile && mWritePath != aPath;
        return mFile;
    }

    // True when the output is a pipe, device or socket written through.
    bool through() const { return mThrough; }
    // The file being written (the temporary one, or the output itself).
    const std::filesystem::path &writePath() const { return mWritePath; }

    // Closes the file, which stays where it was written (a temporary file
    // is then complete and readable under writePath). False with *aWhy when
    // the close failed (a full disk often shows only here); the temporary
    // file is then removed.
    bool close(std::string *aWhy) {
        if (!mFile) return true;
        errno = 0;
        const bool closed = std::fclose(mFile) == 0;
        mFile = nullptr;
        return closed || failAndRemove(aWhy, errno);
    }
    // Closes the file if it is open and puts it in place: renamed over the
    // final target, or copied through into the pipe or device. False with
    // *aWhy when anything failed; the temporary file is then removed.
    bool commit(std::string *aWhy) {
        if (!close(aWhy)) return false;
        if (!mMadeTemporary) return true; // written through as it went
        const bool placed = place(mWritePath, mPath, aWhy);
        mMadeTemporary = !placed; // a failed rename leaves the file to remove
        abandon();
        return placed;
    }

    // Puts the whole file aWritten in place as aName, as commit does: copied
    // through into a pipe or device (aWritten is then removed), else renamed
    // over the file aName's links lead to. False with *aWhy when it failed.
    static bool place(const std::filesystem::path &aWritten, const std::filesystem::path &aName, std::string *aWhy) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::file_status status = fs::status(aName, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            const bool copied = copyThrough(aWritten, aName, aWhy);
            fs::remove(aWritten, error);
            return copied;
        }
        fs::rename(aWritten, finalTarget(aName), error); // replaces, on Windows too
        return !error || fail(aWhy, error.message());
    }
    // The path a rename must replace: aPath with every symbolic link along
    // its last component followed, whether its target exists yet or not.
    static std::filesystem::path finalTarget(const std::filesystem::path &aPath) {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path p = aPath;
        for (int i = 0; i < MOST_LINKS && fs::is_symlink(fs::symlink_status(p, error)); ++i) {
            const fs::path next = fs::read_symlink(p, error);
            if (error) break;
            p = next.is_absolute() ? next : p.parent_path() / next;
        }
        return p;
    }

    // Closes and removes the temporary file; nothing is put in place.
    void abandon() {
        if (mFile) std::fclose(mFile);
        mFile = nullptr;
        if (mMadeTemporary) {
            std::error_code error;
            std::filesystem::remove(mWritePath, error);
        }
        mMadeTemporary = false;
    }

private:
    static std::filesystem::path uniqueTemporary() {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path folder = fs::temp_directory_path(error);
        std::random_device random;
        for (;;) {
            const fs::path p = folder / ("vrom2022-output-" + std::to_string(random()) + std::to_string(random()) + ".partial");
            if (!fs::exists(fs::symlink_status(p, error))) return p;
        }
    }
    static bool copyThrough(const std::filesystem::path &aFrom, const std::filesystem::path &aTo, std::string *aWhy) {
        FILE *from = platform::openFile(aFrom, "rb");
        FILE *to = from ? platform::openFile(aTo, "wb") : nullptr;
        int why = (from && to) ? 0 : errno;
        char buffer[1 << 16];
        for (size_t n; !why && from && to && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;)
            if (std::fwrite(buffer, 1, n, to) != n) why = errno ? errno : EIO;
        if (!why && from && std::ferror(from)) why = EIO;
        if (from) std::fclose(from);
        if (to && std::fclose(to) != 0 && !why) why = errno ? errno : EIO;
        return why == 0 || fail(aWhy, std::strerror(why));
    }
    bool failAndRemove(std::string *aWhy, int aErrno, const std::string &aText = "") {
        abandon();
        return fail(aWhy, aText.empty() ? std::strerror(aErrno ? aErrno : EIO) : aText);
    }
    static bool fail(std::string *aWhy, const std::string &aText) {
        if (aWhy) *aWhy = aText;
        return false;
    }

    std::filesystem::path mPath;      // the name the user gave
    std::filesystem::path mTarget;    // a plain output: the file the rename replaces
    std::filesystem::path mWritePath; // what is written
    FILE *mFile = nullptr;            // open on mWritePath
    bool mThrough = false;            // a pipe, device or socket
    bool mMadeTemporary = false;      // mWritePath is a temporary file of ours
};
