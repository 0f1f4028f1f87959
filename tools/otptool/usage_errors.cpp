// SPDX-License-Identifier: Apache-2.0
#include "usage_errors.h"

#include <algorithm>
#include <vector>

#include "io/text.h"

namespace otptool {

namespace {

// An error of the command-line parser is one short line; CLI11's may list every extra argument
// or span lines.
constexpr size_t max_usage_line = 160;

std::string one_line(std::string message) {
    message = message.substr(0, message.find('\n'));
    if (message.size() > max_usage_line) message = message.substr(0, max_usage_line - 3) + "...";
    return message;
}

size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min(
                    {row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> subcommand_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return names;
}

// The subcommands that have the option, for a message about an option given in the wrong place.
std::string subcommands_with(const CLI::App& app, const std::string& option) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_option_no_throw(option) != nullptr) names.push_back(sub->get_name());
    }
    return join(names);
}

bool is_option(const std::string& word) {
    return word.size() > 1 && word[0] == '-';
}

// An argument CLI11 did not expect: an option of another subcommand, or one file too many.
std::string extras_message(const CLI::App& app, const CLI::App& sub,
                           const std::vector<std::string>& extras) {
    for (const std::string& extra : extras) {
        if (!is_option(extra)) continue;
        const std::string option = extra.substr(0, extra.find('='));
        const std::string owners = subcommands_with(app, option);
        std::string message = sub.get_name() + " has no option ";
        message += option;
        // "-x.bin" may be meant as a file.
        if (owners.empty() && extra.rfind("--", 0) != 0) {
            message += " (a file of that name is ./";
            message += extra;
            message += ")";
        } else if (!owners.empty()) {
            message += " (";
            message += owners;
            message += " has)";
        }
        return message;
    }
    return sub.get_name() + ": unexpected argument \"" + extras.front() + "\"" +
           (extras.size() > 1 ? " and " + std::to_string(extras.size() - 1) + " more" : "");
}

// "build: give the JSON file", from the first required argument not given: CLI11 names it by
// the variable it fills.
std::string missing_argument(const CLI::App& sub) {
    for (const CLI::Option* option : sub.get_options()) {
        if (!option->get_required() || option->count() > 0) continue;
        const std::string& description = option->get_description();
        const std::string what = description.substr(0, description.find(" ("));
        if (!option->nonpositional()) {
            return sub.get_name() + ": give the " + what;
        }
        return sub.get_name() + ": give " + option->get_name() + ", the " + what;
    }
    return "";
}

// CLI11 counts an option's values: "--offset: At Most 1 required but received 2" for one given
// twice, "--offset: 1 required UINT:BYTES missing" for one without its value.
std::string mismatch_message(const CLI::App& sub, const std::string& message) {
    const std::string option = message.substr(0, message.find(':'));
    if (message.find("At Most") != std::string::npos) {
        return sub.get_name() + ": " + option + " is given more than once";
    }
    return sub.get_name() + ": " + option + " needs a value";
}

std::string message_of(const CLI::App& app, const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) {
        if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
            return "a subcommand is required: " + join(subcommand_names(app));
        }
        return error.what();
    }
    const CLI::App& sub = *chosen.front();
    // An unknown option is what the user got wrong, even when it also leaves an argument
    // missing ("inspect -x.bin").
    const std::vector<std::string> extras = sub.remaining();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
        std::any_of(extras.begin(), extras.end(), is_option)) {
        if (!extras.empty()) return extras_message(app, sub, extras);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        std::string missing = missing_argument(sub);
        if (!missing.empty()) return missing;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return mismatch_message(sub, error.what());
    }
    return error.what();
}

}  // namespace

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == name) return sub;
    }
    return nullptr;
}

std::string unknown_subcommand(const CLI::App& app, const std::string& name) {
    std::string closest;
    size_t best = std::string::npos;
    for (const std::string& candidate : subcommand_names(app)) {
        const size_t distance = edit_distance(name, candidate);
        if (distance < best) best = distance, closest = candidate;
    }
    std::string message = "unknown subcommand \"" + name + "\"";
    // Suggested only when it is a slip of the keyboard, not another word.
    if (best <= 2) return one_line(message + "; did you mean \"" + closest + "\"?");
    return one_line(message + " (the subcommands are " + join(subcommand_names(app)) + ")");
}

std::string check_before_subcommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help" || word == "--version") continue;
        if (word.empty() || word[0] != '-') {
            return find_subcommand(app, word) == nullptr ? unknown_subcommand(app, word) : "";
        }
        const std::string option = word.substr(0, word.find('='));
        const std::string owners = subcommands_with(app, option);
        if (owners.empty()) return one_line("unknown option " + option);
        std::string message = option;
        message += " belongs after the subcommand: it is an option of ";
        return one_line(message += owners);
    }
    return "";
}

std::string usage_error(const CLI::App& app, const CLI::ParseError& error) {
    return one_line(message_of(app, error));
}

}  // namespace otptool
