#pragma once
// 64-bit positional file I/O. Every failure raises "System Error.  Code: %d.\r\n%s".
// No locks are taken: a running server may keep the same file open.

#include <cstdint>
#include <string>

namespace morvane {

bool FileExists(const std::string& path);

// A new file in the temporary folder ($TMPDIR, else /tmp), read and written through the
// descriptor returned, its name gone at once: nobody else can open it and nothing is left behind,
// even after a crash. Raises where it cannot be made.
int CreateUnnamedTemporary(const char* prefix);

// Bytes of a file mapped for reading, unmapped when the view goes; empty when nothing was mapped.
class TFileView {
  public:
    TFileView() = default;
    ~TFileView();
    TFileView(TFileView&& other) noexcept;
    TFileView& operator=(TFileView&& other) noexcept;
    TFileView(const TFileView&) = delete;
    TFileView& operator=(const TFileView&) = delete;

    bool Mapped() const { return FBase != nullptr; }
    const uint8_t* Data() const { return FData; }

  private:
    friend class TOSFile;
    void Release();
    void* FBase = nullptr;
    size_t FLength = 0;
    const uint8_t* FData = nullptr;
};

class TOSFile {
  public:
    TOSFile() = default;
    ~TOSFile();
    TOSFile(const TOSFile&) = delete;
    TOSFile& operator=(const TOSFile&) = delete;

    // Opens for reading and writing; readOnly opens for reading alone.
    void Open(const std::string& path, bool readOnly = false);
    // Opens a new file of no name in the temporary folder, for this program's own scratch: see
    // CreateUnnamedTemporary.
    void OpenTemporary(const char* prefix);
    void Close();
    bool IsOpen() const { return FFd >= 0; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
    // Writes all count bytes at offset.
    void WriteAt(int64_t offset, const void* buffer, int64_t count);
    int64_t Size() const;
    // Cuts the file to size bytes (or lengthens it with zeros).
    void SetSize(int64_t size);
    // Makes written bytes durable before a save is reported done.
    void Flush();
    // Tells the kernel the file is about to be read from start to end, so that it reads ahead
    // far. Only advice: failures are ignored.
    void AdviseSequential() const;
    // The bytes [offset, offset + count) mapped, where the kernel already holds every one of them
    // in memory: a pass over a file in the page cache then reads it without copying it. Nothing is
    // mapped where any of them would have to come from the disk (a read reports a disk's failure
    // where a mapping would end the program) or the range runs past the file's end.
    TFileView MapResident(int64_t offset, int64_t count) const;

  private:
    int FFd = -1;
};

} // namespace morvane
