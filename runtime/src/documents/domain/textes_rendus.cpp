/*
 * Turns a composition into the ordered list of strings a renderer writes, and from that list into
 * the values found in them. A visitor flattens the title and the blocks; `valeurs_placees` then
 * asks `provenance` for the values of each string and gives each one a sentence and pointers.
 * Beside this path stand the regex rules that place no-break spaces and the lookup of status words
 * in table cells. The words of a deliverable depend on a per-thread language, which a scope object
 * sets and restores, while the tables read for each language are shared by all threads.
 */
#include "documents/domain/textes_rendus.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

using langues::Langue;

namespace {

// --- Render order -----------------------------------------------------------

class Parcours {
 public:
  // Keeps a reference only, so the output vector must outlive the walk.
  explicit Parcours(std::vector<TexteRendu>& sortie) : sortie_(sortie) {}

  // Without `contexte`, `valeurs_placees` cuts the sentence out of the text itself. An empty text
  // is still listed here; a caller that wants it dropped goes through `s_il_y_a`.
  void texte(std::string t, const Sources& sources, std::optional<std::string> contexte = std::nullopt) {
    sortie_.push_back(TexteRendu{std::move(t), std::move(contexte), sources});
  }
  // A text kept only when it is not empty.
  void s_il_y_a(std::string t, const Sources& sources) {
    if (!t.empty()) texte(std::move(t), sources);
  }

  void operator()(const Titre& b) {
    texte(b.texte, b.sources);
    if (!b.rappel.empty()) texte(b.rappel, b.sources);
  }
  void operator()(const Paragraphe& b) { texte(b.texte, b.sources); }
  void operator()(const Liste& b) {
    for (const auto& e : b.elements) texte(e, b.sources);
  }
  // A heading is its own context. A body cell takes all headings followed by its whole row:
  // columns "Poste" and "Prix" with the row "Lot 1", "200 €" give both cells the context "Poste
  // Prix Lot 1 200 €".
  void operator()(const Tableau& b) {
    for (const auto& c : b.colonnes) texte(c, b.sources, c);
    for (const auto& ligne : b.lignes) {
      std::vector<std::string> mots = b.colonnes;
      mots.insert(mots.end(), ligne.begin(), ligne.end());
      const std::string contexte = commun::joindre(mots, " ");
      for (const auto& cellule : ligne) texte(cellule, b.sources, contexte);
    }
  }
  void operator()(const Encadre& b) {
    s_il_y_a(b.titre, b.sources);
    texte(b.texte, b.sources);
  }
  void operator()(const Citation& b) {
    texte(b.texte, b.sources);
    s_il_y_a(b.auteur, b.sources);
  }
  void operator()(const Image& b) { s_il_y_a(b.legende, {}); }
  void operator()(const Graphique& b) { texte(b.legende, b.sources); }
  void operator()(const Gantt& b) { texte(b.legende, b.sources); }
  void operator()(const Schema& b) { texte(b.legende, b.sources); }
  void operator()(const Dessin& b) { texte(b.legende, b.sources); }
  void operator()(const Frise& b) {
    texte(b.legende, b.sources);
    for (const auto& e : b.evenements) {
      const std::string contexte = e.date + " " + e.libelle;
      texte(e.date, b.sources, contexte);
      texte(e.libelle, b.sources, contexte);
    }
  }
  void operator()(const TeteDeLettre& b) {
    s_il_y_a(b.expediteur, {});
    s_il_y_a(b.destinataire, {});
    s_il_y_a(b.lieu_date, {});
    // Only the value of a mention is listed; its label gets no entry.
    for (const auto& [libelle, valeur] : b.mentions) s_il_y_a(valeur, {});
  }
  void operator()(const Signatures& b) {
    s_il_y_a(b.formule, {});
    for (const auto& s : b.signataires) s_il_y_a(s, {});
  }
  void operator()(const Colonnes& b) {
    for (const auto& c : b.cellules) {
      s_il_y_a(c.titre, b.sources);
      s_il_y_a(c.valeur, b.sources);
      s_il_y_a(c.texte, b.sources);
      for (const auto& e : c.elements) s_il_y_a(e, b.sources);
    }
  }
  // The label is not a text of its own but completes the sentence: "98 %" with "de clients" is
  // listed as "98 %" with the context "98 % de clients".
  void operator()(const ChiffresCles& b) {
    for (const auto& [valeur, libelle] : b.chiffres) texte(valeur, b.sources, valeur + " " + libelle);
  }
  // The three texts of a row share one context, built from the requirement and the commitment.
  void operator()(const Synthese& b) {
    for (const auto& l : b.lignes) {
      const std::string contexte = l.exigence + " " + l.engagement;
      texte(l.exigence, b.sources, contexte);
      texte(l.source, b.sources, contexte);
      texte(l.engagement, b.sources, contexte);
    }
  }
  void operator()(const Champs& b) {
    for (const auto& [libelle, valeur] : b.paires) {
      const std::string contexte = libelle + " " + valeur;
      texte(libelle, b.sources, contexte);
      texte(valeur, b.sources, contexte);
    }
  }
  // Page breaks, spacers and grid markers write nothing.
  void operator()(const SautDePage&) {}
  // `std::visit` must be able to call the visitor for each alternative of `Bloc`, so a block kind
  // that writes nothing still needs its empty overload.
  void operator()(const Blanc&) {}
  void operator()(const Case&) {}
  void operator()(const FinDeGrille&) {}

 private:
  std::vector<TexteRendu>& sortie_;
};

// --- Typography -------------------------------------------------------------

std::string avec_insecables(const commun::Motif& motif, std::string_view texte) {
  // Each match becomes a single no-break space, so a run of three spaces shrinks to one.
  return motif.remplacer(texte, [](const commun::Correspondance&) { return std::string(INSECABLE); });
}

// Each rule matches the run of spaces that follows what it ties (\K), and only
// when a non-white character comes after the run.
const commun::Motif& apres_un_sigle() {
  // The word boundary and the limit of six make the capitals a whole run: a word of seven capitals
  // does not match. The pattern is built once, on first use, like those below.
  static const commun::Motif m(R"(\b[A-ZÀ-Ý]{2,6}\K +(?=\S))");
  return m;
}
const commun::Motif& apres_un_nombre() {
  // The character after the spaces may not be a digit: "12 jours" is tied, while the space of "12
  // 345" is left to `insecable`, which ties the spaces inside values.
  static const commun::Motif m(R"(\d\K +(?=[^\s\d]))");
  return m;
}
const commun::Motif& apres_une_abreviation() {
  // The lookbehind keeps the end of a longer word from passing for an abbreviation: "cap. 3" does
  // not match through its "p.". The sign § needs no such guard.
  static const commun::Motif m(R"((?:(?<!\w)(?:n°|N°|art\.|Art\.|p\.|chap\.|al\.)|§)\K +(?=\S))");
  return m;
}
const commun::Motif& espaces_apres_un_mot_court() {
  // An apostrophe or a hyphen before the letters rules them out, so "il" is not tied to what
  // follows in "qu'il" or "dit-il", but is when it stands alone.
  static const commun::Motif m(R"((?<![\w'’-])[A-Za-zÀ-ÿ]{1,2}\K +(?=\S))");
  return m;
}
const commun::Motif& autour_de_la_ponctuation() {
  // Takes one space, not a run: of two spaces before a colon, only the one that touches it
  // changes.
  static const commun::Motif m(R"((?<=«) | (?=[»:;!?]))");
  return m;
}
const commun::Motif& saut_de_ligne_simple() {
  // Both neighbours must be non-white: "a \n b" matches, but in "a\n\nb" each line break has the
  // other beside it, so neither matches.
  static const commun::Motif m(R"((?<=\S)[ \t]*\n[ \t]*(?=\S))");
  return m;
}
const commun::Motif& debut_de_phrase() {
  // A colon opens a new sentence here but does not close one in `fin_de_phrase`, so a value after
  // "Total : " gets a sentence that starts past the colon.
  static const commun::Motif m(R"([.!?;:]\s+)");
  return m;
}
const commun::Motif& fin_de_phrase() {
  // The mark needs white space or the end of the text after it, so the point of "3.5" closes
  // nothing.
  static const commun::Motif m(R"([.!?;](?:\s|\z))");
  return m;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" takes two bytes and
// counts once.
std::size_t points_de_code(std::string_view texte) {
  std::size_t n = 0;
  for (const char c : texte)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The code point that starts at `i` is a letter or a decimal digit.
bool lettre_ou_chiffre_a(std::string_view texte, std::size_t i) {
  // `i` must be below the text's size. `U8_NEXT` gives a negative value for an ill-formed
  // sequence, which then counts as neither letter nor digit.
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  auto position = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(octets, position, static_cast<std::int32_t>(texte.size()), c);
  return c >= 0 && (u_isalpha(c) || u_isdigit(c));
}

// --- Deliverable texts ------------------------------------------------------

TextesDuLivrable lire_les_textes(Langue l) {
  // Designated initializers must follow the declaration order of `TextesDuLivrable`, so a field
  // added there takes the same place in this list.
  const auto texte = [l](std::string_view cle) { return langues::texte(l, "livrables." + std::string(cle)); };
  const auto liste = [l](std::string_view cle) { return langues::liste(l, "livrables." + std::string(cle)); };
  const auto carte = [l](std::string_view cle) { return langues::carte(l, "livrables." + std::string(cle)); };
  return TextesDuLivrable{
      .sommaire = texte("sommaire"),
      .page = texte("page"),
      .a_l_attention_de = texte("a_l_attention_de"),
      .presente_par = texte("presente_par"),
      .colonnes_de_synthese = liste("colonnes_de_synthese"),
      .colonnes_de_consultation = liste("colonnes_de_consultation"),
      .mention_ia_courte = texte("mention_ia_courte"),
      .mention_ia = texte("mention_ia"),
      .mots_cles_ia = texte("mots_cles_ia"),
      .mois = liste("mois"),
      .mois_abreges = liste("mois_abreges"),
      .cartouche = carte("cartouche"),
      .statuts = carte("statuts"),
      .tableau = texte("tableau"),
      .source = texte("source"),
  };
}

// Per status, its case-folded words: French first, then the other shipped
// languages, each list in its order; empty words left out.
using MotsDesStatuts = std::array<std::vector<std::string>, STATUTS_DE_CASE.size()>;

MotsDesStatuts lire_les_mots_des_statuts() {
  MotsDesStatuts mots;
  for (std::size_t s = 0; s < STATUTS_DE_CASE.size(); ++s)
    for (const Langue l : langues::LANGUES_LIVREES)
      for (const auto& mot : langues::liste(l, "livrables.statut_" + std::string(STATUTS_DE_CASE[s]))) {
        // Trimmed and folded exactly as `statut_de_case` treats the cell, or the two would not
        // compare equal. An empty word must not get in: every text starts with it, so a cell
        // opening with a dash would announce a status.
        std::string plie = provenance::plier_la_casse(sans_blancs_autour(mot));
        if (!plie.empty()) mots[s].push_back(std::move(plie));
      }
  return mots;
}

// A value computed on first use and kept for the process. Two threads that
// compute it at once compute the same value; the first stored is kept. A
// failure stores nothing, so the next use tries again.
template <typename T>
class Memoire {
 public:
  template <typename Calcul>
  const T& obtenir(Calcul&& calcul) {
    {
      std::lock_guard verrou(verrou_);
      if (valeur_) return *valeur_;
    }
    // Computed with the mutex released, so a slow computation does not block the other threads;
    // hence the second test before storing. The reference returned stays valid after unlocking
    // because the stored object is never replaced.
    auto nouvelle = std::make_unique<const T>(calcul());
    std::lock_guard verrou(verrou_);
    if (!valeur_) valeur_ = std::move(nouvelle);
    return *valeur_;
  }

 private:
  std::mutex verrou_;
  std::unique_ptr<const T> valeur_;  // guarded by verrou_; never replaced once set
};

// The sentence around [debut, fin), given the sentence marks of the text
// followed by their white space, in order.
std::string phrase_parmi(std::string_view texte, const std::vector<commun::Correspondance>& marques,
                         std::size_t debut, std::size_t fin) {
  // In "Oui. Prix 20 h. Fin." with the value at [10, 14), the first mark ends at 5 and the next at
  // 16, past the value, so the sentence starts at 5. The closing mark found from 14 ends at 16,
  // which gives "Prix 20 h. ", its last space included. Without marks the sentence is the whole
  // text.
  std::size_t depart = 0;
  for (const auto& m : marques) {
    if (m.fin > debut) break;
    depart = m.fin;
  }
  std::size_t arret = texte.size();
  if (const auto m = fin_de_phrase().premiere(texte, fin)) arret = m->fin;
  return std::string(texte.substr(depart, arret - depart));
}

// A thread started inside a language scope does not inherit it: it begins with this initial value.
thread_local Langue langue_du_fil = langues::LANGUE_DU_MARCHE;

}  // namespace

std::vector<TexteRendu> textes_rendus(const Composition& composition) {
  std::vector<TexteRendu> sortie;
  Parcours parcours(sortie);
  parcours.texte(composition.titre, {});
  for (const Bloc& bloc : composition.blocs) std::visit(parcours, bloc);
  return sortie;
}

std::string phrase_autour(std::string_view texte, std::size_t debut, std::size_t fin) {
  return phrase_parmi(texte, debut_de_phrase().toutes(texte), debut, fin);
}

std::vector<ValeurPlacee> valeurs_placees(const Composition& composition) {
  std::vector<ValeurPlacee> sortie;
  for (const TexteRendu& t : textes_rendus(composition)) {
    const auto valeurs = provenance::valeurs_de(t.texte);
    if (valeurs.empty()) continue;
    std::vector<provenance::Pointeur> pointeurs;
    pointeurs.reserve(t.sources.size());
    for (const SourceCitee& s : t.sources) {
      std::optional<int> page;
      if (s.page) page = static_cast<int>(*s.page);
      pointeurs.push_back(provenance::Pointeur{s.fichier, s.extrait, page});
    }
    // The marks are found once per text and reused for each of its values; a text with a context
    // needs none.
    const auto marques = t.contexte ? std::vector<commun::Correspondance>{} : debut_de_phrase().toutes(t.texte);
    for (const auto& v : valeurs) {
      std::string phrase = t.contexte ? *t.contexte : phrase_parmi(t.texte, marques, v.debut, v.fin);
      sortie.push_back(ValeurPlacee{v, std::move(phrase), pointeurs});
    }
  }
  return sortie;
}

// `copie` is the end of what has been copied so far, so the values must come in text order without
// overlap, or `v.debut - copie` would wrap around. If "1 200 €" is a value, "Prix : 1 200 €" gets
// both its inner spaces tied here and the space before the colon tied by the punctuation rule.
std::string insecable(std::string_view texte) {
  std::string dans_les_valeurs;
  dans_les_valeurs.reserve(texte.size());
  std::size_t copie = 0;
  for (const auto& v : provenance::valeurs_de(texte)) {
    dans_les_valeurs.append(texte.substr(copie, v.debut - copie));
    for (const char c : texte.substr(v.debut, v.fin - v.debut)) {
      if (c == ' ')
        dans_les_valeurs += INSECABLE;
      else
        dans_les_valeurs += c;
    }
    copie = v.fin;
  }
  dans_les_valeurs.append(texte.substr(copie));
  // The punctuation rule needs a space and one of « » : ; ! ?
  const bool ponctuation = dans_les_valeurs.find_first_of(":;!?") != std::string::npos ||
                           dans_les_valeurs.find("«") != std::string::npos ||
                           dans_les_valeurs.find("»") != std::string::npos;
  if (!ponctuation || dans_les_valeurs.find(' ') == std::string::npos) return dans_les_valeurs;
  return avec_insecables(autour_de_la_ponctuation(), dans_les_valeurs);
}

// Each rule works on the result of the one before; a space already tied is no longer a plain space
// and is not matched again. In "voir art. 5" the abbreviation rule ties "5" to "art.", then the
// last step sees the six characters "art. 5" as one short word and ties them to "voir".
std::string insecables_du_corps(std::string_view texte) {
  std::string t(texte);
  for (const commun::Motif* regle : {&apres_un_sigle(), &apres_un_nombre(), &apres_une_abreviation(),
                                     &espaces_apres_un_mot_court()})
    t = avec_insecables(*regle, t);
  // The last word tied to the one before it when it is short; the trailing
  // white space stays.
  const std::string_view sans_blancs = sans_blancs_autour(t);
  if (sans_blancs.empty()) return t;
  // This subtraction relies on `sans_blancs` being a view into `t`, not a copy.
  const auto fin = static_cast<std::size_t>(sans_blancs.data() - t.data()) + sans_blancs.size();
  const std::string_view sans_fin(t.data(), fin);
  const auto espace = sans_fin.rfind(' ');
  if (espace != std::string_view::npos && espace != 0 && points_de_code(sans_fin.substr(espace + 1)) <= FIN_COURTE)
    t.replace(espace, 1, INSECABLE);
  return t;
}

std::string lignes_jointes(std::string_view texte) {
  return saut_de_ligne_simple().remplacer(texte, [](const commun::Correspondance&) { return std::string(" "); });
}

std::string_view statut_de_case(std::string_view texte) {
  static Memoire<MotsDesStatuts> memoire;
  const MotsDesStatuts& mots = memoire.obtenir(lire_les_mots_des_statuts);
  const std::string plie = provenance::plier_la_casse(sans_blancs_autour(texte));
  // Statuses are tried in the order of `STATUTS_DE_CASE` and the first match wins. With the word
  // "ok", the cell "OK (vu)" matches because a space follows, while "okapi" does not.
  for (std::size_t s = 0; s < STATUTS_DE_CASE.size(); ++s)
    for (const std::string& mot : mots[s])
      if (plie.starts_with(mot) && (plie.size() == mot.size() || !lettre_ou_chiffre_a(plie, mot.size())))
        return STATUTS_DE_CASE[s];
  return {};
}

const TextesDuLivrable& textes_du_livrable(Langue langue) {
  // Indexed by the enum's value, so the shipped languages must be numbered from 0 without gaps.
  static std::array<Memoire<TextesDuLivrable>, langues::LANGUES_LIVREES.size()> memoires;
  return memoires[static_cast<std::size_t>(langue)].obtenir([langue] { return lire_les_textes(langue); });
}

Langue langue_en_cours() { return langue_du_fil; }

const TextesDuLivrable& textes_en_cours() { return textes_du_livrable(langue_du_fil); }

std::vector<std::string> colonnes_de_la_synthese(bool consultation) {
  const TextesDuLivrable& textes = textes_en_cours();
  return consultation ? textes.colonnes_de_consultation : textes.colonnes_de_synthese;
}

// The initializer saves the language in force before the body overwrites it. Nested scopes must
// therefore end in reverse order, as local variables do.
PorteeDeLangue::PorteeDeLangue(Langue langue) : precedente_(langue_du_fil) { langue_du_fil = langue; }

PorteeDeLangue::~PorteeDeLangue() { langue_du_fil = precedente_; }

// The scope cannot be copied; it is built directly in the caller's variable. A discarded result
// would restore the previous language at once.
PorteeDeLangue dans_la_langue(Langue langue) { return PorteeDeLangue(langue); }

}  // namespace orvalin::documents::domain
