#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs one of a platform tree's Python 2 tools (its SELinux policy tests, its mapping combiner)
unchanged under Python 3, which is all Debian 12 has.

Usage: android-py2.py SCRIPT [ARGUMENT...]

What the tools need of Python 2: its print statement (their debug output), list.sort's cmp
argument and its order of None below everything (the file_contexts sort compares two attributes
that are always None), and str for the bytes that ctypes hands over (the string buffers that
libsepolwrap fills are ASCII: type, class and permission names, genfs paths). Those are given as
Python 2 has them, in the script and in the modules it imports from its own folder (as the
build's embedded launcher packs them); nothing else is changed.
"""
import ast
import ctypes
import functools
import importlib.abc
import importlib.util
import operator
import os
import re
import sys
import warnings

_buffer_types = {}


def _string_buffer(init, size=None):
    """ctypes.create_string_buffer with Python 2's str on both sides."""
    if isinstance(init, str):
        init = init.encode("ascii")
    if isinstance(init, bytes):
        data, size = init, len(init) + 1 if size is None else size
    else:
        data, size = b"", init
    buffer_type = _buffer_types.get(size)
    if buffer_type is None:
        base = ctypes.c_char * size
        buffer_type = type("String%d" % size, (base,), {})
        # Set after the class is made: ctypes gives each array type of char its own value.
        buffer_type.value = property(lambda self: base.value.__get__(self).decode("ascii"))
        _buffer_types[size] = buffer_type
    buffer = buffer_type()
    ctypes.memmove(buffer, data, len(data))
    return buffer


def _ordered(compare, left, right):
    """Python 2's order, where None is below every other value."""
    if left is None or right is None:
        left, right = left is not None, right is not None
    return compare(left, right)


class _Python2(ast.NodeTransformer):
    """sort(cmp=F) as sort(key=cmp_to_key(F)); a < b (and >, <=, >=) in Python 2's order."""

    def visit_Call(self, node):
        self.generic_visit(node)
        for keyword in node.keywords:
            if keyword.arg == "cmp":
                keyword.arg = "key"
                keyword.value = ast.Call(ast.Name("_py2_cmp_to_key", ast.Load()), [keyword.value],
                                         [])
        return node

    def visit_Compare(self, node):
        self.generic_visit(node)
        names = {ast.Lt: "lt", ast.Gt: "gt", ast.LtE: "le", ast.GtE: "ge"}
        if len(node.ops) != 1 or type(node.ops[0]) not in names:
            return node
        operator = ast.Attribute(ast.Name("_py2_operator", ast.Load()), names[type(node.ops[0])],
                                 ast.Load())
        return ast.Call(ast.Name("_py2_ordered", ast.Load()),
                        [operator, node.left, node.comparators[0]], [])


def _compile(path, namespace):
    with open(path, encoding="ascii") as file:
        source = file.read()
    source = re.sub(r"^(\s*)print (.*)$", r"\1print(\2)", source, flags=re.M)
    tree = ast.fix_missing_locations(_Python2().visit(ast.parse(source, path)))
    namespace.update(_py2_ordered=_ordered, _py2_operator=operator,
                     _py2_cmp_to_key=functools.cmp_to_key)
    return compile(tree, path, "exec", dont_inherit=True)


class _Loader(importlib.abc.Loader):
    def __init__(self, path):
        self.path = path

    def create_module(self, found):
        return None

    def exec_module(self, module):
        exec(_compile(self.path, module.__dict__), module.__dict__)


class _Finder(importlib.abc.MetaPathFinder):
    """The tool's own modules, from its folder, rewritten as the script is."""

    def __init__(self, folder):
        self.folder = folder

    def find_spec(self, name, path=None, target=None):
        file = os.path.join(self.folder, name + ".py")
        if path is not None or not os.path.isfile(file):
            return None
        return importlib.util.spec_from_file_location(name, file, loader=_Loader(file))


def main():
    script = os.path.realpath(sys.argv[1])
    # Regular expressions written as plain strings ("\.") are only a warning, of Python 3.
    warnings.filterwarnings("ignore", category=SyntaxWarning)
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    ctypes.create_string_buffer = _string_buffer
    sys.meta_path.insert(0, _Finder(os.path.dirname(script)))
    sys.argv = sys.argv[1:]
    namespace = {"__name__": "__main__", "__file__": script}
    exec(_compile(script, namespace), namespace)


if __name__ == "__main__":
    main()
