#!/usr/bin/env python3
"""A hermetic unixODBC set-up for tests and the main job.

Writes odbcinst.ini (registering the driver under its description "VL/ODBC R/O"), a system
odbc.ini and a user odbc.ini with the given data sources into one directory,
plus an empty Windows directory and a per-run IPC namespace, and returns the
environment that points unixODBC and the driver at them. Nothing under /etc or
$HOME is read or written.

From Python:   env = odbc_env.make(bin_dir, out_dir, {"DEMO": {"Server": "S1"}})
From a shell:  eval "$(python3 odbc_env.py --bin BIN --out DIR --dsn DEMO Server=S1)"
"""
import argparse
import os
import shlex
import sys

DRIVER_NAME = "VL/ODBC R/O"
# The router every data source names, as the setup library writes it: the
# assistant's environment test goes past its router step only with it.
ROUTER = "1 - VL/Router"


def _ini(sections):
    out = []
    for name, keys in sections.items():
        out.append(f"[{name}]")
        out.extend(f"{k} = {v}" for k, v in keys.items())
        out.append("")
    return "\n".join(out)


def make(bin_dir, out_dir, data_sources=None, namespace=None):
    """Writes the files and returns the environment variables (a dict)."""
    bin_dir = os.path.abspath(bin_dir)
    out_dir = os.path.abspath(out_dir)
    windir = os.path.join(out_dir, "windows")
    os.makedirs(windir, exist_ok=True)
    # A home of its own: unixODBC, isql and the dialog toolkit keep files
    # there, and the real home directory must never be touched.
    home = os.path.join(out_dir, "home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(out_dir, "odbcinst.ini"), "w") as f:
        f.write(_ini({
            "ODBC": {"Trace": "No"},
            DRIVER_NAME: {
                "Description": "QX400 ODBC driver for AS/400 hosts",
                "Driver": os.path.join(bin_dir, "libmorven32.so"),
                "Setup": os.path.join(bin_dir, "liblumbra32.so"),
                "FileUsage": "0",
            },
        }))
    # The system odbc.ini must exist (possibly empty); the user one holds the DSNs.
    open(os.path.join(out_dir, "odbc.ini"), "a").close()
    dsns = {}
    for name, keys in (data_sources or {}).items():
        section = {"Driver": DRIVER_NAME, "APPCRouter": ROUTER}
        section.update(keys)
        dsns[name] = section
    with open(os.path.join(out_dir, "user-odbc.ini"), "w") as f:
        f.write(_ini(dsns))
    return {
        "ODBCSYSINI": out_dir,
        "ODBCINSTINI": "odbcinst.ini",
        "ODBCINI": os.path.join(out_dir, "user-odbc.ini"),
        "QX400_WINDIR": windir,
        "QX400_IPC_NAMESPACE": namespace or f"t{os.getpid()}",
        "QX400_UI": "headless",
        "HOME": home,
    }


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", required=True, help="directory holding libmorven32.so")
    p.add_argument("--out", required=True, help="directory to write the set-up into")
    p.add_argument("--dsn", nargs="+", action="append", default=[], metavar=("NAME", "KEY=VALUE"),
                   help="a data source and its keys; may be repeated")
    args = p.parse_args(argv)
    sources = {d[0]: dict(kv.split("=", 1) for kv in d[1:]) for d in args.dsn}
    for k, v in make(args.bin, args.out, sources).items():
        print(f"export {k}={shlex.quote(v)}")


if __name__ == "__main__":
    main(sys.argv[1:])
