DROP TABLE Artikel;
CREATE TABLE Artikel (
  ArtikelNr VARCHAR(16),
  ArtikelGruppe VARCHAR(12),
  Bezeichnung VARCHAR(50),
  MwstC VARCHAR(3),
  Feld1 VARCHAR(30),
  Feld2 VARCHAR(30),
  Feld3 VARCHAR(30),
  Einkauf FLOAT,
  Preis FLOAT,
  Einheit VARCHAR(6),
  Lieferant INTEGER,
  AdrNr INTEGER,
  Bemerkung MEMO,
  INDEX Artikel (ArtikelNr NOCASE)
);

DROP TABLE Adresse;
CREATE TABLE Adresse (
  [Adrnr] AUTOINC,
  [Anrede] VARCHAR(20),
  [Firma] VARCHAR(60),
  [Name] VARCHAR(30),
  [Vorname] VARCHAR(30),
  [Zusatz] VARCHAR(30),
  [Strasse] VARCHAR(30),
  [PLZ] VARCHAR(5),
  [Ort] VARCHAR(30),
  [Land] VARCHAR(20),
  [Sprache] VARCHAR(3),
  [Code] VARCHAR(6),
  [Status] VARCHAR(3),
  [ungültig] LOGICAL,
  [Privat] LOGICAL,
  [Referenz] LOGICAL,
  [Interessent] LOGICAL,
  [Kunde] LOGICAL,
  [Lieferant] LOGICAL,
  [Sel] LOGICAL,
  [TelefonP] VARCHAR(20),
  [TelefonG] VARCHAR(20),
  [Mobile] VARCHAR(20),
  [Fax] VARCHAR(20),
  [EMail] VARCHAR(50),
  [URL] VARCHAR(50),
  [UST] VARCHAR(30),
  [Datum] DATETIME,
  [Kontakt] DATETIME,
  [Geburtsdat] DATETIME,
  [Bemerkung] VARCHAR(255),
  [Notizen] MEMO,
  [Bild] BLOB,
  PRIMARY KEY Adresse ([Adrnr]),
  INDEX AdrName ([Name] NOCASE, [Vorname] NOCASE),
  INDEX AdrFirma ([Firma] NOCASE, [Name] NOCASE)
);

DROP TABLE Kat;
CREATE TABLE Kat (
  [ID] VARCHAR(3) NOT NULL,
  [Titel] VARCHAR(20) NOT NULL,
  [Bezeichnung] VARCHAR(20),
  [Layout] VARCHAR(3)
);

DROP TABLE Kontxt;
CREATE TABLE Kontxt (
  [ID] VARCHAR(3) NOT NULL,
  [Bezeichnung] VARCHAR(20) NOT NULL,
  [Text] MEMO,
  INDEX Kontxt ([ID])
);

DROP TABLE MwSt;
CREATE TABLE MwSt (
  [MwStC] VARCHAR(3) NOT NULL,
  [Satz] FLOAT NOT NULL,
  [MwStText] VARCHAR(30) NOT NULL,
  UNIQUE INDEX MwSt ([MwStC])
);

DROP TABLE Version;
CREATE TABLE Version (
  [ID] INTEGER DEFAULT 0,
  [Bez] VARCHAR(20),
  [Nr] FLOAT DEFAULT 0,
  [Date] DATE
);

DROP TABLE Waehrung;
CREATE TABLE Waehrung (
  [Waehr] VARCHAR(3) NOT NULL,
  [Bezeichnung] VARCHAR(25),
  [Kurs] FLOAT NOT NULL,
  [Einheit] INTEGER
);

DROP TABLE Firma;
CREATE TABLE Firma (
  [ID] INTEGER,
  [Name] VARCHAR(30),
  [PLZ] VARCHAR(6),
  [Ort] VARCHAR(30),
  [Waehrung] VARCHAR(6),
  [Rund05] LOGICAL,
  [MwStArt] INTEGER DEFAULT 0,
  [Beleg] INTEGER,
  [Font] VARCHAR(20) DEFAULT 'Arial',
  [Briefkopf] FORMATTEDMEMO,
  [Logo] GRAPHIC,
  [FussL] MEMO,
  [FussC] MEMO,
  [FussR] MEMO,
  [Param] MEMO,
  [Notiz] MEMO
);

DROP TABLE AufPos;
CREATE TABLE AufPos (
  [AuftrNr] INTEGER NOT NULL,
  [PosNr] AUTOINC,
  [SortNr] INTEGER,
  [PosC] VARCHAR(2),
  [Menge] FLOAT,
  [Einheit] VARCHAR(6),
  [ArtikelNr] VARCHAR(16),
  [Bezeichnung] VARCHAR(50),
  [MwStC] VARCHAR(3),
  [Feld1] VARCHAR(30),
  [Feld2] VARCHAR(30),
  [Feld3] VARCHAR(30),
  [Preis] FLOAT,
  [Rabatt] FLOAT,
  [Total] FLOAT,
  [Text] MEMO,
  INDEX AufPos ([AuftrNr], [PosC], [SortNr], [PosNr])
);

DROP TABLE Auftrag;
CREATE TABLE Auftrag (
  [AuftrNr] AUTOINC,
  [AuftrZNr] VARCHAR(20),
  [Rechnung] INTEGER,
  [Art] INTEGER,
  [Kat] VARCHAR(3),
  [AuftrC] VARCHAR(2),
  [Report] VARCHAR(3),
  [Kontxt1] VARCHAR(3),
  [Kontxt2] VARCHAR(3),
  [Titel] VARCHAR(30),
  [AdrNr] INTEGER,
  [Anrede] VARCHAR(50),
  [Firma] VARCHAR(50),
  [Name] VARCHAR(50),
  [Vorname] VARCHAR(50),
  [Zusatz] VARCHAR(50),
  [Strasse] VARCHAR(50),
  [Land] VARCHAR(50),
  [PLZ] VARCHAR(50),
  [Ort] VARCHAR(50),
  [Datum] DATETIME,
  [Dat1] DATETIME,
  [Dat2] DATETIME,
  [Dat3] DATETIME,
  [DatFaellig] DATETIME,
  [DatErl] DATETIME,
  [DatDruck] DATETIME,
  [DatLMut] DATETIME,
  [Netto] FLOAT,
  [BetrMwst] FLOAT,
  [Brutto] FLOAT,
  [Zuschlag] FLOAT,
  [Total] FLOAT,
  [MwStC] VARCHAR(3),
  [MwStSatz] FLOAT,
  [MwStArt] INTEGER,
  [Waehrung] VARCHAR(3),
  [BetrBez] FLOAT,
  [Erledigt] LOGICAL,
  [Status] VARCHAR(3),
  [URef] VARCHAR(12),
  [IRef] VARCHAR(12),
  [Text] MEMO,
  [Bemerkung] MEMO,
  [Lieferc] VARCHAR(20),
  [Wiederholung] VARCHAR(20),
  [Teillieferung] VARCHAR(20),
  INDEX Auftrag ([AuftrNr]),
  INDEX Name ([Name] NOCASE, [Vorname] NOCASE, [AuftrNr])
);

DROP TABLE Titel;
CREATE TABLE Titel (
  [Text] VARCHAR(30),
  INDEX Titel ([Text] NOCASE)
);

DROP TABLE Status;
CREATE TABLE Status (
  [Id] VARCHAR(3),
  [Text] VARCHAR(30),
  PRIMARY KEY Status ([Id] NOCASE)
);

INSERT INTO Version (ID, Bez, Nr, 'Date') values (1, 'Auf', 4, NULL);
