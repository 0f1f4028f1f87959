// SPDX-License-Identifier: Apache-2.0
// Compiled, not linked, by the tests: the log macros' compile-time checks. The plain case must
// compile; CASE_WRONG_NAME (a literal name that is not the function's) and CASE_PERCENT_IN_TEXT
// (a line without values whose text printf would change) must not.
#include "sensor_log.h"

#if defined(CASE_WRONG_NAME)
#define SENSOR_FUNCTION "another_function"
#else
#define SENSOR_FUNCTION "logging_function"
#endif

void logging_function() {
#if defined(CASE_PERCENT_IN_TEXT)
    SENSOR_LOG("100%\n");
#else
    SENSOR_LOG("Enter\n");
    SENSOR_LOG("value %d\n", 1);
#endif
}
