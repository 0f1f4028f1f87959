// SPDX-License-Identifier: Apache-2.0
// Compiled, not linked, by the tests: the log macros' compile-time checks. The plain case must
// compile; CASE_WRONG_NAME (a literal name that is not the function's), CASE_PERCENT_IN_TEXT (a
// line without values whose text printf would change), CASE_LINE_TOO_LONG (a line whose values
// at their widest overflow the line builder) and CASE_FOR_UNBUILT_CONVERSION (a line for a name
// known at run time, always built by the plug-in, with a conversion its builder does not write)
// must not.
#include "sensor_log.h"

#if defined(CASE_WRONG_NAME)
#define SENSOR_FUNCTION "another_function"
#else
#define SENSOR_FUNCTION "logging_function"
#endif

void logging_function(const char* name) {
#if defined(CASE_PERCENT_IN_TEXT)
    SENSOR_LOG("100%\n");
#elif defined(CASE_LINE_TOO_LONG)
    SENSOR_LOG("values %s %s %s %s\n", name, name, name, name);
#elif defined(CASE_FOR_UNBUILT_CONVERSION)
    SENSOR_LOG_FOR(name, "value %u\n", 1u);
#else
    SENSOR_LOG("Enter\n");
    SENSOR_LOG("value %d\n", 1);
    SENSOR_LOG("values %s %s %s\n", name, name, name);
    SENSOR_LOG_FOR(name, "value %d, %x: %s\n", 1, 2u, name);
#endif
}
