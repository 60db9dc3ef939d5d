#!/usr/bin/env python3
"""Writes the three report templates of this folder.

    python3 app/reports/make_templates.py

The templates (Auftrag1.fr3, AuftragIntern.fr3, Auftrag_Liste.fr3) are the
program's data and are committed; this script is where they are edited:
positions stay readable in millimetres here and become report units
(1 mm = 3.77953) in the files.  The files use the report engine's template
vocabulary (platform/report/template_io.h): an XML declaration, the report
element on one line with the whole script, one element per line, CR LF
after every line, UTF-8 without a byte-order mark.

The report element's PropData is the designer's dataset catalogue: every
dataset the template reads with its fields and their type letters, as
hexadecimal UTF-8 (lines "Dataset.Field=type;size"), so that the
designer can offer field names without a database.  The engine keeps it as it is and does not read it.
"""

import os

UNITS = 3.77953
HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    s = "%.5f" % (round(v * 100000) / 100000.0)
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def mm(v):
    return num(v * UNITS)


def esc(s):
    out = []
    for c in s:
        out.append({"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "\r": "&#13;", "\n": "&#10;",
                    "\t": "&#9;"}.get(c, c))
    return "".join(out)


def attrs(pairs):
    return "".join(' %s="%s"' % (k, esc(str(v))) for k, v in pairs if v is not None)


# ---- objects --------------------------------------------------------------------

def text(name, x, y, w, h, txt, **kw):
    a = [("Name", name), ("Left", mm(x) if x else None), ("Top", mm(y) if y else None), ("Width", mm(w)),
         ("Height", mm(h))]
    if kw.get("hidden"):
        a.append(("Visible", "false"))
    a.append(("Text", txt))
    for key, attr in (("font", "Font.Name"), ("size", "Font.Size"), ("style", "Font.Style")):
        if key in kw:
            a.append((attr, kw[key]))
    if kw.get("parent"):
        a.append(("ParentFont", "true"))
    if "align" in kw:
        a.append(("HAlign", kw["align"]))
    if kw.get("nowrap"):
        a.append(("WordWrap", "false"))
    if kw.get("stretch"):
        a.append(("Stretch", "true"))
    if kw.get("autowidth"):
        a.append(("AutoWidth", "true"))
    if kw.get("html"):
        a.append(("AllowHtml", "true"))
    if kw.get("hidezeros"):
        a.append(("HideZeros", "true"))
    if "fmt" in kw:
        a.append(("Format", kw["fmt"]))
    if "color" in kw:
        a.append(("Color", kw["color"]))
    if "frame" in kw:
        a.append(("Frame", kw["frame"]))
    return "<Text%s/>" % attrs(a)


def line(name, x, y, w, double=False, hidden=False):
    a = [("Name", name), ("Left", mm(x) if x else None), ("Top", mm(y) if y else None), ("Width", mm(w))]
    if hidden:
        a.append(("Visible", "false"))
    if double:
        a.append(("Double", "true"))
    return "<Line%s/>" % attrs(a)


def rich(name, x, y, w, h, ds, field):
    return "<RichText%s/>" % attrs([("Name", name), ("Left", mm(x) if x else None), ("Top", mm(y) if y else None),
                                    ("Width", mm(w)), ("Height", mm(h)), ("DataSet", ds), ("DataField", field),
                                    ("Stretch", "true")])


def picture(name, x, y, w, h, ds, field):
    return "<Picture%s/>" % attrs([("Name", name), ("Left", mm(x) if x else None), ("Top", mm(y) if y else None),
                                   ("Width", mm(w)), ("Height", mm(h)), ("DataSet", ds), ("DataField", field),
                                   ("Center", "false")])


def band(name, kind, top, height, objects, **kw):
    a = [("Name", name), ("Type", kind), ("Top", mm(top)), ("Height", mm(height))]
    if kw.get("hidden"):
        a.append(("Visible", "false"))
    if kw.get("stretch"):
        a.append(("Stretch", "true"))
    if "child" in kw:
        a.append(("Child", kw["child"]))
    if kw.get("children"):
        a.append(("PrintChildIfInvisible", "true"))
    if "dataset" in kw:
        a.append(("DataSet", kw["dataset"]))
    for key, attr in (("font", "Font.Name"), ("size", "Font.Size"), ("style", "Font.Style")):
        if key in kw:
            a.append((attr, kw[key]))
    if kw.get("event"):
        a.append(("OnBeforePrint", name + "OnBeforePrint"))
    if not objects:
        return ["    <Band%s/>" % attrs(a)]
    return ["    <Band%s>" % attrs(a)] + ["      " + o for o in objects] + ["    </Band>"]


# ---- the dataset catalogue ---------------------------------------------------------

# name, type letter, size (0 for none)
CATALOGUE = {
    "DBAuftrag": [
        ("AuftrNr", "a", 0), ("AuftrZNr", "s", 20), ("Rechnung", "i", 0),
        ("Art", "i", 0), ("Kat", "s", 3), ("AuftrC", "s", 2),
        ("Report", "s", 3), ("Kontxt1", "s", 3), ("Kontxt2", "s", 3),
        ("Titel", "s", 30), ("AdrNr", "i", 0), ("Anrede", "s", 50),
        ("Firma", "s", 50), ("Name", "s", 50), ("Vorname", "s", 50),
        ("Zusatz", "s", 50), ("Strasse", "s", 50), ("Land", "s", 50),
        ("PLZ", "s", 50), ("Ort", "s", 50), ("Datum", "d", 0),
        ("Dat1", "d", 0), ("Dat2", "d", 0), ("Dat3", "d", 0),
        ("DatFaellig", "d", 0), ("DatErl", "d", 0), ("DatDruck", "d", 0),
        ("DatLMut", "d", 0), ("Netto", "f", 0), ("BetrMwst", "f", 0),
        ("Brutto", "f", 0), ("Zuschlag", "f", 0), ("Total", "f", 0),
        ("MwStC", "s", 3), ("MwStSatz", "f", 0), ("MwStArt", "i", 0),
        ("Waehrung", "s", 3), ("BetrBez", "f", 0), ("Erledigt", "b", 0),
        ("Status", "s", 3), ("URef", "s", 12), ("IRef", "s", 12),
        ("Text", "m", 0), ("Bemerkung", "m", 0), ("Lieferc", "s", 20),
        ("Wiederholung", "s", 20), ("Teillieferung", "s", 20)],
    "DBPos": [
        ("AuftrNr", "i", 0), ("PosNr", "a", 0), ("SortNr", "i", 0),
        ("PosC", "s", 2), ("Menge", "f", 0), ("Einheit", "s", 6),
        ("ArtikelNr", "s", 16), ("Bezeichnung", "s", 50), ("MwStC", "s", 3),
        ("Feld1", "s", 30), ("Feld2", "s", 30), ("Feld3", "s", 30),
        ("Preis", "f", 0), ("Rabatt", "f", 0), ("Total", "f", 0),
        ("Text", "m", 0)],
    "DBFirma": [
        ("ID", "i", 0), ("Name", "s", 30), ("PLZ", "s", 6), ("Ort", "s", 30),
        ("Waehrung", "s", 6), ("Rund05", "b", 0), ("MwStArt", "i", 0),
        ("Beleg", "i", 0), ("Font", "s", 20), ("Briefkopf", "m", 0),
        ("Logo", "x", 0), ("FussL", "m", 0), ("FussC", "m", 0),
        ("FussR", "m", 0), ("Param", "m", 0), ("Notiz", "m", 0)],
    "DBVar": [
        ("Titel", "s", 0), ("AuftragNr", "s", 0), ("NrList", "s", 0),
        ("Adresse", "s", 0), ("AdrList", "s", 0), ("TextOben", "s", 0),
        ("TextUnten", "s", 0), ("Waehrung", "s", 0), ("FussL", "s", 0),
        ("FussM", "s", 0), ("FussR", "s", 0), ("FussLines", "i", 0),
        ("MwstCode", "s", 0), ("MwstSatz", "s", 0), ("Mwst", "s", 0),
        ("Netto", "s", 0), ("Brutto", "s", 0), ("ifEof", "b", 0),
        ("ifBrutto", "b", 0), ("SumF1", "f", 0), ("SumF2", "f", 0),
        ("SumF3", "f", 0), ("Params", "s", 0)],
}


def propdata(datasets):
    """Lines "Dataset.Field=type;size", hexadecimal UTF-8."""
    rows = []
    for ds in datasets:
        for name, typ, size in CATALOGUE[ds]:
            rows.append("%s.%s=%s;%d" % (ds, name, typ, size))
    return ("\r\n".join(rows) + "\r\n").encode("utf-8").hex().upper()


def write(filename, name, datasets, script, page_events, bands):
    report = ('<Report Version="1"%s>' %
              attrs([("Name", name), ("ScriptLanguage", "PascalScript"), ("DataSets", ";".join(datasets)),
                     ("Script", script.replace("\n", "\r\n") if script else None),
                     ("PropData", propdata(datasets))]))
    page = '  <Page%s>' % attrs([("Name", "Page1"), ("LeftMargin", "15"), ("TopMargin", "10"),
                                 ("RightMargin", "10"), ("BottomMargin", "5")] + page_events)
    lines = ['<?xml version="1.0" encoding="utf-8" standalone="no"?>', report, page]
    lines += bands
    lines += ["  </Page>", "</Report>"]
    with open(os.path.join(HERE, filename), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


# ---- the invoices -------------------------------------------------------------------

FIXED_SCRIPT = """{ Fixed invoice: which blocks print.  Each rule runs before its band. }

procedure PageHeader1OnBeforePrint(Sender: TObject);
begin
  { the page number for the footers ("#s") }
  setPage(<Page#>);
end;

procedure ChildAdresseOnBeforePrint(Sender: TObject);
begin
  { the address, place and date, title and number: first page only }
  ChildAdresse.Visible := <Page#> = 1;
end;

procedure ChildTextObenOnBeforePrint(Sender: TObject);
begin
  ChildTextOben.Visible := (<Page#> = 1) and (<DBVar."TextOben"> <> '');
end;

procedure ChildAuftragTextOnBeforePrint(Sender: TObject);
begin
  ChildAuftragText.Visible := (<Page#> = 1) and (<DBAuftrag."Text"> <> '');
end;

procedure ChildPosTextOnBeforePrint(Sender: TObject);
begin
  ChildPosText.Visible := <DBPos."Text"> <> '';
end;

procedure ColumnFooter1OnBeforePrint(Sender: TObject);
begin
  { the carry-over, while the positions go on on the next page }
  ColumnFooter1.Visible := not <DBVar."ifEof">;
end;

procedure ChildBruttoOnBeforePrint(Sender: TObject);
begin
  { prices including VAT, or no VAT at all: the total alone }
  ChildBrutto.Visible := <DBVar."ifBrutto">;
end;

procedure ChildNettoOnBeforePrint(Sender: TObject);
begin
  { net, VAT and total }
  ChildNetto.Visible := not <DBVar."ifBrutto">;
end;

procedure ChildMwstOnBeforePrint(Sender: TObject);
begin
  { the VAT table, when there are VAT groups }
  ChildMwst.Visible := <DBVar."MwstCode"> <> '';
end;

procedure PageFooter1OnBeforePrint(Sender: TObject);
begin
  { the footer's rule only under a footer text }
  LineFuss.Visible := Trim(<DBVar."FussL"> + <DBVar."FussM"> + <DBVar."FussR">) <> '';
end;

begin
end."""


def totals_bands(prefix_font):
    """The summary chain shared by both invoices: gross or net totals, VAT table, lower text."""
    pf = {"parent": True} if prefix_font else {}
    bold = {"style": "Bold"}
    out = []
    out += band("ReportSummary1", "ReportSummary", 160, 0, [], hidden=True, children=True, child="ChildBrutto")
    out += band("ChildBrutto", "Child", 165, 9, [
        line("LineBrutto1", 0, 1, 185),
        text("TotalBruttoLabel", 100, 2, 45, 5, 'Total [DBVar."Waehrung"]', **bold),
        text("TotalBrutto", 145, 2, 40, 5, '[DBAuftrag."Total"]', align="Right", fmt="%2.2n", **bold),
        line("LineBrutto2", 0, 7.5, 185),
    ], child="ChildNetto", children=True, event=True)
    out += band("ChildNetto", "Child", 175, 17, [
        line("LineNetto1", 0, 1, 185),
        text("NettoLabel", 100, 2, 45, 5, 'Summe [DBVar."Waehrung"]', **pf),
        text("Netto", 145, 2, 40, 5, '[DBAuftrag."Netto"]', align="Right", fmt="%2.2n", **pf),
        text("MwstLabel", 100, 6.5, 45, 5, "MwSt", **pf),
        text("Mwst", 145, 6.5, 40, 5, '[DBAuftrag."BetrMwst"]', align="Right", fmt="%2.2n", **pf),
        text("TotalNettoLabel", 100, 11, 45, 5, 'Total [DBVar."Waehrung"]', **bold),
        text("TotalNetto", 145, 11, 40, 5, '[DBAuftrag."Total"]', align="Right", fmt="%2.2n", **bold),
        line("LineNetto2", 0, 16, 185),
    ], child="ChildMwst", children=True, event=True)
    small = {"size": "8"} if not prefix_font else {"parent": True}
    out += band("ChildMwst", "Child", 195, 10, [
        text("MwstCodeLabel", 0, 0.5, 11, 4, "Code", **small),
        text("MwstSatzLabel", 13, 0.5, 12, 4, "Satz", align="Right", **small),
        text("MwstNettoLabel", 25, 0.5, 18, 4, "Netto", align="Right", **small),
        text("MwstMwstLabel", 45, 0.5, 15, 4, "MwSt", align="Right", **small),
        text("MwstBruttoLabel", 60, 0.5, 18, 4, "Brutto", align="Right", **small),
        text("MwstCode", 0, 5, 11, 4, '[DBVar."MwstCode"]', nowrap=True, stretch=True, **small),
        text("MwstSatz", 13, 5, 12, 4, '[DBVar."MwstSatz"]', align="Right", nowrap=True, stretch=True, **small),
        text("MwstNetto", 25, 5, 18, 4, '[DBVar."Netto"]', align="Right", nowrap=True, stretch=True, **small),
        text("MwstMwst", 45, 5, 15, 4, '[DBVar."Mwst"]', align="Right", nowrap=True, stretch=True, **small),
        text("MwstBrutto", 60, 5, 18, 4, '[DBVar."Brutto"]', align="Right", nowrap=True, stretch=True, **small),
    ], child="ChildTextUnten", children=True, stretch=True, event=True,
        **({"size": "8"} if prefix_font else {}))
    out += band("ChildTextUnten", "Child", 210, 6, [
        text("TextUnten", 0, 1, 185, 5, '[DBVar."TextUnten"]', stretch=True, **pf),
    ], stretch=True)
    return out


def fixed_invoice():
    bands = []
    bands += band("PageHeader1", "PageHeader", 0, 36, [
        rich("Briefkopf", 0, 0, 127, 35, "DBFirma", "Briefkopf"),
        picture("Logo", 128, 0, 57, 35, "DBFirma", "Logo"),
    ], stretch=True, child="ChildAdresse", children=True, event=True)
    bands += band("ChildAdresse", "Child", 40, 60, [
        text("Adresse", 100, 3, 85, 40, '[DBVar."Adresse"]', stretch=True),
        text("Titel", 0, 44, 59, 7, '[DBAuftrag."Titel"]', size="16", style="Bold"),
        text("OrtDatum", 100, 46, 85, 5, '[DBFirma."Ort"], [DBAuftrag."Datum"]'),
        text("AuftragNr", 0, 53, 43, 5, '[DBVar."AuftragNr"]', style="Bold", nowrap=True),
    ], stretch=True, child="ChildTextOben", event=True)
    bands += band("ChildTextOben", "Child", 105, 6, [
        text("TextOben", 0, 1, 185, 5, '[DBVar."TextOben"]', stretch=True),
    ], stretch=True, child="ChildAuftragText", children=True, event=True)
    bands += band("ChildAuftragText", "Child", 115, 6, [
        text("AuftragText", 0, 1, 185, 5, '[DBAuftrag."Text"]', stretch=True),
    ], stretch=True, event=True)
    bands += band("ColumnHeader1", "ColumnHeader", 125, 13, [
        text("Seite", 125, 0, 60, 5, "Seite: [Page#]", align="Right"),
        text("Balken", 0, 6, 185, 6, "", color="15790320", frame="Bottom"),
        line("LineKopf1", 0, 6, 185),
        text("KopfMenge", 0, 7, 10, 4, "Menge", nowrap=True),
        text("KopfArtikel", 23, 7, 21, 4, "Artikel"),
        text("KopfBezeichnung", 45, 7, 80, 4, "Bezeichnung"),
        text("KopfMwStC", 126, 7, 7, 4, "C"),
        text("KopfPreis", 145, 7, 17, 4, "Preis", align="Right"),
        text("KopfTotal", 163, 7, 22, 4, 'Total [DBVar."Waehrung"]', align="Right", nowrap=True),
    ], style="Bold")
    bands += band("MasterData1", "MasterData", 140, 4, [
        text("Menge", 0, 0, 10, 4, '[DBPos."Menge"]', hidezeros=True),
        text("Einheit", 11, 0, 11, 4, '[DBPos."Einheit"]'),
        text("ArtikelNr", 23, 0, 21, 4, '[DBPos."ArtikelNr"]'),
        text("Bezeichnung", 45, 0, 80, 4, '[DBPos."Bezeichnung"]', stretch=True),
        text("MwStC", 126, 0, 7, 4, '[DBPos."MwStC"]'),
        text("Rabatt", 133, 0, 12, 4, '[DBPos."Rabatt"]', fmt="%g%%", hidezeros=True, nowrap=True),
        text("Preis", 145, 0, 17, 4, '[DBPos."Preis"]', align="Right", fmt="%2.2n", nowrap=True),
        text("Total", 163, 0, 22, 4, '[DBPos."Total"]', align="Right", fmt="%2.2n", nowrap=True),
    ], dataset="DBPos", stretch=True, child="ChildPosText")
    bands += band("ChildPosText", "Child", 146, 5, [
        text("PosText", 23, 0, 118, 5, '[DBPos."Text"]', stretch=True),
    ], stretch=True, event=True)
    bands += band("ColumnFooter1", "ColumnFooter", 153, 7, [
        line("LineUebertrag", 0, 0.5, 185),
        text("UebertragLabel", 0, 1, 40, 5, "\u00dcbertrag", style="Bold"),
        text("Uebertrag", 145, 1, 40, 5, '[SUM(<DBPos."Total">)]', align="Right", fmt="%2.2n", style="Bold"),
    ], event=True)
    bands += totals_bands(False)
    bands += band("PageFooter1", "PageFooter", 270, 9, [
        line("LineFuss", 0, 0.5, 185),
        text("FussL", 0, 1, 60, 4, '[DBVar."FussL"]', size="9", stretch=True, autowidth=True, html=True),
        text("FussM", 62.5, 1, 60, 4, '[DBVar."FussM"]', size="9", align="Center", stretch=True, autowidth=True,
             html=True),
        text("FussR", 125, 1, 60, 4, '[DBVar."FussR"]', size="9", align="Right", stretch=True, autowidth=True,
             html=True),
    ], stretch=True, event=True)
    write("Auftrag1.fr3", "Auftrag", ("DBAuftrag", "DBPos", "DBFirma", "DBVar"), FIXED_SCRIPT, [], bands)


INTERN_SCRIPT = """{ Invoice laid out by the print parameters of the company record.
  Before each page the parameters (name=value lines, the layout rows
  rewritten as "Name=Text;Pos;Len;Orient;Vis") are read into a list and
  applied; after the page the list is released.  Positions in the
  parameters are millimetres from the paper's edge; the page's margins
  are 15 mm on the left and 10 mm at the top. }

var
  P: TStringList;
  FooterDesign: Extended;

const
  MM = 3.77953;

{ The value of a parameter, '' when there is none. }
function Par(Name: String): String;
begin
  Result := '';
  if P <> nil then Result := Trim(P.Values[Name]);
end;

{ A parameter read as an integer: the default when it is missing,
  0 when it cannot be read. }
function ParInt(Name: String; Default: Integer): Integer;
var
  S: String;
begin
  S := Par(Name);
  if S = '' then
    Result := Default
  else
    Result := StrToIntDef(S, 0);
end;

{ Cuts the first part off a row "Text;Pos;Len;Orient;Vis". }
function CutPart(var Row: String): String;
var
  I: Integer;
begin
  I := Pos(';', Row);
  if I = 0 then
  begin
    Result := Row;
    Row := '';
  end
  else
  begin
    Result := Copy(Row, 1, I - 1);
    Delete(Row, 1, I);
  end;
end;

procedure Align(Cell: TObject; Orient: Integer);
begin
  if Orient = 1 then Cell.HAlign := haLeft
  else if Orient = 0 then Cell.HAlign := haCenter
  else if Orient = -1 then Cell.HAlign := haRight;
end;

{ One column: its header cell and its data cell. }
procedure Column(Name: String; Head, Data: TObject; KeepHead: Boolean);
var
  Row, Text: String;
  X, Len, Orient, Vis: Integer;
begin
  Row := Par(Name);
  Text := CutPart(Row);
  X := StrToIntDef(Trim(CutPart(Row)), 0);
  Len := StrToIntDef(Trim(CutPart(Row)), 0);
  Orient := StrToIntDef(Trim(CutPart(Row)), 0);
  Vis := StrToIntDef(Trim(CutPart(Row)), 0);
  if not KeepHead then
  begin
    Head.Text := Text;
    Head.Left := (X - 15) * MM;
    if Len > 0 then Head.Width := Len * MM;
    Align(Head, Orient);
  end;
  Data.Left := (X - 15) * MM;
  if Len > 0 then Data.Width := Len * MM;
  Align(Data, Orient);
  if Vis > 0 then
  begin
    if not KeepHead then Head.Visible := True;
    Data.Visible := True;
  end
  else if Vis < 0 then
  begin
    if not KeepHead then Head.Visible := False;
    Data.Visible := False;
  end;
end;

procedure Page1OnBeforePrint(Sender: TObject);
var
  F: String;
  Lines: Integer;
begin
  if P <> nil then P.Free;
  P := TStringList.Create;
  P.Text := <DBVar."Params">;

  { 1. the columns }
  Column('Menge', KopfMenge, Menge, False);
  Column('Einheit', KopfEinheit, Einheit, False);
  Column('ArtNr', KopfArtNr, ArtikelNr, False);
  Column('Bezeichnung', KopfBezeichnung, Bezeichnung, False);
  Column('MwStC', KopfMwStC, MwStC, False);
  Column('Rabatt', KopfRabatt, Rabatt, False);
  Column('Preis', KopfPreis, Preis, False);
  Column('Total', KopfTotal, Total, True);
  Column('Feld1', KopfFeld1, Feld1, False);
  Column('Feld2', KopfFeld2, Feld2, False);
  Column('Feld3', KopfFeld3, Feld3, False);

  { 2. the position text from Bezeichnung to 20 units before Total }
  PosText.Left := Bezeichnung.Left;
  PosText.Width := Max(Total.Left - 20 - Bezeichnung.Left, 1);

  { 3. the letterhead }
  Briefkopf.Left := (ParInt('AbsPosX', 20) - 15) * MM;
  Briefkopf.Top := (ParInt('AbsPosY', 20) - 10) * MM;
  Briefkopf.Width := ParInt('AbsPosL', 100) * MM;
  Briefkopf.Height := ParInt('AbsPosH', 30) * MM;

  { 4. the logo; a box of both sizes stretches the picture }
  Logo.Left := (ParInt('LogoPosX', 0) - 15) * MM;
  Logo.Top := (ParInt('LogoPosY', 0) - 10) * MM;
  if ParInt('LogoPosL', 0) > 0 then Logo.Width := ParInt('LogoPosL', 0) * MM;
  if ParInt('LogoPosH', 0) > 0 then Logo.Height := ParInt('LogoPosH', 0) * MM;
  if (ParInt('LogoPosL', 0) > 0) and (ParInt('LogoPosH', 0) > 0) then
  begin
    Logo.Stretched := True;
    Logo.KeepAspectRatio := False;
  end;

  { 5. the address, and place and date when placed }
  Adresse.Left := (ParInt('AdrPosX', 120) - 15) * MM;
  if ParInt('OrtPosX', 0) > 0 then OrtDatum.Left := (ParInt('OrtPosX', 0) - 15) * MM;

  { 6. the colour of the column titles }
  Balken.Color := StrToIntDef(Par('TitleColorHg'), 0);

  { 7. the footer's height for its lines }
  Lines := StrToIntDef(VarToStr(<DBVar."FussLines">), 0);
  if Lines > 6 then Lines := 6;
  PageFooter1.Height := Max(FooterDesign, Lines * 4 * MM + 0.5 * MM);

  { 9. the font }
  F := Par('Font');
  if F <> '' then
  begin
    ChildAdresse.Font.Name := F;
    ChildTextOben.Font.Name := F;
    ChildAuftragText.Font.Name := F;
    ColumnHeader1.Font.Name := F;
    MasterData1.Font.Name := F;
    ChildPosText.Font.Name := F;
    ColumnFooter1.Font.Name := F;
    ChildBrutto.Font.Name := F;
    ChildNetto.Font.Name := F;
    ChildMwst.Font.Name := F;
    ChildTextUnten.Font.Name := F;
    PageFooter1.Font.Name := F;
    Titel.Font.Name := F;
    AuftragNr.Font.Name := F;
    Seite.Font.Name := F;
    TotalBruttoLabel.Font.Name := F;
    TotalBrutto.Font.Name := F;
    TotalNettoLabel.Font.Name := F;
    TotalNetto.Font.Name := F;
    UebertragLabel.Font.Name := F;
    Uebertrag.Font.Name := F;
  end;
end;

{ 11. the list is released after the page }
procedure Page1OnAfterPrint(Sender: TObject);
begin
  if P <> nil then P.Free;
  P := nil;
end;

procedure PageHeader1OnBeforePrint(Sender: TObject);
begin
  setPage(<Page#>);
end;

{ 10. the address block on every page, or on the first only }
procedure ChildAdresseOnBeforePrint(Sender: TObject);
begin
  if ParInt('ShowSeite2', 0) < 1 then
    ChildAdresse.Visible := True
  else
    ChildAdresse.Visible := <Page#> = 1;
  if ChildAdresse.Visible then
  begin
    Adresse.Top := ParInt('AdrPosY', 35) * MM - Engine.CurY - 10 * MM;
    if Par('OrtPosY') > '0' then
      OrtDatum.Top := ParInt('OrtPosY', 0) * MM - Engine.CurY - 10 * MM;
  end;
end;

procedure ChildTextObenOnBeforePrint(Sender: TObject);
begin
  ChildTextOben.Visible := (<Page#> = 1) and (<DBVar."TextOben"> <> '');
end;

procedure ChildAuftragTextOnBeforePrint(Sender: TObject);
begin
  ChildAuftragText.Visible := (<Page#> = 1) and (<DBAuftrag."Text"> <> '');
end;

procedure ChildPosTextOnBeforePrint(Sender: TObject);
begin
  ChildPosText.Visible := <DBPos."Text"> <> '';
end;

procedure ColumnFooter1OnBeforePrint(Sender: TObject);
begin
  ColumnFooter1.Visible := not <DBVar."ifEof">;
end;

procedure ChildBruttoOnBeforePrint(Sender: TObject);
begin
  ChildBrutto.Visible := <DBVar."ifBrutto">;
end;

procedure ChildNettoOnBeforePrint(Sender: TObject);
begin
  ChildNetto.Visible := not <DBVar."ifBrutto">;
end;

procedure ChildMwstOnBeforePrint(Sender: TObject);
begin
  ChildMwst.Visible := <DBVar."MwstCode"> <> '';
end;

{ 8. the footer's rule only under a footer text }
procedure PageFooter1OnBeforePrint(Sender: TObject);
begin
  LineFuss.Visible := Trim(<DBVar."FussL"> + <DBVar."FussM"> + <DBVar."FussR">) <> '';
end;

begin
  FooterDesign := PageFooter1.Height;
end."""


def intern_invoice():
    bands = []
    pf = {"parent": True}
    bands += band("PageHeader1", "PageHeader", 0, 31, [
        rich("Briefkopf", 0, 0, 119, 31, "DBFirma", "Briefkopf"),
        picture("Logo", 120, 0, 65, 31, "DBFirma", "Logo"),
    ], stretch=True, child="ChildAdresse", children=True, event=True)
    bands += band("ChildAdresse", "Child", 35, 55, [
        text("Adresse", 100, 0, 85, 39, '[DBVar."Adresse"]', stretch=True, **pf),
        text("Titel", 0, 40, 80, 7, '[DBAuftrag."Titel"]', size="16", style="Bold"),
        text("OrtDatum", 100, 42, 90, 5, '[DBFirma."Ort"], [DBAuftrag."Datum"]', **pf),
        text("AuftragNr", 0, 49, 80, 5, '[DBVar."AuftragNr"]', style="Bold", nowrap=True),
    ], stretch=True, child="ChildTextOben", event=True)
    bands += band("ChildTextOben", "Child", 95, 6, [
        text("TextOben", 0, 1, 185, 5, '[DBVar."TextOben"]', stretch=True, **pf),
    ], stretch=True, child="ChildAuftragText", children=True, event=True)
    bands += band("ChildAuftragText", "Child", 105, 6, [
        text("AuftragText", 0, 1, 185, 5, '[DBAuftrag."Text"]', stretch=True, **pf),
    ], stretch=True, event=True)
    # Column cells at the design positions of the default layout (x = Pos - 15).
    cols = [  # name, header text, data text, x, width, align, extra
        ("Menge", "Menge", '[DBPos."Menge"]', 0, 11, None, {"hidezeros": True}),
        ("Einheit", "", '[DBPos."Einheit"]', 12, 8, None, {}),
        ("ArtNr", "ArtikelNr", '[DBPos."ArtikelNr"]', 20, 25, None, {}),
        ("Bezeichnung", "Bezeichnung", '[DBPos."Bezeichnung"]', 46, 80, None, {"stretch": True}),
        ("MwStC", "C", '[DBPos."MwStC"]', 131, 6, "Center", {}),
        ("Rabatt", "", '[DBPos."Rabatt"]', 150, 10, None,
         {"fmt": "%g%%", "hidezeros": True, "nowrap": True, "hidden": True}),
        ("Preis", "Preis", '[DBPos."Preis"]', 147, 20, "Right", {"fmt": "%2.2n", "nowrap": True}),
        ("Total", 'Total [DBVar."Waehrung"]', '[DBPos."Total"]', 175, 10, "Right", {"fmt": "%2.2n", "nowrap": True}),
        ("Feld1", "", '[DBPos."Feld1"]', 82, 15, None, {"hidden": True}),
        ("Feld2", "", '[DBPos."Feld2"]', 97, 15, None, {"hidden": True}),
        ("Feld3", "", '[DBPos."Feld3"]', 112, 15, None, {"hidden": True}),
    ]
    head = [text("Seite", 125, 0, 60, 5, "Seite: [Page#]", align="Right", style="Bold"),
            text("Balken", 0, 6, 185, 6, "", color="12632256", frame="Bottom"),
            line("LineKopf1", 0, 6, 185)]
    data = []
    for name, htext, dtext, x, w, align, extra in cols:
        hk = {"parent": True}
        if align:
            hk["align"] = align
        if extra.get("hidden"):
            hk["hidden"] = True
        if name == "Total":
            head.append(text("Kopf" + name, 155, 7, 30, 4, htext, align="Right", **{"parent": True}))
        else:
            head.append(text("Kopf" + name, x, 7, w, 4, htext, nowrap=True, **hk))
        dk = dict(extra)
        dk["parent"] = True
        if align:
            dk["align"] = align
        data.append(text("ArtikelNr" if name == "ArtNr" else name, x, 0, w, 4, dtext, **dk))
    bands += band("ColumnHeader1", "ColumnHeader", 115, 13, head, style="Bold")
    bands += band("MasterData1", "MasterData", 130, 4, data, dataset="DBPos", stretch=True, child="ChildPosText")
    bands += band("ChildPosText", "Child", 136, 5, [
        text("PosText", 46, 0, 109, 5, '[DBPos."Text"]', stretch=True, **pf),
    ], stretch=True, event=True)
    bands += band("ColumnFooter1", "ColumnFooter", 143, 7, [
        line("LineUebertrag", 0, 0.5, 185),
        text("UebertragLabel", 0, 1, 40, 5, "\u00dcbertrag", style="Bold"),
        text("Uebertrag", 145, 1, 40, 5, '[SUM(<DBPos."Total">)]', align="Right", fmt="%2.2n", style="Bold"),
    ], event=True)
    bands += totals_bands(True)
    bands += band("PageFooter1", "PageFooter", 270, 9, [
        line("LineFuss", 0, 0.5, 185),
        text("FussL", 0, 1, 60, 4, '[DBVar."FussL"]', stretch=True, autowidth=True, html=True, **pf),
        text("FussM", 62.5, 1, 60, 4, '[DBVar."FussM"]', align="Center", stretch=True, autowidth=True, html=True,
             **pf),
        text("FussR", 125, 1, 60, 4, '[DBVar."FussR"]', align="Right", stretch=True, autowidth=True, html=True,
             **pf),
    ], stretch=True, event=True, size="8")
    write("AuftragIntern.fr3", "AuftragIntern", ("DBAuftrag", "DBPos", "DBFirma", "DBVar"), INTERN_SCRIPT,
          [("OnBeforePrint", "Page1OnBeforePrint"), ("OnAfterPrint", "Page1OnAfterPrint")], bands)


def invoice_list():
    bands = []
    bands += band("PageHeader1", "PageHeader", 0, 17, [
        text("Titel", 0, 1, 117, 8, '[DBVar."Titel"]', size="16", style="Bold"),
        text("Datum", 157, 10, 28, 5, "[Date]", align="Right"),
        line("LineTitel", 0, 16, 185),
    ])
    bands += band("ColumnHeader1", "ColumnHeader", 20, 7, [
        line("LineKopf1", 0, 0.5, 185),
        text("KopfDatum", 0, 1, 20, 5, "Datum"),
        text("KopfNr", 21, 1, 26, 5, "Nr"),
        text("KopfTitel", 48, 1, 29, 5, "Titel"),
        text("KopfName", 79, 1, 81, 5, "Name"),
        text("KopfBetrag", 165, 1, 20, 5, "Betrag", align="Right"),
        line("LineKopf2", 0, 6.5, 185),
    ], style="Bold")
    bands += band("MasterData1", "MasterData", 30, 5, [
        text("Datum", 0, 0, 20, 5, '[DBAuftrag."Datum"]', nowrap=True),
        text("NrList", 21, 0, 26, 5, '[DBVar."NrList"]', nowrap=True),
        text("AuftragTitel", 48, 0, 29, 5, '[DBAuftrag."Titel"]', nowrap=True),
        text("AdrList", 79, 0, 81, 5, '[DBVar."AdrList"]', stretch=True),
        text("Total", 163, 0, 22, 5, '[DBAuftrag."Total"]', align="Right", fmt="%2.2n", nowrap=True),
    ], dataset="DBAuftrag", stretch=True)
    bands += band("ColumnFooter1", "ColumnFooter", 40, 7, [
        line("LineSumme", 0, 0.5, 185),
        text("SummeLabel", 0, 1, 40, 5, "Total"),
        text("Summe", 140, 1, 45, 5, '[SUM(<DBAuftrag."Total">)]', align="Right", fmt="%2.2n"),
    ], style="Bold")
    bands += band("ReportSummary1", "ReportSummary", 50, 4, [
        line("LineDoppelt1", 0, 1, 185),
        line("LineDoppelt2", 0, 2, 185),
    ], style="Bold")
    bands += band("PageFooter1", "PageFooter", 270, 6, [
        line("LineFuss", 0, 0.5, 185),
        text("DatumZeit", 62.5, 1, 60, 4, "[Date], [Time]", align="Center"),
        text("Seite", 125, 1, 60, 4, "Seite: [Page]", align="Right"),
    ], size="9")
    write("Auftrag_Liste.fr3", "Auftrag_Liste", ("DBAuftrag", "DBVar"), "", [], bands)


if __name__ == "__main__":
    fixed_invoice()
    intern_invoice()
    invoice_list()
