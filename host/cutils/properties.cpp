// SPDX-License-Identifier: Apache-2.0
// Host stand-in for libcutils' system properties, with Android's size rules.
#include <cutils/properties.h>
#include <cutils/properties_host.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// Sets, reads, lists and clears properties, held either as files in the folder the environment
// names or in a map. Operations look the folder up anew, so the store in use can change while the
// process runs, and values do not move between the two. One mutex guards the map, the refusal
// switch and the observer pair, and stays held during file access. Callbacks run after it is
// released, so they may call back into these functions.
std::mutex store_lock;
std::map<std::string, std::string> memory_store;
bool refusing = false;
property_set_observer observer = nullptr;
void* observer_cookie = nullptr;

// Property names become file names, so only the characters Android allows in a name pass, and a
// name made of dots alone (which would name a folder) is refused.
bool key_is_valid(const char* key) {
    // The key must not be null. A key such as ".." is refused while "a..b" passes, and as no slash
    // is allowed, dir + "/" + key names an entry directly inside the folder.
    const size_t length = strlen(key);
    if (length == 0 || strspn(key, ".") == length) return false;
    for (const char* c = key; *c != '\0'; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                        (*c >= '0' && *c <= '9') || strchr("._-@:", *c) != nullptr;
        if (!ok) return false;
    }
    return true;
}

const char* store_dir() {
    // An empty variable counts as unset and selects the memory store.
    const char* dir = getenv(CUTILS_PROPERTY_DIR_ENV);
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

bool read_file(const std::string& path, std::string* value) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *value = text.str();
    return true;
}

// Written to a temporary name and renamed, so a reader never sees half a value.
int write_file(const std::string& dir, const char* key, const char* value) {
    const std::string path = dir + "/" + key;
    // The temporary sits beside its target because rename cannot cross file systems. The process
    // id keeps two processes writing the same key apart; store_lock does so for threads.
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const size_t length = strlen(value);
    const bool written = write(fd, value, length) == static_cast<ssize_t>(length);
    // close comes first in the condition, so the descriptor is released even after a short write.
    // A leftover temporary would pass key_is_valid and be listed as a property, hence the unlink.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

int store(const char* key, const char* value) {
    if (key == nullptr || value == nullptr || !key_is_valid(key)) return -1;
    // The longest value is PROPERTY_VALUE_MAX - 1 bytes, which leaves room for the terminator
    // property_get appends.
    if (strlen(value) >= PROPERTY_VALUE_MAX) return -1;
    std::lock_guard<std::mutex> guard(store_lock);
    if (refusing) return -1;
    if (const char* dir = store_dir()) return write_file(dir, key, value);
    memory_store[key] = value;
    return 0;
}

}  // namespace

extern "C" int property_set(const char* key, const char* value) {
    const int result = store(key, value);
    property_set_observer notify;
    void* cookie;
    {
        // The pair is copied under one lock, so a function never meets another observer's cookie.
        // store has already released the mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(store_lock);
        notify = observer;
        cookie = observer_cookie;
    }
    if (notify != nullptr) notify(key, value, result, cookie);
    return result;
}

extern "C" void property_store_observe(property_set_observer fn, void* cookie) {
    std::lock_guard<std::mutex> guard(store_lock);
    observer = fn;
    observer_cookie = cookie;
}

extern "C" void property_store_refuse(int refuse) {
    std::lock_guard<std::mutex> guard(store_lock);
    refusing = refuse != 0;
}

extern "C" int property_get(const char* key, char* value, const char* default_value) {
    std::string found;
    bool have = false;
    if (key != nullptr && key_is_valid(key)) {
        std::lock_guard<std::mutex> guard(store_lock);
        if (const char* dir = store_dir()) {
            have = read_file(std::string(dir) + "/" + key, &found);
        } else if (auto it = memory_store.find(key); it != memory_store.end()) {
            found = it->second;
            have = true;
        }
    }
    // The default serves a null, invalid or absent key. A property stored as an empty string
    // counts as found and gives length 0 instead.
    if (!have) found = default_value != nullptr ? default_value : "";
    // The caller's buffer needs up to PROPERTY_VALUE_MAX bytes; a longer default or file is cut to
    // fit.
    const size_t length = std::min(found.size(), static_cast<size_t>(PROPERTY_VALUE_MAX - 1));
    memcpy(value, found.data(), length);
    value[length] = '\0';
    return static_cast<int>(length);
}

extern "C" void property_store_clear(void) {
    std::lock_guard<std::mutex> guard(store_lock);
    memory_store.clear();
    const char* dir = store_dir();
    if (dir == nullptr) return;
    if (DIR* folder = opendir(dir)) {
        while (const dirent* entry = readdir(folder)) {
            // The name check also skips the "." and ".." entries that readdir returns.
            if (key_is_valid(entry->d_name)) unlinkat(dirfd(folder), entry->d_name, 0);
        }
        closedir(folder);
    }
}

extern "C" void property_store_list(void (*fn)(const char*, const char*, void*), void* cookie) {
    std::map<std::string, std::string> snapshot;
    {
        std::lock_guard<std::mutex> guard(store_lock);
        snapshot = memory_store;
        if (const char* dir = store_dir()) {
            snapshot.clear();
            if (DIR* folder = opendir(dir)) {
                while (const dirent* entry = readdir(folder)) {
                    std::string value;
                    if (key_is_valid(entry->d_name) &&
                        read_file(std::string(dir) + "/" + entry->d_name, &value)) {
                        snapshot[entry->d_name] = value;
                    }
                }
                closedir(folder);
            }
        }
    }
    for (const auto& [key, value] : snapshot) fn(key.c_str(), value.c_str(), cookie);
}
