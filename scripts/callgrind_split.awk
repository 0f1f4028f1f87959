# SPDX-License-Identifier: Apache-2.0
# Self cost (Ir) of a callgrind profile by object: the plug-in, libc, liblog and the rest.
# Usage: awk -f callgrind_split.awk callgrind.out
function object_of(entry,    id, name) {
    # "(7) /path/lib.so" names object 7; "(7)" refers back to it.
    id = entry
    sub(/\).*/, ")", id)
    name = entry
    sub(/^\([0-9]+\) ?/, "", name)
    if (name != "") names[id] = name
    return names[id]
}
/^ob=/ { current = object_of(substr($0, 4)); next }
/^cob=/ { object_of(substr($0, 5)); next }
/^calls=/ { skip = 1; next }
/^[0-9+*-]/ {
    if (skip) { skip = 0; next }  # the inclusive cost of a call, not self cost
    cost[current] += $2
    next
}
END {
    for (object in cost) {
        total += cost[object]
        if (object ~ /libmmcamera_vorna_s5k2l9_kelmor_eeprom/) own += cost[object]
        else if (object ~ /\/libc\.so/) libc += cost[object]
        else if (object ~ /\/liblog\.so/) liblog += cost[object]
        else rest += cost[object]
    }
    printf "%10d instructions: plug-in %d (%.1f %%), libc %d (%.1f %%), liblog %d (%.1f %%), " \
           "rest %d (%.1f %%: host stand-ins, interposers, loader)\n",
           total, own, 100 * own / total, libc, 100 * libc / total, liblog,
           100 * liblog / total, rest, 100 * rest / total
}
