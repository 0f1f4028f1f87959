#include "io/json_file.h"

#include "io/errors.h"
#include "io/file_io.h"

namespace otptool {

Json read_json_file(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    if (bytes.empty()) throw InputError(path + ": empty file; expected JSON");
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        std::string message = error.what();
        const size_t tag_end = message.find("] ");
        if (tag_end != std::string::npos) message.erase(0, tag_end + 2);
        throw InputError(path + ": bad JSON: " + message);
    }
}

std::string json_text(const Json& value) {
    return value.dump(2) + "\n";
}

}  // namespace otptool
