// SPDX-License-Identifier: Apache-2.0
// File names as the reports write them. A name is any bytes but NUL, while CSV, TSV, JSON, the
// line's text statistics and HTML all need text, so a name goes out in one printable form, the
// same in all of them, from which its bytes can be got back (the text report of one image, which
// a user reads beside the file, keeps the name as it is):
//   - a backslash is written \\;
//   - tab, newline and carriage return are written \t, \n and \r;
//   - any other control byte (below 0x20, and 0x7f), and each byte that is not part of a valid
//     UTF-8 sequence, is written \xNN (two lower-case hex digits);
//   - everything else (valid UTF-8 text) is written as it is.
// Most names, valid UTF-8 without a backslash or a control byte, are unchanged. The bytes come
// back with printf '%b' in a shell, or codecs.escape_decode(text.encode())[0] in Python.
#pragma once

#include <string>
#include <string_view>

namespace otptool {

// The rule in the words of --help, for each command that writes names of a line.
constexpr char printable_name_help[] =
        R"(File names are written in one form in every output (CSV, TSV, JSON Lines, stats, the
report): a backslash as \\, tab, newline and carriage return as \t \n \r, any other control
byte and each byte that is not UTF-8 as \xNN; printf '%b' gives back the bytes. In CSV and TSV, a
text cell that begins with = + - @ (a formula to a spreadsheet) has that character as \xNN too.)";

// The printable form of a name, or of any text that holds names (an error message).
std::string printable_name(std::string_view bytes);

// A cell of CSV or TSV that a spreadsheet cannot run as a formula: text that begins with =, +,
// -, @, tab or carriage return has that first character written as \xNN, in the printable form
// (so "=HYPERLINK(...)" reads "\x3dHYPERLINK(...)", and decodes back as a name does).
std::string spreadsheet_text(std::string text);

}  // namespace otptool
