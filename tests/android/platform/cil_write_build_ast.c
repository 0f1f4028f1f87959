// SPDX-License-Identifier: Apache-2.0
// libsepol 3's writer of a built CIL tree, which the version_policy of Android 13 on calls, over
// libsepol 2.9's writer of the same tree (Android 10's libsepol, the one here), which takes a
// path: the stream's own file, reopened.
#include <stdio.h>

#include <cil/cil.h>
#include <cil/cil_write_ast.h>

int cil_write_build_ast(FILE* out, struct cil_db* db) {
    char path[64];
    if (fflush(out) != 0) return SEPOL_ERR;
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fileno(out));
    return cil_write_ast(db, path);
}
