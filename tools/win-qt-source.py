#!/usr/bin/python3
"""Prints the deb-src line of the archive this machine's qt6-base-dev came from: the archive's
address, its code name and the component, as apt itself records them for the installed version.
Debian's own python3 (with apt's bindings), whatever python3 comes first on the path."""

import sys

import apt_pkg

apt_pkg.init()
installed = apt_pkg.Cache(None)["qt6-base-dev"].current_ver
if installed is None:
    sys.exit("qt6-base-dev is not installed")
sources = apt_pkg.SourceList()
sources.read_main_list()
for package_file, _ in installed.file_list:
    index = sources.find_index(package_file)
    if index is None:  # dpkg's own record of what is installed
        continue
    # The code name, not the suite: "stable" moves on to the next release.
    name = package_file.codename or package_file.archive
    print(f"deb-src {index.archive_uri('')} {name} {package_file.component}")
    break
else:
    sys.exit(f"no archive offers qt6-base-dev {installed.ver_str} any more")
