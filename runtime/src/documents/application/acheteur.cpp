/*
 * Derives two blocks for the reader of a bid, a table pairing requirements with commitments and a
 * set of key figures, and places them ahead of the document's own blocks. The table comes from the
 * requirement grid and the composition: headings are numbered and gather the sentences below them,
 * a requirement is attached to a heading that declares its id, and the commitment is a sentence
 * picked from that heading's text. The figures come from the company profile alone. Either block
 * is left out when it would hold fewer than three entries, so sparse or malformed JSON leads to
 * less output and not to an error. Patterns are function-local statics, compiled on first use.
 */
#include "documents/application/acheteur.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::application {

namespace {

using commun::Json;
using commun::Motif;
using domain::Composition;
using domain::blancs_fusionnes;
using domain::sans_blancs_autour;

// --- Texts -------------------------------------------------------------------------

// The text cut to `n` code points, and stripped again where the cut left a blank.
std::string coupe_a_la_borne(std::string texte, std::size_t n) {
  if (commun::longueur_utf8(texte) <= n) return texte;
  return std::string(sans_blancs_autour(commun::premiers_points(texte, n)));
}

// The text with its first code point in capitals.
std::string initiale_en_capitale(const std::string& texte) {
  if (texte.empty()) return texte;
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  std::int32_t i = 0;
  UChar32 c = 0;
  // Moves `i` past the first code point and leaves `c` negative on ill-formed UTF-8, in which case
  // the text is returned unchanged.
  U8_NEXT(octets, i, static_cast<std::int32_t>(texte.size()), c);
  if (c < 0) return texte;
  std::uint8_t tampon[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool erreur = false;
  U8_APPEND(tampon, n, U8_MAX_LENGTH, u_toupper(c), erreur);
  if (erreur) return texte;
  // The capital may not take as many bytes as the small letter, so the text is rebuilt and not
  // edited in place: for "été", `i` is 2 and the result is "É" followed by "té".
  return std::string(reinterpret_cast<const char*>(tampon), static_cast<std::size_t>(n)) +
         texte.substr(static_cast<std::size_t>(i));
}

// The text of `cle` of a mapping; empty when the value is not a mapping or the
// entry is not a text.
std::string texte_du_champ(const Json& objet, const char* cle) {
  if (!objet.is_object()) return {};
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The value of `cle` of a mapping when it is of the kind `attendu`; an empty one of that kind otherwise.
const Json& membre_du_genre(const Json& objet, const char* cle, Json::value_t attendu) {
  // Static, so that the reference returned on a mismatch outlives the call. Otherwise the
  // reference points into `objet`, which the caller must keep alive.
  static const Json vide_objet = Json::object();
  static const Json vide_liste = Json::array();
  const Json& vide = attendu == Json::value_t::array ? vide_liste : vide_objet;
  if (!objet.is_object()) return vide;
  const auto it = objet.find(cle);
  return it != objet.end() && it->type() == attendu ? *it : vide;
}

// --- Sections and their sentences ------------------------------------------------------

struct Section {
  // Points into the blocks of the composition given to `sections_de`, which must stay alive and
  // unmodified as long as the section is used.
  const domain::Titre* titre = nullptr;
  std::string numero;
  std::vector<std::string> phrases;
};

// A paragraph's sentences: cut after ".", "!" or "?" followed by blanks, each
// one's blanks merged, empty ones dropped.
std::vector<std::string> phrases_de(std::string_view texte) {
  // The lookbehind leaves the punctuation with its sentence and consumes just the blanks. A point
  // with no blank after it, as in "3.5", does not cut.
  static const Motif fin_de_phrase(R"((?<=[.!?])\s+)");
  std::vector<std::string> phrases;
  std::size_t debut = 0;
  const auto garder = [&phrases](std::string_view morceau) {
    std::string phrase = blancs_fusionnes(morceau);
    if (!phrase.empty()) phrases.push_back(std::move(phrase));
  };
  for (const auto& c : fin_de_phrase.toutes(texte)) {
    garder(texte.substr(debut, c.debut - debut));
    debut = c.fin;
  }
  // What follows the last cut, or the whole text when nothing matched.
  garder(texte.substr(debut));
  return phrases;
}

// Every heading numbered as the rendered headings are, with the sentences of
// the paragraphs under it and under its subsections.
std::vector<Section> sections_de(const Composition& composition) {
  std::vector<Section> sections;
  std::array<int, 3> compteurs{0, 0, 0};
  for (const auto& bloc : composition.blocs) {
    if (const auto* titre = std::get_if<domain::Titre>(&bloc)) {
      // Numbering knows three levels, so a level 5 heading counts as level 3. The enclosing search
      // below uses the unclamped level instead.
      const int niveau = std::clamp(titre->niveau, 1, 3);
      ++compteurs[static_cast<std::size_t>(niveau - 1)];
      // A heading restarts the count of the levels below it: levels 1, 2, 2, 1, 2 give "1", "1.1",
      // "1.2", "2", "2.1". A level 2 heading before any level 1 is numbered "0.1".
      for (auto k = static_cast<std::size_t>(niveau); k < compteurs.size(); ++k) compteurs[k] = 0;
      std::string numero;
      for (std::size_t k = 0; k < static_cast<std::size_t>(niveau); ++k)
        numero += (k ? "." : "") + std::to_string(compteurs[k]);
      sections.push_back(Section{titre, std::move(numero), {}});
      continue;
    }
    const auto* paragraphe = std::get_if<domain::Paragraphe>(&bloc);
    // Text before the first heading belongs to no section and is dropped, which also guarantees
    // that `sections.back()` exists below.
    if (!paragraphe || sections.empty()) continue;
    const auto phrases = phrases_de(paragraphe->texte);
    // The last heading and every heading enclosing it, levels as written.
    int marque = sections.back().titre->niveau;
    // Walks back from the last heading, lowering `marque` at each one that encloses the paragraph.
    // With headings of levels 1, 2, 3, 2, the last one takes the sentences and sets `marque` to 1;
    // the level 3 and the first level 2 are skipped as siblings' text, and the level 1 takes them
    // and ends the loop.
    for (auto j = sections.size(); j-- > 0 && marque >= 1;) {
      if (sections[j].titre->niveau > marque) continue;
      sections[j].phrases.insert(sections[j].phrases.end(), phrases.begin(), phrases.end());
      marque = sections[j].titre->niveau - 1;
    }
  }
  return sections;
}

// --- Requirements and commitments ---------------------------------------------------------

bool porte_une_obligation(std::string_view texte) {
  // The word boundary stands at the start alone, so a stem covers its endings: "exig" matches both
  // "exige" and "exigences".
  static const Motif m(R"((?i)\b(?:doit|doiv|doivent|devra|devront|exig|impos|obligatoire|attendu))");
  return m.trouve_dans(texte);
}

// True for a sentence holding a digit or one of the stems. There is no word boundary, so a stem
// also counts inside a longer word.
bool porte_un_engagement(std::string_view texte) {
  static const Motif m(
      R"((?i)\d|s.engag|garanti|assur|(?:met|mettons|mettra)\s+à\s+disposition|mobilis|affect|d[ée]sign|dispos|)"
      R"(interv|r[ée]alis|pr[ée]voi|respect|fourni|remet|transmet|livr)");
  return m.trouve_dans(texte);
}

// The requirement as a row labels it, or nothing when it is too long to be shown whole.
std::optional<std::string> libelle_d_exigence(std::string_view texte) {
  // Removes the formula that opens a requirement, so that the row starts on its subject: "Le
  // candidat devra présenter les moyens humains." becomes "Les moyens humains". The length limit
  // applies to this shortened form.
  static const Motif preambule(
      R"((?i)^(?:le|la)\s+(?:m[ée]moire|candidat|titulaire|entreprise)\s+(?:doit|devra)\s+)"
      R"((?:pr[ée]senter|indiquer|d[ée]crire|pr[ée]ciser|fournir|d[ée]tailler|justifier)(?:\s+de)?\s+)");
  std::string libelle = blancs_fusionnes(texte);
  if (const auto m = preambule.premiere(libelle)) libelle.erase(0, m->fin);
  while (!libelle.empty() && libelle.back() == '.') libelle.pop_back();
  libelle = initiale_en_capitale(std::string(sans_blancs_autour(libelle)));
  if (commun::longueur_utf8(libelle) > EXIGENCE_MAX) return std::nullopt;
  return libelle;
}

// The first six letters, lower-cased, of the words of five letters or more, less the generic roots.
std::set<std::string> racines(std::string_view texte) {
  static const Motif mot(R"([A-Za-zÀ-ÿ]{5,})");
  std::set<std::string> trouvees;
  for (const auto& c : mot.toutes(texte)) {
    const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
    auto i = static_cast<std::int32_t>(c.debut);
    std::string racine;
    // Counts code points, not bytes, since an accented letter takes two bytes. "peinture" and
    // "peintures" both give "peintu" and therefore count as the same word.
    for (int k = 0; k < 6 && i < static_cast<std::int32_t>(c.fin); ++k) {
      UChar32 point = 0;
      U8_NEXT(octets, i, static_cast<std::int32_t>(c.fin), point);
      std::uint8_t tampon[U8_MAX_LENGTH];
      std::int32_t n = 0;
      U8_APPEND_UNSAFE(tampon, n, u_tolower(point));
      racine.append(reinterpret_cast<const char*>(tampon), static_cast<std::size_t>(n));
    }
    // The comparison is made on the shortened, lower-cased root, so an entry of GENERIQUES longer
    // than six letters or with a capital would never match.
    if (std::find(GENERIQUES.begin(), GENERIQUES.end(), racine) == GENERIQUES.end()) trouvees.insert(racine);
  }
  return trouvees;
}

// The sentence of the section that answers the requirement, or nothing when none shares enough of its words.
std::optional<std::string> engagement_pour(std::string_view exigence, const Section& section) {
  const auto voulues = racines(exigence);
  const std::string* meilleure = nullptr;
  std::size_t communes_max = 0;
  for (const auto& phrase : section.phrases) {
    if (commun::longueur_utf8(phrase) > ENGAGEMENT_MAX || !porte_un_engagement(phrase)) continue;
    std::size_t communes = 0;
    // Both sides are sets of roots, so a word repeated in the sentence counts once.
    for (const auto& r : racines(phrase)) communes += voulues.count(r);
    // The strict comparison keeps the earliest sentence on a tie.
    if (!meilleure || communes > communes_max) {
      meilleure = &phrase;
      communes_max = communes;
    }
  }
  // The ENGAGEMENT_COURT limit is tested on the winner alone: when the best sentence exceeds it,
  // the requirement gets no answer and no shorter runner-up is tried.
  if (!meilleure || communes_max < MOTS_COMMUNS || commun::longueur_utf8(*meilleure) > ENGAGEMENT_COURT)
    return std::nullopt;
  return *meilleure;
}

// Where the requirement stands: the piece's short name, and its page unless it is a spreadsheet.
std::string source_de_l_exigence(const Json& exigence) {
  const std::string fichier = texte_du_champ(exigence, "file");
  const auto separateur = fichier.find('\\') != std::string::npos ? fichier.find_last_of("\\/") : fichier.rfind('/');
  const std::string nom = separateur == std::string::npos ? fichier : fichier.substr(separateur + 1);
  const auto point = nom.rfind('.');
  // A point that opens or closes the name does not start an extension, so ".csv" and "CCTP." are
  // kept whole.
  const bool a_une_extension = point != std::string::npos && point > 0 && point + 1 < nom.size();
  const std::string radical = a_une_extension ? nom.substr(0, point) : nom;
  std::string extension = a_une_extension ? nom.substr(point) : std::string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });

  static const Motif numero_de_tete(R"(^[\d.]+[_\s-]*)");
  std::string court = radical;
  // Drops a leading number, "01_CCTP" giving "CCTP", unless nothing would remain: a piece named
  // "2024" keeps its name.
  if (const auto m = numero_de_tete.premiere(radical); m && m->fin < radical.size()) court = radical.substr(m->fin);
  static const auto motifs = [] {
    std::vector<std::unique_ptr<Motif>> compiles;
    for (const auto& [source, _] : PIECES) compiles.push_back(std::make_unique<Motif>("(?i)" + std::string(source)));
    return compiles;
  }();
  std::string nom_court(sans_blancs_autour(court));
  // `motifs` is built in the order of PIECES, so index k designates the same entry in both. The
  // first match wins, hence a more specific pattern must come before a general one.
  for (std::size_t k = 0; k < PIECES.size(); ++k)
    if (motifs[k]->trouve_dans(court)) {
      nom_court = PIECES[k].second;
      break;
    }

  // A piece without a name gives no source rather than a page of nothing.
  if (nom_court.empty()) return {};
  const bool tableur = extension == ".xlsx" || extension == ".xls" || extension == ".ods" || extension == ".csv";
  const auto page = exigence.find("page");
  std::string source = nom_court;
  if (page != exigence.end() && page->is_number_integer() && !tableur)
    source += " p. " + (page->is_number_unsigned() ? std::to_string(page->get<std::uint64_t>())
                                                   : std::to_string(page->get<std::int64_t>()));
  return coupe_a_la_borne(std::move(source), SOURCE_MAX);
}

// --- Amounts ------------------------------------------------------------------------

std::string decimales_sans_zeros(double valeur) {
  // Large enough for any finite double: the greatest has 309 digits before the point.
  char tampon[400];
  const int n = std::snprintf(tampon, sizeof tampon, "%.2f", valeur);
  std::string ecrit(tampon, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof tampon) - 1)));
  std::replace(ecrit.begin(), ecrit.end(), '.', ',');
  while (!ecrit.empty() && ecrit.back() == '0') ecrit.pop_back();
  // Two decimals are always written, so the zeros removed above stop at the comma at the latest:
  // "1,50" gives "1,5", and "10,00" gives "10," then "10", its own zero intact.
  if (!ecrit.empty() && ecrit.back() == ',') ecrit.pop_back();
  return ecrit;
}

std::string entier_arrondi(double valeur) {
  char tampon[64];
  // Under the default rounding mode a half goes to the even neighbour: 2.5 gives "2" and 3.5 gives
  // "4".
  const int n = std::snprintf(tampon, sizeof tampon, "%.0f", std::nearbyint(valeur));
  return std::string(tampon, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof tampon) - 1)));
}

}  // namespace

// Shortens an amount to millions, thousands or euros: "1 250 000 €" is read as 1250000 and gives
// "1,25 M€", "845 300,50 €" gives "845 k€". An amount already in short form is just stripped of
// its outer blanks.
std::string montant_court(std::string_view montant) {
  static const Motif deja_court(R"(\d\s*[kKmM]\s*€|(?i:\b(?:millions?|milliers?)\b)|k€|M€)");
  if (deja_court.trouve_dans(montant)) return std::string(sans_blancs_autour(montant));
  std::string chiffres;
  for (const char c : montant)
    if ((c >= '0' && c <= '9') || c == '.' || c == ',') chiffres += c == ',' ? '.' : c;
  double valeur = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
  // The number must use up all the characters kept. "1.250.000" stops at its second point, so the
  // amount is returned as written.
  if (chiffres.empty() || erreur != std::errc() || fin != chiffres.data() + chiffres.size() || !std::isfinite(valeur))
    return std::string(montant);
  if (valeur >= 1'000'000) return decimales_sans_zeros(valeur / 1'000'000) + " M€";
  if (valeur >= 1'000) return entier_arrondi(valeur / 1'000) + " k€";
  return entier_arrondi(valeur) + " €";
}

std::optional<domain::Synthese> synthese_depuis(const Json& grille, const Composition& composition) {
  // Points into `grille`, without copying. Entries without a text id are ignored, and the last one
  // wins when an id is repeated.
  std::map<std::string, const Json*> par_id;
  if (grille.is_array())
    for (const auto& entree : grille)
      if (const std::string id = texte_du_champ(entree, "id"); !id.empty()) par_id[id] = &entree;

  const auto sections = sections_de(composition);
  // The deepest heading declaring a requirement treats it; the first one on a tie.
  std::map<std::string, std::size_t> attachees;
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (const auto& id : sections[s].titre->exigences) {
      const auto it = attachees.find(id);
      if (it == attachees.end())
        attachees.emplace(id, s);
      else if (sections[s].titre->niveau > sections[it->second].titre->niveau)
        it->second = s;
    }

  std::vector<domain::LigneDeSynthese> lignes;
  std::set<std::string> vues;
  for (std::size_t s = 0; s < sections.size() && lignes.size() < LIGNES_MAX; ++s)
    for (const auto& id : sections[s].titre->exigences) {
      if (lignes.size() >= LIGNES_MAX) break;
      // `vues` handles an id listed twice under its heading. The id is marked before the checks
      // below, so a rejected requirement is not examined again.
      if (attachees.at(id) != s || !vues.insert(id).second) continue;
      const auto entree = par_id.find(id);
      if (entree == par_id.end()) continue;
      const std::string texte = texte_du_champ(*entree->second, "text");
      if (!porte_une_obligation(texte)) continue;
      auto libelle = libelle_d_exigence(texte);
      auto engagement = engagement_pour(texte, sections[s]);
      if (!libelle || !engagement) continue;
      // One sentence never answers two rows: the later requirement is dropped, with no search for
      // another sentence.
      if (std::any_of(lignes.begin(), lignes.end(), [&](const auto& l) { return l.engagement == *engagement; }))
        continue;
      lignes.push_back(domain::LigneDeSynthese{std::move(*libelle), source_de_l_exigence(*entree->second),
                                               std::move(*engagement), sections[s].numero});
    }
  if (lignes.size() < 3) return std::nullopt;
  return domain::Synthese{std::move(lignes), std::string(TITRE_DE_SYNTHESE), {}, true};
}

std::optional<domain::ChiffresCles> chiffres_cles_depuis(const Json& profil) {
  domain::ChiffresCles chiffres;
  // Adds a figure while there is room. A value too long once made displayable is dropped whole,
  // because a cut number would be false, whereas the label may be cut. The order of the calls
  // below thus decides which figures survive CHIFFRES_MAX.
  const auto ajouter = [&chiffres](std::string_view valeur, std::string libelle) {
    if (valeur.empty() || chiffres.chiffres.size() >= CHIFFRES_MAX) return;
    std::string affichee = domain::valeur_affichable(valeur);
    if (affichee.empty() || commun::longueur_utf8(affichee) > VALEUR_DE_CHIFFRE_MAX) return;
    chiffres.chiffres.emplace_back(std::move(affichee), coupe_a_la_borne(std::move(libelle), LIBELLE_DE_CHIFFRE_MAX));
  };

  const Json& effectifs = membre_du_genre(profil, "effectifs", Json::value_t::object);
  if (const auto total = effectifs.find("total"); total != effectifs.end() && total->is_number_integer())
    ajouter(total->is_number_unsigned() ? std::to_string(total->get<std::uint64_t>())
                                        : std::to_string(total->get<std::int64_t>()),
            "collaborateurs");
  static const Motif peintres(R"((?i)(?<nombre>\d+)\s+peintres)");
  const std::string detail = texte_du_champ(effectifs, "detail");
  if (const auto m = peintres.premiere(detail)) ajouter(peintres.nomme(detail, *m, "nombre").value_or(""), "peintres");

  const Json& chiffres_du_profil = membre_du_genre(profil, "chiffres", Json::value_t::object);
  ajouter(texte_du_champ(chiffres_du_profil, "part_marches_publics"), "en marchés publics");
  const Json& annuels = membre_du_genre(chiffres_du_profil, "chiffre_affaires", Json::value_t::array);
  // Takes the last non-empty entry of the list by position, without comparing years. If it has no
  // amount, no earlier year replaces it.
  const auto dernier = std::find_if(annuels.rbegin(), annuels.rend(),
                                    [](const Json& e) { return e.is_object() && !e.empty(); });
  if (dernier != annuels.rend()) {
    const std::string montant = texte_du_champ(*dernier, "montant");
    const std::string annee(sans_blancs_autour(texte_du_champ(*dernier, "annee")));
    if (!montant.empty()) ajouter(montant_court(montant), annee.empty() ? "chiffre d'affaires" : "CA " + annee);
  }

  static const Motif qualibat("(?i)qualibat");
  std::size_t qualifications = 0;
  for (const auto& q : membre_du_genre(profil, "qualifications", Json::value_t::array))
    qualifications += qualibat.trouve_dans(texte_du_champ(q, "intitule")) ? 1 : 0;
  if (qualifications > 0) ajouter(std::to_string(qualifications), "qualifications Qualibat");

  if (chiffres.chiffres.size() < 3) return std::nullopt;
  return chiffres;
}

Composition avec_blocs_pour_l_acheteur(Composition composition, const Json& grille, const Json& profil) {
  auto chiffres = chiffres_cles_depuis(profil);
  // Must run before the blocks are moved out below, since it reads their headings and paragraphs.
  auto synthese = synthese_depuis(grille, composition);
  if (!chiffres && !synthese) return composition;
  std::vector<domain::Bloc> blocs;
  // Room for the three possible additions: the table's heading, the figures and the table. The
  // figures go between the heading and the table, or stand first without a heading when there is
  // no table.
  blocs.reserve(composition.blocs.size() + 3);
  if (synthese) blocs.emplace_back(domain::Titre{.texte = std::string(TITRE_DE_SYNTHESE), .niveau = 1});
  if (chiffres) blocs.emplace_back(std::move(*chiffres));
  if (synthese) blocs.emplace_back(std::move(*synthese));
  std::move(composition.blocs.begin(), composition.blocs.end(), std::back_inserter(blocs));
  composition.blocs = std::move(blocs);
  return composition;
}

}  // namespace orvalin::documents::application
