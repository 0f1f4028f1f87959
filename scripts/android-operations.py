#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What the plug-in does on a device, asked of a compiled policy, one permission at a time.

The operations (OPERATIONS) are what happens on a device from its first boot: the commands of the
project's init scripts, in the domain that runs them; the calibration pass's open, write and mode
change of the export file and its three property sets, in each camera domain; the status read
back by the shell and by a bug report. Each is turned into the permissions the kernel and the
property service check (the "checks" functions below), on the types the platform's and the
project's file_contexts and property_contexts give its paths, over a model of /data made by the
platform's init.rc and the project's scripts. Every missing permission is a finding that names
the operation, the domain and the permission; so is a folder on the export's way that the camera
HAL's user may not search or write. Every rule the device's files add (--added, the allow
statements of their CIL) must be one an operation needs, and (--platform, --device) no domain is
made a Treble violator.

Usage: android-operations.py --policy SPLIT [--platform PLATFORM --device DEVICE]
           [--added CIL]
           --file-contexts FILE... --property-contexts FILE... --init-rc INIT_RC
           --builtins BUILTINS_CPP --rc PARTITION=FILE... --camera-domain DOMAIN...
           --status-header OTP_STATUS_H
"""
import argparse
import collections
import json
import re
import shlex
import stat
import sys
import tempfile

import selinux
import setools

# The camera HAL's user and groups (the platform's camera provider service runs as cameraserver,
# groups audio camera input drmrpc); its files are created with the user's own group.
CAMERA_HAL_USER = ("cameraserver", frozenset({"cameraserver", "audio", "camera", "input",
                                              "drmrpc"}))
# The partitions whose init scripts run their commands in the vendor subcontext.
VENDOR_PARTITIONS = {"vendor", "odm"}
# What a device's /dev has before any script runs: the property service's socket and areas.
DEVICE_NODES = [("/dev", "dir"), ("/dev/socket", "dir"), ("/dev/socket/property_service", "sock_file"),
                ("/dev/__properties__", "dir"), ("/dev/__properties__/property_info", "file")]
# Where each device starts: a fresh one (first boot, or after a factory reset); one whose last
# build kept the export in a folder /data/misc/camera (an OTA); one booted before with this build.
SCENARIOS = {
    "a fresh device": [],
    "an OTA from a build whose /data/misc/camera was a folder": [
        ("/data/misc/camera", "dir", "cameraserver", "camera", 0o770),
        ("/data/misc/camera/arcsoft_otp.bin", "file", "cameraserver", "cameraserver", 0o644)],
    "a device booted before": "again",
}


class Finding(Exception):
    pass


class Policy:
    """Allow rules indexed by class, with each type's attributes, to answer 'may S do P on T:C'."""

    def __init__(self, path):
        self.policy = setools.SELinuxPolicy(path)
        self.names = {str(t): {str(t)} | {str(a) for a in t.attributes()}
                      for t in self.policy.types()}
        self.rules = collections.defaultdict(list)
        for rule in self.policy.terules():
            if rule.ruletype == setools.TERuletype.allow:
                self.rules[str(rule.tclass)].append(
                    (str(rule.source), str(rule.target), {str(p) for p in rule.perms}))
        self.transitions = {}
        for rule in self.policy.terules():
            if rule.ruletype == setools.TERuletype.type_transition and not getattr(
                    rule, "filename", None):
                for source in rule.source.expand():
                    for target in rule.target.expand():
                        self.transitions[(str(source), str(target), str(rule.tclass))] = str(
                            rule.default)

    def grant(self, source, target, tclass, permission):
        """The first rule that allows it, or None."""
        sources, targets = self.names.get(source, ()), self.names.get(target, ())
        for s, t, perms in self.rules.get(tclass, ()):
            if permission in perms and s in sources and (t in targets or (
                    t == "self" and target == source)):
                return "allow %s %s:%s" % (s, t, tclass)
        return None

    def declares(self, name):
        return name in self.names

    def types(self, name):
        """The types a type or attribute name stands for."""
        return sorted(str(t) for t in self.policy.lookup_type_or_attr(name).expand())

    def members(self, attribute):
        return {name for name, attrs in self.names.items() if attribute in attrs and
                name != attribute}


class Labels:
    """File and property labels by the platform's rules: libselinux's file_contexts lookup, and
    property_contexts' exact names before the longest prefix."""

    def __init__(self, file_contexts, property_contexts, merged):
        for path in file_contexts:
            merged.write(open(path).read() + "\n")
        merged.flush()
        option = selinux.selinux_opt()
        option.type = selinux.SELABEL_OPT_PATH
        option.value = merged.name
        self.option = option
        self.files = selinux.selabel_open(selinux.SELABEL_CTX_FILE, option, 1)
        self.exact, self.prefixes = {}, {}
        for path in property_contexts:
            for line in open(path):
                fields = line.split("#", 1)[0].split()
                if len(fields) < 2:
                    continue
                table = self.exact if len(fields) > 2 and fields[2] == "exact" else self.prefixes
                table[fields[0]] = fields[1].split(":")[2]

    def file(self, path, kind):
        mode = {"dir": stat.S_IFDIR, "lnk_file": stat.S_IFLNK, "file": stat.S_IFREG,
                "sock_file": stat.S_IFSOCK}[kind]
        return selinux.selabel_lookup(self.files, path, mode)[1].split(":")[2]

    def property(self, name):
        if name in self.exact:
            return self.exact[name]
        best = max((p for p in self.prefixes if p == "*" or name.startswith(p)), key=len)
        return self.prefixes[best]


Node = collections.namedtuple("Node", "kind type owner group mode target")


class Device:
    """The files of a device as the operations meet them, with the checks each call makes."""

    def __init__(self, policy, labels):
        self.policy, self.labels = policy, labels
        self.nodes = {"/": Node("dir", labels.file("/", "dir"), "root", "root", 0o755, None)}
        self.findings = []
        self.needed = set()
        self.granted = collections.OrderedDict()  # operation: [(check, path, rule)]

    def add(self, path, kind, owner="root", group="root", mode=0o755, target=None, label=None):
        self.nodes[path] = Node(kind, label or self.labels.file(path, kind), owner, group, mode,
                                target)

    # --- the checks ---
    def need(self, operation, domain, node_type, tclass, permissions, path):
        for permission in sorted(permissions):
            check = (domain, node_type, tclass, permission)
            self.needed.add(check)
            rule = self.policy.grant(*check)
            self.granted.setdefault(operation, []).append((check, path, rule))
            if not rule:
                self.findings.append("%s: %s may not %s %s:%s (%s)" % (
                    operation, domain, permission, node_type, tclass, path))

    def may(self, operation, user, node, path, bits):
        """Owner, group or other bits: the camera HAL's user has no capability over them."""
        if user is None:
            return
        name, groups = user
        shift = 6 if node.owner == name else 3 if node.group in groups else 0
        if (node.mode >> shift) & bits != bits:
            self.findings.append("%s: %s may not %s %s (%s:%s %04o)" % (
                operation, name, {1: "search", 3: "write in", 2: "write", 4: "read"}[bits], path,
                node.owner, node.group, node.mode))

    def walk(self, operation, domain, user, path):
        """The folder a path's last name is in, every folder and link on the way checked; None
        when a name on the way does not exist."""
        parts = [p for p in path.split("/") if p]
        folder = "/"
        for index, name in enumerate(parts[:-1]):
            node = self.nodes[folder]
            self.need(operation, domain, node.type, "dir", {"search"}, folder)
            self.may(operation, user, node, folder, 1)
            here = folder.rstrip("/") + "/" + name
            node = self.nodes.get(here)
            if node is None:
                return None
            if node.kind == "lnk_file":
                self.need(operation, domain, node.type, "lnk_file", {"read"}, here)
                rest = "/".join(parts[index + 1:])
                return self.walk(operation, domain, user, node.target.rstrip("/") + "/" + rest)
            if node.kind != "dir":
                return None
            folder = here
        node = self.nodes[folder]
        self.need(operation, domain, node.type, "dir", {"search"}, folder)
        self.may(operation, user, node, folder, 1)
        return folder.rstrip("/") + "/" + parts[-1] if parts else "/"

    def entry(self, operation, domain, user, path, change):
        """A name added to or removed from its folder: the folder's write."""
        folder = self.nodes[path.rsplit("/", 1)[0] or "/"]
        self.need(operation, domain, folder.type, "dir", {"search", "write", change},
                  path.rsplit("/", 1)[0] or "/")
        self.may(operation, user, folder, path.rsplit("/", 1)[0] or "/", 3)

    # --- the calls ---
    def mkdir(self, operation, domain, path, mode=None, owner=None, group=None):
        where = self.walk(operation, domain, None, path)
        if where is None:
            raise Finding("%s: the folder of %s does not exist" % (operation, path))
        node = self.nodes.get(where)
        if node is None:
            label = self.labels.file(where, "dir")
            self.entry(operation, domain, None, where, "add_name")
            self.need(operation, domain, label, "dir", {"create"}, where)
            self.need(operation, domain, domain, "process", {"setfscreate"}, where)
            self.add(where, "dir", owner or "root", group or owner or "root",
                     int(mode or "755", 8), label=label)
        elif node.kind != "dir":
            raise Finding("%s: %s exists and is no folder" % (operation, path))
        if mode or owner:
            self.need(operation, domain, self.nodes[where].type, "dir", {"setattr"}, where)
            old = self.nodes[where]
            self.nodes[where] = old._replace(owner=owner or old.owner,
                                             group=group or owner or old.group,
                                             mode=int(mode, 8) if mode else old.mode)

    def symlink(self, operation, domain, target, path):
        where = self.walk(operation, domain, None, path)
        if where is None:
            raise Finding("%s: the folder of %s does not exist" % (operation, path))
        if where in self.nodes:
            return  # init's symlink leaves what is there (EEXIST)
        label = self.labels.file(where, "lnk_file")
        self.entry(operation, domain, None, where, "add_name")
        self.need(operation, domain, label, "lnk_file", {"create"}, where)
        self.need(operation, domain, domain, "process", {"setfscreate"}, where)
        self.add(where, "lnk_file", target=target, label=label)

    def unlink(self, operation, domain, path, directory):
        where = self.walk(operation, domain, None, path)
        node = self.nodes.get(where) if where else None
        if node is None or (node.kind == "dir") != directory:
            return  # ENOENT, EISDIR or ENOTDIR: nothing is removed
        if directory and any(p.startswith(where + "/") for p in self.nodes):
            return  # ENOTEMPTY
        self.entry(operation, domain, None, where, "remove_name")
        self.need(operation, domain, node.type, node.kind, {"rmdir" if directory else "unlink"},
                  where)
        del self.nodes[where]

    def export(self, operation, domain, user, path):
        """open(O_RDWR | O_CREAT, 0777), write, fchmod(0644), close."""
        where = self.walk(operation, domain, user, path)
        if where is None:
            raise Finding("%s: a folder on the way to %s does not exist" % (operation, path))
        node = self.nodes.get(where)
        if node is None:
            folder = self.nodes[where.rsplit("/", 1)[0]]
            label = self.policy.transitions.get((domain, folder.type, "file"), folder.type)
            self.entry(operation, domain, user, where, "add_name")
            self.need(operation, domain, label, "file", {"create"}, where)
            self.add(where, "file", user[0], user[0], 0o755, label=label)
            node = self.nodes[where]
        self.need(operation, domain, node.type, "file", {"open", "read", "write"}, where)
        self.may(operation, user, node, where, 4)
        self.may(operation, user, node, where, 2)
        self.need(operation, domain, node.type, "file", {"setattr"}, where)
        if node.owner != user[0]:
            self.findings.append("%s: %s may not change the mode of %s, owned by %s" % (
                operation, user[0], where, node.owner))
        self.nodes[where] = node._replace(mode=0o644)

    def property_set(self, operation, domain, name):
        socket = "/dev/socket/property_service"
        self.walk(operation, domain, None, socket)
        self.need(operation, domain, self.nodes[socket].type, "sock_file", {"write"}, socket)
        self.need(operation, domain, "init", "unix_stream_socket", {"connectto"}, socket)
        self.need(operation, domain, self.labels.property(name), "property_service", {"set"},
                  name)

    def property_get(self, operation, domain, name):
        info = "/dev/__properties__/property_info"
        self.walk(operation, domain, None, info)
        for path, node_type in ((info, self.nodes[info].type),
                                ("/dev/__properties__/u:object_r:%s:s0" %
                                 self.labels.property(name), self.labels.property(name))):
            self.need(operation, domain, node_type, "file", {"open", "read", "getattr", "map"},
                      path)


def init_commands(path):
    """(line number, trigger, command words) of an init script."""
    trigger = None
    for number, line in enumerate(open(path), 1):
        # A comment starts at a "#" that no backslash escapes (Android 14's init.rc writes "\#").
        line = re.split(r"(?<!\\)#", line, maxsplit=1)[0].strip()
        if not line:
            continue
        words = shlex.split(line)
        if words[0] in ("on", "service", "import"):
            trigger = " ".join(words[1:]) if words[0] == "on" else None
        elif trigger:
            yield number, trigger, words


def subcontext_commands(builtins):
    """The commands that init runs in the vendor subcontext: its builtins table's flag."""
    table = re.findall(r'\{"(\w+)",\s*\{\s*\d+,\s*\w+,\s*\{(true|false),', open(builtins).read())
    return {name for name, flag in table if flag == "true"}


def boot_platform(device, init_rc):
    """What the platform's init.rc makes of /data, as init (no check: the platform's own)."""
    device.add("/data", "dir", "system", "system", 0o771)
    for node, kind in DEVICE_NODES:
        device.add(node, kind)
    for _, _, words in init_commands(init_rc):
        if words[0] == "mkdir" and words[1].startswith("/data/"):
            path = words[1].rstrip("/")
            options = [w for w in words[2:] if "=" not in w]
            if path in device.nodes or path.rsplit("/", 1)[0] not in device.nodes:
                continue
            mode = options[0] if options else "755"
            owner = options[1] if len(options) > 1 else "root"
            group = options[2] if len(options) > 2 else owner
            device.add(path, "dir", owner, group, int(mode, 8))


def run_scripts(device, scripts, vendor_commands):
    """The project's init scripts, each command in the domain that runs it."""
    for partition, path in scripts:
        for number, trigger, words in init_commands(path):
            name = path.rsplit("/", 1)[-1]
            domain = ("vendor_init" if partition in VENDOR_PARTITIONS and
                      words[0] in vendor_commands else "init")
            operation = "%s:%d (%s, on %s): %s" % (name, number, partition, trigger,
                                                   " ".join(words))
            command, arguments = words[0], words[1:]
            if command == "mkdir":
                arguments = [a for a in arguments if "=" not in a]
                device.mkdir(operation, domain, *arguments[:4])
            elif command == "symlink":
                device.symlink(operation, domain, arguments[0], arguments[1])
            elif command in ("rm", "rmdir"):
                device.unlink(operation, domain, arguments[0], command == "rmdir")
            else:
                raise Finding("%s: no checks are known for the command %s" % (operation, command))


def status_names(header):
    """The status properties and the export path, as the header defines them (the path is a
    concatenation of the header's strings)."""
    defines = dict(re.findall(r"^#define (OTP_\w+) (.+)$", open(header).read(), re.M))

    def value(name):
        return "".join(json.loads(token) if token.startswith('"') else value(token)
                       for token in re.findall(r'"[^"]*"|\w+', defines[name]))

    properties = [value(name) for name in defines if name.endswith("_PROPERTY")]
    if not properties or "OTP_EXPORT_PATH" not in defines:
        sys.exit("android-operations: %s: no OTP_..._PROPERTY or OTP_EXPORT_PATH" % header)
    return properties, value("OTP_EXPORT_PATH")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--policy", required=True)
    parser.add_argument("--platform")
    parser.add_argument("--device")
    parser.add_argument("--added")
    parser.add_argument("--file-contexts", nargs="+", required=True)
    parser.add_argument("--property-contexts", nargs="+", required=True)
    parser.add_argument("--init-rc", required=True)
    parser.add_argument("--builtins", required=True)
    parser.add_argument("--rc", nargs="+", default=[])
    parser.add_argument("--camera-domain", nargs="+", required=True)
    parser.add_argument("--status-header", required=True)
    args = parser.parse_args()

    policy = Policy(args.policy)
    with tempfile.NamedTemporaryFile("w", suffix=".file_contexts") as scratch:
        labels = Labels(args.file_contexts, args.property_contexts, scratch)
    scripts = [tuple(entry.split("=", 1)) for entry in args.rc]
    vendor_commands = subcontext_commands(args.builtins)
    properties, export = status_names(args.status_header)
    findings, needed, granted = [], set(), collections.OrderedDict()

    for domain in args.camera_domain:
        if not policy.declares(domain):
            findings.append("the camera domain %s is not in the policy" % domain)
    for scenario, before in SCENARIOS.items():
        device = Device(policy, labels)
        boot_platform(device, args.init_rc)
        if before == "again":
            before = []
            try:
                run_scripts(device, scripts, vendor_commands)
                for domain in args.camera_domain:
                    device.export("the first boot's pass", domain, CAMERA_HAL_USER, export)
            except Finding:
                pass  # the fresh device's finding
            device.findings = []
        for path, kind, owner, group, mode in before:
            device.add(path, kind, owner, group, mode)
        try:
            run_scripts(device, scripts, vendor_commands)
            for domain in args.camera_domain:
                device.export("the calibration pass writes %s" % export, domain,
                              CAMERA_HAL_USER, export)
                for name in properties:
                    device.property_set("the calibration pass sets %s" % name, domain, name)
            for name in properties:
                device.property_get("adb shell getprop %s" % name, "shell", name)
                device.property_get("a bug report records %s" % name, "dumpstate", name)
        except Finding as finding:
            device.findings.append(str(finding))
        findings += ["%s: %s" % (scenario, f) for f in device.findings]
        needed |= device.needed
        for operation, checks in device.granted.items():
            for entry in checks:
                if entry not in granted.setdefault(operation, []):
                    granted[operation].append(entry)

    # Least privilege: each permission of each rule the device's files add is one an operation
    # needs; and no domain is made a Treble violator.
    if args.added:
        for line in open(args.added):
            rule = re.fullmatch(r"\(allow (\S+) (\S+) \((\S+) \(([^()]*)\)\)\)", line.strip())
            if not rule:
                findings.append("a rule of the device's files not understood: " + line.strip())
                continue
            source, target, tclass, permissions = rule.groups()
            for s in policy.types(source):
                for t in [s] if target == "self" else policy.types(target):
                    for permission in permissions.split():
                        if (s, t, tclass, permission) not in needed:
                            findings.append("no operation needs %s to %s %s:%s (%s)" % (
                                s, permission, t, tclass, line.strip()))
    if args.platform and args.device:
        platform, device_policy = Policy(args.platform), Policy(args.device)
        for attribute in sorted(str(a) for a in device_policy.policy.typeattributes()
                                if str(a).endswith("_violators")):
            new = device_policy.members(attribute) - platform.members(attribute)
            if new:
                findings.append("new Treble violators in %s: %s" % (attribute,
                                                                     " ".join(sorted(new))))

    findings = sorted(set(findings), key=findings.index)
    for finding in findings:
        print("android-operations: " + finding, file=sys.stderr)
    if findings:
        sys.exit(1)
    print("every operation of the plug-in is allowed (%d starting points, %d permissions):" %
          (len(SCENARIOS), len(needed)))
    for operation, checks in granted.items():
        print("  " + operation)
        for (domain, node_type, tclass, permission), path, rule in checks:
            print("    %s %s %s:%s (%s), by %s" % (domain, permission, node_type, tclass, path,
                                                  rule))


if __name__ == "__main__":
    main()
