// SPDX-License-Identifier: Apache-2.0
#include "io/facts.h"

#include <map>
#include <stdexcept>

namespace otptool {

namespace {

// Keeps a report as facts with keys and renders it as text or as JSON. Text comes from sections: a
// line may name a fact as "{KEY}", and the facts no line names are listed under the first section
// whose keys cover them. Keys are paths compared by whole members, so "/a" covers "/a/b" but not
// "/ab". Mistakes in building a report surface as std::logic_error when it is rendered, and
// report_json renders the text first to meet the same ones.
bool under(const std::string& key, const std::string& member) {
    return key == member ||
           (key.size() > member.size() && key.compare(0, member.size(), member) == 0 &&
            key[member.size()] == '/');
}

// The fact a line's "{KEY}" names, by key; facts of one key twice are a mistake.
std::map<std::string, const Fact*> facts_by_key(const Report& report) {
    // Holds pointers into report.facts, so the map is good only while the report stays unchanged.
    std::map<std::string, const Fact*> facts;
    for (const Fact& fact : report.facts) {
        if (!facts.emplace(fact.key, &fact).second) {
            throw std::logic_error("report: two facts at " + fact.key);
        }
    }
    return facts;
}

// The keys of "{KEY}" in a line, in order.
std::vector<std::string> named_keys(const std::string& line) {
    std::vector<std::string> keys;
    for (size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open)) {
        const size_t close = line.find('}', open);
        if (close == std::string::npos) break;
        keys.push_back(line.substr(open + 1, close - open - 1));
        // The search resumes at the closing brace, which cannot match as an opening one: "{/x} and
        // {/y}" gives "/x", then "/y".
        open = close;
    }
    return keys;
}

bool in_text(const Fact& fact) {
    return fact.shown != Shown::json_only;
}

// The line's facts by name, or the line as it is.
std::string expand(const std::string& line, const std::map<std::string, const Fact*>& facts) {
    std::string text;
    // The first character not yet copied to text; what remains after the last name is added at the
    // end, an unclosed brace included.
    size_t from = 0;
    for (size_t open = line.find('{'); open != std::string::npos; open = line.find('{', from)) {
        const size_t close = line.find('}', open);
        if (close == std::string::npos) break;
        const auto fact = facts.find(line.substr(open + 1, close - open - 1));
        // A fact kept for the JSON only is refused like an unknown key, so a line cannot print it
        // by accident.
        if (fact == facts.end() || !in_text(*fact->second)) {
            throw std::logic_error("report: a line names no fact shown in text: " + line);
        }
        text += line.substr(from, open - from) + fact->second->text;
        from = close + 1;
    }
    return text + line.substr(from);
}

// The name a listed fact goes by: its last member, unescaped.
std::string listed_name(const std::string& key) {
    std::string name;
    // Cutting at the last slash is right because a slash inside a name is written "~1":
    // "/sums/a~1b" gives the member "a~1b" and the name "a/b".
    const std::string member = key.substr(key.rfind('/') + 1);
    for (size_t i = 0; i < member.size(); ++i) {
        if (member[i] == '~' && i + 1 < member.size()) {
            name += member[++i] == '1' ? '/' : '~';
        } else {
            name += member[i];
        }
    }
    return name;
}

}  // namespace

// Does not look for a key already in use; a duplicate is found when the report is rendered.
void Report::add(std::string key, Json value, std::string text, Shown shown) {
    facts.push_back({std::move(key), std::move(value), std::move(text), shown});
}

// Sections appear in the text in the order they are added here. The new one has no lines yet; they
// go in through the returned reference.
TextSection& Report::section(std::vector<std::string> keys) {
    sections.push_back({std::move(keys), {}});
    return sections.back();
}

// Builds a JSON Pointer, escaping character by character so that an added "~" is not escaped
// again: the members "a/b" and "c~d" give "/a~1b/c~0d".
std::string report_key(const std::vector<std::string>& members) {
    std::string key;
    for (const std::string& member : members) {
        key += '/';
        for (const char c : member) {
            if (c == '~') {
                key += "~0";
            } else if (c == '/') {
                key += "~1";
            } else {
                key += c;
            }
        }
    }
    return key;
}

Json report_json(const Report& report) {
    // The text's mistakes are the JSON's too: a report is right in both or refused in both.
    report_text(report);
    Json out = Json::object();
    for (const Fact& fact : report.facts) {
        // Indexing by pointer creates the parents that are not there yet, so "/a/b" puts b inside
        // a.
        if (fact.shown != Shown::text_only) out[Json::json_pointer(fact.key)] = fact.value;
    }
    return out;
}

std::string report_text(const Report& report) {
    const std::map<std::string, const Fact*> facts = facts_by_key(report);
    // Collected over all sections before anything is written; otherwise an early section would
    // list a fact that a later line names, and it would show twice.
    std::map<std::string, bool> named;
    for (const TextSection& section : report.sections) {
        for (const std::string& line : section.lines) {
            for (const std::string& key : named_keys(line)) named[key] = true;
        }
    }
    std::string text;
    std::map<std::string, bool> listed;
    for (const TextSection& section : report.sections) {
        for (const std::string& line : section.lines) text += expand(line, facts) + "\n";
        for (const Fact& fact : report.facts) {
            // The listed test gives a fact to the first section that covers it, even if a later
            // one does too.
            if (!in_text(fact) || named.count(fact.key) > 0 || listed.count(fact.key) > 0) continue;
            for (const std::string& member : section.keys) {
                if (!under(fact.key, member)) continue;
                text += "  " + listed_name(fact.key) + " " + fact.text + "\n";
                listed[fact.key] = true;
                // Without this, a fact covered by two keys of the section, such as "/a" and
                // "/a/b", would be listed twice.
                break;
            }
        }
    }
    // A fact meant for the text must have been named or listed by now; one left over is an error,
    // not a silent gap.
    for (const Fact& fact : report.facts) {
        if (in_text(fact) && named.count(fact.key) == 0 && listed.count(fact.key) == 0) {
            throw std::logic_error("report: a fact shown in text has no place there: " + fact.key);
        }
    }
    return text;
}

}  // namespace otptool
