#!/usr/bin/env python3
"""Groups each folder's sources for a unity build.

Reads lines "<folder>\t<source>" (every C++ source of the folder's targets) and writes a CMake file
that puts each source in a group of up to SIZE sources of its folder, so that no two sources of a
group declare the same name at file scope (anonymous namespaces, static functions, macros): such
names would clash once the group is compiled as one file. Sources named in the solo list (one path
per line, relative to the source tree) stay out of every group.
"""
import re
import sys
from collections import defaultdict

SIZE = 16
IGNORED = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_SUITE", "INSTANTIATE_TEST_SUITE_P",
           "INSTANTIATE_TYPED_TEST_SUITE_P", "static_assert", "if", "for", "while", "switch", "return",
           "namespace", "extern", "template", "operator", "sizeof", "decltype", "alignas", "main"}
RAW_STRING = re.compile(r'R"([^(\s]*)\((.*?)\)\1"', re.S)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)
TYPE = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:enum(?:\s+class)?|struct|class|union)\s+(\w+)(?!\s*;)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=")
MACRO = re.compile(r"^#\s*define\s+(\w+)")
DEFINITION = re.compile(r"(?<![\w:~])([A-Za-z_]\w*)\s*(?:\(|\[|=|\{|;)")


def names_of(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return set()
    text = BLOCK_COMMENT.sub("", RAW_STRING.sub('""', text))
    names = set()
    for line in text.splitlines():
        if not line or line[0] in " \t}/)" or line.startswith("namespace") or line.startswith("#include"):
            continue
        if line.startswith("using namespace"):
            # Every name the folder's other sources declare could now be ambiguous with one of that
            # namespace: such a source shares a group only with sources that do the same.
            names.add("using namespace " + line.split()[2].rstrip(";"))
            continue
        for pattern in (TYPE, ALIAS, MACRO):
            match = pattern.match(line)
            if match:
                names.add(match.group(1))
                break
        else:
            if line.startswith("#"):
                continue
            match = DEFINITION.search(line)
            if match and match.group(1) not in IGNORED:
                names.add(match.group(1))
    return names


def main():
    listing, solo_list, out = sys.argv[1:4]
    root = sys.argv[4].rstrip("/") + "/"
    solo = set()
    for line in open(solo_list, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if line:
            solo.add(root + line)
    folders = defaultdict(list)
    for line in open(listing, encoding="utf-8"):
        folder, _, source = line.rstrip("\n").partition("\t")
        if source and source not in folders[folder]:
            folders[folder].append(source)
    lines = []
    for folder, sources in sorted(folders.items()):
        groups = []  # (names, count, leaky namespaces)
        for source in sorted(sources):
            if source in solo:
                continue
            names = names_of(source)
            usings = {n for n in names if n.startswith("using namespace ")}
            plain = names - usings
            for index, (taken, count, group_usings) in enumerate(groups):
                if count < SIZE and not (plain & taken) and usings == group_usings:
                    taken |= plain
                    groups[index] = (taken, count + 1, group_usings)
                    break
            else:
                index = len(groups)
                groups.append((set(plain), 1, usings))
            lines.append(f'set_property(SOURCE "{source}" DIRECTORY "{folder}" PROPERTY UNITY_GROUP g{index})')
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
