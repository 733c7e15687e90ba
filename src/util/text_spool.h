// Text written in pieces, for answers too large to hold whole: it stays in memory up to a limit
// and beyond it goes piece by piece to a temporary file whose name goes at once, so that the
// system removes it once it is closed (also when the process dies). One writer at a time; any
// thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

// A file read from its start in pieces and closed with its last owner: a spilled text, which
// goes with it, or a stored file sent as it lies.
class SpoolFile {
  public:
    SpoolFile(std::FILE* file, std::size_t size) : file_(file), size_(size) {}
    // The regular file at `path` as it is when opened: later changes of its name do not matter.
    static Result<std::shared_ptr<SpoolFile>> open(const std::filesystem::path& path);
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

// The start of the name a spilled text's file has for a moment, so that start-up can remove one
// that a crash left.
inline constexpr std::string_view kSpoolFilePrefix = ".spool_";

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

    // SIZE_MAX keeps everything in memory. The file goes to `spill_dir` (made when missing),
    // to the system's temporary folder when it is empty.
    explicit TextSpool(std::size_t memory_limit = default_memory_limit,
                       std::filesystem::path spill_dir = {});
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
    bool open_file();
    std::string where() const;  // " in {spill_dir}", or nothing

    std::size_t memory_limit_;
    std::filesystem::path spill_dir_;
    std::string buffer_;
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
    std::string failure_;
};

}  // namespace tbn
