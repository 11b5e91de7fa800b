/*
 * Writes a composition and its style as text with one JSON object per line, edits that text by
 * exact replacement, and reads it back with errors located by line. A second part compares two
 * block lists: equal blocks get equal numbers, the longest common runs are aligned, and the blocks
 * between them are paired when the gaps match. The reports of removed and of moved content both
 * rest on that pairing.
 */
#include "documents/domain/source_json.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "documents/domain/theme.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::domain {

using commun::JsonOrdonne;

namespace {

ErreurDeComposition erreur(std::string texte) { return ErreurDeComposition{std::move(texte)}; }

std::string ligne_json(const JsonOrdonne& valeur) { return commun::ecrire_json(valeur, commun::FormeJson::lisible()); }

JsonOrdonne objet_d_une_cle(std::string_view cle, JsonOrdonne valeur) {
  JsonOrdonne objet = JsonOrdonne::object();
  objet[std::string(cle)] = std::move(valeur);
  return objet;
}

// A block in its compact form: no empty `sources`, no null key in a source.
void compacter(JsonOrdonne& bloc) {
  const auto sources = bloc.find("sources");
  if (sources == bloc.end()) return;
  if (sources->empty()) {
    bloc.erase("sources");
    return;
  }
  // Each source is rebuilt from its non-null keys, in their order, rather than erased from while
  // it is being walked.
  for (auto& source : *sources) {
    JsonOrdonne gardee = JsonOrdonne::object();
    for (auto& [cle, valeur] : source.items())
      if (!valeur.is_null()) gardee[cle] = std::move(valeur);
    source = std::move(gardee);
  }
}

// The lines of a text: a line feed, a carriage return and the pair of them each
// end one; the text after the last end is a line when it is not empty.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  // The lines are views into `texte`, which must outlive them. Empty lines are kept, so an index
  // plus one is the line number seen in an editor.
  std::vector<std::string_view> lignes;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\n' && texte[i] != '\r') continue;
    lignes.push_back(texte.substr(debut, i - debut));
    // Without this skip, the pair would end two lines and shift every later line number.
    if (texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  if (debut < texte.size()) lignes.push_back(texte.substr(debut));
  return lignes;
}

// What the JSON reader says of a line it cannot read, and the column (from 1,
// in characters) where it stopped.
std::pair<std::string, std::size_t> diagnostic_json(std::string_view ligne) {
  try {
    [[maybe_unused]] const auto lue = JsonOrdonne::parse(ligne);
  } catch (const JsonOrdonne::parse_error& e) {
    std::string message = e.what();
    // The library puts its own position before the explanation; only what follows "column N: " is
    // kept, or the whole message when that form is not found.
    const auto colonne = message.find("column ");
    const auto apres = colonne == std::string::npos ? std::string::npos : message.find(": ", colonne);
    if (apres != std::string::npos) message = message.substr(apres + 2);
    // `e.byte` counts from 1 and in bytes, while the column is in characters. In {"é":} the reader
    // stops at byte 7; the 6 bytes before it are 5 characters, so the column is 6.
    const std::size_t lus = std::min(e.byte > 0 ? e.byte - 1 : 0, ligne.size());
    return {message, commun::longueur_utf8(ligne.substr(0, lus)) + 1};
  }
  // Reached when this parser accepts a line that the caller's reader refused.
  return {"texte JSON invalide", 1};
}

// A value as the agent wrote it, for a message: a text between quotes as a
// Python literal, any other value in its JSON form.
std::string litteral(const JsonOrdonne& valeur) {
  if (!valeur.is_string()) return ligne_json(valeur);
  const auto& texte = valeur.get_ref<const std::string&>();
  // Single quotes by default; double quotes only when the text holds an apostrophe and no double
  // quote, which avoids escaping.
  const char guillemet =
      texte.find('\'') != std::string::npos && texte.find('"') == std::string::npos ? '"' : '\'';
  std::string sortie(1, guillemet);
  for (const char c : texte) {
    // Unsigned, so that the bytes of accented letters are above 0x7F and pass unchanged instead of
    // being negative and taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == guillemet) {
      sortie += '\\';
      sortie += c;
    } else if (c == '\n') {
      sortie += "\\n";
    } else if (c == '\r') {
      sortie += "\\r";
    } else if (c == '\t') {
      sortie += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      static constexpr char HEX[] = "0123456789abcdef";
      sortie += "\\x";
      sortie += HEX[u >> 4];
      sortie += HEX[u & 0xF];
    } else {
      sortie += c;
    }
  }
  sortie += guillemet;
  return sortie;
}

// Two values alike: numbers by value (11 and 11.0), objects whatever the order of their keys.
bool memes_valeurs(const JsonOrdonne& a, const JsonOrdonne& b) {
  // Comes before the type test because the library gives integers and floating-point numbers
  // different types.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!memes_valeurs(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // Equal sizes and every key of `a` found in `b` mean the same set of keys, so one direction is
    // enough.
    if (a.size() != b.size()) return false;
    for (const auto& [cle, valeur] : a.items()) {
      const auto autre = b.find(cle);
      if (autre == b.end() || !memes_valeurs(valeur, *autre)) return false;
    }
    return true;
  }
  return a == b;
}

bool est_une_couleur(std::string_view cle) {
  return std::find(COULEURS_DU_STYLE.begin(), COULEURS_DU_STYLE.end(), cle) != COULEURS_DU_STYLE.end();
}

// What the style read from a given value holds for its key when it took it.
JsonOrdonne valeur_attendue(std::string_view cle, const JsonOrdonne& donnee) {
  // Mirrors the changes a taken value undergoes: a colour "#a1b2c3" is expected back as "#A1B2C3",
  // and an empty logo or photo as null. A change in how the style stores a value has to be
  // repeated here, or valid input would be reported as refused.
  if (!donnee.is_string()) return donnee;
  std::string texte = donnee.get<std::string>();
  if (est_une_couleur(cle)) {
    std::transform(texte.begin(), texte.end(), texte.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return texte;
  }
  if ((cle == "logo" || cle == "photo") && texte.empty()) return nullptr;
  return detail::elague(texte);
}

// The layout line over `base`: every given key known and every given value taken.
ResultatDeComposition<StyleDocument> style_de_la_ligne(const JsonOrdonne& donnees, const StyleDocument& base,
                                                       const std::string& ligne) {
  const JsonOrdonne connues = base.vers_dict();
  std::vector<std::string> inconnues;
  for (const auto& [cle, valeur] : donnees.items())
    if (!connues.contains(cle)) inconnues.push_back(cle);
  // The first unknown key in alphabetical order is named, so the message does not depend on the
  // order of the keys in the line.
  if (!inconnues.empty())
    return erreur(ligne + "style." + *std::min_element(inconnues.begin(), inconnues.end()) + " n'existe pas");
  // Building the style is not itself taken as proof that the values were accepted: each given
  // value is looked up in the result, and one that is not there stops the reading with its line
  // prefix and key.
  StyleDocument style = StyleDocument::depuis(donnees, base);
  const JsonOrdonne construit = style.vers_dict();
  for (const auto& [cle, valeur] : donnees.items()) {
    const auto tenue = construit.find(cle);
    // A key missing from the built style counts as null, so a null given for it is accepted.
    const JsonOrdonne obtenue = tenue == construit.end() ? JsonOrdonne(nullptr) : *tenue;
    if (!memes_valeurs(obtenue, valeur_attendue(cle, valeur)))
      return erreur(ligne + "style." + cle + " = " + litteral(valeur) + " refusé");
  }
  return style;
}

// --- Pairing ------------------------------------------------------------------

// Each block of both sequences named by a number, equal blocks by the same one.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> numeros(const std::vector<Bloc>& avant,
                                                                      const std::vector<Bloc>& apres) {
  // Shared by both passes, which is what makes the numbers comparable: [P, Q, P] and [Q, R] become
  // [0, 1, 0] and [1, 2]. It keeps pointers into the callers' lists, valid for the length of the
  // call.
  std::unordered_map<std::string, std::vector<std::pair<const Bloc*, std::size_t>>> vus;
  std::size_t suivant = 0;
  auto numeroter = [&](const std::vector<Bloc>& blocs) {
    const JsonOrdonne ecrits = composition_vers_dict(Composition{{}, blocs}).at("blocks");
    std::vector<std::size_t> sortie;
    sortie.reserve(blocs.size());
    for (std::size_t i = 0; i < blocs.size(); ++i) {
      // The written form sorts the blocks; equality of the records decides.
      auto& pareils = vus[commun::ecrire_json(ecrits[i], commun::FormeJson::compacte())];
      const auto egal = std::find_if(pareils.begin(), pareils.end(),
                                     [&](const auto& vu) { return *vu.first == blocs[i]; });
      if (egal != pareils.end()) {
        sortie.push_back(egal->second);
      } else {
        pareils.emplace_back(&blocs[i], suivant);
        sortie.push_back(suivant++);
      }
    }
    return sortie;
  };
  auto a = numeroter(avant);
  auto b = numeroter(apres);
  return {std::move(a), std::move(b)};
}

struct Suite {
  std::size_t i = 0;  // start before
  std::size_t j = 0;  // start after
  std::size_t n = 0;  // length
};

// The longest run of equal blocks common to a[alo, ahi) and b[blo, bhi): on a
// tie, the one that starts first in a, then first in b.
Suite plus_longue_suite(const std::vector<std::size_t>& a, const std::vector<std::vector<std::size_t>>& places_dans_b,
                        std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
  // Length 0 tells the caller that the two ranges have nothing in common.
  Suite meilleure{alo, blo, 0};
  // Length of the common run ending at a[i - 1] and b[j - 1], keyed by j.
  std::unordered_map<std::size_t, std::size_t> finissant, suivants;
  // For a = [0, 1, 2] and b = [3, 0, 1], block 0 starts a run of 1 at j = 1, stored under key 2.
  // Block 1 at j = 2 finds it there, makes it 2 long and gives the run {0, 1, 2}.
  for (std::size_t i = alo; i < ahi; ++i) {
    suivants.clear();
    for (const std::size_t j : places_dans_b[a[i]]) {
      if (j < blo) continue;
      // Leaving the loop is right only because the places are in ascending order.
      if (j >= bhi) break;
      const auto avant = finissant.find(j);
      const std::size_t n = (avant == finissant.end() ? 0 : avant->second) + 1;
      suivants[j + 1] = n;
      // Strictly longer, so an equal run met later does not replace the first.
      if (n > meilleure.n) meilleure = {i + 1 - n, j + 1 - n, n};
    }
    // Only the row just above can be extended, so two maps are enough.
    std::swap(finissant, suivants);
  }
  return meilleure;
}

}  // namespace

// The order is title, style, then the blocks, each line ended by a line feed. The style is written
// with all the keys of its dictionary, so reading the text back does not lean on the base style
// for them.
std::string vers_source(const Composition& composition, const StyleDocument& style) {
  std::string source = ligne_json(objet_d_une_cle("title", composition.titre)) + '\n';
  source += ligne_json(objet_d_une_cle("style", style.vers_dict())) + '\n';
  JsonOrdonne dict = composition_vers_dict(composition);
  for (auto& bloc : dict.at("blocks")) {
    compacter(bloc);
    source += ligne_json(bloc);
    source += '\n';
  }
  return source;
}

// Nothing is changed on a refusal: an empty or unchanged text, no match, or several matches
// without `tout`.
commun::Resultat<std::string, ErreurDeRemplacement> remplacer(std::string_view source, std::string_view ancien,
                                                              std::string_view nouveau, bool tout) {
  // An empty text would be found again at the same place forever by the search below.
  if (ancien.empty()) return ErreurDeRemplacement{"old_string est vide ; recopie un extrait exact de la source"};
  if (ancien == nouveau) return ErreurDeRemplacement{"old_string et new_string sont identiques : rien à changer"};
  std::vector<std::size_t> places;
  // The search resumes after each match, so matches do not overlap: "aa" is found once in "aaa".
  for (auto p = source.find(ancien); p != std::string_view::npos; p = source.find(ancien, p + ancien.size()))
    places.push_back(p);
  if (places.empty())
    return ErreurDeRemplacement{
        "old_string introuvable dans la source : recopie-le exactement (action source), guillemets échappés "
        "compris (\\\")"};
  if (places.size() > 1 && !tout)
    return ErreurDeRemplacement{"old_string apparaît " + std::to_string(places.size()) +
                                " occurrences dans la source : élargis-le pour qu'il soit unique, ou passe "
                                "replace_all pour remplacer chaque occurrence"};
  std::string sortie;
  sortie.reserve(source.size() + places.size() * nouveau.size());
  std::size_t depuis = 0;
  // The places all come from the original source, so inserted text that contains `ancien` is not
  // replaced again.
  for (const std::size_t p : places) {
    sortie.append(source.substr(depuis, p - depuis));
    sortie.append(nouveau);
    depuis = p + ancien.size();
  }
  sortie.append(source.substr(depuis));
  return sortie;
}

// The title and style lines may stand anywhere, while blocks keep their order. The title is
// required; without a style line `base` is returned as it is, and a partial style line is read
// over it.
ResultatDeComposition<std::pair<Composition, StyleDocument>> depuis_source(std::string_view source,
                                                                           const StyleDocument& base) {
  std::optional<std::string> titre;
  std::optional<StyleDocument> style;
  JsonOrdonne blocs = JsonOrdonne::array();
  const auto lignes = lignes_de(source);
  for (std::size_t n = 0; n < lignes.size(); ++n) {
    const std::string_view ligne = lignes[n];
    // Blank lines are skipped but still counted, which keeps the reported numbers true to the
    // text.
    if (sans_blancs_autour(ligne).empty()) continue;
    const std::string situee = "ligne " + std::to_string(n + 1) + " : ";
    auto lue = commun::lire_json_ordonne(ligne);
    if (!lue) {
      // Well-formed but too deep: the library's own reader would say nothing.
      if (lue.erreur().code == "json_trop_profond") return erreur(situee + lue.erreur().message);
      const auto [message, colonne] = diagnostic_json(ligne);
      return erreur(situee + "JSON invalide (" + message + ", colonne " + std::to_string(colonne) +
                    ") ; un élément par ligne");
    }
    JsonOrdonne& valeur = lue.valeur();
    if (!valeur.is_object()) return erreur(situee + "un objet JSON est attendu");
    // Tested first, so a block that also has a "title" or "style" key is still read as a block.
    // Whether it is valid is left to composition_depuis, once all the lines are gathered.
    if (valeur.contains("type")) {
      blocs.push_back(std::move(valeur));
      continue;
    }
    // A second title does not enter this branch and ends at the error below, as does a title that
    // is not a text; the style follows the same rule.
    if (valeur.size() == 1 && !titre) {
      if (const auto t = valeur.find("title"); t != valeur.end() && t->is_string()) {
        titre = t->get<std::string>();
        continue;
      }
    }
    if (valeur.size() == 1 && !style) {
      if (const auto s = valeur.find("style"); s != valeur.end() && s->is_object()) {
        style = ESSAYER(style_de_la_ligne(*s, base, situee));
        continue;
      }
    }
    return erreur(situee + "ni un bloc (champ type), ni le titre, ni la mise en page (une seule fois)");
  }
  if (!titre) return erreur(R"(la ligne du titre {"title": …} manque)");
  commun::Json document = commun::Json::object();
  document["title"] = *titre;
  document["blocks"] = commun::Json(blocs);
  auto composition = ESSAYER(composition_depuis(document));
  return std::pair{std::move(composition), style ? std::move(*style) : base};
}

// From [A, B, C] to [A, X, C], A and C are aligned and B is paired with X as changed in place. To
// [A, X, Y, C], the gap holds one block against two, so B, X and Y stay unpaired.
Appariement apparier(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres) {
  const auto [a, b] = numeros(avant, apres);
  // The numbers run from 0, so the greatest plus one is the size of the table of places.
  std::size_t differents = 0;
  for (const std::size_t x : a) differents = std::max(differents, x + 1);
  for (const std::size_t x : b) differents = std::max(differents, x + 1);
  std::vector<std::vector<std::size_t>> places_dans_b(differents);
  // Filled by rising `j`, the order that plus_longue_suite relies on.
  for (std::size_t j = 0; j < b.size(); ++j) places_dans_b[b[j]].push_back(j);

  // The aligned runs, found in the longest first and sorted back into order.
  std::vector<Suite> suites;
  // Ranges still to be searched, as a stack in place of recursion. Each run found splits its range
  // into the part before it and the part after it in both lists, so runs cannot cross.
  std::vector<std::array<std::size_t, 4>> a_voir{{0, a.size(), 0, b.size()}};
  while (!a_voir.empty()) {
    const auto [alo, ahi, blo, bhi] = a_voir.back();
    a_voir.pop_back();
    const Suite s = plus_longue_suite(a, places_dans_b, alo, ahi, blo, bhi);
    if (s.n == 0) continue;
    suites.push_back(s);
    // A range empty on either side cannot hold a common run and is not pushed.
    if (alo < s.i && blo < s.j) a_voir.push_back({alo, s.i, blo, s.j});
    if (s.i + s.n < ahi && s.j + s.n < bhi) a_voir.push_back({s.i + s.n, ahi, s.j + s.n, bhi});
  }
  // Sorting on `i` alone also orders the runs by `j`, because they do not cross.
  std::sort(suites.begin(), suites.end(), [](const Suite& x, const Suite& y) { return x.i < y.i; });
  // An empty run at both ends makes the loop below handle the last gap like the others.
  suites.push_back({a.size(), b.size(), 0});

  Appariement appariement{std::vector<std::optional<std::size_t>>(a.size()),
                          std::vector<std::optional<std::size_t>>(b.size()),
                          {}};
  auto paire = [&](std::size_t i, std::size_t j) {
    appariement.apres_de[i] = j;
    appariement.avant_de[j] = i;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  for (const Suite& s : suites) {
    // A gap with as many blocks on both sides: each changed in place.
    if (s.i - i == s.j - j)
      for (std::size_t k = 0; k < s.i - i; ++k) paire(i + k, j + k);
    for (std::size_t k = 0; k < s.n; ++k) {
      paire(s.i + k, s.j + k);
      // Only equal blocks are listed here; those paired across a gap are linked but not counted as
      // unchanged.
      appariement.inchanges.emplace_back(s.i + k, s.j + k);
    }
    i = s.i + s.n;
    j = s.j + s.n;
  }
  return appariement;
}

// A block changed in place is paired and so is not reported. From [A, B] to [B, A], only A is
// aligned, but B is found among the unpaired new blocks and counts as moved.
std::vector<Bloc> blocs_retires(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres) {
  const Appariement appariement = apparier(avant, apres);
  std::vector<const Bloc*> libres;
  for (std::size_t j = 0; j < apres.size(); ++j)
    if (!appariement.avant_de[j]) libres.push_back(&apres[j]);
  std::vector<Bloc> retires;
  for (std::size_t i = 0; i < avant.size(); ++i) {
    if (appariement.apres_de[i]) continue;
    const auto deplace = std::find_if(libres.begin(), libres.end(), [&](const Bloc* b) { return *b == avant[i]; });
    // Each new block accounts for one old block only: if two equal blocks lost their place and one
    // copy reappears, the other is reported as removed.
    if (deplace != libres.end()) libres.erase(deplace);
    else retires.push_back(avant[i]);
  }
  return retires;
}

namespace {

// Each block's heading: the nearest heading above it of a higher rank for a
// heading, the nearest heading above it for any other block.
std::vector<std::optional<std::size_t>> parents(const std::vector<Bloc>& blocs) {
  std::vector<std::optional<std::size_t>> parent(blocs.size());
  // Index and level of the headings still open, with levels strictly rising from bottom to top.
  std::vector<std::pair<std::size_t, int>> ouverts;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const auto* titre = std::get_if<Titre>(&blocs[i]);
    // A heading closes those of its own level and deeper ones. Levels 1 and 2, a paragraph, then
    // level 2 have as parents none, 0, 1 and 0.
    if (titre)
      while (!ouverts.empty() && ouverts.back().second >= titre->niveau) ouverts.pop_back();
    if (!ouverts.empty()) parent[i] = ouverts.back().first;
    // Added after its own parent is read, or a heading would become its own parent.
    if (titre) ouverts.emplace_back(i, titre->niveau);
  }
  return parent;
}

// Chosen at compile time for each kind of block; a kind without a `texte` member gives an empty
// text.
std::string texte_du_bloc(const Bloc& bloc) {
  return std::visit(
      [](const auto& b) -> std::string {
        if constexpr (requires { b.texte; })
          return b.texte;
        else
          return {};
      },
      bloc);
}

}  // namespace

std::string nom_de_section(std::string_view texte) {
  // The control characters 1C to 1F are listed as well as \s, so they too are merged into a single
  // space.
  static const commun::Motif blancs(R"([\s\x{1C}-\x{1F}]+)");
  const std::string resserre = blancs.remplacer(texte, [](const commun::Correspondance&) { return " "; });
  return commun::tronquer_utf8(sans_blancs_autour(resserre), SECTION_NOMMEE_MAX);
}

// Gives the name of the former section of the first unchanged block that now stands under another
// heading, or an empty text when there is none.
std::string contenu_range_ailleurs(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres) {
  const Appariement appariement = apparier(avant, apres);
  const auto parents_avant = parents(avant);
  const auto parents_apres = parents(apres);
  for (const auto& [i, j] : appariement.inchanges) {
    // The two parents index different lists, so the old one is carried over through the pairing
    // before they are compared. A heading renamed in place is paired and therefore does not count
    // as a move; a block that had no heading must still have none.
    const auto& parent = parents_avant[i];
    // No position at all when the old heading went unpaired: any heading differs.
    const bool meme_parent = !parent ? !parents_apres[j]
                                     : appariement.apres_de[*parent] && parents_apres[j] == appariement.apres_de[*parent];
    if (meme_parent) continue;
    // A block that stood above any heading has no section to name, so its own text is used.
    return nom_de_section(parent ? std::get<Titre>(avant[*parent]).texte : texte_du_bloc(avant[i]));
  }
  return {};
}

}  // namespace orvalin::documents::domain
