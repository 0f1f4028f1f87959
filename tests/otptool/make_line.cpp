// SPDX-License-Identifier: Apache-2.0
// A generated factory line: N modules over manufacturing days (two by default), one folder a day,
// with faults planted in known ways, valid modules far from the rest, duplicated images and copied
// blocks, and the second day's R/G shifted. It writes the images and manifest.json, which says
// what was planted where and what the line's statistics must find.
//
//   make_line [--clean] --modules N --out FOLDER [--seed S] [--shift FRACTION] [--days D]
//             [--plant CASE]...
//
// The images go to FOLDER/line/<day>/, the manifest to FOLDER/manifest.json. Every thousand
// modules hold the same planted set; --clean plants nothing, and --shift sets the second day's
// shift of R/G (default 0.015; 0 for days of one process). --days spreads the modules over 1 to 9
// days from 2026-12-23. The noise is normal, as a line's is: a plain module lies far out only by
// chance, as often as the normal curve says.
//
// --plant adds one of the faults that pass every test of the plug-in (in the manifest's "silent"
// list, with the files and the columns that show it):
//   stuck-station  every module of the last day has the AWB values of that day's first module
//   mixed-part     one module with module id 43 among 42s, another with pd_version 2 among 1s
//   mesh-defect    20 modules, each with one lens-shading cell 3 % high
//   old-part       one module made 400 days before the line
//   stray-file     a 6-byte readme.txt in the first day's folder
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "otp_image.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int plan_period = 1000;
constexpr int mfg_year = 26, mfg_month = 12, first_mfg_day = 23, max_days = 9;

std::string day_name(int day) {
    return "2026-12-" + std::to_string(first_mfg_day + day);
}

// mt19937 is the same everywhere; the standard's distributions are not, so the noise is made
// here: standard normal by Box and Muller's transform.
class Noise {
  public:
    explicit Noise(uint32_t seed) : engine_(seed) {}
    double normal() {
        // (0, 1]: the logarithm's argument is never 0.
        const double u = (static_cast<double>(engine_()) + 1) / 4294967296.0;
        const double v = static_cast<double>(engine_()) / 4294967296.0;
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.14159265358979323846 * v);
    }
    // A code drawn around the centre with the sd given.
    int32_t around(double centre, double sd) {
        return static_cast<int32_t>(std::lround(centre + sd * normal()));
    }
    uint8_t byte() { return static_cast<uint8_t>(engine_() >> 24); }

  private:
    std::mt19937 engine_;
};

// The sds of the plain modules' values, in codes: a planted outlier stands far beyond them.
constexpr double awb_sd = 4, grgb_sd = 2, af_sd = 10, af_start_sd = 5;

const otp_field_id meshes[] = {OTP_FIELD_LSC_R, OTP_FIELD_LSC_GR,       OTP_FIELD_LSC_GB,
                               OTP_FIELD_LSC_B, OTP_FIELD_PD_LEFT_GAIN, OTP_FIELD_PD_RIGHT_GAIN};
constexpr uint32_t mesh_columns = OTP_MESH_COLUMNS;
constexpr uint32_t mesh_rows = OTP_MESH_ROWS;

// A module's mesh: the flawless one scaled by a gain of its own and bent by a fall-off of its
// own (0 at the centre, whole at the corners), each about 0.3 %, and each cell measured with a
// noise of its own (0.1 %), so that two modules' meshes agree only by a copy.
void vary_mesh(otp::Image& image, otp_field_id mesh, Noise& noise) {
    // A gain of at least 1 (4 sd below the mean): the flawless centre is 1.0, and a lens-shading
    // gain below is a fault.
    const double gain = std::max(1.0, 1.006 + 0.0015 * noise.normal());
    const double falloff = 0.003 * noise.normal();
    for (uint32_t row = 0; row < mesh_rows; ++row) {
        for (uint32_t column = 0; column < mesh_columns; ++column) {
            const double dy = (static_cast<double>(row) - mesh_rows / 2) / (mesh_rows / 2);
            const double dx = (static_cast<double>(column) - mesh_columns / 2) / (mesh_columns / 2);
            const uint32_t i = row * mesh_columns + column;
            const double value = image.get(mesh, i) * gain *
                                 (1 + falloff * (dx * dx + dy * dy) / 2) *
                                 (1 + 0.001 * noise.normal());
            image.set(mesh, static_cast<int32_t>(std::lround(value)), i);
        }
    }
}

// One plain module of the day: the flawless module with its measured values varied.
otp::Image plain_module(Noise& noise, int day, double awb_shift) {
    otp::Image image = otp::Image::flawless();
    image.set(OTP_FIELD_MFG_YEAR, mfg_year);
    image.set(OTP_FIELD_MFG_MONTH, mfg_month);
    image.set(OTP_FIELD_MFG_DAY, first_mfg_day + day);
    const double shift = day == 1 ? 1 + awb_shift : 1;
    image.set(OTP_FIELD_AWB_RG, noise.around(565 * shift, awb_sd));
    image.set(OTP_FIELD_AWB_BG, noise.around(626, awb_sd));
    image.set(OTP_FIELD_AWB_GRGB, noise.around(1021, grgb_sd));
    image.set(OTP_FIELD_AF_INFINITY, noise.around(212, af_sd));
    image.set(OTP_FIELD_AF_MACRO, noise.around(618, af_sd));
    image.set(OTP_FIELD_AF_START, noise.around(160, af_start_sd));
    for (const otp_field_id mesh : meshes) vary_mesh(image, mesh, noise);
    for (uint32_t i = 0; i < OTP_DUALCAM_PAYLOAD_SIZE; ++i) {
        image.set(OTP_FIELD_DUALCAM_PAYLOAD, noise.byte(), i);
    }
    image.seal_all();
    return image;
}

void add_to_mesh(otp::Image& image, otp_field_id field, int32_t delta) {
    for (uint32_t i = 0; i < otp_fields[field].count; ++i) {
        image.set(field, image.get(field, i) + delta, i);
    }
}

// A planted module: what is done to a plain one, what the line must say of it.
struct Plan {
    const char* kind;
    const char* status;  // "ok", "fail" or "bad input"
    std::vector<std::string> reasons;
    const char* outlier_column;  // a valid module far from the rest: the column it stands out in
    // Makes the file's bytes from the plain module (and the module just before it).
    std::function<std::vector<uint8_t>(otp::Image&, const otp::Image& previous)> make;
    const char* duplicate;  // "image", "lsc block", ...: the module duplicates the one before
};

std::vector<uint8_t> sealed(otp::Image& image) {
    image.seal_all();
    return image.bytes();
}

std::vector<Plan> plans() {
    std::vector<Plan> out;
    const char* names[OTP_BLOCK_COUNT] = {"module_info", "awb", "af", "lsc", "pdaf", "dualcam"};
    for (int b = 0; b < OTP_BLOCK_COUNT; ++b) {
        const auto block = static_cast<otp_block_id>(b);
        const std::string name = names[b];
        // An empty module_info block also loses its date: it stays in the day's folder.
        out.push_back({"empty",
                       "fail",
                       {name + " empty"},
                       nullptr,
                       [block](otp::Image& image, const otp::Image&) {
                           image.set_flag(block, 0);
                           return image.bytes();
                       },
                       nullptr});
        out.push_back({"corrupt",
                       "fail",
                       {name + " invalid"},
                       nullptr,
                       [block](otp::Image& image, const otp::Image&) {
                           image.corrupt(block);
                           return image.bytes();
                       },
                       nullptr});
    }
    out.push_back({"erased lsc",
                   "fail",
                   {"lsc empty"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       image.set_flag(OTP_BLOCK_LSC, 0xff);
                       return image.bytes();
                   },
                   nullptr});
    out.push_back({"erased dualcam",
                   "fail",
                   {"dualcam empty"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       image.set_flag(OTP_BLOCK_DUALCAM, 0xff);
                       return image.bytes();
                   },
                   nullptr});
    out.push_back({"flipped awb byte",
                   "fail",
                   {"awb invalid"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       image.bytes()[otp_fields[OTP_FIELD_AWB_RG].offset] ^= 0x10;
                       return image.bytes();
                   },
                   nullptr});
    out.push_back({"flipped pdaf byte",
                   "fail",
                   {"pdaf invalid"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       image.bytes()[otp_fields[OTP_FIELD_PD_DCC].offset + 5] ^= 0x01;
                       return image.bytes();
                   },
                   nullptr});
    out.push_back({"corrupt lsc and pdaf",
                   "fail",
                   {"lsc invalid", "pdaf invalid"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       image.corrupt(OTP_BLOCK_LSC);
                       image.corrupt(OTP_BLOCK_PDAF);
                       return image.bytes();
                   },
                   nullptr});
    // Golden R/G 560 and B/G 622: 20 % off either way.
    for (const auto& [field, value, kind] :
         {std::tuple{OTP_FIELD_AWB_RG, 680, "awb r/g out of limit"},
          std::tuple{OTP_FIELD_AWB_BG, 490, "awb b/g out of limit"},
          std::tuple{OTP_FIELD_AWB_RG, 440, "awb r/g below limit"}}) {
        const otp_field_id f = field;
        const int32_t v = value;
        out.push_back({kind,
                       "fail",
                       {"awb out of limit"},
                       nullptr,
                       [f, v](otp::Image& image, const otp::Image&) {
                           image.set(f, v);
                           return sealed(image);
                       },
                       nullptr});
    }
    for (const auto& [infinity, macro, kind] :
         {std::tuple{400, 400, "af macro at infinity"}, std::tuple{600, 300, "af inverted"},
          std::tuple{-200, 5000, "af too far apart"}}) {
        const int32_t i = infinity;
        const int32_t m = macro;
        out.push_back({kind,
                       "fail",
                       {"af out of range"},
                       nullptr,
                       [i, m](otp::Image& image, const otp::Image&) {
                           image.set(OTP_FIELD_AF_INFINITY, i);
                           image.set(OTP_FIELD_AF_MACRO, m);
                           return sealed(image);
                       },
                       nullptr});
    }
    const auto truncated = [&out](size_t size, std::vector<std::string> reasons) {
        out.push_back({"truncated", "fail", std::move(reasons), nullptr,
                       [size](otp::Image& image, const otp::Image&) {
                           std::vector<uint8_t> bytes = image.bytes();
                           bytes.resize(size);
                           return bytes;
                       },
                       nullptr});
    };
    truncated(4953, {"dualcam does not fit"});
    truncated(2048, {"pdaf does not fit", "dualcam does not fit"});
    truncated(1000, {"lsc does not fit", "pdaf does not fit", "dualcam does not fit"});
    truncated(60, {"awb does not fit", "lsc does not fit", "af does not fit", "pdaf does not fit",
                   "dualcam does not fit"});
    out.push_back({"text file",
                   "fail",
                   {"module_info does not fit", "awb does not fit", "lsc does not fit",
                    "af does not fit", "pdaf does not fit", "dualcam does not fit"},
                   nullptr,
                   [](otp::Image&, const otp::Image&) {
                       const std::string text = "module notes: re-test\n";
                       return std::vector<uint8_t>(text.begin(), text.end());
                   },
                   nullptr});
    out.push_back({"empty file",
                   "bad input",
                   {"bad input"},
                   nullptr,
                   [](otp::Image&, const otp::Image&) { return std::vector<uint8_t>(); },
                   nullptr});
    out.push_back({"whole-EEPROM dump",
                   "bad input",
                   {"bad input"},
                   nullptr,
                   [](otp::Image& image, const otp::Image&) {
                       std::vector<uint8_t> bytes = image.bytes();
                       bytes.resize(8192, 0xff);
                       return bytes;
                   },
                   nullptr});

    // Valid, in every limit, and far from the rest: 12 sd or more, so that the second day's shift
    // widening the line's spread leaves them still beyond the default limit.
    const auto outlier = [&out](const char* column, std::function<void(otp::Image&)> change) {
        out.push_back({"outlier",
                       "ok",
                       {},
                       column,
                       [change](otp::Image& image, const otp::Image&) {
                           change(image);
                           return sealed(image);
                       },
                       nullptr});
    };
    outlier("awb_rg", [](otp::Image& i) { i.set(OTP_FIELD_AWB_RG, i.get(OTP_FIELD_AWB_RG) + 50); });
    outlier("awb_bg", [](otp::Image& i) { i.set(OTP_FIELD_AWB_BG, i.get(OTP_FIELD_AWB_BG) - 50); });
    outlier("awb_grgb",
            [](otp::Image& i) { i.set(OTP_FIELD_AWB_GRGB, i.get(OTP_FIELD_AWB_GRGB) + 40); });
    outlier("af_macro",
            [](otp::Image& i) { i.set(OTP_FIELD_AF_MACRO, i.get(OTP_FIELD_AF_MACRO) + 200); });
    outlier("af_infinity", [](otp::Image& i) {
        i.set(OTP_FIELD_AF_INFINITY, i.get(OTP_FIELD_AF_INFINITY) - 150);
    });
    outlier("lsc_r_centre", [](otp::Image& i) {
        const uint32_t centre = mesh_rows / 2 * mesh_columns + mesh_columns / 2;
        i.set(OTP_FIELD_LSC_R, i.get(OTP_FIELD_LSC_R, centre) + 300, centre);
    });
    outlier("lsc_gb_corner_ratio", [](otp::Image& i) {
        const uint32_t count = otp_fields[OTP_FIELD_LSC_GB].count;
        for (const uint32_t corner : {0u, mesh_columns - 1, count - mesh_columns, count - 1}) {
            i.set(OTP_FIELD_LSC_GB, i.get(OTP_FIELD_LSC_GB, corner) * 13 / 10, corner);
        }
    });
    outlier("lsc_b_mean", [](otp::Image& i) { add_to_mesh(i, OTP_FIELD_LSC_B, 80); });
    outlier("pd_left_gain_mean", [](otp::Image& i) { add_to_mesh(i, OTP_FIELD_PD_LEFT_GAIN, 120); });
    outlier("pd_right_gain_mean",
            [](otp::Image& i) { add_to_mesh(i, OTP_FIELD_PD_RIGHT_GAIN, -120); });

    // Copies of the module before: the whole image, or one calibration block.
    out.push_back({"copied image",
                   "ok",
                   {},
                   nullptr,
                   [](otp::Image&, const otp::Image& previous) { return previous.bytes(); },
                   "image"});
    out.push_back({"copied image",
                   "ok",
                   {},
                   nullptr,
                   [](otp::Image&, const otp::Image& previous) { return previous.bytes(); },
                   "image"});
    for (const auto& [block, what] :
         {std::pair{OTP_BLOCK_LSC, "lsc block"}, std::pair{OTP_BLOCK_PDAF, "pdaf block"},
          std::pair{OTP_BLOCK_DUALCAM, "dualcam block"}}) {
        const otp_block_id b = block;
        out.push_back({"copied block",
                       "ok",
                       {},
                       nullptr,
                       [b](otp::Image& image, const otp::Image& previous) {
                           const otp_block_layout& layout = otp_blocks[b];
                           std::copy(previous.bytes().begin() + layout.flag,
                                     previous.bytes().begin() + otp_block_end(layout) + 1,
                                     image.bytes().begin() + layout.flag);
                           return image.bytes();
                       },
                       what});
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_line [--clean] --modules N --out FOLDER [--seed S] "
                 "[--shift FRACTION] [--days D] [--plant CASE]...\n");
    return 2;
}

const char* const silent_cases[] = {"stuck-station", "mixed-part", "mesh-defect", "old-part",
                                    "stray-file"};

// What a silent case does to a module of the line, m of the modules, on its day: the image
// changed (and resealed) and the manifest's entry for the case, when it takes this module.
struct Silent {
    std::string name;
    Json files = Json::array();
    Json columns = Json::array();
    std::string finding;
};

}  // namespace

int main(int argc, char** argv) {
    long modules = 0;
    std::string out_dir;
    uint32_t seed = 2026;
    double awb_shift = 0.015;
    bool clean = false;
    int day_count = 2;
    std::vector<std::string> planted_silent;
    int i = 1;
    for (; i < argc && std::string(argv[i]) == "--clean"; ++i) clean = true;
    for (; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--modules") {
            modules = std::strtol(argv[i + 1], nullptr, 10);
        } else if (option == "--out") {
            out_dir = argv[i + 1];
        } else if (option == "--seed") {
            seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (option == "--shift") {
            awb_shift = std::strtod(argv[i + 1], nullptr);
        } else if (option == "--days") {
            day_count = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        } else if (option == "--plant") {
            planted_silent.emplace_back(argv[i + 1]);
            if (std::find(std::begin(silent_cases), std::end(silent_cases),
                          planted_silent.back()) == std::end(silent_cases)) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (i != argc || modules < plan_period || modules % day_count != 0 || out_dir.empty() ||
        day_count < 1 || day_count > max_days) {
        std::fprintf(stderr,
                     "make_line: give a number of modules, at least %d, that the days divide\n",
                     plan_period);
        return usage();
    }
    const auto planting = [&planted_silent](const char* name) {
        return std::find(planted_silent.begin(), planted_silent.end(), name) != planted_silent.end();
    };
    std::vector<Silent> silent;
    for (const std::string& name : planted_silent)
        silent.push_back({name, Json::array(), Json::array(), ""});
    const auto silent_case = [&silent](const char* name) -> Silent& {
        return *std::find_if(silent.begin(), silent.end(),
                             [name](const Silent& s) { return s.name == name; });
    };
    const long per_day = modules / day_count;
    // The modules the single-module cases take: in the middle of the line, plain ones (a planted
    // module sits at most at 5 + 22 k of each thousand; these are at 503 and 701).
    const long mixed_id = modules / 2 + 503, mixed_version = modules / 2 + 701;
    const long old_part = per_day + 603;
    const std::vector<Plan> planned = clean ? std::vector<Plan>() : plans();
    // Planted modules every step-th module of each thousand, from the fifth on: never next to
    // another, so the module a copy copies is a plain one.
    const int step = plan_period / std::max(1, static_cast<int>(planned.size()));
    const fs::path line_dir = fs::path(out_dir) / "line";
    for (int day = 0; day < day_count; ++day) fs::create_directories(line_dir / day_name(day));
    if (planting("stray-file")) {
        std::ofstream(line_dir / day_name(0) / "readme.txt") << "notes\n";
        Silent& stray = silent_case("stray-file");
        stray.files.push_back(day_name(0) + "/readme.txt");
        stray.finding = "left out";
    }

    Noise noise(seed);
    Json files = Json::array();
    Json duplicates = Json::array();
    otp::Image previous;
    std::string previous_file;
    std::optional<otp::Image> stuck;  // the last day's first module, with the AWB values of all
    for (long m = 0; m < modules; ++m) {
        const int day = static_cast<int>(m / per_day);
        const std::string file = day_name(day) + "/module_" + std::to_string(100000 + m) + ".bin";
        otp::Image image = plain_module(noise, day, awb_shift);
        // Silent faults: valid blocks, every test of the plug-in passed.
        if (planting("stuck-station") && day == day_count - 1) {
            if (!stuck) stuck = image;
            for (const otp_field_id field :
                 {OTP_FIELD_AWB_RG, OTP_FIELD_AWB_BG, OTP_FIELD_AWB_GRGB}) {
                image.set(field, stuck->get(field));
            }
            image.seal_all();
            Silent& s = silent_case("stuck-station");
            s.files.push_back(file);
            s.columns = {"awb_rg", "awb_bg", "awb_grgb"};
            s.finding = "constant";
        }
        if (planting("mixed-part") && (m == mixed_id || m == mixed_version)) {
            image.set(m == mixed_id ? OTP_FIELD_MODULE_ID : OTP_FIELD_PD_VERSION,
                      m == mixed_id ? 43 : 2);
            image.seal_all();
            Silent& s = silent_case("mixed-part");
            s.files.push_back(file);
            s.columns = {"module_id", "pd_version"};
            s.finding = "unusual value";
        }
        if (planting("mesh-defect") && m % (modules / 20) == modules / 40 + 1) {
            // One cell of one plane, a different one each time, 3 % high.
            const size_t k = static_cast<size_t>(m / (modules / 20));
            const otp_field_id plane = otp_lsc_planes[k % 4].field;
            const uint32_t cell = static_cast<uint32_t>(17 + 11 * k) % otp_fields[plane].count;
            image.set(plane, static_cast<int32_t>(std::lround(image.get(plane, cell) * 1.03)), cell);
            image.seal_all();
            Silent& s = silent_case("mesh-defect");
            s.files.push_back(file);
            s.columns = {"lsc_worst_cell_z"};
            s.finding = "outlier";
        }
        if (planting("old-part") && m == old_part) {
            image.set(OTP_FIELD_MFG_YEAR, mfg_year - 1);
            image.set(OTP_FIELD_MFG_MONTH, 11);
            image.set(OTP_FIELD_MFG_DAY, 18);
            image.seal_all();
            Silent& s = silent_case("old-part");
            s.files.push_back(file);
            s.columns = {"manufactured"};
            s.finding = "far date";
        }
        const long slot = m % plan_period - 5;
        const Plan* plan =
                slot >= 0 && slot % step == 0 && slot / step < static_cast<long>(planned.size())
                        ? &planned[static_cast<size_t>(slot / step)]
                        : nullptr;
        const otp::Image plain = image;
        const std::vector<uint8_t> bytes = plan ? plan->make(image, previous) : image.bytes();
        std::ofstream(line_dir / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        Json entry = {{"file", file}, {"day", day_name(day)}};
        entry["kind"] = plan ? plan->kind : "plain";
        entry["status"] = plan ? plan->status : "ok";
        entry["reasons"] = plan ? Json(plan->reasons) : Json::array();
        if (plan && plan->outlier_column) entry["outlier_column"] = plan->outlier_column;
        files.push_back(entry);
        if (plan && plan->duplicate) {
            duplicates.push_back({{"what", plan->duplicate}, {"files", {previous_file, file}}});
        }
        previous = plain;
        previous_file = file;
    }
    Json silent_json = Json::array();
    for (const Silent& s : silent) {
        silent_json.push_back({{"case", s.name},
                               {"finding", s.finding},
                               {"columns", s.columns},
                               {"files", s.files}});
    }
    Json day_names = Json::array();
    for (int day = 0; day < day_count; ++day) day_names.push_back(day_name(day));
    Json manifest = {{"modules", modules},
                     {"days", day_names},
                     {"silent", silent_json},
                     {"awb_shift", awb_shift},
                     {"shifted_columns",
                      awb_shift == 0 ? Json::array() : Json{"awb_rg", "awb_r_over_g", "awb_dev_rg"}},
                     {"duplicates", duplicates},
                     {"files", files}};
    std::ofstream(fs::path(out_dir) / "manifest.json") << manifest.dump(1) << "\n";
    return 0;
}
