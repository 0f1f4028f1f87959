#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What `otptool stats --json --group-by date` flags on a line: the groups' flagged columns and
the outlying modules beside the count a normal line gives by chance, on one line of text.
Usage: otptool stats --json --group-by date LINE | line-findings.py LABEL"""
import json
import sys

stats = json.load(sys.stdin)
flagged = sorted({f"{group['group']}: {name}"
                  for group in stats.get("groups", [])
                  for name, column in group["columns"].items() if column["flagged"]})
outliers = stats["outliers"]
print(f"{sys.argv[1]}: {len(flagged)} flagged columns ({', '.join(flagged) or 'none'}); "
      f"{len(outliers['modules'])} outlying modules, {outliers['expected_by_chance']:.1f} "
      "expected by chance")
