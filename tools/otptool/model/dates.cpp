// SPDX-License-Identifier: Apache-2.0
#include "model/dates.h"

#include "io/text.h"

namespace otptool {

int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The month must be 1..12, as it indexes the table. 2000 is a leap year, 2100 is not.
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string logged_date(const otp::Image& image) {
    // Nothing is padded or checked: year 5 comes out as "205".
    return strprintf("20%d/%d/%d", image.get(OTP_FIELD_MFG_YEAR), image.get(OTP_FIELD_MFG_MONTH),
                     image.get(OTP_FIELD_MFG_DAY));
}

std::optional<std::string> manufactured_date(const otp::Image& image) {
    const int32_t year = image.get(OTP_FIELD_MFG_YEAR);
    const int32_t month = image.get(OTP_FIELD_MFG_MONTH);
    const int32_t day = image.get(OTP_FIELD_MFG_DAY);
    // The month is tested first, so that days_in_month never gets one outside its table.
    if (year > max_mfg_year || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(2000 + year, month))
        return std::nullopt;
    return strprintf("20%02d-%02d-%02d", year, month, day);
}

}  // namespace otptool
