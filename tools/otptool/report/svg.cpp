// SPDX-License-Identifier: Apache-2.0
#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "io/text.h"

namespace otptool {

namespace {

// Turns raw text, numbers and value ranges into what the charts can print. xml_escape walks its
// input byte by byte and asks utf8_length about everything beyond ASCII, so that well-formed
// sequences pass whole and broken bytes are replaced. nice_scale picks a step and lays the ticks
// on its multiples; AxisScale::label later reads that same step to choose its decimals, so the
// step must be positive. Nothing is kept between calls.
constexpr char replacement[] = "\xef\xbf\xbd";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
size_t utf8_length(std::string_view text, size_t i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers; the
    // cast keeps the range tests right.
    const auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    // These bounds apply to the second byte alone and are narrowed for four lead bytes. For
    // example, e0 80 80 is overlong and fails as 0x80 < 0xa0, while ed a0 80 would be the
    // surrogate U+D800 and fails as 0xa0 > 0x9f.
    uint8_t low = 0x80;
    uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the checks below read its
    // later bytes.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    }
    return length;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80) {
            const size_t length = utf8_length(text, i);
            if (length == 0) {
                // Only one byte is given up, so that good text right after a broken sequence
                // survives: e2 82 followed by "A" becomes two replacement characters and "A".
                out += replacement;
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f) {
                    out += replacement;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

AxisScale nice_scale(double low, double high, int target) {
    // One end that is NaN or infinite discards both, since no step can be worked out from it.
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    if (low > high) std::swap(low, high);
    if (low == high) {
        // One value: an axis a little wider than it, or [-1, 1] around zero.
        const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    // At least two ticks, as the next line divides by the number of gaps between them.
    target = std::max(target, 2);
    const double raw = (high - low) / (target - 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    // The raw step is rounded to a readable one. For 0 to 7 with target 5, raw is 1.75 and
    // magnitude 1, so the step is 2 and the ticks are 0, 2, 4, 6, 8.
    const double nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
    AxisScale scale;
    scale.step = nice * magnitude;
    // A hair of slack, so that a value on a tick is not pushed a whole step out by rounding.
    const double slack = 1e-9;
    const auto first = static_cast<int64_t>(std::floor(low / scale.step + slack));
    const auto last = static_cast<int64_t>(std::ceil(high / scale.step - slack));
    scale.low = static_cast<double>(first) * scale.step;
    scale.high = static_cast<double>(last) * scale.step;
    // Each tick is computed from its whole number k; adding the step repeatedly would let rounding
    // errors pile up.
    for (int64_t k = first; k <= last; ++k) {
        scale.ticks.push_back(k == 0 ? 0.0 : static_cast<double>(k) * scale.step);
    }
    return scale;
}

std::string AxisScale::label(double value) const {
    // A step of 0.05 has a logarithm of about -1.3, whose floor of -2 gives two decimals; a step
    // of 20 gives none. The small addend keeps a power of ten that lands just under its whole
    // logarithm from gaining a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::string text = strprintf("%.*f", decimals, value);
    // Text made up of nothing but '-', '0' and '.' is a zero, so "-0.00" loses its sign.
    if (text.find_first_not_of("-0.") == std::string::npos)
        text = text.substr(text[0] == '-' ? 1 : 0);
    return text;
}

std::string css_colour(Rgb colour) {
    return strprintf("#%02x%02x%02x", colour.r, colour.g, colour.b);
}

std::string number_text(double value, int digits) {
    // NaN is tested before the sign, because NaN > 0 is false and it would otherwise print as
    // minus infinity.
    if (!std::isfinite(value)) return std::isnan(value) ? "n/a" : value > 0 ? "∞" : "−∞";
    // %g drops trailing zeros, and turns to an exponent when the digits do not suffice: 123456
    // with four digits prints as 1.235e+05.
    std::string text = strprintf("%.*g", digits, value);
    if (text == "-0") text = "0";
    return text;
}

}  // namespace otptool
