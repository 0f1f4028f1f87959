# SPDX-License-Identifier: Apache-2.0
# Runs the tests of a finished build under valgrind memcheck and fails on any error it reports.
# Usage: ctest -S cmake/memcheck.cmake -DBUILD_DIR=build/host [-DPARALLEL=n] [-DEXCLUDE=regex]
if(NOT BUILD_DIR)
    message(FATAL_ERROR "BUILD_DIR is not set")
endif()
get_filename_component(CTEST_BINARY_DIRECTORY "${BUILD_DIR}" ABSOLUTE)
get_filename_component(CTEST_SOURCE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# One valgrind process per core this process may run on (its CPU affinity, as nproc counts
# them, not the machine's logical cores), unless the caller's ctest level says otherwise.
if(NOT PARALLEL)
    set(PARALLEL "$ENV{CTEST_PARALLEL_LEVEL}")
endif()
if(NOT PARALLEL)
    execute_process(COMMAND nproc OUTPUT_VARIABLE PARALLEL OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endif()

find_program(CTEST_MEMORYCHECK_COMMAND valgrind REQUIRED)
set(CTEST_MEMORYCHECK_TYPE Valgrind)
# Every error counts, leaks included; the suppressions cover the host toolchain's own.
set(CTEST_MEMORYCHECK_COMMAND_OPTIONS
    "--tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-origins=yes --num-callers=30")
set(CTEST_MEMORYCHECK_SUPPRESSIONS_FILE "${CMAKE_CURRENT_LIST_DIR}/memcheck.supp")

ctest_start(Experimental QUIET)
# The suites that run their code in their own process, each whole (label whole-suite). Left out:
# the tests that start otptool as a process of their own, which valgrind would not watch without
# tracing every child (about 7 s of CPU a test): the sanitizer build checks otptool there, and
# fails a test whose otptool reported an error or a leak.
ctest_memcheck(PARALLEL_LEVEL ${PARALLEL} EXCLUDE "${EXCLUDE}" INCLUDE_LABEL "^whole-suite$"
    RETURN_VALUE failed DEFECT_COUNT defects OUTPUT_JUNIT memcheck.xml)
message(STATUS "memcheck: ${defects} defect(s); test failures: ${failed}")
if(NOT failed EQUAL 0 OR NOT defects EQUAL 0)
    message(FATAL_ERROR "valgrind memcheck found errors; logs in ${CTEST_BINARY_DIRECTORY}/Testing/Temporary")
endif()
