// Filling a library text from the register: the neutral roles when the
// profile names nobody, the sentences that fall (a slot without a value, an
// element nothing declares, a pronoun whose antecedent fell), the team
// leaders' plural, and the insertion of the values with their prepositions.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace bibliotheque_remplir {

// Both neutral roles open with a lower-case "le ", which lets inserer_selon contract them: "de
// {conducteur}" becomes "du conducteur de travaux". Neither holds " et ", so remplir never takes a
// neutral role for several team leaders.
constexpr std::string_view CONDUCTEUR_SANS_NOM = "le conducteur de travaux";
constexpr std::string_view CHEF_SANS_NOM = "le chef d'équipe";

// The third-person singular verbs that follow the team leaders, with their plural.
constexpr std::array<std::pair<std::string_view, std::string_view>, 51> VERBES_AU_PLURIEL = {{
    {"est", "sont"},
    {"a", "ont"},
    {"fait", "font"},
    {"tient", "tiennent"},
    {"conduit", "conduisent"},
    {"remplit", "remplissent"},
    {"parcourt", "parcourent"},
    {"suit", "suivent"},
    {"reçoit", "reçoivent"},
    {"organise", "organisent"},
    {"vérifie", "vérifient"},
    {"relève", "relèvent"},
    {"renseigne", "renseignent"},
    {"note", "notent"},
    {"mesure", "mesurent"},
    {"lève", "lèvent"},
    {"implante", "implantent"},
    {"dresse", "dressent"},
    {"contrôle", "contrôlent"},
    {"balise", "balisent"},
    {"pilote", "pilotent"},
    {"coordonne", "coordonnent"},
    {"trace", "tracent"},
    {"signe", "signent"},
    {"rappelle", "rappellent"},
    {"consigne", "consignent"},
    {"présente", "présentent"},
    {"arrête", "arrêtent"},
    {"répartit", "répartissent"},
    {"établit", "établissent"},
    {"remet", "remettent"},
    {"prend", "prennent"},
    {"transmet", "transmettent"},
    {"veille", "veillent"},
    {"assure", "assurent"},
    {"garde", "gardent"},
    {"coche", "cochent"},
    {"informe", "informent"},
    {"prévient", "préviennent"},
    {"signale", "signalent"},
    {"repère", "repèrent"},
    {"valide", "valident"},
    {"prépare", "préparent"},
    {"enregistre", "enregistrent"},
    {"fixe", "fixent"},
    {"regroupe", "regroupent"},
    {"répond", "répondent"},
    {"rend", "rendent"},
    {"affecte", "affectent"},
    {"annonce", "annoncent"},
    {"demande", "demandent"},
}};

// Exact, case-sensitive lookup. A word missing from the table gives nullopt and
// proposition_au_pluriel leaves it as it stands, so a new verb in the library texts needs its pair
// here.
std::optional<std::string_view> verbe_au_pluriel(std::string_view mot) {
  for (const auto& [singulier, pluriel] : VERBES_AU_PLURIEL)
    if (singulier == mot) return pluriel;
  return std::nullopt;
}

// A lower-case trade word: letters, accented letters, hyphens.
constexpr std::string_view MOT_DE_METIER = "[a-zàâäçéèêëîïôöùûüÿœæ-]+";

// The closing comma goes with the apposition: "{conducteur}, conducteur de travaux, suit" must
// become "{conducteur} suit". The word boundary serves when no comma follows, as at the end of a
// sentence.
const commun::Motif& apposition_du_conducteur() {
  static const commun::Motif motif(R"(\{conducteur\}, conducteur de travaux(?:,|\b))");
  return motif;
}

// Group 0 is the trade word with its leading space, so it can be put back right behind the slot.
// The closing comma is required; without it the text is left alone.
const commun::Motif& apposition_du_chef() {
  static const commun::Motif motif(R"(\{chefs_equipe\}, chef d'équipe( )" + std::string(MOT_DE_METIER) + ")?,");
  return motif;
}

// Group 0 is the function, group 1 the trade when there is one. The final comma limits the match
// to titles set as appositions, and the trade is a single word.
const commun::Motif& chef_avec_son_metier() {
  static const commun::Motif motif(R"(\bchef (d'équipe|de chantier)(?: ()" + std::string(MOT_DE_METIER) + "))?,");
  return motif;
}

// An apposition between commas right after the slot.
const commun::Motif& apposition_entre_virgules() {
  // \G ties the match to the offset where the search starts, so an apposition further along the
  // sentence is not taken. The excluded ";" and "." keep it inside the clause.
  static const commun::Motif motif(R"(\G,[^,;.]*,)");
  return motif;
}

// The first word of the clause, after an optional pronoun or article.
const commun::Motif& premier_mot_de_la_proposition() {
  // Group 0 is the word itself, past the pronoun: in " en assure le suivi" it is "assure". Its
  // offset is what proposition_au_pluriel compares with each verb it finds.
  static const commun::Motif motif(R"(^\s*(?:en |y |se |s'|le |la |les |lui |leur |l')?(\p{L}+))");
  return motif;
}

const commun::Motif& mot() {
  static const commun::Motif motif(R"(\p{L}+)");
  return motif;
}

// The lookahead leaves the following space or comma in place and keeps the verb "présente" and
// forms already in the plural from matching.
const commun::Motif& present_ou_affecte() {
  static const commun::Motif motif(R"(\b(?:présent|affecté)(?=[ ,]))");
  return motif;
}

// Capitalised forms at the very start, since the pattern is applied to one sentence at a time. The
// word boundary keeps a longer word that merely begins with "Il" or "Son" out.
const commun::Motif& anaphore() {
  static const commun::Motif motif(R"(^(?:Il|Ils|Elle|Elles|Ces|Cet|Cette|Leur|Leurs|Sa|Son|Ses)\b)");
  return motif;
}

// A slot with the preposition that may open it.
const commun::Motif& emplacement_et_preposition() {
  // Group 0 is the preposition without its space, group 1 the register key. The preposition
  // belongs to the match because it may merge with the article of the value, so the replacement
  // has to write it back.
  static const commun::Motif motif(R"((?:\b(de|De|à|À) )?\{([a-z_]+)\})");
  return motif;
}

constexpr std::string_view EMPLACEMENT_DES_CHEFS = "{chefs_equipe}";

// The pair holds byte offsets into the text that was searched; passing another string, even a
// corrected copy, would cut at the wrong place.
std::string_view morceau(std::string_view texte, const std::pair<std::size_t, std::size_t>& g) {
  return texte.substr(g.first, g.second - g.first);
}

// The code point that ends just before `i` is a letter.
bool lettre_avant(std::string_view texte, std::size_t i) {
  if (i == 0) return false;
  auto position = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  // Stepping back by code point matters for accented letters, which take several bytes in UTF-8. A
  // malformed sequence yields a negative value and counts as no letter.
  U8_PREV(reinterpret_cast<const std::uint8_t*>(texte.data()), 0, position, c);
  return c >= 0 && u_isalpha(c);
}

// `avant` ends with the word `mot` (followed by its space) standing whole.
bool finit_par_le_mot(std::string_view avant, std::string_view mot) {
  // The check on the preceding letter separates a word from an ending: "avril " ends with "il "
  // but the "r" before it rules it out, while "qu'il " passes.
  return avant.ends_with(mot) && !lettre_avant(avant, avant.size() - mot.size());
}

// What the sentence holds before `position`, right-trimmed: a text of several
// sentences (a provision) opens each of them anew.
std::string_view avant_dans_la_phrase(std::string_view texte, std::size_t position) {
  std::size_t debut = 0;
  // A mark closes a sentence when a blank follows it, so the point in "2.5" does not. The bound on
  // i keeps the blank that is tested before `position`.
  for (std::size_t i = 0; i + 1 < position; ++i)
    if ((texte[i] == '.' || texte[i] == '!' || texte[i] == '?') && bibliotheque_interne::est_blanc(texte[i + 1]))
      debut = i + 1;
  std::size_t fin = position;
  while (fin > debut && bibliotheque_interne::est_blanc(texte[fin - 1])) --fin;
  while (debut < fin && bibliotheque_interne::est_blanc(texte[debut])) ++debut;
  // An empty result tells inserer_selon that the slot opens its sentence: for "Il signe.
  // {conducteur}" nothing is left once the blank after the point is trimmed.
  return texte.substr(debut, fin - debut);
}


// The second code point is an upper-case letter (an acronym: PEMP, CACES…).
bool est_un_sigle(std::string_view texte) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(texte.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), i, n, c);
  // A text of one code point has no second one to test, so it is no acronym. Decoding by code
  // point lets an accented first letter count as one.
  if (i >= n) return false;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), i, n, c);
  return c >= 0 && u_isupper(c);
}

// A designation of equipment that is a name keeps its capital: one word, or a
// second word that does not begin with a lower-case letter.
bool est_un_nom(std::string_view valeur) {
  const auto mots = bibliotheque_interne::mots_par_les_blancs(valeur);
  // "Manuscopique" alone keeps its capital. "Pelle mécanique" is a common noun because of the "m",
  // while "Pelle 20 t" counts as a name since a digit is not a lower-case letter.
  if (mots.size() < 2) return true;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(mots[1].data()), i, static_cast<std::int32_t>(mots[1].size()), c);
  return !(c >= 0 && u_islower(c));
}

using Valeur = std::function<const std::string*(const std::string&)>;

// Offsets and sentence starts are read from the untouched template, so one inserted value does not
// influence the next. `valeur` returns a borrowed pointer, and nullptr for a key makes the whole
// insertion throw.
std::string inserer_selon(std::string_view texte, const Valeur& valeur) {
  return emplacement_et_preposition().remplacer(texte, [&](const commun::Correspondance& c) {
    const std::string nom(morceau(texte, *c.groupes[1]));
    const std::string* trouvee = valeur(nom);
    if (!trouvee) throw std::invalid_argument("emplacement sans valeur : {" + nom + "}");
    std::string v = *trouvee;
    // When a preposition was matched, c.debut is its start, so `avant` stops before the
    // preposition and not before the slot.
    const std::string_view avant = avant_dans_la_phrase(texte, c.debut);
    const bool preposition = c.groupes[0].has_value();
    // Equipment designations may carry a capital that is wrong in mid-sentence: "avec
    // {materiel_x}" and "Pelle mécanique" give "avec pelle mécanique". The capital stays at the
    // start of a sentence, after a colon, and for acronyms and names.
    if (nom.starts_with("materiel_") && !avant.empty() && !avant.ends_with('.') && !avant.ends_with('!') &&
        !avant.ends_with('?') && !avant.ends_with(':') && !est_un_sigle(v) && !est_un_nom(v))
      v = minuscule_initiale(v);
    // With no preposition in front, the value itself may open the sentence and then takes the
    // capital. Otherwise the preposition carries it, and the value is left as it is.
    if (!preposition) return avant.empty() ? capitale_initiale(v) : v;
    const std::string_view prep = morceau(texte, *c.groupes[0]);
    const bool de = prep == "de" || prep == "De";
    const bool capitale = prep == "De" || prep == "À";
    const std::size_t espace = v.find(' ');
    if (espace != std::string::npos) {
      const std::string_view article = std::string_view(v).substr(0, espace);
      std::string_view suite = std::string_view(v).substr(espace);
      while (!suite.empty() && bibliotheque_interne::est_blanc(suite.front())) suite.remove_prefix(1);
      // "de" with "le chef d'équipe" gives "du chef d'équipe", and "À" with "les équipes" gives
      // "Aux équipes". Other first words, such as "la", do not contract and fall through to the
      // plain join.
      if ((article == "le" || article == "les") && !suite.empty()) {
        std::string contracte = de ? (article == "le" ? "du" : "des") : (article == "le" ? "au" : "aux");
        // The contracted forms begin with an unaccented a or d, so shifting one byte is enough to
        // capitalise them.
        if (capitale) contracte[0] = static_cast<char>(contracte[0] - 'a' + 'A');
        return contracte + " " + std::string(suite);
      }
    }
    return std::string(prep) + " " + v;
  });
}

// The rest of a clause after the team leaders, its verbs put in the plural.
std::string proposition_au_pluriel(std::string_view reste) {
  // `premier` is the offset of the clause's first real word, the place where the leaders' own verb
  // is expected. It stays empty when the clause holds no word there.
  std::optional<std::size_t> premier;
  if (const auto c = premier_mot_de_la_proposition().premiere(reste)) premier = c->groupes[0]->first;
  std::string sortie;
  std::size_t copie = 0;
  // `copie` marks how far the clause has been written out, and skipped words are copied later in
  // one piece. A verb form changes only where the leaders can be its subject: " remet la note et
  // signe" becomes " remettent la note et signent", with the noun "note" untouched after "la".
  for (const auto& c : mot().toutes(reste)) {
    const std::string_view m = reste.substr(c.debut, c.fin - c.debut);
    const auto pluriel = verbe_au_pluriel(m);
    if (!pluriel) continue;
    const std::string_view avant = reste.substr(0, c.debut);
    // Tested first because the pronoun changes too: the copy stops one byte early, before the
    // space, so that "il note" becomes "ils notent".
    if (finit_par_le_mot(avant, "il ")) {
      sortie.append(reste.substr(copie, c.debut - 1 - copie));
      sortie += "s ";
      sortie += *pluriel;
      copie = c.fin;
      continue;
    }
    if ((premier && *premier == c.debut) || finit_par_le_mot(avant, "et ") || finit_par_le_mot(avant, "puis ") ||
        avant.ends_with(", ")) {
      sortie.append(reste.substr(copie, c.debut - copie));
      sortie += *pluriel;
      copie = c.fin;
    }
  }
  sortie.append(reste.substr(copie));
  return sortie;
}

// One template sentence with several team leaders.
std::string chefs_au_pluriel(std::string_view phrase) {
  // Titles are rewritten before the slots are searched, since the later offsets are taken in
  // `titres`. "chef d'équipe maçon," becomes "chefs d'équipe maçons,", and a trade ending in s or
  // x keeps its form.
  const std::string titres = chef_avec_son_metier().remplacer(phrase, [&](const commun::Correspondance& c) {
    std::string s = "chefs ";
    s += morceau(phrase, *c.groupes[0]);
    if (c.groupes[1]) {
      const std::string_view metier = morceau(phrase, *c.groupes[1]);
      s += ' ';
      s += metier;
      if (!metier.ends_with('s') && !metier.ends_with('x')) s += 's';
    }
    s += ',';
    return s;
  });

  std::string accordee;
  std::size_t copie = 0;
  for (std::size_t p = titres.find(EMPLACEMENT_DES_CHEFS); p != std::string::npos;
       p = titres.find(EMPLACEMENT_DES_CHEFS, p + 1)) {
    // A slot inside a clause that was already rewritten is passed over; handling it again would
    // copy part of the text twice.
    if (p < copie) continue;
    const std::string_view avant = std::string_view(titres).substr(0, p);
    // After one of these prepositions the leaders are not the subject, so in "Le registre est tenu
    // par {chefs_equipe}" the verb stays singular.
    if (finit_par_le_mot(avant, "par ") || finit_par_le_mot(avant, "à ") || finit_par_le_mot(avant, "de ") ||
        finit_par_le_mot(avant, "avec ") || finit_par_le_mot(avant, "pour "))
      continue;
    std::size_t debut = p + EMPLACEMENT_DES_CHEFS.size();
    // The apposition is stepped over so that the clause begins at the verb: after "{chefs_equipe},
    // chefs d'équipe maçons," the first word must be "tient", not "chefs".
    if (const auto a = apposition_entre_virgules().premiere(titres, debut)) debut = a->fin;
    std::size_t fin = titres.find_first_of(";.", debut);
    if (fin == std::string::npos) fin = titres.size();
    accordee.append(titres, copie, debut - copie);
    accordee += proposition_au_pluriel(std::string_view(titres).substr(debut, fin - debut));
    copie = fin;
  }
  accordee.append(titres, copie, std::string::npos);

  // Runs over the whole sentence, not just the clauses rewritten above, so both words agree
  // wherever they stand before a space or a comma.
  return present_ou_affecte().remplacer(accordee, [&](const commun::Correspondance& c) {
    return accordee.substr(c.debut, c.fin - c.debut) + "s";
  });
}

// The appositions of the neutral roles taken out, so that "le conducteur de
// travaux" is not followed by its own function.
std::string sans_apposition_du_conducteur(std::string_view texte) {
  return apposition_du_conducteur().remplacer(texte, [](const commun::Correspondance&) { return "{conducteur}"; });
}

// The trade survives because the neutral role does not carry it: "{chefs_equipe}, chef d'équipe
// maçon," keeps " maçon" behind the slot, while without a trade the whole apposition goes.
std::string sans_apposition_du_chef(std::string_view texte) {
  return apposition_du_chef().remplacer(texte, [&](const commun::Correspondance& c) {
    std::string s(EMPLACEMENT_DES_CHEFS);
    if (c.groupes[0]) {
      s += morceau(texte, *c.groupes[0]);
      s += ',';
    }
    return s;
  });
}

bool ouvre_sur_un_pronom(std::string_view phrase) { return anaphore().trouve_dans(phrase); }

// Empty entries are skipped so that they leave no double space.
std::string joindre_les_phrases(const std::vector<std::string>& phrases) {
  std::string sortie;
  for (const auto& p : phrases) {
    if (p.empty()) continue;
    if (!sortie.empty()) sortie += ' ';
    sortie += p;
  }
  return sortie;
}

}  // namespace bibliotheque_remplir
}  // namespace

// Stricter than remplir: no sentence falls, a slot whose key is absent makes inserer_selon throw,
// and a blank value is inserted as it is.
std::string inserer(std::string_view texte, const Registre& valeurs) {
  return bibliotheque_remplir::inserer_selon(texte, [&](const std::string& nom) -> const std::string* {
    const auto v = valeurs.find(nom);
    return v == valeurs.end() ? nullptr : &v->second;
  });
}

// Removes the run of sentences at the head that open on a pronoun, and stops at the first that
// does not. With "Il signe. Elle suit. Le chantier ouvre. Il ferme." the first two go and the last
// "Il" stays, since its antecedent precedes it. The result is empty when no sentence is left.
std::string sans_anaphore_orpheline(std::string_view texte) {
  auto phrases = phrases_coupees(texte, ".!?");
  std::size_t debut = 0;
  while (debut < phrases.size() && bibliotheque_remplir::ouvre_sur_un_pronom(phrases[debut])) ++debut;
  phrases.erase(phrases.begin(), phrases.begin() + static_cast<std::ptrdiff_t>(debut));
  return bibliotheque_remplir::joindre_les_phrases(phrases);
}

// Gives nullopt when a required value is unknown or when no sentence survives; short of that,
// sentences fall one by one and the rest is still returned.
std::optional<std::string> remplir(std::string_view texte, const ParagrapheDeBibliotheque& paragraphe,
                                   const Registre& registre) {
  namespace rp = bibliotheque_remplir;
  // The known values are the register's non-blank ones and the neutral roles
  // of the people the profile does not name; the register is read, not copied.
  const auto de_registre = [&](const std::string& cle) -> const std::string* {
    const auto v = registre.find(cle);
    return v == registre.end() || bibliotheque_interne::est_vide(v->second) ? nullptr : &v->second;
  };
  // Held as local strings because `connue` hands out pointers to them; they have to live until the
  // last insertion.
  const std::string conducteur_neutre(rp::CONDUCTEUR_SANS_NOM);
  const std::string chef_neutre(rp::CHEF_SANS_NOM);
  const bool sans_conducteur = de_registre("conducteur") == nullptr;
  const bool sans_chef = de_registre("chefs_equipe") == nullptr;
  const auto connue = [&](const std::string& cle) -> const std::string* {
    if (const auto* v = de_registre(cle)) return v;
    if (sans_conducteur && cle == "conducteur") return &conducteur_neutre;
    if (sans_chef && cle == "chefs_equipe") return &chef_neutre;
    return nullptr;
  };
  // A flag is known without being text to print: it satisfies `exige` and declares an element, but
  // a sentence with a slot for it falls.
  const auto inserable = [&](const std::string& cle) -> const std::string* {
    const auto* v = connue(cle);
    return v && !est_drapeau(*v) ? v : nullptr;
  };

  std::string modele(texte);
  // Done on the slots, before insertion: once the neutral role is in place, these patterns would
  // no longer find their anchor.
  if (sans_conducteur) modele = rp::sans_apposition_du_conducteur(modele);
  if (sans_chef) modele = rp::sans_apposition_du_chef(modele);

  // A missing headcount costs only the sentences that use it, not the paragraph. Requiring
  // "conducteur" or "chefs_equipe" cannot fail here, as `connue` falls back on the neutral roles.
  for (const auto& nom : paragraphe.exige)
    if (!nom.starts_with("effectif_") && !connue(nom)) return std::nullopt;

  const std::string sources = commun::joindre(paragraphe.sources, "\n");
  const std::string* habilitations = connue("habilitations_declarees");
  const auto declares =
      bibliotheque_interne::elements_declares([&](const std::string& cle) { return connue(cle) != nullptr; });
  const std::string* chefs = connue("chefs_equipe");
  const bool plusieurs_chefs = chefs && chefs->find(" et ") != std::string::npos;

  std::vector<std::string> gardees;
  // Starts at true so that a pronoun opening the text is not taken for an orphan;
  // sans_anaphore_orpheline handles that case.
  bool precedente_gardee = true;
  for (const auto& phrase : phrases_coupees(modele, ".!?")) {
    bool garder = true;
    for (const auto& nom : emplacements_du_texte(phrase))
      if (!inserable(nom)) {
        garder = false;
        break;
      }
    if (garder)
      garder = bibliotheque_interne::elements_non_declares_selon(
                   phrase, declares, habilitations ? std::string_view(*habilitations) : std::string_view{}, sources)
                   .empty();
    // A pronoun whose antecedent fell would name nobody.
    if (garder && !precedente_gardee && rp::ouvre_sur_un_pronom(phrase)) garder = false;
    // Set before the `continue`, so a fallen sentence counts for the next one. A run of pronoun
    // sentences after a fallen antecedent therefore falls whole.
    precedente_gardee = garder;
    if (!garder) continue;
    // The plural is made on the template because chefs_au_pluriel finds the leaders by their
    // literal slot, which insertion removes.
    const std::string accordee = plusieurs_chefs && phrase.find(rp::EMPLACEMENT_DES_CHEFS) != std::string::npos
                                     ? rp::chefs_au_pluriel(phrase)
                                     : phrase;
    // The slot check above has to come first: inserer_selon throws on a key that `inserable` does
    // not answer.
    gardees.push_back(rp::inserer_selon(accordee, inserable));
  }
  // Trimmed, as a value may end or begin with blanks.
  std::string sortie = rogne(rp::joindre_les_phrases(gardees));
  if (sortie.empty()) return std::nullopt;
  return sortie;
}

}  // namespace orvalin::kernel::redaction
