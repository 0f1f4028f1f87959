#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What `otptool stats --json --group-by date` flags on a line: the groups' flagged columns, the
outlying modules beside the count of modules a normal line gives by chance, and the verdict, on
one line of text.
Usage: otptool stats --json --group-by date LINE | line-findings.py LABEL"""
import json
import sys

stats = json.load(sys.stdin)
flagged = sorted({f"{group['group']}: {name}"
                  for group in stats.get("groups", [])
                  for name, column in group["columns"].items() if column["flagged"]})
outliers = stats["outliers"]
verdict = stats["verdict"]
print(f"{sys.argv[1]}: {len(flagged)} flagged columns ({', '.join(flagged) or 'none'}); "
      f"{len(outliers['modules'])} outlying modules, {outliers['modules_by_chance']:.1f} "
      "expected by chance; "
      + (f"needs a look ({len(verdict['actions'])} to act on)" if verdict["needs_look"]
         else "clean"))
