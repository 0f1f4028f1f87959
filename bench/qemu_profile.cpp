// SPDX-License-Identifier: Apache-2.0
// The executed instructions of an ARM process under qemu, by function, from the trace of
// `qemu-arm -singlestep -d nochain,exec` (one "Trace" line per executed instruction) and the
// symbol tables of the objects the process had loaded (bench/otp_pass_runs writes their load
// addresses).
//
//   qemu_profile count NM SYSROOT OBJECTS_FILE < TRACE > COUNTS
//                                                            instructions by object and function
//   qemu_profile difference RUNS TOP MANY_COUNTS ONE_COUNTS  (MANY - ONE) / RUNS: the top TOP
//                                                            functions, the objects, the total
//
// OBJECTS_FILE has a line "BIAS START END PATH" per code segment (hex: the object's load bias, the
// segment's span); a PATH that is not there is looked up under SYSROOT (qemu-arm -L). A function
// is found by address among the symbols with a size (nm -S, dynamic symbols too: a stripped C
// library has only those); an address in no symbol is the object's "(no symbol)", which takes in
// the PLT and a stripped library's internal functions.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct Symbol {
    uint64_t start, end;
    std::string name;
};

struct Object {
    uint64_t start = 0, end = 0;  // the code segment's span
    std::string name;             // the file's base name
    std::vector<Symbol> symbols;  // sorted by start
};

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ADDRESS SIZE TYPE NAME" lines of nm -S for the functions; Thumb addresses lose their low bit.
void read_symbols(const std::string& command, uint64_t bias, Object& object) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char text[4096];
    while (fgets(text, sizeof(text), pipe) != nullptr) {
        char type = 0;
        uint64_t address = 0, size = 0;
        int consumed = 0;
        if (sscanf(text, "%" SCNx64 " %" SCNx64 " %c %n", &address, &size, &type, &consumed) != 3) {
            continue;
        }
        if (strchr("tTwWiu", type) == nullptr || size == 0) continue;
        std::string name = text + consumed;
        // Without the symbol version and the parameter list.
        name = name.substr(0, name.find('@'));
        if (name.compare(0, 8, "operator") != 0) name = name.substr(0, name.find('('));
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        const uint64_t start = bias + (address & ~uint64_t{1});
        object.symbols.push_back({start, start + size, name});
    }
    pclose(pipe);
}

// The plug-in by its role; the others by their file names.
std::string object_label(const std::string& path) {
    const std::string name = base_name(path);
    return name.find("libmmcamera_vorna_s5k2l9_kelmor_eeprom") == 0 ? "plug-in" : name;
}

std::vector<Object> load_objects(const std::string& nm, const std::string& sysroot,
                                 const char* objects_file) {
    std::vector<Object> objects;
    std::ifstream in(objects_file);
    std::string bias_text, start_text, end_text, path;
    while (in >> bias_text >> start_text >> end_text >> path) {
        const uint64_t bias = strtoull(bias_text.c_str(), nullptr, 16);
        if (access(path.c_str(), R_OK) != 0) path = sysroot + path;
        Object object;
        object.name = object_label(path);
        object.start = strtoull(start_text.c_str(), nullptr, 16);
        object.end = strtoull(end_text.c_str(), nullptr, 16);
        read_symbols(nm + " -C -S --defined-only '" + path + "' 2>/dev/null", bias, object);
        read_symbols(nm + " -C -S -D --defined-only '" + path + "' 2>/dev/null", bias, object);
        std::sort(object.symbols.begin(), object.symbols.end(),
                  [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
        objects.push_back(std::move(object));
    }
    return objects;
}

// "object\tfunction" of an address.
std::string function_at(const std::vector<Object>& objects, uint64_t pc) {
    for (const Object& object : objects) {
        if (pc < object.start || pc >= object.end) continue;
        const auto after = std::upper_bound(
                object.symbols.begin(), object.symbols.end(), pc,
                [](uint64_t address, const Symbol& symbol) { return address < symbol.start; });
        // Symbols may nest (aliases): the latest start that still covers the address.
        for (auto it = after; it != object.symbols.begin();) {
            --it;
            if (pc < it->end) return object.name + "\t" + it->name;
            if (after - it > 8) break;
        }
        return object.name + "\t(no symbol)";
    }
    return "(unknown)\t(no symbol)";
}

int count(const std::string& nm, const std::string& sysroot, const char* objects_file) {
    // "Trace 0: 0xHOST [FLAGS/PC/...]": the guest PC is the second field in brackets.
    std::unordered_map<uint64_t, uint64_t> executed;
    char text[512];
    while (fgets(text, sizeof(text), stdin) != nullptr) {
        if (strncmp(text, "Trace", 5) != 0) continue;
        const char* slash = strchr(text, '/');
        if (slash == nullptr) continue;
        ++executed[strtoull(slash + 1, nullptr, 16)];
    }
    const std::vector<Object> objects = load_objects(nm, sysroot, objects_file);
    std::map<std::string, uint64_t> by_function;
    for (const auto& [pc, times] : executed) by_function[function_at(objects, pc)] += times;
    for (const auto& [function, times] : by_function) {
        printf("%" PRIu64 "\t%s\n", times, function.c_str());
    }
    return 0;
}

std::map<std::string, double> read_counts(const char* file) {
    std::map<std::string, double> counts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        counts[line.substr(tab + 1)] += std::stod(line.substr(0, tab));
    }
    return counts;
}

int difference(int runs, size_t top, const char* many_file, const char* one_file) {
    std::map<std::string, double> per_run = read_counts(many_file);
    for (const auto& [function, times] : read_counts(one_file)) per_run[function] -= times;
    std::vector<std::pair<double, std::string>> functions;
    std::map<std::string, double> objects;
    double total = 0;
    for (const auto& [function, times] : per_run) {
        const double each = times / runs;
        if (each == 0) continue;
        functions.push_back({each, function});
        objects[function.substr(0, function.find('\t'))] += each;
        total += each;
    }
    std::sort(functions.rbegin(), functions.rend());
    printf("%9s %6s  %-16s %s\n", "instr.", "share", "object", "function");
    for (size_t i = 0; i < functions.size() && i < top; ++i) {
        const std::string& function = functions[i].second;
        const size_t tab = function.find('\t');
        printf("%9.0f %5.1f%%  %-16s %s\n", functions[i].first, 100 * functions[i].first / total,
               function.substr(0, tab).c_str(), function.substr(tab + 1).c_str());
    }
    std::vector<std::pair<double, std::string>> by_object;
    for (const auto& [object, times] : objects) by_object.push_back({times, object});
    std::sort(by_object.rbegin(), by_object.rend());
    printf("by object:");
    for (const auto& [times, object] : by_object) {
        printf(" %s %.0f (%.1f%%);", object.c_str(), times, 100 * times / total);
    }
    printf("\ntotal %.0f\n", total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "count") == 0) return count(argv[2], argv[3], argv[4]);
    if (argc == 6 && strcmp(argv[1], "difference") == 0) {
        return difference(atoi(argv[2]), static_cast<size_t>(atoi(argv[3])), argv[4], argv[5]);
    }
    fprintf(stderr,
            "usage: %s count NM SYSROOT OBJECTS_FILE < TRACE\n"
            "       %s difference RUNS TOP MANY_COUNTS ONE_COUNTS\n",
            argv[0], argv[0]);
    return 2;
}
