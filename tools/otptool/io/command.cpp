// SPDX-License-Identifier: Apache-2.0
#include "io/command.h"

#include <memory>

#include "io/errors.h"

namespace otptool {

const char output_help[] =
        R"(Output: "-" is standard output (refused when it is a terminal). A symlink is written
through to its target; an existing file keeps its mode, owner and group; a file you may not
write, or one with other hard links, is refused rather than replaced; a device or FIFO is written
directly. A failure leaves no half file.)";

namespace {

// A subcommand with its action; constructed with its parent, so that it inherits the parent's
// help flag and formatter as CLI11's own subcommands do.
class Command : public CLI::App {
  public:
    Command(CLI::App& parent, const std::string& name, const std::string& description,
            std::function<int()> action)
        : CLI::App(description, name, &parent), action_(std::move(action)) {}

    int run() const { return action_(); }

  private:
    std::function<int()> action_;
};

// A byte count of a window from low to high, decimal or 0x hex, rewritten as decimal for the
// parser (which would read a leading 0 as octal); CLI11's own range message prints its bounds as
// floating point.
CLI::Validator window_number(uint64_t low, uint64_t high) {
    const std::string range = "a number from " + std::to_string(low) + " to " +
                              std::to_string(high) + " (decimal or 0x hex)";
    return {[low, high, range](std::string& text) -> std::string {
                const bool hex =
                        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
                const std::string digits = hex ? text.substr(2) : text;
                const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
                // Up to 64 KiB, a few digits; more would overflow the parse.
                constexpr size_t max_digits = 8;
                if (digits.empty() || digits.size() > max_digits ||
                    digits.find_first_not_of(allowed) != std::string::npos) {
                    return "expected " + range + ", found \"" + text.substr(0, max_digits * 2) +
                           "\"";
                }
                const uint64_t value = std::stoull(digits, nullptr, hex ? 16 : 10);
                if (value < low || value > high)
                    return text + " is out of range; expected " + range;
                text = std::to_string(value);
                return "";
            },
            "BYTES"};
}

}  // namespace

CLI::App* add_command(CLI::App& app, const std::string& name, const std::string& description,
                      std::function<int()> action) {
    return app.add_subcommand(std::make_shared<Command>(app, name, description, std::move(action)));
}

int run_chosen_command(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands()) {
        return dynamic_cast<const Command&>(*sub).run();
    }
    return exit_input;
}

void add_window_options(CLI::App& command, ImageWindow& window, const std::string& what,
                        const std::string& note) {
    command.add_option_function<uint32_t>(
                   "--offset", [&window](const uint32_t& offset) { window.offset = offset; },
                   "take " + what + " from this byte of a longer dump (a whole-EEPROM read)" + note)
            ->transform(window_number(0, max_dump_size - 1));
    command.add_option_function<uint32_t>(
                   "--length", [&window](const uint32_t& length) { window.length = length; },
                   "take this many bytes (at most " + std::to_string(OTP_IMAGE_SIZE) + ") as " +
                           what)
            ->transform(window_number(1, OTP_IMAGE_SIZE));
}

}  // namespace otptool
