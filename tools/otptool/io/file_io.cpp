#include "io/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/errors.h"

namespace otptool {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) throw InputError(path + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) throw InputError(path + ": read error");
    return bytes;
}

static void write_all(int fd, const uint8_t* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw InputError(path + ": cannot write: " + std::strerror(errno));
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) throw InputError("no output file given");
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw InputError(path + ": cannot create: " + std::strerror(errno));
    bool open = true;
    try {
        write_all(fd, bytes.data(), bytes.size(), path);
        // mkstemp makes the file private; give it the mode a new file would get.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0) {
            throw InputError(path + ": cannot write: " + std::strerror(errno));
        }
        open = false;
        if (::close(fd) != 0) throw InputError(path + ": cannot write: " + std::strerror(errno));
    } catch (...) {
        if (open) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw InputError(path + ": cannot write: " + std::strerror(error));
    }
}

void write_file_atomic(const std::string& path, const std::string& text) {
    write_file_atomic(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace otptool
