// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and writes, with "-" for standard input and output.
//
// Reads are bounded: a regular file longer than the limit is refused from its size alone, and
// any other input (a pipe, a FIFO, a device) is read up to one byte past the limit, unless the
// caller takes regular files only.
//
// Writes keep what the user has. A symlink is written through to its target. A regular file is
// replaced by a temporary file beside it, renamed over it once every byte is on disk, so a
// failure never leaves half a file; the new file keeps the old one's mode, and its owner and group
// where the user may give them. A file the user may not write is refused. A file with more than
// one hard link is refused, since the rename would split it from its other names. Anything else
// (a character device, a FIFO) is opened and written directly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otptool {

constexpr char standard_stream[] = "-";

// How the file is named in messages: "standard input" for "-".
std::string input_name(const std::string& path);
std::string output_name(const std::string& path);

// What a read accepts. A line reads regular files only: the open never waits (a FIFO
// without a writer would block it forever), and anything else is refused before a byte is read.
enum class Accept { any, regular };

// A file's identity, as fstat gives it: one file has one however many names reach it.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

// What the open of a read tells of the file.
struct OpenedFile {
    FileId id;
    int64_t mtime = 0;  // seconds since 1970
};

// The file's bytes, at most limit of them. A missing or unreadable file, a folder, one longer
// than limit, or, with Accept::regular, one that is not a regular file is an IoError; `what`
// names the limit in that message, as in "6000 bytes, longer than the 4954-byte OTP image".
// opened, when given, gets the identity and time of the file opened, also when the read then
// fails.
std::vector<uint8_t> read_file(const std::string& path, uint64_t limit, const std::string& what,
                               Accept accept = Accept::any,
                               std::optional<OpenedFile>* opened = nullptr);

// What a file that is not a regular file is, for messages: "a FIFO", "a socket", ...
std::string file_kind(mode_t mode);

// Whether path is standard output: "-", or a name of it such as /dev/stdout.
bool is_standard_output(const std::string& path);

// Prints the line that says what was written to path: on standard output, or on standard error
// when the output itself went to standard output.
void say_written(const std::string& path, const std::string& line);

// Whether the output is binary: a binary file is refused when it would go to a terminal.
enum class Content { text, binary };

// Writes bytes to path ("-" is standard output), as described above. A failure is an
// IoError and leaves path as it was.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes, Content content);

}  // namespace otptool
