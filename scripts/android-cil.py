#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The split policy's CIL steps of a device build, for a release's current version N_0:

  android-cil.py mapping PUBLIC.cil VERSION        the platform's mapping file (each public type T
                                                   behind the attribute T_VERSION)
  android-cil.py versioned PUBLIC.cil VERSION      the public policy's declarations, versioned
  android-cil.py vendor PUBLIC.cil VERSION VENDOR.cil
                                                   the vendor policy with every use of a public
                                                   type made a use of its versioned attribute,
                                                   without the public declarations

Statements are read as checkpolicy writes CIL: one a line, comments on lines of their own. The vendor policy's generated
attributes (base_typeattr_N) are renamed, so that they stay apart from the platform's.
"""
import re
import sys

TOKEN = re.compile(r'\(|\)|"[^"]*"|[^\s()]+')


def parse(line):
    stack = [[]]
    for token in TOKEN.findall(line):
        if token == "(":
            stack.append([])
        elif token == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(token)
    return stack[0][0] if stack[0] else None


def write(node):
    if isinstance(node, list):
        return "(" + " ".join(write(item) for item in node) + ")"
    return node


def public_names(path):
    types, attributes = [], []
    for line in open(path):
        statement = parse(line)
        if statement and statement[0] == "type":
            types.append(statement[1])
        elif statement and statement[0] == "typeattribute":
            attributes.append(statement[1])
    return types, attributes


# The arguments of a statement that name types (or type sets); the others are left alone.
TYPE_ARGUMENTS = {
    "allow": (1, 2), "auditallow": (1, 2), "dontaudit": (1, 2), "neverallow": (1, 2),
    "allowx": (1, 2), "auditallowx": (1, 2), "dontauditx": (1, 2), "neverallowx": (1, 2),
    "typetransition": (1, 2), "typechange": (1, 2), "typemember": (1, 2),
    "typeattributeset": (2,),
}


def attributize(node, public, suffix):
    if isinstance(node, list):
        return [attributize(item, public, suffix) for item in node]
    return node + suffix if node in public else node


def main():
    command, path, version = sys.argv[1:4]
    suffix = "_" + version.replace(".", "_")
    types, attributes = public_names(path)
    if command == "mapping":
        for name in types:
            print("(expandtypeattribute (%s%s) true)" % (name, suffix))
            print("(typeattributeset %s%s (%s))" % (name, suffix, name))
    elif command == "versioned":
        for name in types:
            print("(type %s)" % name)
            print("(typeattribute %s%s)" % (name, suffix))
        for name in attributes:
            print("(typeattribute %s)" % name)
    elif command == "vendor":
        public = set(types)
        declared = {"(type %s)" % name for name in types}
        declared |= {"(typeattribute %s)" % name for name in attributes}
        for line in open(sys.argv[4]):
            line = re.sub(r"\bbase_typeattr_(\d+)\b", r"vendor_typeattr_\1", line.rstrip("\n"))
            if not line.startswith("(") or line in declared:
                continue
            statement = parse(line)
            if statement is None:
                continue
            for index in TYPE_ARGUMENTS.get(statement[0], ()):
                statement[index] = attributize(statement[index], public, suffix)
            print(write(statement))
    else:
        sys.exit("usage: android-cil.py mapping|versioned|vendor PUBLIC.cil VERSION [VENDOR.cil]")


if __name__ == "__main__":
    main()
