#pragma once
// A file that appears under its name only once it is complete. The bytes go to a temporary file in
// the target's folder, which Commit renames over the target; without Commit (a failure, a cancelled
// run) the temporary file is removed and whatever stood at the target stays as it was. A symlink at
// the target is replaced, never followed. The process's own standard output or error (a pipe, a
// terminal) and the null device are written in place; other pipes and devices are refused, since
// opening one may wait for ever and renaming over it would put a plain file in its stead.
//
// Failures name the target, never the temporary file: EFCreateError "Cannot create file "path".
// reason" when it cannot be opened, EStreamError "Cannot write file "path". reason" when the data
// cannot be stored (a full disk, a file-size limit), with the operating system's reason.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

class TSafeFileStream : public TStream {
public:
    explicit TSafeFileStream(std::string path);
    ~TSafeFileStream() override;
    TSafeFileStream(const TSafeFileStream&) = delete;
    TSafeFileStream& operator=(const TSafeFileStream&) = delete;

    std::string ClassName() const override { return "TSafeFileStream"; }
    const std::string& FileName() const { return m_Path; }

    // Writing only: Read fails. A short count means the data could not be stored; the reason is
    // kept for ThrowWriteFailure.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    // Writes every byte or throws the write failure.
    void WriteAll(const void* data, size_t count);
    // Stores what is buffered, closes and puts the file under its name.
    void Commit();
    // EStreamError with the reason of the last failed write ("Input/output error" when none is known).
    [[noreturn]] void ThrowWriteFailure() const;

private:
    bool FlushBuffer();
    void Discard() noexcept;

    std::string m_Path;
    std::string m_TemporaryPath;  // empty when written in place
    int m_Handle = -1;
    int m_Error = 0;
    int64_t m_Position = 0;
    std::vector<uint8_t> m_Buffer;
};

// Writes the bytes as a whole file through TSafeFileStream.
void WriteFileSafely(const std::string& path, const void* data, size_t count);
