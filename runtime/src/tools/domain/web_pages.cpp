// Flattened words, the company-data guard, page judgements, the reading order
// and the answer rules.

#include <map>
#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kernel/kernel.hpp"
#include "tools/domain/texte_de_fichier.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::domain {

// page_officielle ignores these words when it compares a question with a host name, so that an
// ordinary word such as "travaux" or "habitat" in a domain does not pass for the maker's own site.
// Entries are compared with the output of _mots, so each must be one word, lower case and without
// accents.
const std::set<std::string, std::less<>> MOTS_COURANTS{
    "feu",       "bois",       "etat",       "quel",         "taux",         "beton",     "carre",     "colle",
    "delai",     "duree",      "fibre",      "fiche",        "gypse",        "laine",     "masse",     "metre",
    "norme",     "objet",      "passe",      "poids",        "quels",        "roche",     "seuil",     "temps",
    "verre",     "classe",     "danger",     "fibres",       "marche",       "mastic",    "office",    "ouvert",
    "plaque",    "platre",     "public",     "quelle",       "combien",      "conseil",   "donnees",   "habitat",
    "isolant",   "marches",    "maximum",    "mortier",      "panneau",      "parfait",   "plaques",   "publics",
    "quelles",   "travaux",    "communes",   "figurent",     "garantie",     "logement",  "mentions",  "paiement",
    "publique",  "reaction",   "securite",   "standard",     "habitants",    "logements", "procedure", "publiques",
    "technique", "thermique",  "volumique",  "achevement",   "euroclasse",   "formalisee", "renovation",
    "energetique", "conductivite", "construction"};

// Words that tell one variant of a product from its plain form, looked up by
// variantes_hors_question. They are compared with single words from _mots, so an entry with a
// space, a capital or an accent would never match.
const std::set<std::string, std::less<>> QUALIFICATIFS_DE_VARIANTE{
    "hd",    "xl",    "duo",   "feu",    "pro",    "enae",    "flam",    "activ",     "hydro",
    "ultra", "habito", "impact", "marine", "outdoor", "premium", "purform", "placoflam", "placomarine"};

namespace {

using commun::Motif;

// The returned reference outlives the lock: the map owns each pattern through a unique_ptr and
// nothing is ever erased. The cache therefore grows with each distinct source, so sources should
// come from a fixed set and not from user text.
const Motif& motif_statique(std::string_view source) {
  // Every pattern of this file compiled once, on first use, for every thread.
  static std::mutex verrou;
  static std::map<std::string, std::unique_ptr<Motif>, std::less<>> compiles;
  std::lock_guard garde(verrou);
  auto it = compiles.find(source);
  // Compiling happens under the lock, so two threads asking for the same new source cannot both
  // build it.
  if (it == compiles.end()) it = compiles.emplace(std::string(source), std::make_unique<Motif>(source)).first;
  return *it->second;
}

// Whether `motif` matches the whole of `texte` (anchored copy, compiled once).
bool entier(const Motif& motif, std::string_view texte) {
  // The group keeps an alternation inside both anchors: "a|b" without it would read as "^a|b$" and
  // accept "ax".
  return motif_statique("^(?:" + motif.source() + ")$").trouve_dans(texte);
}

bool contient(std::string_view botte, std::string_view aiguille) { return botte.find(aiguille) != std::string_view::npos; }

// Keeps ASCII digits only, so separators and the decimal mark vanish: "1 200,5" gives "12005".
std::string chiffres_de(std::string_view texte) {
  std::string c;
  for (char x : texte)
    if (x >= '0' && x <= '9') c += x;
  return c;
}

std::string sans_espaces(std::string_view texte) {
  std::string s;
  for (char c : texte)
    if (c != ' ') s += c;
  return s;
}

// Trims ASCII white space only; a no-break space at either end stays. Blank input gives an empty
// string.
std::string rogner(std::string_view s) {
  const auto d = s.find_first_not_of(" \t\r\n\f\v");
  if (d == std::string_view::npos) return {};
  return std::string(s.substr(d, s.find_last_not_of(" \t\r\n\f\v") - d + 1));
}

// Yields at least one line, and a final newline yields a last empty one ("a\n" gives "a" and ""),
// so joining the lines with "\n" restores the text.
std::vector<std::string> lignes_par_saut(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (true) {
    const auto fin = texte.find('\n', debut);
    lignes.emplace_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return lignes;
    debut = fin + 1;
  }
}

// The match holds offsets, so `texte` must be the very string that was searched, not a cleaned
// copy.
std::string texte_de(std::string_view texte, const commun::Correspondance& c) {
  return std::string(texte.substr(c.debut, c.fin - c.debut));
}

// Whether a digit string lies in a number of the query (a SIRET by its SIREN too).
bool _nombre_dans(std::string_view chiffres, std::string_view nombre) {
  if (chiffres.size() < CHIFFRES_MIN || nombre.empty()) return false;
  // A string of zeros alone would be found in many round numbers, so it identifies nothing.
  if (chiffres.find_first_not_of('0') == std::string_view::npos) return false;
  // A value of SIREN + 5 digits also matches on its first SIREN digits, since a SIRET starts with
  // the company's SIREN.
  return contient(nombre, chiffres) || (chiffres.size() == SIREN + 5 && contient(nombre, chiffres.substr(0, SIREN)));
}

// The values of a sentence: its numbers, bracketed groups and standard
// references aside, reduced to their digits, less those the support gives.
std::set<std::string> _nombres(std::string_view phrase, std::string_view chiffres_de_l_appui) {
  // Bracketed groups go first, so that the 3 of a citation like "[3]" is not taken for a value.
  std::string s = motif_statique("\\[[^\\]]*\\]").remplacer(phrase, [](const auto&) { return std::string(); });
  s = motif_statique(_REFERENCE).remplacer(s, [](const auto&) { return std::string(); });
  std::set<std::string> valeurs;
  // Spaces and no-break spaces may sit between digits, so "1 200,5" is one value, "12005", and not
  // two.
  for (const auto& c : motif_statique("\\d[\\d\\s\\x{00a0}\\x{202f}]*(?:[.,]\\d+)?").toutes(s)) {
    std::string v = chiffres_de(texte_de(s, c));
    // The support is a single run of digits, and a value is dropped when its digits occur in
    // sequence there: with "1200" as support, 1200 and 200 are both left out.
    if (!v.empty() && !contient(chiffres_de_l_appui, v)) valeurs.insert(std::move(v));
  }
  return valeurs;
}

// « fin » of the segment: the last path segment, "-" and "_" runs made spaces.
std::string segment_lisible(std::string_view url) {
  std::string s = _dernier_segment(url);
  // The fire pattern of sans_propriete_au_feu expects white space between words, so
  // "reaction-au-feu" in an address must become "reaction au feu" before it can be removed.
  return motif_statique("[-_]+").remplacer(s, [](const auto&) { return std::string(" "); });
}

// "feu" and "impact" are also variant qualifiers. Removing phrases such as "réaction au feu" or
// "faible impact" first leaves only the uses that may name a variant.
std::string sans_propriete_au_feu(std::string_view texte) {
  static constexpr std::string_view FEU =
      "(?i)\\b(?:r[ée]action|r[ée]sistances?|r[ée]sistant(?:e|s|es)?|tenue|comportement|protection|s[ée]curit[ée])"
      "\\s+(?:au|à\\s+l['’])\\s*feu\\b|\\bfaible\\s+impact\\b";
  return motif_statique(FEU).remplacer(texte, [](const auto&) { return std::string(" "); });
}

}  // namespace

// Words come out separated by exactly one space, with none at the ends: "BA-13, hydro" gives "ba
// 13 hydro". Callers rely on this when they pad both sides with a space to search for whole words.
std::string _plat(std::string_view texte) {
  // The kernel's flat form (lower case, no marks), cut to its ASCII letters and digits.
  const std::string plat = kernel::forme_plate(texte);
  std::string sortie;
  bool dans_un_mot = false;
  for (const char c : plat) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The space is written when the next word starts, not when a word ends, so trailing
      // punctuation leaves no space behind.
      if (!dans_un_mot && !sortie.empty()) sortie += ' ';
      sortie += c;
      dans_un_mot = true;
    } else {
      dans_un_mot = false;
    }
  }
  return sortie;
}

std::vector<std::string> _mots(std::string_view texte) {
  std::vector<std::string> mots;
  const std::string plat = _plat(texte);
  std::size_t debut = 0;
  while (debut < plat.size()) {
    // The minimum turns "not found" into the end of the text; debut then passes the end and the
    // loop stops.
    const auto fin = std::min(plat.find(' ', debut), plat.size());
    mots.push_back(plat.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return mots;
}

// Tries each known value in three ways (whole words, glued letters, digits), then looks for a run
// of the query's words in the texts. The result is the value as it was given, or the flattened run
// of words, and nullopt when nothing matches.
std::optional<std::string> donnee_de_l_entreprise(std::string_view requete, const std::vector<std::string>& valeurs,
                                                  const std::vector<std::string>& textes) {
  const std::string plat = _plat(requete);
  // The added spaces let the first and last words match as whole words too.
  const std::string cadre = " " + plat + " ";
  const std::string collee = sans_espaces(plat);
  std::vector<std::string> nombres;
  // Separators inside a number are accepted, so "12.345-678" is compared as "12345678".
  for (const auto& c : motif_statique("\\d(?:[\\s.\\-/\\x{00a0}\\x{202f}]*\\d)*").toutes(requete))
    nombres.push_back(chiffres_de(texte_de(requete, c)));
  for (const auto& valeur : valeurs) {
    const std::string v = _plat(valeur);
    const std::string v_colle = sans_espaces(v);
    if (v_colle.size() >= VALEUR_MIN && contient(cadre, " " + v + " ")) return valeur;
    const bool lettre = std::any_of(v_colle.begin(), v_colle.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    // Catches a name spaced differently, such as "Alpha Bat" typed "alphabat". Gluing the query
    // also joins unrelated words, hence the separate minimum length; values without a letter are
    // left to the digit test below.
    if (v_colle.size() >= COLLEE_MIN && lettre && contient(collee, v_colle)) return valeur;
    const std::string chiffres = chiffres_de(valeur);
    for (const auto& n : nombres)
      if (_nombre_dans(chiffres, n)) return valeur;
  }
  const std::vector<std::string> mots = _mots(requete);
  if (mots.size() < MOTS_DE_PIECE) return std::nullopt;
  std::vector<std::string> fenetres;
  // The windows overlap, moving one word at a time: if MOTS_DE_PIECE were 3, "a b c d" would give
  // "a b c" and "b c d". Adding on the left of the test avoids an unsigned subtraction.
  for (std::size_t i = 0; i + MOTS_DE_PIECE <= mots.size(); ++i) {
    std::vector<std::string> f(mots.begin() + static_cast<std::ptrdiff_t>(i),
                               mots.begin() + static_cast<std::ptrdiff_t>(i + MOTS_DE_PIECE));
    fenetres.push_back(commun::joindre(f, " "));
  }
  for (const auto& texte : textes) {
    const std::string t = " " + _plat(texte) + " ";
    for (const auto& f : fenetres)
      if (contient(t, " " + f + " ")) return f;
  }
  return std::nullopt;
}

// A page counts as official when `officielle` accepts its address, or when a label of its host
// equals a distinctive word of the question. Such a word has at least four characters, is not in
// MOTS_COURANTS and is not wholly matched by `fait`, so the fact asked about cannot vouch for a
// site.
bool page_officielle(std::string_view question, std::string_view url, const commun::Motif& fait,
                     const std::vector<std::string>& officiels) {
  if (officielle(url, officiels)) return true;
  const std::string h = hote(url);
  std::set<std::string> etiquettes;
  std::size_t debut = 0;
  // Labels are cut at dots and hyphens alike, so "marque-pro" offers "marque" and "pro". Empty
  // labels are skipped.
  while (debut <= h.size()) {
    const auto fin = std::min(h.find_first_of(".-", debut), h.size());
    if (fin > debut) etiquettes.insert(h.substr(debut, fin - debut));
    debut = fin + 1;
  }
  for (const auto& mot : _mots(question))
    if (mot.size() >= 4 && !MOTS_COURANTS.contains(mot) && etiquettes.contains(mot) && !entier(fait, mot)) return true;
  return false;
}

// The reservation is given only when every sentence reads as an example, a per-range statement or
// a span such as "de 0,5 à 2". One plain sentence is enough to withhold it.
std::optional<std::string> reserve_des_phrases(const std::vector<std::string>& phrases) {
  static constexpr std::string_view EXEMPLE =
      "(?i)\\bexemple\\b|\\bselon (?:la|les) gammes?\\b|\\bselon (?:le|les) (?:mod[eè]les?|produits?)\\b|"
      "\\bde \\d+(?:[,.]\\d+)? ?(?:à|a) \\d+(?:[,.]\\d+)?";
  // Without this test an empty list would pass the loop and receive the reservation.
  if (phrases.empty()) return std::nullopt;
  for (const auto& p : phrases)
    if (!motif_statique(EXEMPLE).trouve_dans(p)) return std::nullopt;
  return std::string(RESERVE_EXEMPLE);
}

// For the question "plaque BA13" and the title "Plaque BA13 hydro" the result is "hydro". Fire
// properties are removed on both sides, so a question about "réaction au feu" does not excuse a
// page whose title says "plaque feu".
std::set<std::string> variantes_hors_question(std::string_view question, std::string_view titre, std::string_view url) {
  const std::string page = sans_propriete_au_feu(std::string(titre) + " " + segment_lisible(url));
  const std::vector<std::string> de_la_question = _mots(sans_propriete_au_feu(question));
  std::set<std::string> variantes;
  for (const auto& mot : _mots(page))
    if (QUALIFICATIFS_DE_VARIANTE.contains(mot) &&
        std::find(de_la_question.begin(), de_la_question.end(), mot) == de_la_question.end())
      variantes.insert(mot);
  return variantes;
}

// A token counts if it holds a digit, starts with two capitals, or has a capital initial anywhere
// but first: "Quelle plaque Hydro BA13" gives "hydro" and "ba13". "Quelle" is skipped because a
// sentence's first word is capitalised anyway.
std::set<std::string> designation(std::string_view question) {
  std::set<std::string> produit;
  bool premier = true;
  for (const auto& c : motif_statique("[A-Za-zÀ-ÿ0-9][\\w.-]*").toutes(question)) {
    const std::string jeton = texte_de(question, c);
    bool compte = motif_statique("\\d").trouve_dans(jeton) || motif_statique("^[A-Z]{2,}[\\w-]*$").trouve_dans(jeton);
    if (!compte && !premier) {
      UChar32 initiale = 0;
      int32_t i = 0;
      // Decodes the whole first code point, since an accented capital such as "É" takes more than
      // one byte in UTF-8.
      U8_NEXT(jeton.data(), i, static_cast<int32_t>(jeton.size()), initiale);
      compte = u_isupper(initiale);
    }
    premier = false;
    if (compte) {
      std::string plat = _plat(jeton);
      if (!plat.empty()) produit.insert(std::move(plat));
    }
  }
  return produit;
}

// Gives a reason only when the question is regulatory, the page cites a replaced text and it does
// not mention the regime in force. A page that cites both is therefore not set aside.
std::optional<std::string> ancien_regime(std::string_view question, const std::vector<std::string>& phrases) {
  if (!motif_statique(REGLEMENTAIRE).trouve_dans(question)) return std::nullopt;
  // The search for REGIME_EN_VIGUEUR is case-sensitive, so the page is put in lower case first.
  const std::string page = en_minuscules_unicode(commun::joindre(phrases, " "));
  if (contient(page, REGIME_EN_VIGUEUR)) return std::nullopt;
  for (std::string_view remplace : TEXTES_REMPLACES)
    if (motif_statique(remplace).trouve_dans(page)) return std::string(RAISON_ANCIEN_REGIME);
  return std::nullopt;
}

// The product words and the regulatory flag are worked out once here, so that rang_de_lecture need
// not do it again for each page.
QuestionAOrdonner question_a_ordonner(std::string_view question) {
  return {designation(question), motif_statique(REGLEMENTAIRE).trouve_dans(question), std::string(question)};
}

// Tuples compare from left to right and the smallest is read first: no foreign variant, then an
// official site, then the most product words in the title. So (0, 1, -2) comes before (0, 1, -1),
// and both before (1, 0, -3).
std::tuple<int, int, long> rang_de_lecture(const QuestionAOrdonner& q, std::string_view titre, std::string_view url,
                                           const std::vector<std::string>& officiels) {
  const int variante = variantes_hors_question(q.question, titre, url).empty() ? 0 : 1;
  // When the question is not regulatory every page gets 1, so this rank then has no effect.
  const int hors_officiel = q.reglementaire && officielle(url, officiels) ? 0 : 1;
  const std::string cadre = " " + _plat(titre) + " ";
  long produit = 0;
  for (const auto& p : q.produit)
    if (contient(cadre, " " + p + " ")) ++produit;
  // The count is negated so that more matches sort earlier.
  return {variante, hors_officiel, -produit};
}

// Cuts after ".", "!" or "?" followed by white space. A piece made only of references is joined to
// the sentence before it, so that a citation placed after the full stop stays with, and is removed
// with, what it supports.
std::vector<std::string> phrases_et_renvois(std::string_view ligne) {
  std::vector<std::string> morceaux;
  std::size_t debut = 0;
  for (const auto& c : motif_statique("(?<=[.!?])\\s+").toutes(ligne)) {
    morceaux.emplace_back(ligne.substr(debut, c.debut - debut));
    debut = c.fin;
  }
  // The remainder is added even when empty, so the result always has at least one element; amputee
  // calls front() on it without a check.
  morceaux.emplace_back(ligne.substr(debut));
  std::vector<std::string> phrases;
  const Motif& renvois_seuls = motif_statique("^(?:" + std::string(_RENVOIS_SEULS) + ")$");
  for (auto& m : morceaux) {
    if (!phrases.empty() && renvois_seuls.trouve_dans(m)) phrases.back() += " " + rogner(m);
    else phrases.push_back(std::move(m));
  }
  return phrases;
}

// Works in two passes: the first collects the values that the answer itself says were not found,
// the second removes the uncited sentences that repeat them. Values present in `appui` are never
// targeted, because _nombres leaves them out.
std::string sans_valeur_non_trouvee(std::string_view texte, std::string_view appui, const commun::Motif& non_trouvee,
                                    const commun::Motif& anaphore) {
  if (!non_trouvee.trouve_dans(texte)) return std::string(texte);
  const std::string chiffres_de_l_appui = chiffres_de(appui);
  const Motif& renvoi = motif_statique(_RENVOI);
  const std::vector<std::string> lignes = lignes_par_saut(texte);
  std::vector<std::vector<std::string>> phrases;
  struct Position {
    std::size_t ligne, phrase;
  };
  // Non-blank sentences in reading order across all lines, so the sentence before one may sit on
  // an earlier line.
  std::vector<Position> positions;
  for (std::size_t l = 0; l < lignes.size(); ++l) {
    phrases.push_back(phrases_et_renvois(lignes[l]));
    for (std::size_t p = 0; p < phrases[l].size(); ++p)
      if (!rogner(phrases[l][p]).empty()) positions.push_back({l, p});
  }
  std::vector<std::vector<bool>> retiree(phrases.size());
  for (std::size_t l = 0; l < phrases.size(); ++l) retiree[l].assign(phrases[l].size(), false);
  auto phrase = [&](const Position& p) -> const std::string& { return phrases[p.ligne][p.phrase]; };
  auto retirer = [&](const Position& p) { retiree[p.ligne][p.phrase] = true; };

  std::set<std::string> ciblees;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const std::string& s = phrase(positions[k]);
    if (!non_trouvee.trouve_dans(s)) continue;
    const auto valeurs = _nombres(s, chiffres_de_l_appui);
    if (!valeurs.empty()) {
      // If "45" is missing from the support and a sentence says 45 was not found, that sentence
      // goes and "45" becomes a target for the second pass.
      ciblees.insert(valeurs.begin(), valeurs.end());
      retirer(positions[k]);
    } else if (k > 0 && anaphore.trouve_dans(s)) {
      // The sentence has no value of its own but points back, so the values are taken from the
      // sentence before it. That one is removed unless it carries a reference; the pointing
      // sentence itself stays.
      const std::string& avant = phrase(positions[k - 1]);
      const auto de_l_avant = _nombres(avant, chiffres_de_l_appui);
      if (!renvoi.trouve_dans(avant) && !de_l_avant.empty()) {
        ciblees.insert(de_l_avant.begin(), de_l_avant.end());
        retirer(positions[k - 1]);
      }
    }
  }
  // This needs its own pass, because a value may be stated before the sentence that disowns it.
  // Sentences with a reference are spared here.
  for (const auto& p : positions) {
    if (renvoi.trouve_dans(phrase(p))) continue;
    for (const auto& v : _nombres(phrase(p), chiffres_de_l_appui))
      if (ciblees.contains(v)) retirer(p);
  }
  bool change = false;
  for (const auto& r : retiree) change = change || std::find(r.begin(), r.end(), true) != r.end();
  // With nothing removed the input is returned as it was, without the respacing and trimming done
  // below.
  if (!change) return std::string(texte);

  std::vector<std::string> sortie;
  for (std::size_t l = 0; l < lignes.size(); ++l) {
    // Blank lines are kept as paragraph breaks, whereas a line that loses all its sentences
    // disappears entirely.
    if (rogner(lignes[l]).empty()) {
      sortie.push_back(lignes[l]);
      continue;
    }
    std::vector<std::string> restantes;
    for (std::size_t p = 0; p < phrases[l].size(); ++p)
      if (!retiree[l][p] && !rogner(phrases[l][p]).empty()) restantes.push_back(phrases[l][p]);
    if (!restantes.empty()) sortie.push_back(commun::joindre(restantes, " "));
  }
  const std::string joint = commun::joindre(sortie, "\n");
  // Dropping a paragraph leaves its two surrounding breaks side by side, so three or more newlines
  // are reduced to one blank line.
  return rogner(motif_statique("\\n{3,}").remplacer(joint, [](const auto&) { return std::string("\n\n"); }));
}

namespace {

// Removes bracketed groups, emphasis marks and extra spacing, so that two texts differing only in
// these compare equal.
std::string comparable(std::string_view texte) {
  std::string s = motif_statique("\\[[^\\]]*\\]").remplacer(texte, [](const auto&) { return std::string(); });
  s = motif_statique("[*_`]").remplacer(s, [](const auto&) { return std::string(); });
  return rogner(motif_statique("\\s+").remplacer(s, [](const auto&) { return std::string(" "); }));
}

std::string premiere_ligne(std::string_view texte) {
  for (const auto& l : lignes_par_saut(texte))
    if (!rogner(l).empty()) return rogner(l);
  return {};
}

}  // namespace

// Judges whether `apres` lost its opening compared with `avant`. The signs are tried in turn: a
// first line without words, a connector near its start, a list marker, and finally the old opening
// missing from the new text.
bool amputee(std::string_view avant, std::string_view apres) {
  const std::string apres_comparable = comparable(apres);
  if (comparable(avant) == apres_comparable) return false;
  const std::string tete = premiere_ligne(apres);
  const std::string tete_sans_renvois =
      motif_statique(_RENVOI).remplacer(tete, [](const auto&) { return std::string(); });
  // No letter outside the references means that only citations or figures remain on the first
  // line. An empty `apres` also ends here.
  if (!motif_statique("\\p{L}").trouve_dans(tete_sans_renvois)) return true;
  std::string premiere = tete;
  // Only the first sentence is examined, its punctuation included, so a connector opening the
  // second sentence does not count.
  if (const auto fin = motif_statique("[.!?]\\s").premiere(tete)) premiere = tete.substr(0, fin->debut + 1);
  // The connector is sought within the first four words, not in the whole sentence.
  std::vector<std::string> quatre;
  for (const auto& c : motif_statique("\\S+").toutes(premiere)) {
    if (quatre.size() == 4) break;
    quatre.push_back(texte_de(premiere, c));
  }
  if (motif_statique(CONNECTEUR).trouve_dans(commun::joindre(quatre, " "))) return true;
  if (motif_statique("^\\s*(?:[-*•]|\\d+[.)])\\s").trouve_dans(tete)) return true;
  const auto phrases = phrases_et_renvois(premiere_ligne(avant));
  // The old opening is cut to a short prefix and searched for anywhere in the new text, so an
  // opening that merely moved further down is not reported as lost.
  const std::string debut(commun::premiers_points(comparable(phrases.front()), 40));
  return !debut.empty() && !contient(apres_comparable, debut);
}

}  // namespace orvalin::tools::domain
