#pragma once
// Byte streams: the abstract TStream, an in-memory stream and a file stream.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Object.h"

enum class TSeekOrigin { Beginning, Current, End };

class TStream : public TObject {
public:
    std::string ClassName() const override { return "TStream"; }

    // Reads up to count bytes and returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes and returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }

    // Read or write exactly count bytes; EReadError or EWriteError otherwise.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (the whole source from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    std::string ClassName() const override { return "TMemoryStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(m_Data.size()); }
    void SetSize(int64_t size) override;

    uint8_t* Memory() { return m_Data.data(); }
    const uint8_t* Memory() const { return m_Data.data(); }
    const std::vector<uint8_t>& Bytes() const { return m_Data; }
    void Clear();

    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& path);
    void SaveToStream(TStream& target) const;
    void SaveToFile(const std::string& path) const;

private:
    std::vector<uint8_t> m_Data;
    int64_t m_Position = 0;
};

enum class TFileMode { Create, OpenRead, OpenWrite, OpenReadWrite };

// An unbuffered file; the descriptor is closed with the object.
class TFileStream : public TStream {
public:
    // EFCreateError "Cannot create file "path". reason" or EFOpenError "Cannot open file "path". reason".
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::string ClassName() const override { return "TFileStream"; }
    const std::string& FileName() const { return m_Path; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

private:
    std::string m_Path;
    int m_Handle = -1;
};
