/*
 * Works out which fonts and faces a package's text is set in, then puts the matching files into
 * it. The style sheet is read once into maps, and a recursive walk over the text parts resolves
 * the look of each run from those maps and its own properties. The names found are then matched to
 * the theme's font files, or failing that to the shipped families. Only what the trees hold at the
 * time of the call counts, so embedding belongs after the last change to text or styles.
 */
#include "documents/adapters/docx/polices_word.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/docx/noeuds.hpp"
#include "documents/adapters/polices.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

namespace fs = std::filesystem;

auto journal() { return commun::journal("orvalin.documents"); }

// Run properties as far as the choice of a face goes.
struct Apparence {
  // An empty optional means the layer says nothing, which differs from false: over a bold style, a
  // run with `w:b` at 0 ends up not bold, while a run without `w:b` stays bold.
  std::optional<std::string> police;
  std::optional<bool> gras;
  std::optional<bool> italique;

  void recouvrir(const Apparence& dessus) {
    if (dessus.police) police = dessus.police;
    if (dessus.gras) gras = dessus.gras;
    if (dessus.italique) italique = dessus.italique;
  }
};

// An on/off property: present without a value, or with a true one.
bool actif(Noeud e) {
  const std::string v = attribut_de(e, "w:val");
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

// Null properties give an appearance that changes nothing. `w:hAnsi` is read only when `w:ascii`
// gives no name.
Apparence apparence_de(Noeud rpr) {
  Apparence a;
  if (!rpr) return a;
  if (Noeud polices = premier(rpr, "rFonts")) {
    std::string nom = attribut_de(polices, "w:ascii");
    if (nom.empty()) nom = attribut_de(polices, "w:hAnsi");
    if (!nom.empty()) a.police = nom;
  }
  if (Noeud b = premier(rpr, "b")) a.gras = actif(b);
  if (Noeud i = premier(rpr, "i")) a.italique = actif(i);
  return a;
}

struct Style {
  std::string base;
  Apparence apparence;
};

// The style sheet as far as faces go.
struct Feuille {
  Apparence defauts;
  std::map<std::string, Style> styles;
  std::string paragraphe_par_defaut;

  // One pass is enough whatever the order of the styles, since `basedOn` is kept as an id and
  // followed later by `appliquer`. Of two styles with the same id the first is kept; of two
  // default paragraph styles, the last.
  explicit Feuille(Noeud racine) {
    for (Noeud e = xmlFirstElementChild(racine); e; e = xmlNextElementSibling(e)) {
      if (nom_est(e, "docDefaults")) {
        if (Noeud d = premier(e, "rPrDefault")) defauts = apparence_de(premier(d, "rPr"));
        continue;
      }
      if (!nom_est(e, "style")) continue;
      const std::string id = attribut_de(e, "w:styleId");
      Style s;
      if (Noeud base = premier(e, "basedOn")) s.base = attribut_de(base, "w:val");
      s.apparence = apparence_de(premier(e, "rPr"));
      if (attribut_de(e, "w:type") == "paragraph" && actif_par_defaut(e)) paragraphe_par_defaut = id;
      styles.emplace(id, std::move(s));
    }
  }

  // Unlike `actif`, an empty value means no here: a style is the default only when it says so.
  static bool actif_par_defaut(Noeud style) {
    const std::string v = attribut_de(style, "w:default");
    return v == "1" || v == "true" || v == "on";
  }

  // The style over every style it is based on, a loop in the chain cut.
  void appliquer(const std::string& id, Apparence& a) const {
    // Gathered from the style up to its root, then applied from the root down so that the nearer
    // style wins: for B based on A the chain is B, A, and A is applied first. An unknown id ends
    // the chain.
    std::vector<const Style*> chaine;
    std::set<std::string> vus;
    for (std::string courant = id; !courant.empty() && vus.insert(courant).second;) {
      const auto it = styles.find(courant);
      if (it == styles.end()) break;
      chaine.push_back(&it->second);
      courant = it->second.base;
    }
    for (auto s = chaine.rbegin(); s != chaine.rend(); ++s) a.recouvrir((*s)->apparence);
  }
};

// A field counts even without a result, since its text will appear in this run's face; a run with
// only tabs, breaks or a drawing does not.
bool porte_du_texte(Noeud r) {
  for (Noeud e = xmlFirstElementChild(r); e; e = xmlNextElementSibling(e)) {
    if (nom_est(e, "t")) {
      // xmlNodeGetContent returns an allocated copy, so it is freed before either outcome.
      xmlChar* t = xmlNodeGetContent(e);
      const bool plein = t && *t;
      xmlFree(t);
      if (plein) return true;
    }
    if (nom_est(e, "instrText") || nom_est(e, "fldChar") || nom_est(e, "sym")) return true;
  }
  return false;
}

FaceWord face_de(const Apparence& a) {
  const bool g = a.gras.value_or(false);
  const bool i = a.italique.value_or(false);
  if (g && i) return FaceWord::grasse_italique;
  if (g) return FaceWord::grasse;
  if (i) return FaceWord::italique;
  return FaceWord::normale;
}

void parcourir(Noeud n, const Feuille& feuille, Noeud paragraphe_courant,
               std::map<std::string, std::set<FaceWord>>& faces) {
  for (Noeud e = xmlFirstElementChild(n); e; e = xmlNextElementSibling(e)) {
    if (nom_est(e, "p")) {
      // An inner paragraph becomes the current one, so text in a text box takes its own
      // paragraph's style and not that of the paragraph holding the drawing.
      parcourir(e, feuille, e, faces);
      continue;
    }
    if (nom_est(e, "r") && paragraphe_courant && porte_du_texte(e)) {
      Apparence a = feuille.defauts;
      std::string style_du_paragraphe = feuille.paragraphe_par_defaut;
      if (Noeud ppr = premier(paragraphe_courant, "pPr"))
        if (Noeud ps = premier(ppr, "pStyle")) style_du_paragraphe = attribut_de(ps, "w:val");
      feuille.appliquer(style_du_paragraphe, a);
      Noeud rpr = premier(e, "rPr");
      if (rpr)
        if (Noeud rs = premier(rpr, "rStyle")) feuille.appliquer(attribut_de(rs, "w:val"), a);
      a.recouvrir(apparence_de(rpr));
      if (a.police) faces[*a.police].insert(face_de(a));
    }
    // Runs nest in hyperlinks, fields, tables and the text boxes of drawings.
    if (!nom_est(e, "pPr") && !nom_est(e, "rPr")) parcourir(e, feuille, paragraphe_courant, faces);
  }
}

// The files of a font, by face (regular, bold, italic; no bold italic file).
struct Fichiers {
  fs::path normale, grasse, italique;
};

// A theme font counts only when it is an absolute path whose family is the name sought, the body
// font before the heading font. No result means the font stays named only.
std::optional<Fichiers> fichiers_de(const std::string& nom, const domain::Theme& theme) {
  for (const std::string& police : {theme.police_corps, theme.police_titres}) {
    const fs::path chemin(police);
    if (!chemin.is_absolute() || famille_du_fichier(chemin) != nom) continue;
    const auto faces = faces_du_fichier(chemin);
    return Fichiers{faces[0], faces[1], faces[2]};
  }
  const auto& livrees = familles_livrees();
  const auto it = livrees.find(cle(nom));
  if (it == livrees.end()) return std::nullopt;
  return Fichiers{it->second.normale, it->second.grasse, it->second.italique};
}

// The file for a face: its own, else the nearest the font has.
fs::path fichier_pour(FaceWord face, const Fichiers& f) {
  switch (face) {
    case FaceWord::grasse:
      return f.grasse.empty() ? f.normale : f.grasse;
    case FaceWord::italique:
    case FaceWord::grasse_italique:
      return f.italique.empty() ? f.normale : f.italique;
    case FaceWord::normale:
      break;
  }
  return f.normale;
}

// TrueType outlines: what Word embeds (a CFF font is not).
bool truetype(std::string_view octets) {
  // The length is given because the signature contains zero bytes, at which a plain literal would
  // stop.
  return octets.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || octets.starts_with("true");
}

}  // namespace

std::map<std::string, std::set<FaceWord>> faces_employees(const PaquetWord& paquet) {
  const Feuille feuille(paquet.styles());
  std::map<std::string, std::set<FaceWord>> faces;
  for (Noeud racine : paquet.recits()) parcourir(racine, feuille, nullptr, faces);
  return faces;
}

void incorporer_les_polices(PaquetWord& paquet, const domain::Theme& theme) {
  const auto employees = faces_employees(paquet);
  for (const auto& [nom, faces] : employees) {
    std::optional<Fichiers> fichiers;
    try {
      fichiers = fichiers_de(nom, theme);
    } catch (const PolicesIllisibles& e) {
      // The twin then names its fonts without carrying them, as a word processor expects anyway.
      journal()->error("polices livrées illisibles, document Word sans polices incorporées : {}", e.what());
      return;
    }
    if (!fichiers) continue;
    std::vector<PaquetWord::FaceIncorporee> a_porter;
    std::set<fs::path> pris;
    for (const FaceWord face : faces) {
      // Bold italic stands on the italic file: it is carried as italic, once.
      const FaceWord portee = face == FaceWord::grasse_italique ? FaceWord::italique : face;
      const fs::path chemin = fichier_pour(portee, *fichiers);
      // Two faces can resolve to one file: without a bold file, regular and bold both give the
      // regular path, and the second is skipped.
      if (chemin.empty() || !pris.insert(chemin).second) continue;
      const auto lue = registre_des_faces().face(chemin);
      if (!lue) continue;  // the registry has said why
      const std::string_view octets = (*lue)->octets();
      if (!truetype(octets)) {
        journal()->debug("police non TrueType, nommée sans être incorporée : {}", chemin.string());
        continue;
      }
      // The face declared is that of the file, not the one asked for: bold text without a bold
      // file carries the regular file as regular.
      const FaceWord declaree = chemin == fichiers->normale ? FaceWord::normale
                                : chemin == fichiers->grasse ? FaceWord::grasse
                                                             : FaceWord::italique;
      a_porter.push_back({declaree, std::string(octets)});
    }
    paquet.incorporer_une_police(nom, std::move(a_porter));
  }
}

}  // namespace orvalin::documents::adapters::docx
