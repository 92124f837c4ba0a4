// The text of a structure file, plain or gzip-compressed (told from its
// content, not its name).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Most text read from one file (after decompression); it bounds what a
// damaged or hostile file can cost.
constexpr size_t kMaxStructureBytes = size_t{256} << 20;

enum class TextError {
  None,
  CannotOpen,  // no such file, no permission
  Unreadable,  // not a regular file, read error, damaged gzip data, too large
};

// Reads the whole text of a regular file. On failure returns the kind and a
// one-line reason.
TextError readFileText(const std::string& path, std::string& text, std::string& reason);

// What readFileText reads, held without clearing a plain file's buffer
// before the read fills it: the bytes of a plain file (followed by a 0), or
// the decompressed text of a gzip file.
struct FileText {
  std::unique_ptr<char[]> plain;
  size_t plainSize = 0;
  std::string unpacked;
  std::string_view view() const {
    return plain ? std::string_view(plain.get(), plainSize) : std::string_view(unpacked);
  }
};

// readFileText into a FileText: the same text, error and reason.
TextError readFileText(const std::string& path, FileText& text, std::string& reason);

// The same for the bytes of a file already in memory: gzip data (told by
// its magic bytes) is decompressed, anything else taken as it is; text
// beyond maxText (at most kMaxStructureBytes) is refused before any of it is
// kept. Errors are Unreadable, with the reasons readFileText gives.
TextError unpackText(const std::string& bytes, std::string& text, std::string& reason,
                     size_t maxText = kMaxStructureBytes);
