// Text written in pieces, for answers too large to hold whole: it stays in memory up to a limit
// and beyond it goes piece by piece to an unnamed temporary file, which the system removes once
// it is closed (also when the process dies). One writer at a time; any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "util/error.h"

namespace tbn {

// A spilled text read back from its start in pieces; the file goes with the last owner.
class SpoolFile {
  public:
    SpoolFile(std::FILE* file, std::size_t size) : file_(file), size_(size) {}
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    std::size_t size() const { return size_; }
    // The next at most `limit` bytes into `piece` (replacing it); empty at the end.
    Result<> read_piece(std::string& piece, std::size_t limit);

  private:
    std::FILE* file_;
    std::size_t size_;
};

// What a spool holds once written: the text in memory, or the file it went to.
struct SpooledText {
    std::string text;
    std::shared_ptr<SpoolFile> file;  // when set, `text` is empty
};

class TextSpool {
  public:
    // Holds a 10000-row sheet's plain answer (4.6 MB); a styled one, tens of MB, goes to a file
    // soon enough that the run's peak stays near the fill's own.
    static constexpr std::size_t default_memory_limit = std::size_t{5} << 20;
    static constexpr std::size_t piece_size = std::size_t{256} << 10;

    // SIZE_MAX keeps everything in memory.
    explicit TextSpool(std::size_t memory_limit = default_memory_limit);
    ~TextSpool();
    TextSpool(const TextSpool&) = delete;
    TextSpool& operator=(const TextSpool&) = delete;

    // Appended to by the writer, which calls settle() now and then.
    std::string& text() { return buffer_; }
    // Moves the buffer to the file once it passes the memory limit, or a piece once spilled.
    void settle();
    // Everything written, the file rewound; the first failure to write, if any.
    Result<SpooledText> finish();

  private:
    void spill();

    std::size_t memory_limit_;
    std::string buffer_;
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
    std::string failure_;
};

}  // namespace tbn
