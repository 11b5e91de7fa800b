// The checks of free drafting: each sentence the model writes is held against
// the served texts (facts, numbers, copies, deadlines), then the whole section
// against itself (repeated means, documents of another actor, orphan pronouns,
// care-setting wording out of a health tender).

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/libre.hpp"
#include "kernel/redaction/libre_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace libre_controles {

using commun::Motif;

// Compiled once, at the first call, and kept for the life of the process, as are the other
// function-local patterns here.
const Motif& mot_de_texte() {
  static const commun::Motif motif(R"(\w+)");
  return motif;
}

const Motif& lettres() {
  static const commun::Motif motif(R"(\p{L}+)");
  return motif;
}

// The vector keeps the order of FAITS_DE_SITE, so entry i is the compiled pattern of row i.
// `faits_de_site_du_plat` relies on that shared index to get from a match back to the name.
const std::vector<std::unique_ptr<Motif>>& motifs_des_faits_de_site() {
  static const std::vector<std::unique_ptr<Motif>> motifs = [] {
    std::vector<std::unique_ptr<Motif>> sortie;
    for (const auto& f : FAITS_DE_SITE) sortie.push_back(std::make_unique<Motif>(f.motif));
    return sortie;
  }();
  return motifs;
}

// Expects text already passed through `plat`: the patterns are written without accents and with
// spaces for hyphens, so raw text would miss facts. The set comes out in alphabetical order, which
// is why the callers that return a list walk the table again.
std::set<std::string> faits_de_site_du_plat(std::string_view texte_plat) {
  std::set<std::string> sortie;
  const auto& motifs = motifs_des_faits_de_site();
  for (std::size_t i = 0; i < FAITS_DE_SITE.size(); ++i)
    if (motifs[i]->trouve_dans(texte_plat)) sortie.insert(std::string(FAITS_DE_SITE[i].nom));
  return sortie;
}

// The roots a deadline's sentence and its quotes are compared by.
std::set<std::string> racines_de(std::string_view normalise) {
  // Roots too common in this kind of text to link a sentence to a quote. They are stored as cut
  // below, at six letters, so a new entry must be cut the same way: "travaux" is listed as
  // "travau", while "delai" has only five letters and stays whole.
  static const std::set<std::string> generiques = {"cadre",  "delai",  "jours",  "chaque", "compte", "condit",
                                                   "entrep", "heures", "marche", "pendan", "prevue", "prevus",
                                                   "realis", "semain", "titula", "toutes", "travau", "couran"};
  std::set<std::string> sortie;
  for (const auto& c : lettres().toutes(normalise, true)) {
    const std::string_view mot = normalise.substr(c.debut, c.fin - c.debut);
    // Short words are skipped and longer ones cut to six letters, so inflected forms meet:
    // "intervention" and "interventions" both give "interv".
    if (commun::longueur_utf8(mot) < 5) continue;
    std::string racine(commun::premiers_points(mot, 6));
    if (!generiques.contains(racine)) sortie.insert(std::move(racine));
  }
  return sortie;
}

// A kind of event a deadline can apply to, with the pattern that spots it in normalised text. The
// name is only a key for comparing a sentence with a quote.
struct Objet {
  std::string_view nom;
  Motif motif;
};

// The "urgent" pattern refuses a match preceded by "non " or "non-", so "non urgente" yields only
// "non urgent". Without those lookbehinds, a deadline for non-urgent work would also count as an
// urgent one.
const std::array<Objet, 9>& objets_des_delais() {
  static const std::array<Objet, 9> table = {{
      {"non urgent", Motif(R"(\bnon[ -]urgen|\bplanifiable)")},
      {"urgent", Motif(R"((?<!non )(?<!non-)\burgen)")},
      {"devis", Motif(R"(\bdevis\b)")},
      {"reserves", Motif(R"(\breserves?\b)")},
      {"parfait achevement", Motif(R"(\bparfait (?:et complet )?achevement)")},
      {"preparation", Motif(R"(\bperiode de preparation\b)")},
      {"demarrage", Motif(R"(\bdemarr|\bdate de debut|\bdebut d'intervention)")},
      {"coupure", Motif(R"(\bcoupures?\b)")},
      {"rattrapage", Motif(R"(\brattrap)")},
  }};
  return table;
}

std::set<std::string> objets_de(std::string_view normalise) {
  std::set<std::string> sortie;
  for (const auto& o : objets_des_delais())
    if (o.motif.trouve_dans(normalise)) sortie.insert(std::string(o.nom));
  return sortie;
}

// A text of n words gives n - 4 overlapping runs, fewer once duplicates merge in the set. Writing
// the bound as i + 5 <= size keeps the unsigned arithmetic from wrapping when there are fewer than
// five words; the result is then empty.
std::set<std::string> suites_de(const std::vector<std::string>& mots_du_texte) {
  std::set<std::string> sortie;
  for (std::size_t i = 0; i + 5 <= mots_du_texte.size(); ++i) {
    std::string suite = mots_du_texte[i];
    for (std::size_t k = 1; k < 5; ++k) suite += ' ' + mots_du_texte[i + k];
    sortie.insert(std::move(suite));
  }
  return sortie;
}

// The place just past a code point that is a letter or a digit, read backwards.
bool lettre_ou_chiffre_avant(std::string_view texte, std::size_t position) {
  if (position == 0) return false;
  auto k = static_cast<std::int32_t>(position);
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(texte.data()), 0, k, c);
  // The macro gives a negative value for malformed UTF-8, which counts here as neither letter nor
  // digit, hence as a word border.
  return c >= 0 && u_isalnum(c);
}

bool lettre_ou_chiffre_apres(std::string_view texte, std::size_t position) {
  if (position >= texte.size()) return false;
  auto k = static_cast<std::int32_t>(position);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), k, static_cast<std::int32_t>(texte.size()), c);
  return c >= 0 && u_isalnum(c);
}

std::string apostrophes_droites(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // The curly apostrophe takes three bytes in UTF-8; the loop's own increment skips the first
    // and the line below the other two.
    if (texte.substr(i, 3) == "’") {
      sortie += '\'';
      i += 2;
    } else {
      sortie += texte[i];
    }
  }
  return sortie;
}

// The paragraph's sentences, cut after ". ! ?" and blanks.
std::vector<std::string> phrases_du_paragraphe(const Bloc& bloc) {
  // A paragraph without a string text gives no sentence, so `controler_la_section` ends up
  // dropping that block.
  if (type_du_bloc(bloc) != "paragraph" || !bloc.contains("text") || !bloc["text"].is_string()) return {};
  return phrases_coupees(bloc["text"].get<std::string>(), ".!?");
}

// `phrase` receives the sentence as it stood before any clause was taken out, so an entry can be
// matched with the model's answer. `operation` tells whether the whole sentence went or only part
// of it.
commun::JsonOrdonne entree_du_journal(std::string_view controle, std::string_view point, std::string_view phrase,
                                      std::string_view motif, std::string_view operation) {
  commun::JsonOrdonne e = commun::JsonOrdonne::object();
  e["controle"] = std::string(controle);
  e["point"] = std::string(point);
  e["phrase"] = std::string(phrase);
  e["motif"] = std::string(motif);
  e["operation"] = std::string(operation);
  return e;
}

}  // namespace libre_controles
}  // namespace

namespace libre_interne {

// Needed wherever a pattern writes a space between words: "sous-section 4" and "sous section 4"
// then read the same.
std::string plat(std::string_view texte) {
  std::string sortie = normaliser(texte);
  std::replace(sortie.begin(), sortie.end(), '-', ' ');
  return sortie;
}

// Returns the byte offset of the first whole-word match at or after `depuis`, or npos. With
// `debut_seul` only the left border is checked, so the word may go on: "titulaire" is then found
// in "titulaires". An empty word is refused, since find would report it at each position.
std::size_t mot_entier(std::string_view texte, std::string_view mot, std::size_t depuis, bool debut_seul) {
  if (mot.empty()) return std::string_view::npos;
  for (std::size_t p = texte.find(mot, depuis); p != std::string_view::npos; p = texte.find(mot, p + 1)) {
    if (libre_controles::lettre_ou_chiffre_avant(texte, p)) continue;
    if (!debut_seul && libre_controles::lettre_ou_chiffre_apres(texte, p + mot.size())) continue;
    return p;
  }
  return std::string_view::npos;
}

// Hyphens and punctuation separate words here, so "quarante-huit" counts as two. The
// copy-detection runs of both the sentence and the quotes are built from this same split, which is
// what makes them comparable.
std::vector<std::string> mots_normalises(std::string_view texte) {
  const std::string n = normaliser(texte);
  std::vector<std::string> sortie;
  for (const auto& c : libre_controles::mot_de_texte().toutes(n)) sortie.push_back(n.substr(c.debut, c.fin - c.debut));
  return sortie;
}

// Quotes are normalised once, and their site facts pooled into one set, because a fact named by
// any quote is allowed. The three caches get one empty slot per quote and are filled only when a
// check asks for them.
CitationsLues::CitationsLues(const std::vector<std::string>& citations) {
  normalisees_.reserve(citations.size());
  for (const auto& c : citations) {
    normalisees_.push_back(normaliser(c));
    std::string p = normalisees_.back();
    // Same replacement as `plat`, applied to the text already normalised so that the work is not
    // done twice.
    std::replace(p.begin(), p.end(), '-', ' ');
    faits_de_site_.merge(libre_controles::faits_de_site_du_plat(p));
  }
  suites_.resize(normalisees_.size());
  racines_.resize(normalisees_.size());
  objets_.resize(normalisees_.size());
}

// Computed at the first request for quote i and kept; the index must be below the number of
// quotes. `racines` and `objets` follow the same scheme.
const std::set<std::string>& CitationsLues::suites(std::size_t i) const {
  if (!suites_[i]) suites_[i] = libre_controles::suites_de(mots_normalises(normalisees_[i]));
  return *suites_[i];
}

const std::set<std::string>& CitationsLues::racines(std::size_t i) const {
  if (!racines_[i]) racines_[i] = libre_controles::racines_de(normalisees_[i]);
  return *racines_[i];
}

const std::set<std::string>& CitationsLues::objets(std::size_t i) const {
  if (!objets_[i]) objets_[i] = libre_controles::objets_de(normalisees_[i]);
  return *objets_[i];
}

std::vector<std::string> faits_de_site_absents(std::string_view texte, const CitationsLues& citations) {
  std::vector<std::string> sortie;
  for (const auto& f : libre_controles::faits_de_site_du_plat(plat(texte)))
    if (!citations.faits_de_site().contains(f)) sortie.push_back(f);
  // In table order, as the facts are listed.
  std::vector<std::string> rangees;
  for (const auto& f : FAITS_DE_SITE)
    if (std::find(sortie.begin(), sortie.end(), f.nom) != sortie.end()) rangees.emplace_back(f.nom);
  return rangees;
}

// Returns the first reason that applies, so the order of the tests decides the word reported when
// several do. The habilitation, attestation and personnel tests need a verb of commitment as well;
// fraction, sous-traitance, site and moyen apply without one.
std::string faute_de_fait(std::string_view phrase, const Registre& registre, std::string_view servis,
                          const CitationsLues& citations) {
  static const commun::Motif engage(
      R"(\b(?:affecter\w*|joindr\w*|fourni(?:r|ra|rons|ront|t|ssons|ssent)\b|transmettr\w*|dispos\w*|certifi\w*|s'engage\w*|detien\w*|titulaires? de|sont affectees?|est affectee?|seront? jointes?|est jointe|sont jointes|repond(?:ra)? aux))");
  static const commun::Motif sous_section_4(R"((?:sous section 4|\bss ?4\b))");
  static const commun::Motif vaccin(R"(\bvaccin\w*|\bschema vaccinal)");
  // Accepts the two words in either order: a fraction followed by a verb of answering, joining or
  // covering, or the verb of answering or covering first.
  static const commun::Motif fraction(
      R"(\bfractions?\b.*\b(?:repond\w* aux|est jointe|sont jointes|couvr\w*)\b|\b(?:repond\w* aux|couvr\w*)\b.*\bfractions?\b)");
  static const commun::Motif sous_traitance(R"(\bconfie\w*\s+(?:par\s+\S+\s+)?a\s+une?\s+(?:entreprise|sous traitant))");
  // The patterns write a straight apostrophe, as in "s'engage", so curly ones are replaced before
  // the text is flattened and searched.
  const std::string droite = libre_controles::apostrophes_droites(phrase);
  const std::string a_plat = plat(droite);
  const bool s_engage = engage.trouve_dans(a_plat);
  const std::vector<std::string> non_declares = elements_non_declares(droite, registre, servis);
  const auto habilitation = std::find_if(non_declares.begin(), non_declares.end(),
                                         [](const std::string& e) { return e.starts_with("habilitation_"); });
  if (s_engage && habilitation != non_declares.end()) return "habilitation";
  const auto attestations = registre.find("attestations_declarees");
  // When the register has no such key the text is empty, neither pattern is found in it, and a
  // commitment on sous-section 4 or vaccination is therefore refused.
  const std::string attestations_a_plat = attestations == registre.end() ? std::string() : plat(attestations->second);
  if (s_engage && sous_section_4.trouve_dans(a_plat) && !sous_section_4.trouve_dans(attestations_a_plat))
    return "attestation";
  if (s_engage && vaccin.trouve_dans(a_plat) && !vaccin.trouve_dans(attestations_a_plat)) return "personnel";
  if (fraction.trouve_dans(a_plat)) return "fraction";
  if (sous_traitance.trouve_dans(a_plat)) return "sous-traitance";
  if (!faits_de_site_absents(droite, citations).empty()) return "site";
  // Undeclared habilitations are left out of this last test: one mentioned without a verb of
  // commitment is not a fault, and must not come back under the name "moyen".
  if (std::any_of(non_declares.begin(), non_declares.end(),
                  [](const std::string& e) { return !e.starts_with("habilitation_"); }))
    return "moyen";
  return {};
}

// A sentence with "nous", "notre" or "nos" is taken as stating the company's disposition and is
// never a copy, however close to the quote. Otherwise the share of its five-word runs found in one
// single quote is measured; runs shared with different quotes are not added up.
bool recopie_sans_disposition(std::string_view phrase, const CitationsLues& citations) {
  const std::vector<std::string> mots_de_la_phrase = mots_normalises(phrase);
  if (mots_de_la_phrase.size() < 5) return false;
  for (const auto& m : mots_de_la_phrase)
    if (m == "nous" || m == "notre" || m == "nos") return false;
  std::vector<std::string> siennes;
  for (std::size_t i = 0; i + 5 <= mots_de_la_phrase.size(); ++i) {
    std::string suite = mots_de_la_phrase[i];
    for (std::size_t k = 1; k < 5; ++k) suite += ' ' + mots_de_la_phrase[i + k];
    siennes.push_back(std::move(suite));
  }
  for (std::size_t c = 0; c < citations.taille(); ++c) {
    const auto& d_elle = citations.suites(c);
    if (d_elle.empty()) continue;
    const auto partagees = std::count_if(siennes.begin(), siennes.end(),
                                         [&](const std::string& s) { return d_elle.contains(s); });
    // The share is taken over the sentence's runs, not the quote's, so a short extract of a long
    // quote still counts. A ten-word sentence has 6 runs and the threshold is 0.6 x 6 = 3.6, so 4
    // shared runs make it a copy.
    if (static_cast<double>(partagees) >= RECOPIE * static_cast<double>(siennes.size())) return true;
  }
  return false;
}

// Each deadline is compared with the quotes that contain it. One of them must share a root with
// the whole sentence, and one must cover all the kinds of event named in the deadline's own
// window. The first deadline to fail either test makes the sentence doubtful.
bool attribution_douteuse(std::string_view phrase, const CitationsLues& citations) {
  static const commun::Motif delai(
      R"((?i)\b(\d+(?:[.,]\d+)?|une?|deux|trois|quatre|cinq|six|sept|huit|dix|quinze|trente|quarante-huit)\s+(heures?|jours?|semaines?|mois)\b)");
  static const commun::Motif separateur(R"(,|;|\s+(?:et|puis|tandis que)\s+)");
  const std::vector<commun::Correspondance> delais = delai.toutes(phrase);
  if (delais.empty()) return false;
  // Window borders: where a window ends the next begins.
  std::vector<std::size_t> bornes{0};
  for (std::size_t i = 0; i + 1 < delais.size(); ++i) {
    // The border between two deadlines is the last separator between them. In "4 heures en urgence
    // et 5 jours pour les devis" it falls before " et ", so the first window holds "urgent" and
    // the second "devis".
    const std::size_t de = delais[i].fin;
    const std::size_t a = delais[i + 1].debut;
    const auto separateurs = separateur.toutes(phrase.substr(de, a - de));
    std::size_t borne = 0;
    if (!separateurs.empty()) {
      borne = de + separateurs.back().debut;
    } else {
      // With no separator the border is the midpoint in bytes, moved back to the start of a
      // character so that neither window begins or ends inside a UTF-8 sequence.
      borne = de + (a - de) / 2;
      while (borne > de && (static_cast<unsigned char>(phrase[borne]) & 0xC0) == 0x80) --borne;
    }
    bornes.push_back(borne);
  }
  // Closes the last window: there is now one border more than there are deadlines, which makes
  // bornes[i + 1] valid for each i below.
  bornes.push_back(phrase.size());
  const std::set<std::string> racines_de_la_phrase = libre_controles::racines_de(normaliser(phrase));
  for (std::size_t i = 0; i < delais.size(); ++i) {
    const std::string le_delai = normaliser(phrase.substr(delais[i].debut, delais[i].fin - delais[i].debut));
    std::vector<std::size_t> porteuses;
    for (std::size_t c = 0; c < citations.taille(); ++c)
      if (citations.normalisee(c).find(le_delai) != std::string::npos) porteuses.push_back(c);
    // A deadline that no quote contains cannot be attached to the wrong clause, so this check
    // leaves it alone.
    if (porteuses.empty()) continue;
    const bool une_racine_commune = std::any_of(porteuses.begin(), porteuses.end(), [&](std::size_t c) {
      return communs(citations.racines(c), racines_de_la_phrase) > 0;
    });
    if (!une_racine_commune) return true;
    const std::string fenetre = normaliser(phrase.substr(bornes[i], bornes[i + 1] - bornes[i]));
    const std::set<std::string> objets = libre_controles::objets_de(fenetre);
    // A window naming no kind of event passes, since an empty set is included in any other.
    // std::includes needs sorted ranges, which std::set provides.
    const bool tous_les_objets = std::any_of(porteuses.begin(), porteuses.end(), [&](std::size_t c) {
      const auto& siens = citations.objets(c);
      return std::includes(siens.begin(), siens.end(), objets.begin(), objets.end());
    });
    if (!tous_les_objets) return true;
  }
  return false;
}

}  // namespace libre_interne

std::vector<std::string> faits_de_site(std::string_view texte) {
  const auto noms = libre_controles::faits_de_site_du_plat(libre_interne::plat(texte));
  std::vector<std::string> sortie;
  for (const auto& f : FAITS_DE_SITE)
    if (noms.contains(std::string(f.nom))) sortie.emplace_back(f.nom);
  return sortie;
}

// This overload and the three below read the quotes afresh at each call. To check many sentences
// against the same quotes, build one `CitationsLues` and call the `libre_interne` versions.
std::vector<std::string> faits_de_site_absents(std::string_view texte, const std::vector<std::string>& citations) {
  return libre_interne::faits_de_site_absents(texte, libre_interne::CitationsLues(citations));
}

std::string faute_de_fait(std::string_view phrase, const Registre& registre, std::string_view servis,
                          const std::vector<std::string>& citations) {
  return libre_interne::faute_de_fait(phrase, registre, servis, libre_interne::CitationsLues(citations));
}

bool recopie_sans_disposition(std::string_view phrase, const std::vector<std::string>& citations) {
  return libre_interne::recopie_sans_disposition(phrase, libre_interne::CitationsLues(citations));
}

bool attribution_douteuse(std::string_view phrase, const std::vector<std::string>& citations) {
  return libre_interne::attribution_douteuse(phrase, libre_interne::CitationsLues(citations));
}

// Each response is cut at semicolons, then into sentences, and each piece is judged alone, so one
// undeclared element costs only its own clause. A link left with no clause is omitted; the others
// keep their order.
std::vector<std::pair<Lien, std::string>> liens_tenus(const std::vector<std::pair<Lien, std::string>>& servis,
                                                      const Registre& registre, std::string_view sources) {
  std::vector<std::pair<Lien, std::string>> sortie;
  for (const auto& [lien, reponse] : servis) {
    std::vector<std::string> gardees;
    std::size_t debut = 0;
    // The bound includes the end of the string: without a further semicolon, `point_virgule` is
    // the size and the next `debut` goes past it, which ends the loop. An empty response takes one
    // pass and keeps nothing.
    while (debut <= reponse.size()) {
      const std::size_t point_virgule = std::min(reponse.find(';', debut), reponse.size());
      for (auto clause : phrases_coupees(std::string_view(reponse).substr(debut, point_virgule - debut), ".")) {
        // End punctuation goes first so that the joined text does not read ". ;", and a piece made
        // only of stops and blanks becomes empty and is skipped.
        while (!clause.empty() && (clause.back() == '.' || clause.back() == ';' || clause.back() == ' ' ||
                                   clause.back() == '\t' || clause.back() == '\n'))
          clause.pop_back();
        clause = rogne(clause);
        if (clause.empty()) continue;
        if (!elements_non_declares(clause, registre, sources).empty()) continue;
        gardees.push_back(std::move(clause));
      }
      debut = point_virgule + 1;
    }
    if (!gardees.empty()) sortie.emplace_back(lien, commun::joindre(gardees, " ; "));
  }
  return sortie;
}

// A document is claimed when the sentence names it without its actor's word and either says "nous"
// with a verb of producing, or puts a possessive just before it. The name is returned as written
// in `roles`, not normalised.
std::string role_usurpe(std::string_view phrase, const std::vector<std::pair<std::string, std::string>>& roles) {
  static const commun::Motif nous_le_faisons(
      R"(\bnous\s+(?:l'|les?\s+)?(?:etablisson|redigeon|remetton|fourniss|constituon|elaboron|produison|tenon))");
  const std::string n = normaliser(phrase);
  // Does not depend on the role, so it is worked out at most once, and only when a document is
  // named without its actor.
  std::optional<bool> nous;
  for (const auto& [document, acteur] : roles) {
    const std::string doc = normaliser(document);
    std::size_t p = libre_interne::mot_entier(n, doc);
    if (p == std::string::npos) continue;
    const std::string mot_de_l_acteur = normaliser(acteur);
    // The actor's word may carry an ending, as only its start is checked. Found anywhere in the
    // sentence, it clears this document.
    if (libre_interne::mot_entier(n, mot_de_l_acteur, 0, true) != std::string::npos) continue;
    if (!nous) nous = nous_le_faisons.trouve_dans(n);
    if (*nous) return document;
    // Each occurrence is examined, because the possessive may stand before a later mention and not
    // the first.
    for (; p != std::string::npos; p = libre_interne::mot_entier(n, doc, p + 1)) {
      std::string_view avant = std::string_view(n).substr(0, p);
      if (!avant.ends_with(' ')) continue;
      avant.remove_suffix(1);
      // The word must start at a border, so a longer word that merely ends in "nos" is not a
      // possessive. The subtraction cannot wrap, as ends_with has already been checked.
      const auto finit_par_le_mot = [&](std::string_view v, std::string_view mot) {
        return v.ends_with(mot) && !libre_controles::lettre_ou_chiffre_avant(v, v.size() - mot.size());
      };
      if (finit_par_le_mot(avant, "notre") || finit_par_le_mot(avant, "nos") || finit_par_le_mot(avant, "no"))
        return document;
      for (const std::string_view propre : {"propre", "propres"}) {
        if (!finit_par_le_mot(avant, propre)) continue;
        std::string_view plus_avant = avant.substr(0, avant.size() - propre.size());
        if (!plus_avant.ends_with(' ')) continue;
        plus_avant.remove_suffix(1);
        if (finit_par_le_mot(plus_avant, "nos") || finit_par_le_mot(plus_avant, "no")) return document;
      }
    }
  }
  return {};
}

// Points are taken in frame order and the order matters: a fact counts as presented once an
// earlier point has kept a sentence naming it. Later points then lose the sentences that name it,
// unless they are one of its homes. Repeats inside a single point are left alone.
void controler_la_section(SectionLibre& section, const FaitsCles& faits, const FoyersDesFaits& foyers,
                          const std::vector<std::pair<std::string, std::string>>& roles,
                          const std::set<std::string>* contextes) {
  namespace lc = libre_controles;
  static const commun::Motif orpheline(
      R"(^(?:Il|Elle|Ils|Elles|Celui-ci|Celle-ci|Ceux-ci|Celles-ci|Ceci|Cela)(?![\p{L}\p{N}_-]))");
  // Searched in the raw sentence, hence the accented and plain spellings. "hospitalier" directly
  // after "centre " or "centres " is let through, so the name of a hospital does not cost a
  // sentence.
  static const commun::Motif soins(
      R"((?i)milieu (?:de soins|m[ée]dical)|(?:locaux|secteurs?|unit[ée]s?) de soins|\bpatients?\b|\bsoignants?\b|(?<!centre )(?<!centres )\bhospitali(?:er|[eè]re)s?\b)");
  // A null pointer means the contexts are unknown and turns the care-setting control off; an empty
  // set turns it on.
  const bool sans_soins = contextes != nullptr && !contextes->contains("sante");
  std::set<std::string> presentes;  // by the points already controlled
  for (auto& [titre, blocs] : section.par_point) {
    std::set<std::string> presentes_ici;
    // The head of the point: its first paragraph before any of its sentences is
    // kept. Further on, a pronoun may refer to the paragraph before.
    bool tete = true;
    Blocs gardes;
    for (auto& bloc : blocs) {
      if (type_du_bloc(bloc) != "paragraph") {
        // Blocks that are not paragraphs pass unchecked and leave `tete` as it is, so a paragraph
        // after an opening list is still the head of the point.
        gardes.push_back(std::move(bloc));
        continue;
      }
      std::vector<std::string> restent;
      for (const auto& phrase : lc::phrases_du_paragraphe(bloc)) {
        std::string tenue = phrase;
        bool sans_clause = false;
        // Only the clauses with care-setting wording go: "Nous balisons la zone ; nous informons
        // les patients." becomes "Nous balisons la zone." The final stop is removed before the cut
        // and put back after the join.
        if (sans_soins && soins.trouve_dans(phrase)) {
          std::string_view corps = phrase;
          while (!corps.empty() && (corps.back() == '.' || corps.back() == ' ' || corps.back() == '\t' ||
                                    corps.back() == '\n'))
            corps.remove_suffix(1);
          std::vector<std::string> clauses;
          std::size_t d = 0;
          while (d <= corps.size()) {
            const std::size_t f = std::min(corps.find(';', d), corps.size());
            std::string clause = rogne(corps.substr(d, f - d));
            if (!soins.trouve_dans(clause) && !clause.empty()) clauses.push_back(std::move(clause));
            d = f + 1;
          }
          if (clauses.empty()) {
            // The removal is only noted here, so that a repeat, role or orphan fault in the same
            // sentence is reported in preference to the context.
            sans_clause = true;
          } else {
            tenue = commun::joindre(clauses, "; ") + ".";
            // Logged at once; if one of the controls below then removes the shortened sentence, it
            // gets a second entry.
            section.journal.push_back(lc::entree_du_journal("contexte", titre, phrase, "", "retirer_proposition"));
          }
        }
        // The controls read what would be kept, so a fact named only in a dropped clause is
        // neither a repeat nor a presentation.
        const std::string& jugee = sans_clause ? phrase : tenue;
        const std::set<std::string> citees = faits_cites(jugee, faits);
        std::set<std::string> redites;
        for (const auto& cle : citees) {
          if (!presentes.contains(cle)) continue;
          const auto foyer = foyers.find(cle);
          if (foyer != foyers.end() && foyer->second.contains(titre)) continue;
          const auto libelle = faits.find(cle);
          // A set, so keys sharing a label give it once in the reason.
          redites.insert(libelle == faits.end() ? cle : libelle->second);
        }
        std::string controle;
        std::string motif;
        if (!redites.empty()) {
          controle = "redite";
          motif = commun::joindre(redites, ", ");
        } else if (std::string document = role_usurpe(jugee, roles); !document.empty()) {
          controle = "rôle";
          motif = std::move(document);
        } else if (tete && orpheline.trouve_dans(jugee)) {
          controle = "orpheline";
        } else if (sans_clause) {
          controle = "contexte";
        }
        if (!controle.empty()) {
          section.journal.push_back(lc::entree_du_journal(controle, titre, phrase, motif, "retirer_phrase"));
          continue;
        }
        // Reached only by a kept sentence. When the opening sentence is removed, the next one in
        // the paragraph becomes the head and is tested for an orphan pronoun in turn.
        tete = false;
        // Held apart from `presentes` until the point is finished; inserting there directly would
        // make a second mention within the same point a repeat.
        presentes_ici.insert(citees.begin(), citees.end());
        restent.push_back(jugee);
      }
      tete = false;
      if (restent.empty()) continue;
      // Sentences are joined by a single space, so whatever blanks or line breaks separated them
      // in the paragraph are not preserved.
      bloc["text"] = commun::joindre(restent, " ");
      gardes.push_back(std::move(bloc));
    }
    blocs = std::move(gardes);
    presentes.merge(presentes_ici);
  }
}

}  // namespace orvalin::kernel::redaction
