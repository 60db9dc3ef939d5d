#!/usr/bin/env python3
"""Runs every case of fpc_cases.pas.txt through Free Pascal (Delphi mode,
German number settings) and writes what it prints to fpc_expected.txt.

The interpreter's test compares its own output with that file, so the build
needs no Pascal compiler; run this again after changing the cases:
    platform/report/script/testdata/generate_fpc_expected.py
"""
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

PROGRAM = """program c;
{$mode delphi}{$H+}
uses SysUtils, Classes, Math;

procedure Show(const s: String);
begin
  WriteLn(s);
end;

%(prelude)s
%(decls)s

procedure Main;
begin
%(body)s
end;

begin
  FormatSettings.DecimalSeparator := ',';
  FormatSettings.ThousandSeparator := '.';
  Main;
end.
"""


def read_cases(path):
    cases, name, lines = [], None, []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("### "):
            if name:
                cases.append((name, lines))
            name, lines = line[4:].strip(), []
        elif name:
            lines.append(line)
    if name:
        cases.append((name, lines))
    out = []
    for name, lines in cases:
        if "---" in lines:
            k = lines.index("---")
            out.append((name, "\n".join(lines[:k]), "\n".join(lines[k + 1:])))
        else:
            out.append((name, "", "\n".join(lines)))
    return out


def main():
    prelude = (HERE / "fpc_prelude.pas.txt").read_text(encoding="utf-8")
    result = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, decls, body) in enumerate(read_cases(HERE / "fpc_cases.pas.txt")):
            src = pathlib.Path(tmp) / ("c%d.pas" % i)
            src.write_text(PROGRAM % {"prelude": prelude, "decls": decls, "body": body}, encoding="utf-8")
            comp = subprocess.run(["fpc", "-Mdelphi", "-O1", "-v0", "-FE" + tmp, str(src)],
                                  capture_output=True, text=True)
            if comp.returncode != 0:
                sys.exit("case %r does not compile:\n%s%s" % (name, comp.stdout, comp.stderr))
            run = subprocess.run([str(src.with_suffix(""))], capture_output=True, timeout=20,
                                 env=dict(os.environ, LC_ALL="C"))
            if run.returncode != 0:
                sys.exit("case %r failed: %s" % (name, run.stderr.decode("utf-8", "replace")))
            result.append("### " + name + "\n" + run.stdout.decode("utf-8"))
    (HERE / "fpc_expected.txt").write_text("".join(result), encoding="utf-8", newline="\n")
    print("wrote", len(result), "cases")


if __name__ == "__main__":
    main()
