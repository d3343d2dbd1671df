#pragma once
// Reading a file through a read-only mapping: the bytes a reader never looks at are never read,
// so trailing padding costs nothing and a wrong signature fails at once, whatever the file's size.

#include <cstdint>
#include <span>
#include <string>

#include "platform/Stream.h"

class TMappedFileStream : public TStream {
public:
    // EFOpenError "Cannot open file "path". reason" for a file that cannot be opened and for
    // anything but a regular file: a directory, a device, a pipe without a writer that would block.
    explicit TMappedFileStream(const std::string& path);
    ~TMappedFileStream() override;
    TMappedFileStream(const TMappedFileStream&) = delete;
    TMappedFileStream& operator=(const TMappedFileStream&) = delete;

    std::string ClassName() const override { return "TMappedFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    // Read only: writing and resizing throw EStreamError.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return m_Size; }
    void SetSize(int64_t size) override;

    std::span<const uint8_t> Bytes() const { return {m_Data, static_cast<size_t>(m_Size)}; }

private:
    const uint8_t* m_Data = nullptr;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
};

// EFOpenError as above unless path names a regular file; opens nothing, so a pipe cannot block.
void RequireRegularFile(const std::string& path);
