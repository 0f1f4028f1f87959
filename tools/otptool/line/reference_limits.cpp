// SPDX-License-Identifier: Apache-2.0
#include "line/reference_limits.h"

#include <cmath>

#include "io/errors.h"
#include "io/file_io.h"

namespace otptool {

namespace {

// An absent value becomes a JSON null rather than a missing key, because Reader::optional_real
// takes null for "none" and refuses a key that is not there.
Json optional_real(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Reads the keys of one object of the file, each error naming the file and the key's path.
class Reader {
  public:
    // Keeps a reference to the object, not a copy, so the parsed Json must outlive the Reader; the
    // name and path are its own, for the messages.
    Reader(const Json& object, std::string name, std::string path)
        : object_(object), name_(std::move(name)), path_(std::move(path)) {
        // Tests object_ and reports path_, since the parameter path has been moved from by now.
        if (!object_.is_object()) fail(path_, "is not an object");
    }

    const Json& at(const std::string& key) const {
        const auto found = object_.find(key);
        if (found == object_.end()) fail(path_ + "." + key, "is missing");
        return *found;
    }
    double real(const std::string& key) const {
        const Json& value = at(key);
        // The type is tested before get<double>() so that the conversion only meets numbers;
        // json_excerpt puts the offending value in the message.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            fail(path_ + "." + key, "is not a finite number: " + json_excerpt(value));
        }
        return value.get<double>();
    }
    // The key has to be present even when it has no value: at() fails on a missing one, null gives
    // nullopt, and anything else must pass real().
    std::optional<double> optional_real(const std::string& key) const {
        return at(key).is_null() ? std::nullopt : std::optional(real(key));
    }
    // Only a number parsed as unsigned passes: 1990 does, while -1, 2.0 and "2" are refused
    // instead of being converted.
    size_t count(const std::string& key) const {
        const Json& value = at(key);
        if (!value.is_number_unsigned()) {
            fail(path_ + "." + key, "is not a count: " + json_excerpt(value));
        }
        return value.get<size_t>();
    }
    // The length must match exactly, so callers may index the result up to size - 1 without a test
    // of their own.
    std::vector<double> reals(const std::string& key, size_t size) const {
        const Json& value = at(key);
        if (!value.is_array() || value.size() != size) {
            fail(path_ + "." + key, "is not an array of " + std::to_string(size) + " numbers");
        }
        std::vector<double> out;
        for (const Json& item : value) {
            if (!item.is_number()) fail(path_ + "." + key, "holds " + json_excerpt(item));
            out.push_back(item.get<double>());
        }
        return out;
    }
    // Takes the full path instead of adding path_, so a caller can name the object itself or a key
    // below it. Being noreturn, it also ends the check: the code after a call can rely on the
    // condition tested.
    [[noreturn]] void fail(const std::string& path, const std::string& what) const {
        throw IoError(name_ + ": reference limits: " + path + " " + what);
    }

  private:
    const Json& object_;
    std::string name_, path_;
};

}  // namespace

// A linear search for the exact name. The pointer is into the columns vector, so it lasts only
// while the limits live and that vector is not changed.
const ColumnReference* ReferenceLimits::column(const std::string& name) const {
    for (const ColumnReference& reference : columns) {
        if (reference.column == name) return &reference;
    }
    return nullptr;
}

const MeshReference* ReferenceLimits::mesh(const std::string& name) const {
    for (const MeshReference& reference : meshes) {
        if (reference.mesh == name) return &reference;
    }
    return nullptr;
}

// "columns" and "meshes" start as empty objects, not nulls, so that limits without any still write
// something reference_limits_from_json accepts.
Json reference_limits_json(const ReferenceLimits& limits) {
    Json out = {{"format", reference_limits_format},
                {"version", reference_limits_version},
                {"files", limits.files},
                {"modules", limits.modules},
                {"columns", Json::object()},
                {"meshes", Json::object()}};
    // The name becomes the object's key and is not repeated inside; of two entries with one name,
    // the later would replace the earlier.
    for (const ColumnReference& c : limits.columns) {
        out["columns"][c.column] = {
                {"n", c.n},
                {"centre", c.centre},
                {"sigma", c.sigma},
                {"lcl", c.lcl},
                {"ucl", c.ucl},
                {"sd", c.sd},
                {"median", c.median},
                {"robust_sd", c.robust_sd},
                {"limits", c.limits ? Json{(*c.limits)[0], (*c.limits)[1]} : Json(nullptr)},
                {"ppk", optional_real(c.ppk)},
                {"cpk", optional_real(c.cpk)}};
    }
    for (const MeshReference& m : limits.meshes) {
        out["meshes"][m.mesh] = {
                {"n", m.n},           {"rows", m.rows},     {"columns", m.columns},
                {"centre", m.centre}, {"spread", m.spread}, {"effective_cells", m.effective_cells}};
    }
    return out;
}

// Checks and copies in one pass: the first problem throws, so a caller gets complete limits or
// none. "format" and "version" come first, so that a file of another kind is refused as such and
// not for some missing key.
ReferenceLimits reference_limits_from_json(const Json& json, const std::string& name) {
    const Reader top(json, name, "the file");
    const Json& format = top.at("format");
    if (format != reference_limits_format) {
        top.fail("\"format\"",
                 "is " + json_excerpt(format) + ", not \"" + reference_limits_format + "\"");
    }
    const size_t version = top.count("version");
    if (version > static_cast<size_t>(reference_limits_version)) {
        top.fail("\"version\"", std::to_string(version) + " is newer than this otptool reads (" +
                                        std::to_string(reference_limits_version) + ")");
    }
    ReferenceLimits out;
    out.files = top.count("files");
    out.modules = top.count("modules");
    const Json& columns = top.at("columns");
    // items() would also walk an array, with the indices as keys, so [..] must be refused here or
    // its items would be taken for columns named 0, 1 and so on.
    if (!columns.is_object()) top.fail("columns", "is not an object");
    for (const auto& [column, value] : columns.items()) {
        const Reader r(value, name, "columns." + column);
        ColumnReference c;
        c.column = column;
        c.n = r.count("n");
        c.centre = r.real("centre");
        c.sigma = r.real("sigma");
        c.lcl = r.real("lcl");
        c.ucl = r.real("ucl");
        c.sd = r.real("sd");
        c.median = r.real("median");
        c.robust_sd = r.real("robust_sd");
        if (!r.at("limits").is_null()) {
            const std::vector<double> limits = r.reals("limits", 2);
            // Written as a negated < so that equal limits fail too: [0.15, 0.15] leaves no range
            // to judge capability against.
            if (!(limits[0] < limits[1])) r.fail("columns." + column + ".limits", "is not LO < HI");
            c.limits = std::array<double, 2>{limits[0], limits[1]};
        }
        c.ppk = r.optional_real("ppk");
        c.cpk = r.optional_real("cpk");
        // Zero passes, as a column whose values are all equal has no spread.
        if (c.sigma < 0 || c.sd < 0 || c.robust_sd < 0) {
            r.fail("columns." + column, "has a negative spread");
        }
        out.columns.push_back(c);
    }
    const Json& meshes = top.at("meshes");
    if (!meshes.is_object()) top.fail("meshes", "is not an object");
    for (const auto& [mesh, value] : meshes.items()) {
        const Reader r(value, name, "meshes." + mesh);
        MeshReference m;
        m.mesh = mesh;
        m.n = r.count("n");
        m.rows = r.count("rows");
        m.columns = r.count("columns");
        // Must come before the products below: with both sides between 1 and 1024 the cell count
        // is at most 1,048,576, so rows * columns cannot overflow or be zero.
        if (m.rows == 0 || m.columns == 0 || m.rows > 1024 || m.columns > 1024) {
            r.fail("meshes." + mesh, "has no plausible shape");
        }
        // Both arrays need one number a cell: 13 rows by 17 columns ask for 221 in each.
        m.centre = r.reals("centre", m.rows * m.columns);
        m.spread = r.reals("spread", m.rows * m.columns);
        // The default counts each cell as independent; the key, when present, replaces it and must
        // be at least 1.
        m.effective_cells = static_cast<double>(m.rows * m.columns);
        if (value.contains("effective_cells")) {
            m.effective_cells = r.real("effective_cells");
            if (!(m.effective_cells >= 1)) {
                r.fail("meshes." + mesh + ".effective_cells", "is below 1");
            }
        }
        out.meshes.push_back(std::move(m));
    }
    return out;
}

// The whole text is made before write_file is called, so a failure while making it leaves the file
// at path untouched.
void save_reference_limits(const std::string& path, const ReferenceLimits& limits) {
    const std::string text = json_text(reference_limits_json(limits));
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()), Content::text);
}

ReferenceLimits load_reference_limits(const std::string& path) {
    return reference_limits_from_json(read_json_file(path), input_name(path));
}

}  // namespace otptool
