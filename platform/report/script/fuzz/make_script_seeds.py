#!/usr/bin/env python3
"""Writes seed scripts for report_script_fuzz into the folder given: every
case of the Free Pascal comparison as a whole script, and a few event
scripts in the templates' style."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "testdata"

EVENTS = [
    """var P: TStringList;
procedure Page1OnBeforePrint(Sender: TfrxComponent);
var v: String; i: Integer;
begin
  P := TStringList.Create;
  P.Text := <DBVar."Params">;
  v := P.Values['A'];
  i := Pos(';', v);
  Memo1.Text := Copy(v, 1, i - 1);
  Memo1.Left := (StrToIntDef(Copy(v, i + 1, 10), 0) - 15) * 3.77953;
  Memo1.Visible := not <DBVar."ifEof"> and (<Page#> = 1);
  Memo1.Font.Name := Trim(' Arial ');
  if Engine.CurY > 10 then Memo1.Left := Max(Memo1.Left, 1);
  P.Free;
end;
""",
    "procedure A; var i: Integer; begin for i := 1 to 10 do case i mod 3 of 0: Show('x'); 1..2: ; end end;",
    "function F(n: Integer): Integer; begin if n < 2 then Result := 1 else Result := n * F(n - 1) end;",
    "<DBVar.\"FussLines\"> * 4 * 3.77953 + Format('%2.2n', [1234.5]) + #13#10",
]


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    prelude = (DATA / "fpc_prelude.pas.txt").read_text(encoding="utf-8")
    case, lines, n = None, [], 0

    def flush():
        nonlocal n
        if case is None:
            return
        decls, body = ([], lines)
        if "---" in lines:
            k = lines.index("---")
            decls, body = lines[:k], lines[k + 1:]
        text = prelude + "\n".join(decls) + "\nprocedure Main;\nbegin\n" + "\n".join(body) + "\nend;\n"
        (out / ("case%02d.pas" % n)).write_text(text, encoding="utf-8")
        n += 1

    for line in (DATA / "fpc_cases.pas.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("### "):
            flush()
            case, lines = line, []
        elif case is not None:
            lines.append(line)
    flush()
    for i, text in enumerate(EVENTS):
        (out / ("event%02d.pas" % i)).write_text(text, encoding="utf-8")
    print("wrote", n + len(EVENTS), "seeds to", out)


if __name__ == "__main__":
    main()
