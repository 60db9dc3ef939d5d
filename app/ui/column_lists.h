// The column lists of the program's record lists: the grids of the main
// window's pages, the invoice search and the address, article and supplier
// pick lists show these fields in this order.
#pragma once

namespace app {

inline constexpr const char* invoiceColumns =
    "AuftrNr,Rechnung,AuftrZNr,AdrNr,Titel,Firma,Name,Vorname,Strasse,Land,PLZ,Ort,Datum,DatErl,Total";
inline constexpr const char* positionColumns = "Menge,Einheit,ArtikelNr,MwStC,Bezeichnung,Preis,Total";
inline constexpr const char* articleColumns = "ArtikelNr,ArtikelGruppe,Einheit,MwStC,Bezeichnung,Preis";
inline constexpr const char* addressColumns = "AdrNr,Anrede,Firma,Name,Vorname,Zusatz,Strasse,Land,PLZ,Ort";

}  // namespace app
