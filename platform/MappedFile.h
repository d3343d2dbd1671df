#pragma once
// Reading a file through a read-only mapping: the bytes a reader never looks at are never read,
// so trailing padding costs nothing and a wrong signature fails at once, whatever the file's size.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Stream.h"

// A file cut short by another program while it is mapped would kill the process on the next read
// of a page past its new end (SIGBUS). Such pages read as zeros instead and the stream remembers
// it: Read fails, and callers that read Bytes() directly ask Changed() once they are done.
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

    // Whether the file was cut short under the mapping: some bytes read may be zeros in its place.
    bool Changed() const;
    // EReadError kFileChangedText with the path when Changed() or the file is now shorter than
    // its mapping (cut inside its last page, which reads as zeros without any fault).
    void CheckUnchanged() const;

private:
    std::string m_Path;
    const uint8_t* m_Data = nullptr;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
    // The mapping's place in the table the SIGBUS handler looks in; -1 when the bytes are a copy.
    int m_Slot = -1;
    // The file, open while it is mapped; -1 for a copy.
    int m_Handle = -1;
    // The copy read when every place in that table is taken.
    std::unique_ptr<uint8_t[]> m_Copy;
};

// "File \"path\" changed while it was read"
std::string FileChangedText(const std::string& path);

// EFOpenError as above unless path names a regular file; opens nothing, so a pipe cannot block.
void RequireRegularFile(const std::string& path);
