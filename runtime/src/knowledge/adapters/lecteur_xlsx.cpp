/*
 * Turns the XML parts of a spreadsheet package into rows of cell text, and those rows into page
 * text. Constructing a Classeur reads the relationships first, since the worksheets, shared
 * strings and styles are found through them, and stores the result in one Donnees. Cell contents
 * are not kept: parcourir_rangees and plages_fusionnees stream the worksheet's part again at each
 * call. In that stream a few flags follow the open elements, and when a cell closes, its type,
 * shared string or style decides its text. pages_du_classeur sits on top and joins the rows into
 * one page per worksheet, up to a cell limit.
 */
#include "knowledge/adapters/lecteur_xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include <libxml/xmlreader.h>

#include "knowledge/adapters/archive_zip.hpp"
#include "knowledge/adapters/lecteur_docx.hpp"
#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::adapters {

namespace {

constexpr std::uint64_t PETITE_PARTIE_MAX = 64ULL << 20;   // workbook, relationships, styles
constexpr std::uint64_t CHAINES_MAX = 256ULL << 20;         // shared strings, held in memory
constexpr std::size_t COLONNES_MAX = 16'384;                // the spreadsheet's own limit

// Whitespace nodes count as text, so a string made only of spaces keeps them.
bool est_texte_du_classeur(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

bool element(xmlTextReader* l) { return xmlTextReaderNodeType(l) == XML_READER_TYPE_ELEMENT; }
bool fin(xmlTextReader* l) { return xmlTextReaderNodeType(l) == XML_READER_TYPE_END_ELEMENT; }
// The reader sends no end event for an element written as <v/>. Code that raises a flag on a start
// tag must test this first, or the flag would stay up.
bool vide(xmlTextReader* l) { return element(l) && xmlTextReaderIsEmptyElement(l); }

// Keeps the final slash so that a name can be appended directly: "xl/workbook.xml" gives "xl/",
// and a part at the package root gives the empty text.
std::string dossier_de(const std::string& partie) {
  const auto barre = partie.rfind('/');
  return barre == std::string::npos ? std::string() : partie.substr(0, barre + 1);
}

// A relationship target made a part name: absolute from the package root, or
// relative to the source part's folder ("../" climbing).
std::string resoudre_cible(const std::string& dossier, const std::string& cible) {
  if (!cible.empty() && cible.front() == '/') return cible.substr(1);
  std::string base = dossier;
  std::string reste = cible;
  while (reste.rfind("../", 0) == 0) {
    reste.erase(0, 3);
    // Dropping the final slash first lets rfind reach the parent: from "xl/worksheets/", the
    // target "../styles.xml" leaves "xl/" and gives "xl/styles.xml". Climbing above the root stays
    // at the root.
    if (!base.empty()) base.pop_back();
    const auto barre = base.rfind('/');
    base = barre == std::string::npos ? std::string() : base.substr(0, barre + 1);
  }
  return base + reste;
}

// "BC12" → 54 (from 0); nothing without letters.
std::optional<std::size_t> colonne_de(std::string_view reference) {
  std::size_t colonne = 0;
  std::size_t lettres = 0;
  for (char c : reference) {
    // Base 26 with A worth 1, in either case: B is 2, then C gives 2 * 26 + 3 = 55, and the return
    // takes one off. The first character that is not a letter ends the column.
    if (c >= 'A' && c <= 'Z') colonne = colonne * 26 + static_cast<std::size_t>(c - 'A' + 1);
    else if (c >= 'a' && c <= 'z') colonne = colonne * 26 + static_cast<std::size_t>(c - 'a' + 1);
    else break;
    // A fifth letter refuses the reference, which also keeps the sum far from overflow.
    if (++lettres > 4) return std::nullopt;
  }
  if (lettres == 0) return std::nullopt;
  return colonne - 1;
}

// The whole text has to be a number: empty text, "12a", a leading space or plus sign, and a value
// too large for long long all give nothing.
std::optional<long long> entier_de(std::string_view s) {
  long long v = 0;
  const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Filled by the constructor and only read by the const methods afterwards. The positions in
// chaines and styles are the numbers cells refer to, so an entry may never be skipped when filling
// them.
struct Classeur::Donnees {
  struct Feuille {
    std::string titre;
    std::string partie;
  };
  FormeDesNombres forme = FormeDesNombres::PAGE;
  std::vector<Feuille> feuilles;
  // Tab of the workbook's view, counted among every sheet (charts included),
  // and the worksheet index of each tab that is one.
  std::size_t onglet_actif = 0;
  std::vector<std::optional<std::size_t>> feuille_de_l_onglet;
  std::vector<std::string> chaines;
  std::vector<GenreDeFormat> styles;  // by cell format index
  bool systeme_1904 = false;
};

// Some ids are settled by number alone, before the code is looked at; the others are judged by the
// letters of their code. "yyyy-mm-dd hh:mm" gives a date, "h:mm" a time alone, "mmm" a date, and
// "[Red]0.00" neither, because the bracketed part is passed over.
GenreDeFormat genre_de_format(int identifiant, const std::string& code) {
  if ((identifiant >= 14 && identifiant <= 17) || identifiant == 22 || (identifiant >= 27 && identifiant <= 36) ||
      (identifiant >= 50 && identifiant <= 58))
    return {true, false};
  if ((identifiant >= 18 && identifiant <= 21) || (identifiant >= 45 && identifiant <= 47)) return {true, true};
  if (identifiant < 164 && code.empty()) return {};
  // Letters outside quoted text, escapes and [..] sections (colours, locales).
  bool annee_ou_jour = false, mois_ou_minute = false, heure = false;
  bool guillemets = false;
  int crochets = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') guillemets = !guillemets;
    if (guillemets) continue;
    // These characters take the next one with them, so the d in "\d" is not read as a day. The
    // extra step of i is what skips it.
    if (c == '\\' || c == '_' || c == '*') {
      ++i;
      continue;
    }
    if (c == '[') {
      // [h], [mm], [ss]: elapsed time.
      if (i + 1 < code.size() && std::string_view("hHmMsS").find(code[i + 1]) != std::string_view::npos) heure = true;
      ++crochets;
      continue;
    }
    if (c == ']') {
      if (crochets) --crochets;
      continue;
    }
    if (crochets) continue;
    // Tested after quotes, escapes and brackets, so a semicolon inside one of them does not end
    // the section.
    if (c == ';') break;  // the first section decides
    switch (c) {
      case 'y': case 'Y': case 'd': case 'D': annee_ou_jour = true; break;
      // Seconds count as an hour does, which makes "mm:ss" a time rather than a month.
      case 'h': case 'H': case 's': case 'S': heure = true; break;
      case 'm': case 'M': mois_ou_minute = true; break;
      default: break;
    }
  }
  if (!annee_ou_jour && !mois_ou_minute && !heure) return {};
  // With an hour or seconds, "m" is minutes.
  return {true, heure && !annee_ou_jour};
}

// Whole values lose their decimals except for a table value stored as a real: 1200 stored as
// "1200.0" gives "1200" for PAGE and "1200.0" for TABLEAU.
std::string texte_de_nombre(double valeur, bool ecrit_en_reel, FormeDesNombres forme) {
  char tampon[64];
  // Below 1e15 the cast to long long is exact. Larger wholes, fractions and non-finite values go
  // to to_chars.
  if (std::isfinite(valeur) && valeur == std::floor(valeur) && std::fabs(valeur) < 1e15) {
    const auto entier = static_cast<long long>(valeur);
    std::string s = std::to_string(entier);
    if (forme == FormeDesNombres::TABLEAU && ecrit_en_reel) s += ".0";
    return s;
  }
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 stays "0.1" and 1e15 becomes "1e+15".
  const auto [p, e] = std::to_chars(tampon, tampon + sizeof tampon, valeur);
  return e == std::errc() ? std::string(tampon, p) : std::string();
}

std::string texte_de_date(double serie, bool systeme_1904, bool heure_seule) {
  using namespace std::chrono;
  const long long secondes = std::llround(serie * 86400.0);
  long long jours = secondes / 86400;
  long long reste = secondes % 86400;
  // Integer division truncates towards zero, so a negative serial needs a day borrowed: -0.25 is
  // -21600 seconds, which becomes 18:00:00 on the day before.
  if (reste < 0) {
    reste += 86400;
    --jours;
  }
  char heure[16];
  std::snprintf(heure, sizeof heure, "%02lld:%02lld:%02lld", reste / 3600, (reste / 60) % 60, reste % 60);
  // Only a serial below one day is written as a time alone: 0.75 gives "18:00:00", while 1.5 keeps
  // its date even under a time format.
  if (heure_seule && serie < 1) return heure;
  // The 1900 system counts a 29 February 1900 that never was.
  const sys_days epoque = systeme_1904 ? sys_days(year(1904) / 1 / 1)
                                       : (serie < 60 ? sys_days(year(1899) / 12 / 31) : sys_days(year(1899) / 12 / 30));
  // With the two 1900 epochs, serial 59 gives 1900-02-28 and serial 61 gives 1900-03-01; the
  // change of epoch absorbs the day that did not exist.
  const year_month_day jour(epoque + days(jours));
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u ", static_cast<int>(jour.year()),
                static_cast<unsigned>(jour.month()), static_cast<unsigned>(jour.day()));
  return std::string(date) + heure;
}

// Only the workbook part is required here. Without relationships there are no worksheets, without
// shared strings their cells read as empty, and without styles dates come out as plain numbers.
Classeur::Classeur(const std::filesystem::path& chemin, FormeDesNombres forme)
    : archive_(std::make_unique<ArchiveZip>(chemin)), donnees_(std::make_unique<Donnees>()) {
  donnees_->forme = forme;
  const std::string classeur = partie_principale(*archive_, "xl/workbook.xml");
  if (!archive_->contient(classeur)) throw ArchiveIllisible("partie manquante (" + classeur + ")");
  const std::string dossier = dossier_de(classeur);

  // Relationships of the workbook: id → (type, part).
  std::map<std::string, std::pair<std::string, std::string>> liens;
  // The relationships of a part sit in a "_rels" folder beside it: "xl/workbook.xml" has
  // "xl/_rels/workbook.xml.rels".
  const std::string rels = dossier + "_rels/" + classeur.substr(dossier.size()) + ".rels";
  if (archive_->contient(rels)) {
    archive_->parcourir_xml(rels, PETITE_PARTIE_MAX, [&](xmlTextReader* l) {
      if (element(l) && nom_local(l) == "Relationship") {
        const auto id = attribut(l, "Id");
        const auto type = attribut(l, "Type");
        const auto cible = attribut(l, "Target");
        // An entry lacking one of the three attributes is ignored, and a repeated id keeps its
        // last entry.
        if (id && type && cible) liens[*id] = {*type, resoudre_cible(dossier, *cible)};
      }
      return true;
    });
  }
  // Compares only the end of the type, so the namespace in front of it does not matter. With
  // several matches the first in id order wins; with none the result is empty.
  auto partie_de_type = [&](std::string_view suffixe) -> std::string {
    for (const auto& [id, lien] : liens)
      if (lien.first.ends_with(suffixe)) return lien.second;
    return {};
  };

  bool vue_lue = false;
  archive_->parcourir_xml(classeur, PETITE_PARTIE_MAX, [&](xmlTextReader* l) {
    if (!element(l)) return true;
    const auto nom = nom_local(l);
    if (nom == "workbookPr") {
      const auto v = attribut(l, "date1904");
      donnees_->systeme_1904 = v && (*v == "1" || *v == "true");
    } else if (nom == "workbookView") {
      // The first view is the one the workbook opens in.
      if (const auto v = attribut(l, "activeTab"); v && !vue_lue) {
        std::size_t n = 0;
        const auto [fin, e] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (e == std::errc() && fin == v->data() + v->size()) donnees_->onglet_actif = n;
      }
      // Set even when the first view has no activeTab, so a later view cannot supply one and the
      // tab stays at 0.
      vue_lue = true;
    } else if (nom == "sheet") {
      // The slot is added before any test so that positions match activeTab. A worksheet, a chart
      // and a worksheet give 0, nothing, 1; returning early below leaves the slot empty.
      donnees_->feuille_de_l_onglet.emplace_back();
      const auto titre = attribut(l, "name");
      // Looked up by local name because this id carries a namespace prefix, which the document is
      // free to choose.
      const auto id = attribut_local(l, "id");
      if (!titre || !id) return true;
      const auto lien = liens.find(*id);
      // Chart sheets and dialogs hold no cells.
      if (lien == liens.end() || !lien->second.first.ends_with("/worksheet")) return true;
      donnees_->feuille_de_l_onglet.back() = donnees_->feuilles.size();
      donnees_->feuilles.push_back({*titre, lien->second.second});
    }
    return true;
  });

  const std::string chaines = partie_de_type("/sharedStrings");
  if (!chaines.empty() && archive_->contient(chaines)) {
    std::string courante;
    bool dans_si = false, dans_t = false;
    int phonetique = 0;
    archive_->parcourir_xml(chaines, CHAINES_MAX, [&](xmlTextReader* l) {
      const int type = xmlTextReaderNodeType(l);
      if (est_texte_du_classeur(type)) {
        // The runs of a rich string are joined, so "Bon" and "jour" in two runs give "Bonjour".
        // Text inside rPh, the phonetic guide, is left out.
        if (dans_si && dans_t && phonetique == 0) courante += valeur_du_noeud(l);
        return true;
      }
      const auto nom = nom_local(l);
      if (element(l)) {
        if (nom == "si") {
          courante.clear();
          dans_si = true;
          if (vide(l)) {
            // An empty string still takes its place; skipping it would shift the index of those
            // that follow.
            donnees_->chaines.emplace_back();
            dans_si = false;
          }
        } else if (nom == "t" && !vide(l)) {
          dans_t = true;
        } else if (nom == "rPh" && !vide(l)) {
          ++phonetique;
        }
      } else if (fin(l)) {
        if (nom == "si") {
          donnees_->chaines.push_back(std::move(courante));
          // A moved-from string has unspecified contents, so it is cleared before reuse.
          courante.clear();
          dans_si = false;
        } else if (nom == "t") {
          dans_t = false;
        } else if (nom == "rPh" && phonetique) {
          --phonetique;
        }
      }
      return true;
    });
  }

  const std::string styles = partie_de_type("/styles");
  if (!styles.empty() && archive_->contient(styles)) {
    // Codes and format ids are gathered during the pass and matched after it, so their order in
    // the part does not matter.
    std::map<int, std::string> codes;
    std::vector<int> formats;
    bool dans_xfs = false;
    archive_->parcourir_xml(styles, PETITE_PARTIE_MAX, [&](xmlTextReader* l) {
      const auto nom = nom_local(l);
      if (element(l)) {
        if (nom == "numFmt") {
          const auto id = attribut(l, "numFmtId");
          const auto code = attribut(l, "formatCode");
          if (id && code)
            if (const auto n = entier_de(*id)) codes[static_cast<int>(*n)] = *code;
        } else if (nom == "cellXfs") {
          // Only the xf entries of cellXfs are what a cell's style index points to; those found
          // elsewhere in the part would shift the positions.
          dans_xfs = !vide(l);
        } else if (nom == "xf" && dans_xfs) {
          const auto id = attribut(l, "numFmtId");
          // A missing or malformed id becomes 0 rather than being skipped, which keeps the list
          // aligned with the cells' indexes.
          formats.push_back(id ? static_cast<int>(entier_de(*id).value_or(0)) : 0);
        }
      } else if (fin(l) && nom == "cellXfs") {
        dans_xfs = false;
      }
      return true;
    });
    for (int id : formats) {
      const auto code = codes.find(id);
      donnees_->styles.push_back(genre_de_format(id, code == codes.end() ? std::string() : code->second));
    }
  }
}

// Defined here because unique_ptr needs the complete ArchiveZip and Donnees to destroy them, and
// the header only declares them.
Classeur::~Classeur() = default;

std::vector<std::string> Classeur::titres() const {
  std::vector<std::string> sortie;
  for (const auto& f : donnees_->feuilles) sortie.push_back(f.titre);
  return sortie;
}

std::optional<std::size_t> Classeur::feuille_active() const {
  const auto& onglets = donnees_->feuille_de_l_onglet;
  // Also covers a workbook without tabs, where 0 >= 0 gives nothing.
  if (donnees_->onglet_actif >= onglets.size()) return std::nullopt;
  return onglets[donnees_->onglet_actif];
}

void Classeur::parcourir(std::size_t index,
                         const std::function<bool(std::vector<std::string>&)>& sur_ligne) const {
  parcourir_rangees(index, [&](std::int64_t, std::vector<std::string>& ligne) { return sur_ligne(ligne); });
}

// Reads the whole worksheet part and keeps its mergeCell references: "B2:D3" gives rows 2 to 3 and
// columns 2 to 4. A range with an unreadable corner is left out, and an index past the last
// worksheet throws std::out_of_range.
std::vector<Classeur::Plage> Classeur::plages_fusionnees(std::size_t index) const {
  const auto& feuille = donnees_->feuilles.at(index);
  std::vector<Plage> plages;
  // "B2:D3": a range; a lone cell merges nothing.
  auto coin = [](std::string_view reference) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    const auto colonne = colonne_de(reference);
    const auto chiffres = reference.find_first_of("0123456789");
    if (!colonne || chiffres == std::string_view::npos) return std::nullopt;
    const auto rangee = entier_de(reference.substr(chiffres));
    if (!rangee || *rangee < 1) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{*rangee, static_cast<std::int64_t>(*colonne) + 1};
  };
  archive_->parcourir_xml(feuille.partie, PARTIE_MAX, [&](xmlTextReader* l) {
    if (!element(l) || nom_local(l) != "mergeCell") return true;
    const auto reference = attribut(l, "ref");
    if (!reference) return true;
    const auto deux_points = reference->find(':');
    if (deux_points == std::string::npos) return true;
    const auto debut = coin(std::string_view(*reference).substr(0, deux_points));
    const auto fin = coin(std::string_view(*reference).substr(deux_points + 1));
    // The corners may be given in either order; min and max put the top left one first.
    if (debut && fin)
      plages.push_back({std::min(debut->first, fin->first), std::min(debut->second, fin->second),
                        std::max(debut->first, fin->first), std::max(debut->second, fin->second)});
    return true;
  });
  return plages;
}

// One row is built at a time in ligne, which sur_ligne may alter since it is cleared afterwards.
// The row number and the next free column carry over from one element to the next, because rows
// and cells may leave out their references.
void Classeur::parcourir_rangees(
    std::size_t index, const std::function<bool(std::int64_t rangee, std::vector<std::string>&)>& sur_ligne) const {
  const auto& feuille = donnees_->feuilles.at(index);
  const Donnees& d = *donnees_;
  std::vector<std::string> ligne;
  std::int64_t rangee = 0;
  // The cell being read.
  std::size_t colonne = 0;
  std::size_t prochaine = 0;
  std::string type, valeur, en_ligne;
  std::size_t style = 0;
  bool dans_cellule = false, dans_v = false, dans_t = false;
  int phonetique = 0;

  auto texte_de_cellule = [&]() -> std::string {
    // The value is an index into the shared strings; one that is malformed or out of range gives
    // the empty text.
    if (type == "s") {
      const auto i = entier_de(valeur);
      return i && *i >= 0 && static_cast<std::size_t>(*i) < d.chaines.size() ? d.chaines[static_cast<std::size_t>(*i)]
                                                                            : std::string();
    }
    if (type == "inlineStr") return en_ligne;
    if (type == "str" || type == "e") return valeur;
    if (type == "b") return valeur.empty() ? std::string() : (valeur == "1" || valeur == "true") ? "True" : "False";
    // Already a written date: "2024-03-01T08:00:00" only has its T replaced by a space.
    if (type == "d") {
      std::string s = valeur;
      for (char& c : s)
        if (c == 'T') c = ' ';
      return s;
    }
    if (valeur.empty()) return {};
    double nombre = 0;
    const auto [p, e] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), nombre);
    // Text that is not wholly a number, or does not fit a double, is returned as stored.
    if (e != std::errc() || p != valeur.data() + valeur.size()) return valeur;
    const GenreDeFormat genre = style < d.styles.size() ? d.styles[style] : GenreDeFormat{};
    // A serial outside these bounds is written as a plain number even under a date format.
    if (genre.date && nombre >= 0 && nombre < 2958466) return texte_de_date(nombre, d.systeme_1904, genre.heure_seule);
    // The stored spelling decides, not the value: "1200.0" and "1.2E3" are reals, "1200" is not.
    const bool reel = valeur.find_first_of(".eE") != std::string::npos;
    return texte_de_nombre(nombre, reel, d.forme);
  };

  auto poser = [&](std::string texte) {
    // Stops a reference such as "ZZZZ1" from growing the row to 475254 texts. Below the limit,
    // resizing fills the gaps: after A, a cell in D leaves B and C empty.
    if (colonne >= COLONNES_MAX) return;
    if (ligne.size() <= colonne) ligne.resize(colonne + 1);
    ligne[colonne] = std::move(texte);
  };

  bool dans_les_donnees = false;
  archive_->parcourir_xml(feuille.partie, PARTIE_MAX, [&](xmlTextReader* l) {
    const int t = xmlTextReaderNodeType(l);
    if (est_texte_du_classeur(t)) {
      // Appended, as one value may arrive in several nodes. A formula's own text is dropped
      // because it lies in neither a v nor a t element.
      if (dans_v) valeur += valeur_du_noeud(l);
      else if (dans_t && phonetique == 0) en_ligne += valeur_du_noeud(l);
      return true;
    }
    if (t != XML_READER_TYPE_ELEMENT && t != XML_READER_TYPE_END_ELEMENT) return true;
    const auto nom = nom_local(l);
    if (element(l)) {
      if (nom == "sheetData") {
        dans_les_donnees = !vide(l);
      } else if (!dans_les_donnees) {
        return true;
      } else if (nom == "row") {
        ligne.clear();
        prochaine = 0;
        const auto r = attribut(l, "r");
        const auto n = r ? entier_de(*r) : std::nullopt;
        // A row without a valid number follows the previous one: after row 5 comes 6, and the
        // first is 1.
        rangee = n && *n >= 1 ? *n : rangee + 1;
        // No end event will come, so this row only advances the numbering and is not passed on.
        if (vide(l)) return true;
      } else if (nom == "c") {
        const auto reference = attribut(l, "r");
        const auto c = reference ? colonne_de(*reference) : std::nullopt;
        // A cell without a usable reference goes just after the previous one: after C3 it lands in
        // D.
        colonne = c.value_or(prochaine);
        prochaine = colonne + 1;
        type = attribut(l, "t").value_or("n");
        const auto s = attribut(l, "s");
        style = s ? static_cast<std::size_t>(std::max<long long>(0, entier_de(*s).value_or(0))) : 0;
        valeur.clear();
        en_ligne.clear();
        dans_cellule = !vide(l);
        // An empty cell has no end event either, so its empty text is placed now; the row still
        // extends to its column.
        if (!dans_cellule) poser(std::string());
      } else if (dans_cellule && nom == "v" && !vide(l)) {
        dans_v = true;
      } else if (dans_cellule && nom == "t" && !vide(l)) {
        dans_t = true;
      } else if (dans_cellule && nom == "rPh" && !vide(l)) {
        ++phonetique;
      }
      return true;
    }
    // End of an element.
    if (nom == "sheetData") {
      dans_les_donnees = false;
    } else if (!dans_les_donnees) {
      return true;
    } else if (nom == "v") {
      dans_v = false;
    } else if (nom == "t") {
      dans_t = false;
    } else if (nom == "rPh" && phonetique) {
      --phonetique;
    } else if (nom == "c" && dans_cellule) {
      dans_cellule = false;
      // The text is worked out at the cell's end, once its value or inline string has been
      // gathered in full.
      poser(texte_de_cellule());
    } else if (nom == "row") {
      // A row with no cell is not passed on, but one whose cells are all empty is. Returning false
      // ends the walk of the part.
      if (!ligne.empty() && !sur_ligne(rangee, ligne)) return false;
      ligne.clear();
    }
    return true;
  });
}

// A worksheet without values still gives a page holding its heading. Once the limit is passed, the
// current page is kept with its note and the remaining worksheets give no page.
std::vector<std::string> pages_du_classeur(const std::filesystem::path& chemin, std::int64_t cellules_max) {
  const Classeur classeur(chemin, FormeDesNombres::PAGE);
  std::vector<std::string> pages;
  std::int64_t cellules = 0;
  bool tronque = false;
  const auto titres = classeur.titres();
  for (std::size_t i = 0; i < titres.size() && !tronque; ++i) {
    std::string page = "[feuille " + titres[i] + "]";
    classeur.parcourir(i, [&](std::vector<std::string>& valeurs) {
      while (!valeurs.empty() && valeurs.back().empty()) valeurs.pop_back();
      if (valeurs.empty()) return true;
      // Counted after the trailing empty texts are removed; empty ones between two values do
      // count. With a limit of 10 and rows of 4, the count goes 4, 8, 12: the third row is written
      // whole, then the note.
      cellules += static_cast<std::int64_t>(valeurs.size());
      page += '\n';
      for (std::size_t k = 0; k < valeurs.size(); ++k) {
        if (k) page += " | ";
        page += valeurs[k];
      }
      if (cellules > cellules_max) {
        page += "\n(classeur tronqué à " + std::to_string(cellules_max) + " cellules)";
        tronque = true;
        return false;
      }
      return true;
    });
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace orvalin::knowledge::adapters
