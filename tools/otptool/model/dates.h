// SPDX-License-Identifier: Apache-2.0
// The module's manufacturing date, from the module-information block's year, month and day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "otp_image.h"

namespace otptool {

// The plug-in logs the year after a literal "20": only 0..99 gives a year of the century.
constexpr int32_t max_mfg_year = 99;

// The days of a month (1..12) of a year.
int days_in_month(int year, int month);

// The date as the plug-in logs it, "2026/3/14": whatever the fields hold, after a literal "20".
std::string logged_date(const otp::Image& image);

// The date as an ISO date (2026-12-24), the year within the century after 20 as the plug-in logs
// it; nullopt when the fields make no date.
std::optional<std::string> manufactured_date(const otp::Image& image);

}  // namespace otptool
