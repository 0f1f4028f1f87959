// SPDX-License-Identifier: Apache-2.0
#include "tool_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

// Runs a program as a child process and hands its exit code and output back to the tests as a
// ToolResult. Standard output and standard error go to files in a scratch folder, or standard
// output goes to a file the caller names or to a pseudo-terminal; they are read once the child has
// ended. The child's standard error is also searched for sanitizer reports, so a memory error
// fails the test even where the exit code was expected. The small path helpers at the end locate
// sample files and prepare folders.
extern char** environ;

namespace otptool_test {

namespace fs = std::filesystem;

// Text that does not parse fails the test without throwing and yields a null value, so the
// caller's later comparisons still run. At most 500 characters of the output are shown.
nlohmann::json ToolResult::json() const {
    try {
        return nlohmann::json::parse(out);
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << "stdout is not JSON: " << error.what() << "\n" << out.substr(0, 500);
        return nullptr;
    }
}

namespace {

// A sanitizer's report on the tool's standard error: a memory error, a leak or undefined
// behaviour in the sanitizer build, whatever exit code it left (a leak on a path that exits 1
// would otherwise pass for a finding).
bool has_sanitizer_report(const std::string& err) {
    // Both markers must be on one line: "SUMMARY: AddressSanitizer: ..." matches, while a
    // "SUMMARY: " of another kind is passed over and the search resumes one character further on.
    // A last line without a newline is taken to its end.
    for (size_t at = err.find("SUMMARY: "); at != std::string::npos;
         at = err.find("SUMMARY: ", at + 1)) {
        if (err.substr(at, err.find('\n', at) - at).find("Sanitizer: ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A pseudo-terminal for the tool's standard output; the test reads what it shows.
class Terminal {
  public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        name_ = ptsname(master_);
    }
    ~Terminal() { close(master_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::string& name() const { return name_; }
    std::string shown() const {
        std::string text;
        char buffer[4096];
        // Without O_NONBLOCK the loop would wait for more once the pending output is read; with
        // it, read() returns -1 and the loop ends.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        ssize_t got;
        while ((got = read(master_, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
        return text;
    }

  private:
    int master_ = -1;
    std::string name_;
};

}  // namespace

ToolResult otptool(const std::vector<std::string>& args, const Stdio& stdio) {
    TempFolder capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");

    std::vector<std::string> words = {stdio.program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into words, which must not change or go away before the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The child inherits the test's environment, including variables set with setenv, except
    // CUTILS_PROPERTY_DIR; 20 is the length of that prefix with its "=".
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "CUTILS_PROPERTY_DIR=", 20) != 0) envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    std::unique_ptr<Terminal> terminal;
    if (stdio.out_terminal) terminal = std::make_unique<Terminal>();
    const std::string out_file = terminal            ? terminal->name()
                                 : stdio.out.empty() ? out_path
                                                     : stdio.out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdio.in.empty() ? "/dev/null" : stdio.in.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order added, so relative redirection paths are resolved before the
    // folder changes.
    if (!stdio.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, stdio.cwd.c_str());
    pid_t pid = 0;
    const int spawned =
            posix_spawn(&pid, stdio.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot run otptool: ") + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ToolResult result;
    // A child ended by a signal is reported as a shell would: SIGTERM, 15, gives 143.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (terminal) {
        result.out = terminal->shown();
    } else if (stdio.out.empty()) {
        const std::vector<uint8_t> out = read_file(out_path);
        result.out.assign(out.begin(), out.end());
    }
    const std::vector<uint8_t> err = read_file(err_path);
    result.err.assign(err.begin(), err.end());
    if (has_sanitizer_report(result.err)) ADD_FAILURE() << stdio.program << ":\n" << result.err;
    return result;
}

bool exists(const std::string& path) {
    // The error_code overload makes a failed lookup return false instead of throwing.
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string make_folder(const std::string& path) {
    fs::create_directories(path);
    return path;
}

std::string sample_image(const std::string& name) {
    return std::string(OTP_SAMPLES_DIR) + "/" + name + ".bin";
}

std::string sample_json(const std::string& name) {
    return std::string(OTP_SAMPLES_SOURCE) + "/" + name + ".json";
}

std::string flawless_json() {
    return std::string(OTP_SAMPLES_DIR) + "/flawless.json";
}

}  // namespace otptool_test
