#!/usr/bin/env python3
"""Every test of the build has a timeout, so that a hang ends the run with a failure.

    timeouts_test.py BUILD_DIR
"""

import json
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    listing = subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                             capture_output=True, check=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    untimed = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not properties.get("TIMEOUT", 0) > 0:
            untimed.append(test["name"])
    if not tests:
        sys.exit("FAIL: ctest lists no tests")
    if untimed:
        sys.exit("FAIL: no timeout: " + ", ".join(untimed))
    print(f"every one of the {len(tests)} tests has a timeout")


if __name__ == "__main__":
    main()
