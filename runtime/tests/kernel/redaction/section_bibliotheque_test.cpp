// Library-built sections: the relevance of a requirement to the lot, the
// clause's values, the engagement sentences (the code's, the model's under
// its checks, the templates'), the site survey and the points' constraints,
// the means tables, the lone engagements, the warnings for the user, and whole
// sections built against the scripted model answering each pass by rule.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/redaction.hpp"
#include "kernel/redaction/section_bibliotheque_interne.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction::section_bibliotheque_essais {
namespace {

namespace detail = section_bibliotheque_detail;
using soutien::PortLLMScripte;

// Tail of the profile warnings, joined after a space to the sentence that says what the profile
// declares. Kept in one place because six expected messages below end with it, and they are
// compared to the letter.
const std::string DECLARER = "(à déclarer dans « Mon entreprise », section Habilitations et attestations).";

// ---------------------------------------------------------------- the model of the tests

Consignes consignes_de_base() {
  // Every template opens with its pass name in square brackets, which is how the scripted model
  // knows what it is asked. The templates for engagements, classification and anchoring stay empty
  // here: a test that wants one of those passes sets its template itself, and the others run
  // without it.
  Consignes c;
  c.systeme = "Tu rédiges le mémoire technique d'une entreprise de plomberie.";
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.choisir = "[b-choix] {exigence}\n{sens}";
  c.couverture = "[d-couverture] {exigence}\n{texte}";
  c.preuves = "[c-preuves] {titre} {figure}\n{profil}\n{photos}";
  return c;
}

// Takes the last message, which holds the filled template. A request without messages gives an
// empty string, so the helpers built on this one need no check of their own.
std::string message_de(const RequeteLLM& requete) {
  return requete.messages.empty() ? std::string() : requete.messages.back().texte;
}

// Reads the name between the opening bracket and the first closing one: "[c-ancrage] Organisation"
// gives "c-ancrage". A message that does not open with a bracket gives an empty name, which
// regle_d_essai reports as an unexpected pass.
std::string passe_de(const RequeteLLM& requete) {
  const std::string t = message_de(requete);
  return !t.empty() && t[0] == '[' ? t.substr(1, t.find(']') - 1) : std::string();
}

// What a pass asks about: the requirement line after the frame, or the whole message.
std::string objet_de(const RequeteLLM& requete) {
  // The assignment template puts the frame before the requirement, in one message. A keyword found
  // in the frame would match for every requirement, so the text is cut just after the line that
  // offers "outside the section". The other passes carry no such line and are searched whole.
  const std::string t = message_de(requete);
  const auto fin_de_trame = t.find(LIGNE_HORS_SECTION);
  return fin_de_trame == std::string::npos ? t : t.substr(fin_de_trame + LIGNE_HORS_SECTION.size());
}

// Keeps the order of the passes and their repeats, so that the result can be compared with what
// the callback saw and counted by name.
std::vector<std::string> passes_faites(const SectionRedigee& section) {
  std::vector<std::string> noms;
  for (const auto& p : section.passes) noms.push_back(p.nom);
  return noms;
}

std::size_t combien(const std::vector<std::string>& noms, std::string_view nom) {
  return static_cast<std::size_t>(std::count(noms.begin(), noms.end(), std::string(nom)));
}

// Throws when the block has no "items" or when one of them is not a string, so it is meant for
// blocks already known to be lists.
std::vector<std::string> elements_de(const Bloc& bloc) { return bloc.at("items").get<std::vector<std::string>>(); }

// Every block as the document schema takes it: no list without items, no
// blank paragraph, table rows exactly as wide as the columns.
::testing::AssertionResult au_schema(const Blocs& blocs) {
  // Stops at the first faulty block and reports its index, its type and its full dump. Missing
  // keys are not reported this way: at() throws, and the test ends with that exception.
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const Bloc& b = blocs[i];
    const std::string type = type_du_bloc(b);
    // Builds the failure for the current block; it captures the index and the type by reference,
    // so it must stay inside the loop.
    const auto faute = [&](std::string_view quoi) {
      return ::testing::AssertionFailure() << "bloc " << i << " (" << type << ") : " << quoi << " : " << b.dump();
    };
    if (type == "heading") {
      // The type is checked before the text is read, because reading a string out of another JSON
      // type would throw instead of giving a message. Text made of blanks alone counts as empty.
      if (!b.at("text").is_string() || rogne(b.at("text").get<std::string>()).empty()) return faute("titre vide");
      if (b.at("level") != 1 && b.at("level") != 2) return faute("niveau");
      // A heading may declare fewer requirements than its point holds, but not more than the cap;
      // an empty list of requirements is accepted.
      if (b.at("requirements").size() > EXIGENCES_DECLAREES_MAX) return faute("trop d'exigences");
    } else if (type == "paragraph") {
      if (!b.at("text").is_string() || rogne(b.at("text").get<std::string>()).empty()) return faute("texte vide");
    } else if (type == "list") {
      if (!b.at("items").is_array() || b.at("items").empty()) return faute("liste sans élément");
      for (const auto& e : b.at("items"))
        if (!e.is_string() || rogne(e.get<std::string>()).empty()) return faute("élément vide");
    } else if (type == "table") {
      // A table needs at least one column even when it has no row. A table with columns and no row
      // passes this check.
      if (b.at("columns").empty()) return faute("sans colonne");
      for (const auto& l : b.at("rows"))
        if (l.size() != b.at("columns").size()) return faute("ligne d'une autre largeur");
    } else if (type != "image") {
      // An image is accepted by its type alone, none of its members being looked at; any other
      // type fails.
      return faute("type inconnu");
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- relevance

TEST(PertinenteAuLot, les_autres_lots_les_clauses_generales_le_reglement_interieur_et_le_filtre) {
  // The number in the title is what tells our lot from the others: a clause on "lot 05" stays, a
  // clause on lots 06, 10 and 11 goes.
  const std::string lot = "Lot 05 : Plomberie sanitaire";
  // The filter answers with the reason for dropping the text, and an empty answer keeps it. Only
  // the word "sommaire" gives a reason here, so the two filter rows below cover both answers.
  const FiltreDePertinence filtre = [](std::string_view texte) {
    return std::string(texte).find("sommaire") != std::string::npos ? "sommaire" : "";
  };
  struct Cas {
    const char* nom;
    Exigence exigence;
    bool attendu;
  };
  // Several rows go in pairs that differ by one thing. "hors TVA" is dropped, but the same text
  // stays when its indice is "clause:tva". Other lots are dropped, unless the clause is about the
  // interface with them. In the house rules, the smoking ban stays and staff holidays go. "cotva"
  // shows that the term must stand as a word of its own.
  const std::vector<Cas> cas = {
      {"lots 06, 10 et 11", {.texte = "Les travaux des lots 06, 10 et 11 comprennent les faux plafonds."}, false},
      {"interface avec les lots 06 et 07", {.texte = "L'entreprise assure l'interface avec les lots 06 et 07."}, true},
      {"notre lot", {.texte = "Les travaux du lot 05 comprennent les réseaux."}, true},
      {"tva", {.texte = "Les prix sont donnés hors TVA."}, false},
      {"litige dans la citation", {.texte = "Règlement", .citation = "Tout litige relève du tribunal."}, false},
      {"loi française", {.texte = "Le marché est soumis à la loi française."}, false},
      {"clause relevée par le code", {.texte = "Les prix sont donnés hors TVA.", .indice = "clause:tva"}, true},
      {"tva au milieu d'un mot", {.texte = "Le réseau est protégé contre la corrosion (cotva)."}, true},
      {"fumer au règlement intérieur",
       {.texte = "Il est interdit de fumer dans l'enceinte.", .piece = "Règlement intérieur.pdf"}, true},
      {"congés au règlement intérieur",
       {.texte = "Les congés du personnel sont fixés par la direction.", .piece = "Règlement intérieur.pdf"}, false},
      {"le filtre du métier", {.texte = "Le sommaire du mémoire."}, false},
      {"le filtre sans raison", {.texte = "Les réseaux sont calorifugés."}, true},
  };
  for (const auto& c : cas) EXPECT_EQ(pertinente_au_lot(c.exigence, filtre, lot), c.attendu) << c.nom;
  // Without a filter, nothing is dropped for a trade's reason.
  EXPECT_TRUE(pertinente_au_lot({.texte = "Le sommaire du mémoire."}, {}, lot));
}

// ---------------------------------------------------------------- engagements

TEST(EngagementDuCode, les_numeros_restent_ecrits_comme_la_clause) {
  // Three forms of sentence are covered. An obligation on the contractor becomes "Nous nous
  // engageons à" plus its verb. The rows built on "être" keep the whole clause after "que cette
  // clause soit tenue". A clause without a verb is quoted after "Nous respectons cette clause".
  // Outer blanks go, and "..." ends as one full stop. Figures such as "24h/24" and "15-100" are
  // copied unchanged, since a commitment must not alter a number.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Le titulaire doit intervenir sous 4 heures.", "Nous nous engageons à intervenir sous 4 heures."},
      {"Être joignable 24h/24.", "Nous nous engageons à ce que cette clause soit tenue : être joignable 24h/24."},
      {"Une réunion hebdomadaire.", "Nous respectons cette clause : une réunion hebdomadaire."},
      {"  Fournir un planning détaillé...  ", "Nous nous engageons à fournir un planning détaillé."},
      {"Le matériel devra être conforme à la norme NF C 15-100.",
       "Nous nous engageons à ce que cette clause soit tenue : le matériel devra être conforme à la norme NF C "
       "15-100."},
      {"L'entreprise est tenue de nettoyer le chantier chaque soir.",
       "Nous nous engageons à nettoyer le chantier chaque soir."},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(engagement_du_code({.texte = texte}), attendu) << texte;
}

// The values are the clause's own words, because they fill the slots of the engagement templates
// as they stand. What is not recognised leaves no key at all, not a key with an empty value.
TEST(ValeursDeLaClause, delai_nombre_habilitation_hauteur_et_horaires) {
  struct Cas {
    std::string texte;
    Registre attendu;
  };
  // Letter case is handled differently by kind: "48 HEURES" is read and kept in capitals, while a
  // lower-case "b1v" and a capital "3,5 M" give nothing. "5 jours, jours ouvrés" is rewritten with
  // the qualifier in brackets. "trois" stays a word and "BO-HO" keeps its letters O here, although
  // the warnings tested further down write B0-H0.
  const std::vector<Cas> cas = {
      {"Le titulaire doit intervenir sous 4 heures.", {{"delai", "4 heures"}}},
      {"Intervention sous 48 HEURES ouvrées.", {{"delai", "48 HEURES ouvrées"}}},
      {"Remise du dossier sous 5 jours, jours ouvrés.", {{"delai", "5 jours (jours ouvrés)"}}},
      {"Une équipe de trois personnes est présente.", {{"nombre", "trois"}}},
      {"Le personnel a une habilitation électrique BO-HO.", {{"habilitation", "BO-HO"}}},
      {"Des habilitations b1v sont exigées.", {}},
      {"Travaux à 3,5 m de hauteur.", {{"hauteur", "3,5 m"}}},
      {"Travaux à 3,5 M de hauteur.", {}},
      {"Le site est ouvert de 8 h à 17 h 30.", {{"horaires", "de 8 h à 17 h 30"}}},
  };
  for (const auto& c : cas) EXPECT_EQ(valeurs_de_la_clause(c.texte), c.attendu) << c.texte;
}

TEST(SansRenvoi, les_renvois_aux_pages_et_aux_clauses_tombent) {
  // The text around the reference must close up cleanly: the blank before "(p. 12)" goes with it,
  // and so does the one left before the comma in the second row. "sous 4 heures" shows that a
  // number which is not a page reference stays. The last row has nothing to remove and comes back
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Nous intervenons sous 4 heures (p. 12).", "Nous intervenons sous 4 heures."},
      {"Nous intervenons sous 4 heures selon la clause p. 12 , de jour.", "Nous intervenons sous 4 heures, de jour."},
      {"Nous intervenons conformément à l'exigence.", "Nous intervenons."},
      {"Nous intervenons sous 4 heures.", "Nous intervenons sous 4 heures."},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(detail::sans_renvoi(texte), attendu) << texte;
}

TEST(EngagementDuModele, refuse_les_autres_nombres_les_longues_reponses_et_les_deux_lignes) {
  const Exigence exigence{.id = "E01", .texte = "Le titulaire doit intervenir sous 24 heures."};
  const std::string du_code = "Nous nous engageons à intervenir sous 24 heures.";
  // Same opening as an acceptable answer, without its full stop, so that the long answer built
  // from it can only be refused for its length.
  const std::string debut = "Nous nous engageons à intervenir sous 24 heures";
  // Pads with exclamation marks up to 300 code points, then the full stop makes 301. The length is
  // counted in code points because "à" takes two bytes in UTF-8, and a byte count would give a
  // shorter string.
  const std::string longue = debut + std::string(300 - commun::longueur_utf8(debut), '!') + ".";
  // Guards the row below: if the opening sentence changed, the test would no longer sit one
  // character over the limit it means to check.
  ASSERT_EQ(commun::longueur_utf8(longue), 301u);
  struct Cas {
    const char* nom;
    std::string reponse;
    std::string attendu;
  };
  // An answer is kept when it is one line, opens as a commitment, stays within the length and
  // brings no number the clause lacks. "7 jours sur 7" is refused for its 7 even though the 24 is
  // right. A page reference is no ground for refusal: it is cut out first, then the rest is kept.
  const std::vector<Cas> cas = {
      {"tenue", "Nous nous engageons à intervenir sur site sous 24 heures.",
       "Nous nous engageons à intervenir sur site sous 24 heures."},
      {"renvoi retiré", "Nous nous engageons à intervenir sur site sous 24 heures (p. 12).",
       "Nous nous engageons à intervenir sur site sous 24 heures."},
      {"48 au lieu de 24", "Nous nous engageons à intervenir sous 48 heures.", du_code},
      {"un nombre de plus", "Nous nous engageons à intervenir sous 24 heures, 7 jours sur 7.", du_code},
      {"301 caractères", longue, du_code},
      {"deux lignes", "Nous nous engageons à intervenir\nsous 24 heures.", du_code},
      {"pas un engagement", "Intervention sous 24 heures.", du_code},
      {"vide", "", du_code},
  };
  Consignes consignes = consignes_de_base();
  // Filling this template is what turns the model's engagement pass on. It receives the clause and
  // the code's own sentence as a starting point.
  consignes.engager = "[c-engagement] {exigence}\n{phrase}";
  for (const auto& c : cas) {
    PortLLMScripte llm;
    llm.repondre(c.reponse);
    // A new model and a new workshop for each row, so that the call count and the last pass belong
    // to that row alone.
    Atelier atelier(llm, consignes, application::EvenementArret());
    EXPECT_EQ(detail::engagement(atelier, exigence), c.attendu) << c.nom;
    ASSERT_EQ(llm.nombre_d_appels(), 1u);
    // The code's sentence must reach the model inside the request; it is also the fallback, so it
    // is ready before the answer is known.
    EXPECT_NE(message_de(llm.requetes()[0]).find(du_code), std::string::npos) << c.nom;
    // A pass counts as readable only when its answer was used. The comparison with du_code works
    // because the accepted answers say "sur site" and therefore differ from the code's sentence.
    EXPECT_EQ(atelier.passes().back().lisible, c.attendu != du_code) << c.nom;
  }
  // Without the template, the code's sentence and no pass.
  PortLLMScripte sans_modele;
  Atelier atelier(sans_modele, consignes_de_base(), application::EvenementArret());
  EXPECT_EQ(detail::engagement(atelier, exigence), du_code);
  EXPECT_EQ(sans_modele.nombre_d_appels(), 0u);
}

TEST(DejaDit, trois_quarts_des_mots_du_plus_petit_ensemble) {
  // The smaller set has four words and three are shared (titulaire, intervenir, heures): 3/4
  // reaches the threshold. The extra words of the larger set do not count against the match.
  EXPECT_TRUE(detail::quasi_identiques({"astreinte", "heures", "intervenir", "titulaire"},
                                       {"titulaire", "devra", "intervenir", "heures", "panne"}));
  // The smaller set now has three words and two are shared: 2/3 is below three quarters.
  EXPECT_FALSE(detail::quasi_identiques({"astreinte", "heures", "intervenir", "titulaire"},
                                        {"titulaire", "intervenir", "panne"}));
  // Two empty sets are not alike. Otherwise two sentences left without any significant word would
  // pass for repeats of each other.
  EXPECT_FALSE(detail::quasi_identiques({}, {}));
  PointDeBibliotheque point{.blocs = {bloc_paragraphe("Le réseau est rincé. Nous intervenons sous quatre heures "
                                                      "en cas de panne sur les installations ; le reste suit."),
                                      bloc_liste({"Nous intervenons en cas de panne sur les installations."})}};
  const auto dites = detail::phrases_dites({point});
  // The paragraph ends two sentences with a full stop and the list item is the third; the
  // semicolon does not add a fourth.
  EXPECT_EQ(dites.size(), 3u);
  // The clause writes "4" where the paragraph writes "quatre", yet enough of the other words are
  // shared for it to count as already said.
  EXPECT_TRUE(detail::deja_dit("Nous intervenons sous 4 heures en cas de panne sur les installations.", dites));
  EXPECT_FALSE(detail::deja_dit("Nous affectons trois personnes au chantier.", dites));
}

// The model's classification: a JSON member, else the first word with "_".
ClasserLExigence classement(std::map<std::string, std::string> par_exigence, std::vector<std::string>* listes = nullptr) {
  // The map is moved into the returned function, which can then outlive the call. The list of
  // types is only pointed to, so the caller must keep it alive as long as the function is used.
  return [par_exigence = std::move(par_exigence), listes](const Exigence& e, std::string_view types) {
    // Recorded before the lookup, so that a requirement with no planned answer still counts as one
    // classification call.
    if (listes) listes->emplace_back(types);
    const auto it = par_exigence.find(e.id);
    // A requirement absent from the map is answered "aucun", which leaves the code to find a type
    // from the clause's values alone.
    return it == par_exigence.end() ? std::string("aucun") : it->second;
  };
}

// The slots in braces are filled from the clause or from the registry. The hints tie a type to
// clauses holding one of those roots, and "moyen" is a second sentence, added only when it can be
// filled too. The last template names a piece of equipment in plain words, outside any slot, so it
// also depends on what the registry declares.
const std::vector<TypeDEngagement> TYPES = {
    {.id = "delai_intervention",
     .nom = "Délai d'intervention",
     .indices = {"interven", "depann"},
     .gabarit = "Nous intervenons sous {delai} après l'appel."},
    {.id = "effectif_affecte",
     .nom = "Effectif affecté",
     .gabarit = "Nous affectons {nombre} personnes au chantier.",
     .moyen = "Elles sont encadrées par {conducteur}."},
    {.id = "habilitation_electrique",
     .nom = "Habilitation",
     .gabarit = "Nos électriciens sont habilités {habilitation}."},
    {.id = "encadrement", .nom = "Encadrement", .gabarit = "Le chantier est encadré par {conducteur}."},
    {.id = "nacelle", .nom = "Travail en hauteur", .gabarit = "Une nacelle permet de travailler à {hauteur}."},
};

TEST(EngagementsParGabarits, le_type_classe_puis_ceux_dont_la_clause_donne_les_valeurs_exactes) {
  struct Cas {
    const char* nom;
    std::vector<Exigence> exigences;
    std::map<std::string, std::string> classes;
    Registre registre;
    std::vector<std::string> attendu;
  };
  // Holds a delay and the root "interven", so the first type can be filled from the clause alone
  // once the model has classified it.
  const Exigence intervenir{.id = "E01", .texte = "Le titulaire doit intervenir sous 4 heures."};
  const Exigence trois{.id = "E02", .texte = "Une équipe de 3 personnes est affectée."};
  // The classified type comes first, then types whose slots the clause fills exactly; with
  // "aucun", "3 personnes" still gives its sentence while the delay clause gives none. The
  // clause's 3 wins over the registry's 12. A registry value of "oui" is a flag, not a name, and
  // fills nothing. Equipment and certifications must be declared: "B1V" alone does not support
  // B2V, "B1V B2V" does. Two clauses leading to the same type give one sentence.
  const std::vector<Cas> cas = {
      {"le type classé", {intervenir}, {{"E01", R"({"type": "delai_intervention"})"}}, {},
       {"Nous intervenons sous 4 heures après l'appel."}},
      {"le premier mot à tiret bas", {intervenir}, {{"E01", "C'est un delai_intervention."}}, {},
       {"Nous intervenons sous 4 heures après l'appel."}},
      {"aucun : seuls les types aux valeurs exactes", {intervenir, trois}, {{"E01", R"({"type": "aucun"})"}}, {},
       {"Nous affectons 3 personnes au chantier."}},
      {"un type inconnu ne classe pas", {trois}, {{"E02", "type_inconnu"}}, {},
       {"Nous affectons 3 personnes au chantier."}},
      {"la phrase des moyens quand elle se remplit", {trois}, {}, {{"conducteur", "Marc Roy"}},
       {"Nous affectons 3 personnes au chantier. Elles sont encadrées par Marc Roy."}},
      {"un type une fois par point", {trois, {.id = "E03", .texte = "Au moins 3 personnes présentes."}}, {}, {},
       {"Nous affectons 3 personnes au chantier."}},
      {"des indices absents de la clause", {{.id = "E04", .texte = "Livraison sous 4 heures."}},
       {{"E04", R"({"type": "delai_intervention"})"}}, {}, {}},
      {"un drapeau n'est pas une valeur", {{.id = "E05", .texte = "Le chantier est encadré."}},
       {{"E05", R"({"type": "encadrement"})"}}, {{"conducteur", "oui"}}, {}},
      {"la valeur du registre", {{.id = "E05", .texte = "Le chantier est encadré."}},
       {{"E05", R"({"type": "encadrement"})"}}, {{"conducteur", "Marc Roy"}},
       {"Le chantier est encadré par Marc Roy."}},
      {"un drapeau ne remplit pas la phrase des moyens", {trois}, {}, {{"conducteur", "oui"}},
       {"Nous affectons 3 personnes au chantier."}},
      {"la valeur de la clause l'emporte", {trois}, {}, {{"nombre", "12"}},
       {"Nous affectons 3 personnes au chantier."}},
      {"un élément que le gabarit engage sans le déclarer", {{.id = "E06", .texte = "Travaux à 6 m de hauteur."}}, {},
       {}, {}},
      {"l'élément déclaré", {{.id = "E06", .texte = "Travaux à 6 m de hauteur."}}, {},
       {{"materiel_nacelle", "Nacelle 12 m"}}, {"Une nacelle permet de travailler à 6 m."}},
      {"une habilitation que le registre seul ne déclare pas",
       {{.id = "E07", .texte = "Le personnel a une habilitation électrique B2V."}}, {},
       {{"habilitations_declarees", "B1V"}}, {}},
      {"l'habilitation déclarée", {{.id = "E07", .texte = "Le personnel a une habilitation électrique B2V."}}, {},
       {{"habilitations_declarees", "B1V B2V"}}, {"Nos électriciens sont habilités B2V."}},
  };
  for (const auto& c : cas) {
    std::vector<std::string> listes;
    // The results are compared as a whole vector, so the order of the sentences counts as much as
    // their wording.
    EXPECT_EQ(engagements_par_gabarits(c.exigences, TYPES, c.registre, classement(c.classes, &listes)), c.attendu)
        << c.nom;
    // One call to the classifier per requirement, even for those it answers with "aucun".
    ASSERT_EQ(listes.size(), c.exigences.size()) << c.nom;
    // The list offered to the model follows the order of TYPES and ends with an explicit way out,
    // so that a clause which commits to nothing need not be forced into a type.
    EXPECT_EQ(listes[0],
              "- delai_intervention : Délai d'intervention\n- effectif_affecte : Effectif affecté\n"
              "- habilitation_electrique : Habilitation\n- encadrement : Encadrement\n- nacelle : Travail en hauteur\n"
              "- aucun : clause sans engagement (Code civil, réception, facturation, autre)")
        << c.nom;
  }
}

// ---------------------------------------------------------------- quotes

TEST(CitationsMontrees, phrase_entiere_contrainte_citable_et_utile_au_site) {
  struct Cas {
    std::string citation;
    bool entiere;
    bool citable;
    bool utile;
  };
  // The rows with a false first column are false throughout: a quote must be a whole sentence
  // before anything else. Lower-case openings, missing final punctuation, inner quotation marks,
  // square brackets and very short texts all rule it out, while a closing bracket or a semicolon
  // is an acceptable end. The two other tests are independent: opening hours serve the site
  // without being an obligation, and the price schedule row is the reverse.
  const std::vector<Cas> cas = {
      {"Le titulaire devra respecter les consignes de sécurité du site.", true, true, true},
      {"Les horaires d'ouverture du site vont de 8 h à 18 h.", true, false, true},
      {"Le site est situé au bord de la rocade nord de la ville.", true, false, false},
      {"Le bordereau des prix doit être rempli par le titulaire.", true, true, false},
      {"le titulaire devra respecter les consignes du site.", false, false, false},
      {"Le titulaire devra respecter les consignes du site", false, false, false},
      {"Le titulaire devra respecter la « zone rouge » du site.", false, false, false},
      {"Le titulaire devra respecter la \"zone rouge\" du site.", false, false, false},
      {"Le titulaire devra respecter les consignes [sic].", false, false, false},
      {"Court, mais net.", false, false, false},
      {"Les travaux se font en site occupé (voir CCTP)", true, false, true},
      {"Le titulaire doit tout nettoyer.", true, false, false},
      {"Il est interdit de fumer dans l'enceinte.", true, true, true},
      {"  Il est interdit de fumer dans l'enceinte ;  ", true, true, true},
  };
  for (const auto& c : cas) {
    // The raw quote is passed to all three functions, so each has to cope with outer blanks by
    // itself, as the last row checks.
    EXPECT_EQ(phrase_entiere(c.citation), c.entiere) << c.citation;
    EXPECT_EQ(contrainte_citable(c.citation), c.citable) << c.citation;
    EXPECT_EQ(utile_au_site(c.citation), c.utile) << c.citation;
  }
}

TEST(SourceDeLExigence, le_nom_en_clair_et_la_page_sauf_au_bordereau) {
  // The lot prefix and the extension go, and the page follows the plain name.
  EXPECT_EQ(detail::source({.piece = "Lot_05-CCTP.pdf", .page = 4}), "CCTP p. 4");
  // The price schedule is named without a page, although this requirement gives page 2.
  EXPECT_EQ(detail::source({.piece = "DQE lot 5.xlsx", .page = 2}), "bordereau des prix");
  EXPECT_EQ(detail::source({.piece = "03_Annexe technique.pdf"}), "Annexe technique");
  // Page 0 stands for "no page known" and adds nothing after the name.
  EXPECT_EQ(detail::source({.piece = "PGC.pdf", .page = 0}), "plan de prévention");
}

// A quote of the given length in code points, whole and about access.
std::string citation_d_acces(std::size_t longueur) {
  // The opening has 31 code points, with an accent that makes its byte length differ. For 350 the
  // filler is 350 - 31 - 1 = 318 letters, the last place being for the full stop. The length asked
  // for must be at least 32, because the unsigned subtraction would wrap below that.
  const std::string debut = "Les accès se font par la porte ";
  return debut + std::string(longueur - commun::longueur_utf8(debut) - 1, 'a') + ".";
}

TEST(ReleveDuSite, citations_utiles_entieres_sans_appel_de_note_au_plus_huit) {
  // Each entry tests one rule. E01 is one code point too long and E02 is exactly at the limit of
  // 350. E03 comes from the price schedule. E04 is not a whole sentence. E05 has no quote, so its
  // text serves, without the note number stuck to "badges12". E06 is E05 again in capitals and
  // counts as a repeat.
  std::vector<Exigence> exigences = {
      {.id = "E01", .texte = "Accès", .citation = citation_d_acces(351), .piece = "CCTP.pdf", .page = 1},
      {.id = "E02", .texte = "Accès", .citation = citation_d_acces(350), .piece = "CCTP.pdf", .page = 1},
      {.id = "E03", .texte = "Prix", .citation = "Les prix du bordereau comprennent l'accès au site par la porte nord.",
       .piece = "DQE.xlsx"},
      {.id = "E04", .texte = "Accès", .citation = "accès au site par la porte nord sans badge", .piece = "CCTP.pdf"},
      {.id = "E05", .texte = "Les accès au chantier se font par badges12, sous le contrôle du gardien.",
       .piece = "Règlement intérieur.pdf", .page = 3},
      {.id = "E06", .texte = "Doublon", .citation = "LES ACCÈS AU CHANTIER SE FONT PAR BADGES, SOUS LE CONTRÔLE DU GARDIEN.",
       .piece = "CCTP.pdf"},
  };
  // Seven more usable quotes, each with its own wording and page, to go past the limit of eight:
  // E02 and E05 take two places, F1 to F6 fill the other six, and F7 is left out.
  for (int i = 1; i <= 7; ++i)
    exigences.push_back({.id = "F" + std::to_string(i),
                         .texte = "Accès",
                         .citation = "Les accès au bâtiment " + std::to_string(i) + " se font par l'entrée du parc.",
                         .piece = "Lot_05-CCTP.pdf",
                         .page = 10 + i});
  const auto releve = detail::releve_du_site(exigences);
  // An assertion rather than an expectation, because the lines below index into the result.
  ASSERT_EQ(releve.size(), RELEVE_MAX);
  EXPECT_EQ(releve[0], "« " + citation_d_acces(350) + " » (CCTP p. 1)");
  EXPECT_EQ(releve[1], "« Les accès au chantier se font par badges, sous le contrôle du gardien. » (règlement intérieur p. 3)");
  EXPECT_EQ(releve[2], "« Les accès au bâtiment 1 se font par l'entrée du parc. » (CCTP p. 11)");
  // F6 closes the list with page 10 + 6 = 16; the order of the requirements decides which quotes
  // are kept.
  EXPECT_EQ(releve[7], "« Les accès au bâtiment 6 se font par l'entrée du parc. » (CCTP p. 16)");
  // A requirement with nothing useful to the site gives an empty survey, not a line holding only a
  // source.
  EXPECT_TRUE(detail::releve_du_site({{.id = "E09", .texte = "Voir le plan."}}).empty());
}

TEST(ContraintesDesPoints, une_citation_n_est_jamais_montree_deux_fois) {
  // q1 to q4 are all whole sentences that state an obligation, so a quote missing from the result
  // was set aside because it was already shown or because another source came first.
  const std::string q1 = "Le titulaire devra badger à chaque entrée dans l'enceinte du site.";
  const std::string q2 = "Le titulaire devra tenir à jour le planning détaillé des travaux.";
  const std::string q3 = "Les équipes doivent porter leurs équipements de protection en permanence.";
  const std::string q4 = "Le titulaire doit consigner les réseaux avant toute intervention.";
  std::vector<PointDeBibliotheque> points(4);
  points[0].site = true;
  // The site point shows this quote in its survey. It gets no constraint line itself, but the
  // quote counts as used for the points after it.
  points[0].exigences = {{.id = "E01", .texte = "Badges", .citation = q1, .piece = "CCTP.pdf"}};
  points[1].exigences = {{.id = "E02", .texte = "Badges", .citation = q1, .piece = "CCTP.pdf", .page = 2},
                         {.id = "E03", .texte = "Planning", .citation = q2, .piece = "CCTP.pdf", .page = 3}};
  // Three candidates: q2 was used by the point before, q3 comes from the consultation rules and q4
  // from the prevention plan. q4 wins although it stands last, so the source outranks the order of
  // the requirements.
  points[2].exigences = {{.id = "E04", .texte = "Planning", .citation = q2, .piece = "CCTP.pdf", .page = 3},
                         {.id = "E05", .texte = "EPI", .citation = q3, .piece = "RC.pdf", .page = 1},
                         {.id = "E06", .texte = "Consignation", .citation = q4, .piece = "PGC.pdf"}};
  points[3].exigences = {{.id = "E07", .texte = "Pas une obligation", .citation = "Le site compte trois bâtiments.",
                          .piece = "CCTP.pdf"}};
  const auto contraintes = detail::contraintes_des_points(points);
  // One entry per point, in the same positions, with an empty one where there is nothing to show.
  // The index is the only link between a constraint and its point.
  ASSERT_EQ(contraintes.size(), 4u);
  EXPECT_FALSE(contraintes[0]);
  // E02 came first in this point, but its quote belongs to the site survey, so the point moves on
  // to its second requirement.
  EXPECT_EQ(contraintes[1], "Contrainte relevée au CCTP (p. 3) : « " + q2 + " »");
  // The prevention plan is a site document: it comes before the rules of the consultation.
  EXPECT_EQ(contraintes[2], "Contrainte relevée au plan de prévention : « " + q4 + " »");
  EXPECT_FALSE(contraintes[3]);
}

// ---------------------------------------------------------------- means

std::vector<LigneDeMoyens> lignes_de_moyens(std::size_t n) {
  // Counted from 1, so that the number in a cell gives the row's place: "Moyen 9" is the ninth
  // row, the first to go to the appendix.
  std::vector<LigneDeMoyens> lignes;
  for (std::size_t i = 1; i <= n; ++i)
    lignes.push_back({"Moyen " + std::to_string(i), std::to_string(i), "Rôle " + std::to_string(i)});
  return lignes;
}

TEST(TableauxDesMoyens, huit_lignes_dans_la_section_le_reste_en_annexe) {
  const std::vector<std::string> colonnes(COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end());
  struct Cas {
    std::size_t lignes;
    std::size_t dans_la_section;
    std::optional<std::string> renvoi;
    std::size_t en_annexe;
  };
  // Eight rows are the limit for the section itself, so 8 and 9 sit on either side of it. The
  // sentence that points to the appendix has a singular form for one row and a plural form with
  // the count for more: 16 - 8 = 8.
  const std::vector<Cas> cas = {
      {0, 0, std::nullopt, 0},
      {8, 8, std::nullopt, 0},
      {9, 8, "Un autre moyen de l'entreprise est présenté en annexe, en fin de section.", 1},
      {16, 8, "Les 8 autres moyens de l'entreprise sont présentés en annexe, en fin de section.", 8},
  };
  for (const auto& c : cas) {
    const auto lignes = lignes_de_moyens(c.lignes);
    const auto tableaux = detail::tableaux_des_moyens(lignes);
    EXPECT_TRUE(au_schema(tableaux.dans_la_section));
    EXPECT_TRUE(au_schema(tableaux.annexe));
    // No means gives no block at all, neither a table without rows nor an appendix heading.
    if (c.lignes == 0) {
      EXPECT_TRUE(tableaux.dans_la_section.empty());
      EXPECT_TRUE(tableaux.annexe.empty());
      continue;
    }
    // The table stands alone when everything fits, and is followed by the sentence pointing to the
    // appendix when it does not.
    ASSERT_EQ(tableaux.dans_la_section.size(), c.renvoi ? 2u : 1u) << c.lignes;
    EXPECT_EQ(tableaux.dans_la_section[0].at("columns").get<std::vector<std::string>>(), colonnes);
    EXPECT_EQ(tableaux.dans_la_section[0].at("rows").size(), c.dans_la_section);
    EXPECT_EQ(tableaux.dans_la_section[0].at("rows")[0][0], "Moyen 1");
    if (!c.renvoi) {
      EXPECT_TRUE(tableaux.annexe.empty());
      continue;
    }
    EXPECT_EQ(tableaux.dans_la_section[1], bloc_paragraphe(*c.renvoi));
    ASSERT_EQ(tableaux.annexe.size(), 2u);
    EXPECT_EQ(tableaux.annexe[0], bloc_titre("Annexe : autres moyens de l'entreprise", 2));
    EXPECT_EQ(tableaux.annexe[1].at("rows").size(), c.en_annexe);
    // The appendix starts at the ninth row, so no row is lost or shown twice at the cut.
    EXPECT_EQ(tableaux.annexe[1].at("rows")[0][0], "Moyen 9");
  }
}

// ---------------------------------------------------------------- lone engagements

TEST(RangerLesEngagements, en_arriere_puis_en_avant_jamais_vers_un_point_du_site) {
  const Exigence e1{.id = "E01"};
  const Exigence e2{.id = "E02"};
  // Takes the blocks and requirements by value and moves them in, so the same sample blocks can be
  // used for several points.
  const auto point = [](Blocs blocs, std::vector<Exigence> exigences, bool site = false, bool moyens = false) {
    return PointDeBibliotheque{.exigences = std::move(exigences), .blocs = std::move(blocs), .site = site, .moyens = moyens};
  };
  const Bloc para = bloc_paragraphe("Un paragraphe.");
  const Bloc engagements = bloc_liste({"Nous nous engageons à A.", "Nous nous engageons à B."});
  const Bloc autre = bloc_liste({"Nous nous engageons à C."});

  // Backwards first, the nearest: the site point in between is passed over.
  std::vector<PointDeBibliotheque> en_arriere = {point({para}, {}), point({para}, {e1}), point({para}, {}, true),
                                                 point({engagements, autre}, {e2}), point({para}, {})};
  // Changes the points in place. A point holding nothing but engagement lists is emptied into a
  // neighbour that has a paragraph, so that no heading stands over a bare list.
  detail::ranger_les_engagements(en_arriere);
  EXPECT_TRUE(en_arriere[3].blocs.empty());
  // The requirements leave with the blocks; left behind, they would be declared by a point that no
  // longer says anything.
  EXPECT_TRUE(en_arriere[3].exigences.empty());
  // The two lists of the moved point arrive as one, in their original order, after the paragraph
  // already there.
  ASSERT_EQ(en_arriere[1].blocs.size(), 2u);
  EXPECT_EQ(elements_de(en_arriere[1].blocs[1]),
            (std::vector<std::string>{"Nous nous engageons à A.", "Nous nous engageons à B.", "Nous nous engageons à C."}));
  EXPECT_EQ(en_arriere[1].exigences, (std::vector<Exigence>{e1, e2}));
  // This point also has a paragraph and is nearer than the one chosen, but it comes after: a
  // neighbour before is preferred whatever the distance.
  EXPECT_EQ(en_arriere[4].blocs.size(), 1u);

  // None before: the next one.
  std::vector<PointDeBibliotheque> en_avant = {point({para}, {}, true), point({autre}, {e2}), point({autre}, {}),
                                               point({para}, {e1})};
  detail::ranger_les_engagements(en_avant);
  EXPECT_TRUE(en_avant[1].blocs.empty());
  EXPECT_TRUE(en_avant[2].blocs.empty());
  // Point 2 cannot receive the list of point 1, having no paragraph itself, so both go to point 3.
  // Lists from two different points stay separate: the paragraph and two lists make three blocks.
  ASSERT_EQ(en_avant[3].blocs.size(), 3u);
  // The receiving point keeps its own requirement first; the one that arrives is added after it.
  EXPECT_EQ(en_avant[3].exigences, (std::vector<Exigence>{e1, e2}));

  // No neighbour with a paragraph, or the means point: unchanged.
  std::vector<PointDeBibliotheque> seuls = {point({para}, {}, true), point({autre}, {e1}),
                                            point({autre}, {e2}, false, true)};
  // A copy taken before the call, since the points are modified in place.
  const auto avant = seuls;
  detail::ranger_les_engagements(seuls);
  EXPECT_EQ(seuls[1].blocs, avant[1].blocs);
  EXPECT_EQ(seuls[2].blocs, avant[2].blocs);
}

// ---------------------------------------------------------------- warnings

TEST(AvertissementsDuDce, habilitations_amiante_et_fractions) {
  // The number of holders is read person by person: Jean and Paul hold B1V, Luc holds nothing, so
  // B1V counts two and H0V one.
  const Registre deux_b1v = {{"habilitations_declarees", "B1V H0V"},
                             {"habilitations_par_personne", "Jean Roy : B1V ; Paul Roy : B1V H0V ; Luc Roy :"}};
  // The number and the symbol stand only in the quote, so this row also shows that the quote is
  // read and not just the text. It says "4", which the warning writes out as "quatre".
  const Exigence quatre_b1v{.id = "E01",
                            .texte = "Habilitations",
                            .citation = "Le titulaire affecte au moins 4 personnes habilitées B1V à ces travaux.",
                            .piece = "Lot_05-CCTP.pdf",
                            .page = 7};
  struct Cas {
    const char* nom;
    std::vector<Exigence> exigences;
    Registre registre;
    std::string lot;
    std::vector<std::string> attendu;
  };
  // A held symbol also covers the shorter one, so B1V satisfies B1, and "BO-HO" typed with letters
  // is reported as B0-H0. Training in asbestos sub-section 3 does not stand for sub-section 4. Our
  // fraction is the letter in the lot title, read before the trade or after the number. The other
  // one is named when a clause lists "(A et B)" and left general otherwise. A lot without a letter
  // gives no warning.
  const std::vector<Cas> cas = {
      {"au moins quatre B1V, deux déclarées", {quatre_b1v}, deux_b1v, "",
       {"Le DCE exige au moins quatre personnes habilitées B1V (CCTP p. 7) : le profil n'en déclare que deux " +
        DECLARER}},
      {"B2V, le profil ne déclare que B1V", {{.id = "E02", .texte = "Le personnel sera habilité B2V.", .piece = "CCTP.pdf"}},
       deux_b1v, "", {"Le DCE exige des personnes habilitées B2V (CCTP) : le profil n'en déclare aucune " + DECLARER}},
      {"B1 tenue par B1V", {{.id = "E03", .texte = "Le personnel sera habilité B1.", .piece = "CCTP.pdf"}}, deux_b1v, "",
       {}},
      {"une seule titulaire",
       {{.id = "E04", .texte = "Au moins deux personnes habilitées H0V.", .piece = "CCTP.pdf", .page = 2}}, deux_b1v, "",
       {"Le DCE exige au moins deux personnes habilitées H0V (CCTP p. 2) : le profil n'en déclare qu'une seule " +
        DECLARER}},
      {"BO-HO sans profil", {{.id = "E05", .texte = "Habilitation électrique BO-HO exigée.", .piece = "RC.pdf"}}, {}, "",
       {"Le DCE exige des personnes habilitées B0-H0 (RC) : le profil n'en déclare aucune " + DECLARER}},
      {"sans symbole", {{.id = "E06", .texte = "Le personnel sera habilité.", .piece = "CCTP.pdf"}}, {}, "", {}},
      {"amiante sous-section 4 non déclarée",
       {{.id = "E07",
         .texte = "Amiante",
         .citation = "Le titulaire fournit les attestations de formation sous-section 4 de ses agents.",
         .piece = "CCTP.pdf",
         .page = 9}},
       {{"attestations_declarees", "Formation amiante SS3"}}, "",
       {"Le DCE exige les attestations de formation amiante de sous-section 4 (encadrant et opérateur, CCTP p. 9) : le "
        "profil n'en déclare aucune " +
        DECLARER}},
      {"amiante déclarée",
       {{.id = "E07", .texte = "Attestations de formation sous-section 4.", .piece = "CCTP.pdf"}},
       {{"attestations_declarees", "Formation amiante SS4 encadrant ; Formation amiante SS4 opérateur"}}, "", {}},
      {"la fraction B",
       {{.id = "E08", .texte = "Une réponse est exigée sur toutes les fractions du lot.", .piece = "RC.pdf", .page = 2},
        {.id = "E09", .texte = "Le lot comprend deux parties (A et B)."}},
       {}, "Lot 05 : A - Plomberie",
       {"Le DCE exige une réponse à toutes les fractions du lot pour que l'offre soit prise en considération (RC p. 2) : "
        "ce mémoire ne traite que la fraction A ; préciser comment la fraction B est couverte (par l'entreprise seule "
        "ou en groupement solidaire avec mandataire)."}},
      {"les autres fractions",
       {{.id = "E08", .texte = "Réponse", .citation = "Le candidat répond aux 2 fractions.", .piece = "RC.pdf"}}, {},
       "Lot n° 5 B : Plomberie",
       {"Le DCE exige une réponse à toutes les fractions du lot pour que l'offre soit prise en considération (RC) : ce "
        "mémoire ne traite que la fraction B ; préciser comment les autres fractions est couverte (par l'entreprise "
        "seule ou en groupement solidaire avec mandataire)."}},
      {"un lot sans fraction",
       {{.id = "E08", .texte = "Une réponse est exigée sur toutes les fractions du lot.", .piece = "RC.pdf"}}, {},
       "Lot 05 : Plomberie", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(avertissements_du_dce(c.exigences, c.registre, c.lot), c.attendu) << c.nom;

  // One of each kind, in the order the requirements give them, the fractions last.
  const std::vector<Exigence> melange = {
      {.id = "E01", .texte = "Une réponse est exigée sur toutes les fractions du lot.", .piece = "RC.pdf"},
      {.id = "E02", .texte = "Attestations de formation sous-section 4.", .piece = "CCTP.pdf"},
      {.id = "E03", .texte = "Le personnel sera habilité B2V.", .piece = "CCTP.pdf"},
      {.id = "E04", .texte = "Le personnel sera habilité H2V.", .piece = "CCTP.pdf"},
  };
  const auto dits = avertissements_du_dce(melange, {}, "Lot 05 : A - Plomberie");
  // Four requirements give three warnings: the H2V one adds nothing after the B2V one.
  ASSERT_EQ(dits.size(), 3u);
  EXPECT_TRUE(dits[0].starts_with("Le DCE exige les attestations de formation amiante"));
  EXPECT_TRUE(dits[1].starts_with("Le DCE exige des personnes habilitées B2V"));
  EXPECT_TRUE(dits[2].find("les autres fractions") != std::string::npos);
}

// ---------------------------------------------------------------- whole sections

const std::string SITE = "Le site et ses contraintes";
const std::string ORGANISATION = "Organisation du chantier";
// "astreinte" stands in this title and in none of the texts of the point, so the shown heading is
// expected to lose it.
const std::string MAINTENANCE = "Maintenance, astreinte et dépannage";
const std::string MOYENS = "Moyens humains et matériels";

// Four points, one of them marked as the site and one as the means. The titles are also the keys
// of the library and of the requirements already assigned, so they must match to the letter.
std::vector<PointDeTrame> trame_d_essai() {
  return {{.titre = SITE, .attendu = "accès, horaires", .site = true},
          {.titre = ORGANISATION, .attendu = "planning, équipe"},
          {.titre = MAINTENANCE, .attendu = "délais, panne"},
          {.titre = MOYENS, .attendu = "effectifs, matériel", .moyens = true}};
}

// A base paragraph is taken without asking the model, while the maintenance one is not marked as
// base and goes through the model's choice, on the word "panne" and its stated meaning. The means
// point has no entry: its content comes from the table of means.
Bibliotheque bibliotheque_d_essai() {
  return {
      {SITE, {{.id = "site-socle", .textes = {"Le site est reconnu avant le démarrage des travaux."}, .socle = true}}},
      {ORGANISATION,
       {{.id = "planning", .textes = {"Le planning du chantier est tenu à jour par {conducteur}."}, .socle = true}}},
      {MAINTENANCE,
       {{.id = "depannage",
         .textes = {"Les dépannages sont assurés par une équipe formée aux installations."},
         .couvre = {"panne"},
         .sens = "Dépannage des installations"}}},
  };
}

const std::string ACCES = "Les accès au site se font exclusivement par l'entrée nord, sur présentation d'un badge.";
// A whole sentence stating an obligation, so it can serve as the constraint line of its point,
// unlike the access quote, which goes to the site survey.
const std::string PLANNING = "Le titulaire devra tenir à jour un planning détaillé des travaux pendant le chantier.";
const std::string PANNE = "En cas de panne, le titulaire doit intervenir sous 4 heures, y compris le week-end.";

// Each requirement leads to a different outcome: E01 feeds the site survey, E03 brings a duplicate
// identifier, E04 leaves by its root, E05 belongs to other lots, E06 repeats E03 in other words
// and has no quote, and E07 stays without an engagement.
std::vector<Exigence> exigences_d_essai() {
  return {
      {.id = "E01", .texte = "Accès au site", .citation = ACCES, .piece = "Lot_05-CCTP.pdf", .page = 2},
      {.id = "E02", .texte = "Le titulaire doit tenir un planning détaillé des travaux.", .citation = PLANNING,
       .piece = "Lot_05-CCTP.pdf", .page = 3},
      {.id = "E03", .texte = "Le titulaire doit intervenir sous 4 heures.", .citation = PANNE,
       .piece = "Lot_05-CCTP.pdf", .page = 4, .doublons = {"E09"}},
      {.id = "E04", .texte = "Pénalités de retard", .citation = "Les pénalités sont de 100 euros par jour.",
       .piece = "CCAP.pdf", .page = 5},
      {.id = "E05", .texte = "Les travaux des lots 06, 10 et 11 comprennent les faux plafonds.", .piece = "CCTP.pdf"},
      {.id = "E06", .texte = "Le titulaire devra intervenir sous 4 heures en cas de panne."},
      {.id = "E07", .texte = "Les factures sont transmises chaque mois au maître d'ouvrage."},
  };
}

// One rule per pass, on what the pass asks.
ReponseLLM regle_d_essai(const RequeteLLM& requete) {
  // The answer depends on the content of the request alone, not on the number or order of the
  // calls, so a change in the order of the passes does not break the script.
  const std::string passe = passe_de(requete);
  const std::string objet = objet_de(requete);
  const auto dit = [&](std::string_view mot) { return objet.find(mot) != std::string::npos; };
  std::string texte;
  if (passe == "a-affectation") {
    // "Point 2." checks that the number is found inside a short sentence and not only when it
    // stands alone. "0" puts the requirement outside the section and is also the answer for any
    // text without a known word.
    texte = dit("Accès") ? "1" : dit("planning") ? "Point 2." : dit("intervenir") ? "3" : dit("factures") ? "2" : "0";
  } else if (passe == "b-choix") {
    // The word is found in the meaning of the library paragraph, which the template places after
    // the requirement.
    texte = dit("Dépannage") ? "Oui." : "non";
  } else if (passe == "c-engagement") {
    // "non" is not a commitment, so the sentence made by the code is what must appear for the
    // planning clause.
    texte = dit("intervenir") ? "Nous nous engageons à intervenir sous 4 heures, week-end compris." : "non";
  } else if (passe == "d-couverture") {
    // The requirement's own line, not the point's text.
    const std::string exigence = message_de(requete).substr(0, message_de(requete).find('\n'));
    // The planning requirement is judged not covered on purpose, to give the list of uncovered
    // requirements one known entry.
    texte = exigence.find("planning") != std::string::npos ? "non" : "oui";
  } else if (passe == "c-preuves") {
    // Mixes numbers and strings in the cells. With a profile that speaks of four plumbers, 4 has a
    // source, 12 has none, and "un" is a word that must get through.
    texte = R"({"paragraphe": "Nos moyens figurent ci-dessous.", "tableau": {"colonnes": ["Moyen", "Nombre"],
              "lignes": [["Plombiers", 4], ["Nacelle", 12], ["Camion", "un"]]}, "photo": "", "legende": ""})";
  } else if (passe == "c-ancrage") {
    // One sentence without a number, one with a time and a page reference to cut, and one with a
    // 12 that nothing given to the model supports.
    texte = "Nous organisons les accès avec le site. Les équipes arrivent à 7 h 30 (p. 4). Nous tenons 12 consignes.";
  } else if (passe == "c-classement") {
    // The search covers the list of types too, since it is in the same message. That list says
    // "intervention" and not "intervenir", so it cannot trigger the first answer by itself.
    texte = dit("intervenir") ? R"({"type": "delai_intervention"})" : R"({"type": "effectif_affecte"})";
  } else {
    // Records the failure and goes on with an empty answer, so the message of the unexpected pass
    // shows up next to the effects it has on the section.
    ADD_FAILURE() << "passe inattendue : " << message_de(requete);
  }
  return ReponseLLM{.texte = texte};
}

// The common starting point of the whole-section tests; each takes a fresh copy and changes only
// what it is about.
OptionsDeBibliotheque options_d_essai() {
  OptionsDeBibliotheque options;
  options.trame = trame_d_essai();
  options.bibliotheque = bibliotheque_d_essai();
  // Values for the slots in the library texts; "Marc Roy" is what the planning paragraph must show
  // in place of {conducteur}.
  options.emplacements = {{"conducteur", "Marc Roy"}, {"acheteur", "le centre hospitalier"}};
  options.consignes = consignes_de_base();
  options.consignes.engager = "[c-engagement] {exigence}\n{phrase}";
  // Roots are written without accents and cut short: "penalit" has to catch "Pénalités".
  options.hors_section = {"penalit"};
  options.sans_engagement = {"factur"};
  options.graine = "/docs/memoire.pdf|Lot 05 : Plomberie";
  // Nine rows, one more than the section shows, so that the appendix is built as well.
  options.moyens = lignes_de_moyens(9);
  options.lot = "Lot 05 : Plomberie";
  return options;
}

TEST(SectionDeBibliotheque, assemblee_dans_l_ordre_avec_contraintes_engagements_moyens_et_annexe) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  std::vector<std::string> vues;
  auto options = options_d_essai();
  // Collects the passes as they are announced, to be compared with the list the section returns at
  // the end.
  options.sur_passe = [&](const Passe& p) { vues.push_back(p.nom); };
  const SectionRedigee section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences_d_essai(), options);
  // Checked first and as an assertion, because the comparisons that follow assume well-formed
  // blocks.
  ASSERT_TRUE(au_schema(section.blocs));

  const auto lignes = lignes_de_moyens(9);
  std::vector<std::vector<std::string>> huit;
  for (std::size_t i = 0; i < 8; ++i) huit.emplace_back(lignes[i].begin(), lignes[i].end());
  const std::vector<std::string> colonnes(COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end());
  // A point reads in this order: heading, constraint or text, then engagements. The main heading
  // gathers the requirements point by point, so E07, assigned to the second point, comes before
  // E03. E09 follows E03, whose duplicate it is. E04 and E05 appear nowhere.
  const Blocs attendus = {
      bloc_titre("Méthodologie", 1, {"E01", "E02", "E07", "E03", "E09", "E06"}),
      bloc_titre(SITE, 2, {"E01"}),
      bloc_paragraphe("Le site est reconnu avant le démarrage des travaux."),
      bloc_liste({"« " + ACCES + " » (CCTP p. 2)"}),
      bloc_titre(ORGANISATION, 2, {"E02", "E07"}),
      bloc_paragraphe("Contrainte relevée au CCTP (p. 3) : « " + PLANNING + " »"),
      bloc_paragraphe("Le planning du chantier est tenu à jour par Marc Roy."),
      bloc_liste({"Nous nous engageons à tenir un planning détaillé des travaux."}),
      // The title keeps only the subjects its text treats: no word of on-call duty.
      bloc_titre("Maintenance et dépannage", 2, {"E03", "E09", "E06"}),
      bloc_paragraphe("Contrainte relevée au CCTP (p. 4) : « " + PANNE + " »"),
      bloc_paragraphe("Les dépannages sont assurés par une équipe formée aux installations."),
      bloc_liste({"Nous nous engageons à intervenir sous 4 heures, week-end compris."}),
      bloc_titre(MOYENS, 2, {}),
      bloc_tableau(colonnes, huit),
      bloc_paragraphe("Un autre moyen de l'entreprise est présenté en annexe, en fin de section."),
      bloc_titre("Annexe : autres moyens de l'entreprise", 2, {}),
      bloc_tableau(colonnes, {{lignes[8].begin(), lignes[8].end()}}),
  };
  // The sizes must agree before indexing. The blocks are then compared one by one, so that a
  // difference is reported with its position and not as two long dumps.
  ASSERT_EQ(section.blocs.size(), attendus.size());
  for (std::size_t i = 0; i < attendus.size(); ++i) EXPECT_EQ(section.blocs[i], attendus[i]) << "bloc " << i;

  // Lot 06 is dropped before any pass; the penalties leave by their root
  // without a pass; the invoicing clause gets no engagement; the second
  // intervention clause shares its engagement with the first.
  const auto noms = passes_faites(section);
  EXPECT_EQ(noms, vues);
  // Seven requirements, less E05 dropped as another lot's and E04 removed by its root, leave five
  // to assign.
  EXPECT_EQ(combien(noms, "a-affectation"), 5u);
  // E02 and E03 only. E01 belongs to the site point, which lists quotes instead of engagements.
  EXPECT_EQ(combien(noms, "c-engagement"), 2u);
  // The maintenance paragraph is the only one not marked as base, hence the only one to be chosen.
  EXPECT_EQ(combien(noms, "b-choix"), 1u);
  EXPECT_EQ(combien(noms, "d-couverture"), 4u);
  // The means are supplied, so the model is not asked to make up a table of evidence.
  EXPECT_EQ(combien(noms, "c-preuves"), 0u);
  EXPECT_EQ(section.hors_section, std::vector<std::string>{"E04"});
  EXPECT_EQ(section.non_couvertes, std::vector<std::string>{"E02"});
  EXPECT_TRUE(section.avertissements.empty());
  // The text of the dropped lot must be absent from every request, not only from the result.
  for (const auto& requete : llm.requetes()) EXPECT_EQ(message_de(requete).find("faux plafonds"), std::string::npos);
}

TEST(SectionDeBibliotheque, le_titre_de_section_declare_au_plus_quarante_exigences) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto exigences = exigences_d_essai();
  // Duplicates are declared along with their requirement: the six usual identifiers and these 45
  // make 51, to be cut to the cap.
  for (int i = 0; i < 45; ++i) exigences[2].doublons.push_back("D" + std::to_string(i));
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences, options_d_essai());
  ASSERT_FALSE(section.blocs.empty());
  EXPECT_EQ(section.blocs[0].at("requirements").size(), EXIGENCES_DECLAREES_MAX);
  // The cut takes the end of the list, so the identifiers already in place keep their order and
  // E03 stays fourth.
  EXPECT_EQ(section.blocs[0].at("requirements")[3], "E03");
  EXPECT_TRUE(au_schema(section.blocs));
}

TEST(SectionDeBibliotheque, des_exigences_deja_affectees_ne_demandent_aucune_affectation) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto options = options_d_essai();
  const auto exigences = exigences_d_essai();
  // The fourth key names no point of the frame: its requirement, E01, must not turn up in the
  // section.
  options.affectees = std::map<std::string, std::vector<Exigence>>{
      {SITE, {exigences[6]}},
      {ORGANISATION, {exigences[1], exigences[3]}},
      {MAINTENANCE, {exigences[4], exigences[2]}},
      {"Autre", {exigences[0]}}};
  // The list of requirements is empty on purpose; what the section uses comes from the ready-made
  // assignment.
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", {}, options);
  EXPECT_EQ(combien(passes_faites(section), "a-affectation"), 0u);
  // E04 speaks of penalties, which would put it outside the section in the other mode. Here the
  // assignment already made is followed, and E04 is even declared in the main heading.
  EXPECT_TRUE(section.hors_section.empty());
  // The lot 06 clause is filtered out of its point too.
  EXPECT_EQ(section.blocs[0], bloc_titre("Méthodologie", 1, {"E07", "E02", "E04", "E03", "E09"}));
  // A site point without a usable quote keeps no base paragraph: with no
  // triggered one, it is not shown.
  ASSERT_GE(section.blocs.size(), 2u);
  // The first point shown is the second of the frame. E07 stays in the main heading although its
  // own point has disappeared.
  EXPECT_EQ(section.blocs[1].at("text"), ORGANISATION);
  EXPECT_TRUE(au_schema(section.blocs));
}

TEST(SectionDeBibliotheque, des_engagements_qui_tombent_tous_ne_font_pas_de_liste_vide) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto options = options_d_essai();
  options.moyens.clear();
  options.consignes.preuves.clear();
  // Only the invoicing clause: no engagement, hence no list.
  options.affectees = std::map<std::string, std::vector<Exigence>>{{ORGANISATION, {exigences_d_essai()[6]}}};
  // One row of means, so the section ends on a short table with no appendix.
  options.moyens = lignes_de_moyens(1);
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", {}, options);
  ASSERT_TRUE(au_schema(section.blocs));
  // Looks at all the blocks, because an empty list could be left by any point and the schema would
  // refuse it.
  for (const auto& b : section.blocs) EXPECT_NE(type_du_bloc(b), "list") << b.dump();
  EXPECT_EQ(combien(passes_faites(section), "c-engagement"), 0u);
}

TEST(SectionDeBibliotheque, par_gabarits_ni_deja_dit_ni_deja_liste_et_les_engagements_seuls_rejoignent_un_paragraphe) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  const std::string P1 = "Organisation";
  const std::string P2 = "Équipe";
  const std::string P3 = "Encadrement";
  OptionsDeBibliotheque options;
  options.trame = {{.titre = P1}, {.titre = P2}, {.titre = P3}};
  // Only the first point has a text. The two others can hold nothing but engagements, which is
  // what makes them lone points.
  options.bibliotheque = {
      {P1, {{.id = "p1", .textes = {"Nous intervenons sous 4 heures après l'appel du site."}, .socle = true}}}};
  options.consignes = consignes_de_base();
  // Without the other engagement template, the sentences come from the typed templates and the
  // model only classifies.
  options.consignes.classer = "[c-classement] {exigence}\n{types}";
  options.types_d_engagement = TYPES;
  // A flag in place of a name: neither the encadrement sentence nor the second sentence of the
  // headcount may use it.
  options.emplacements = {{"conducteur", "oui"}};
  options.moyens = lignes_de_moyens(2);
  options.affectees = std::map<std::string, std::vector<Exigence>>{
      {P1, {{.id = "E01", .texte = "Le titulaire doit intervenir sous 4 heures."}}},
      {P2, {{.id = "E02", .texte = "Une équipe de 3 personnes est affectée."}}},
      {P3, {{.id = "E03", .texte = "Au moins 3 personnes sont présentes."}}}};
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", {}, options);
  ASSERT_TRUE(au_schema(section.blocs));
  const std::vector<std::string> colonnes(COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end());
  const auto lignes = lignes_de_moyens(2);
  // The first point's template sentence its paragraph already says is not
  // listed; the second point's stands alone and joins the first; the third
  // repeats the second's and is not listed; a flag never fills "{conducteur}".
  const Blocs attendus = {
      bloc_titre("Méthodologie", 1, {"E01", "E02", "E03"}),
      bloc_titre(P1, 2, {"E01", "E02"}),
      bloc_paragraphe("Nous intervenons sous 4 heures après l'appel du site."),
      bloc_liste({"Nous affectons 3 personnes au chantier."}),
      bloc_tableau(colonnes, {{lignes[0].begin(), lignes[0].end()}, {lignes[1].begin(), lignes[1].end()}}),
  };
  // The second and third points vanish with their headings. E02 moves to the first point with its
  // sentence, while E03, whose sentence was a repeat, remains declared in the main heading only.
  EXPECT_EQ(section.blocs, attendus);
  // Each clause is classified once, even the one whose sentence is discarded afterwards as a
  // repeat.
  EXPECT_EQ(combien(passes_faites(section), "c-classement"), 3u);
}

TEST(SectionDeBibliotheque, l_ancrage_perd_ses_renvois_et_ses_nombres_que_rien_ne_sert) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  OptionsDeBibliotheque options;
  // A single point with no library text, so the paragraph found under its heading can only come
  // from the anchoring pass.
  options.trame = {{.titre = ORGANISATION}};
  options.consignes = consignes_de_base();
  options.consignes.ancrer = "[c-ancrage] {point}\n{site}\n{exigences}\n{faits}";
  options.emplacements = {{"site", "Hôpital Nord"}};
  options.moyens = lignes_de_moyens(1);
  options.affectees = std::map<std::string, std::vector<Exigence>>{
      {ORGANISATION, {{.id = "E01", .texte = "Arrivée des équipes", .citation = "Les équipes arrivent à 7 h 30."}}}};
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", {}, options);
  ASSERT_TRUE(au_schema(section.blocs));
  ASSERT_GE(section.blocs.size(), 3u);
  // Third block, after the main heading and the point's own. "7 h 30" stays because the quote of
  // E01 gives it, "(p. 4)" is cut from its sentence, and the sentence with 12 goes entirely.
  EXPECT_EQ(section.blocs[2], bloc_paragraphe("Nous organisons les accès avec le site. Les équipes arrivent à 7 h 30."));
  const auto requetes = llm.requetes();
  const auto ancrage = std::find_if(requetes.begin(), requetes.end(),
                                    [](const RequeteLLM& r) { return passe_de(r) == "c-ancrage"; });
  ASSERT_NE(ancrage, requetes.end());
  // The whole message is compared, since it fixes what the model is told: the point's title, the
  // site, the requirement with its quote, then the known facts written as "name : value". A number
  // found in none of them cannot be kept in the answer.
  EXPECT_EQ(message_de(*ancrage),
            "[c-ancrage] Organisation du chantier\nHôpital Nord\n- Arrivée des équipes (« Les équipes arrivent à 7 h 30. »)\n"
            "site : Hôpital Nord");
  // Losing one sentence out of three does not make the pass unreadable; it is unreadable when
  // nothing is left, as the second half of the test shows.
  EXPECT_TRUE(section.passes[0].lisible);

  // An answer whose every sentence holds a number nobody served leaves no
  // paragraph: the point has no block, hence no heading.
  PortLLMScripte chiffres;
  // Replaces the answer of one pass and leaves the others to the common rule, so the difference in
  // the result comes from this answer alone.
  chiffres.repondre_selon([](const RequeteLLM& requete) {
    return passe_de(requete) == "c-ancrage" ? ReponseLLM{.texte = "Nous tenons 12 consignes. Et 15 autres."}
                                            : regle_d_essai(requete);
  });
  const auto vide = rediger_section_de_bibliotheque(chiffres, "Méthodologie", {}, options);
  ASSERT_TRUE(au_schema(vide.blocs));
  ASSERT_FALSE(vide.passes.empty());
  EXPECT_EQ(vide.passes[0].nom, "c-ancrage");
  EXPECT_FALSE(vide.passes[0].lisible);
  // Tables have no "text" member, hence the default value: at() would throw on them.
  for (const auto& b : vide.blocs) EXPECT_NE(b.value("text", ""), ORGANISATION);
}

TEST(SectionDeBibliotheque, sans_moyens_le_tableau_du_modele_clot_la_section_sans_nombre_inconnu) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto options = options_d_essai();
  // No means are given, which is the condition for asking the model for a table of evidence.
  options.moyens.clear();
  options.trame.pop_back();  // no means point
  // The only source for a number of plumbers. It is written in words while the model answers with
  // the digit 4, and the two must be recognised as the same number.
  options.faits = {"Quatre plombiers qualifiés."};
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences_d_essai(), options);
  ASSERT_TRUE(au_schema(section.blocs));
  EXPECT_EQ(combien(passes_faites(section), "c-preuves"), 1u);
  // Only the table stands, without the row of a number nobody gave.
  EXPECT_EQ(section.blocs.back(),
            bloc_tableau({"Moyen", "Nombre"}, {{"Plombiers", "4"}, {"Camion", "un"}}));
  // The introductory sentence of the same answer must not be used: only the table is taken from
  // it.
  for (const auto& b : section.blocs) {
    if (type_du_bloc(b) == "paragraph") {
      EXPECT_EQ(b.at("text").get<std::string>().find("Nos moyens"), std::string::npos);
    }
  }
}

TEST(SectionDeBibliotheque, sans_point_des_moyens_le_tableau_des_moyens_vient_en_fin_avant_l_annexe) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto options = options_d_essai();
  // Removes the means point, the last of the frame, while the nine rows of means remain to be
  // placed.
  options.trame.pop_back();
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences_d_essai(), options);
  ASSERT_TRUE(au_schema(section.blocs));
  ASSERT_GE(section.blocs.size(), 5u);
  const auto n = section.blocs.size();
  // The last block of the last remaining point. The table follows it directly, without a heading
  // of its own, since the point that would have given one is gone.
  EXPECT_EQ(section.blocs[n - 5], bloc_liste({"Nous nous engageons à intervenir sous 4 heures, week-end compris."}));
  EXPECT_EQ(section.blocs[n - 4].at("rows").size(), LIGNES_PAR_TABLEAU);
  EXPECT_EQ(section.blocs[n - 3],
            bloc_paragraphe("Un autre moyen de l'entreprise est présenté en annexe, en fin de section."));
  EXPECT_EQ(section.blocs[n - 2], bloc_titre("Annexe : autres moyens de l'entreprise", 2));
  // Nine rows less the eight shown above leave one for the appendix.
  EXPECT_EQ(section.blocs[n - 1].at("rows").size(), 1u);
  EXPECT_EQ(combien(passes_faites(section), "c-preuves"), 0u);
}

TEST(SectionDeBibliotheque, un_arret_en_cours_rend_une_section_valide) {
  // Declared before the model and the options that use it, because the scripted answer below
  // captures it by reference.
  application::EvenementArret arret;
  std::atomic<std::size_t> appels{0};
  PortLLMScripte llm;
  // After three passes the stop is set: the client gives every further request back at once, cut.
  llm.repondre_selon([&](const RequeteLLM& requete) {
    // The third request raises the stop just before the check on the next line, so that same
    // request already comes back cut.
    if (++appels == 3) arret.lever();
    if (arret.est_leve()) return ReponseLLM{.texte = "", .interrompue = true};
    return regle_d_essai(requete);
  });
  auto options = options_d_essai();
  options.arret = arret;
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences_d_essai(), options);
  ASSERT_TRUE(au_schema(section.blocs));
  ASSERT_FALSE(section.blocs.empty());
  EXPECT_EQ(type_du_bloc(section.blocs.front()), "heading");
  // What the cut answers leave: every requirement asked after the stop counts as not covered.
  const auto couverture = combien(passes_faites(section), "d-couverture");
  EXPECT_GT(couverture, 0u);
  // The assignment passes alone outnumber the answers given before the stop, so each coverage
  // question is asked after it. A cut answer is not taken as a "yes": each one leaves its
  // requirement uncovered.
  EXPECT_EQ(section.non_couvertes.size(), couverture);
  EXPECT_EQ(std::count(section.non_couvertes.begin(), section.non_couvertes.end(), "E02"), 1);
  const auto derniere = lignes_de_moyens(9)[8];
  // The tables of means owe nothing to the model, so the section still ends on the appendix with
  // its ninth row.
  EXPECT_EQ(section.blocs.back(),
            bloc_tableau({COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end()}, {{derniere.begin(), derniere.end()}}));
}

TEST(SectionDeBibliotheque, l_echec_du_modele_n_est_pas_rattrape) {
  PortLLMScripte llm;
  // One good answer, then a failure, so that the error occurs in the middle of the work and not on
  // the first call.
  llm.repondre("1").echouer("le modèle ne répond plus");
  EXPECT_THROW(rediger_section_de_bibliotheque(llm, "Méthodologie", exigences_d_essai(), options_d_essai()),
               std::runtime_error);
  // The failed call is not repeated and no other pass is tried after it: the exception reaches the
  // caller, and no partial section is returned.
  EXPECT_EQ(llm.nombre_d_appels(), 2u);
}

TEST(SectionDeBibliotheque, les_avertissements_portent_sur_les_exigences_du_lot) {
  PortLLMScripte llm;
  llm.repondre_selon(regle_d_essai);
  auto options = options_d_essai();
  // The registry that fills the text slots also holds what the profile declares, and the warnings
  // read it from there.
  options.emplacements["habilitations_declarees"] = "B1V";
  auto exigences = exigences_d_essai();
  // None of its words is known to the scripted model, so it is assigned "0", outside the section.
  // Its warning is expected all the same: warnings cover the requirements of the lot, not just
  // those the section treats.
  exigences.push_back({.id = "E10", .texte = "Le personnel sera habilité B2V.", .piece = "CCTP.pdf", .page = 8});
  // Asks for a missing certification too, but for other lots, so it must be dropped before the
  // warnings are worked out.
  exigences.push_back({.id = "E11", .texte = "Les lots 06 et 10 exigent des agents habilités H2V.", .piece = "CCTP.pdf"});
  const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie", exigences, options);
  EXPECT_EQ(section.avertissements,
            std::vector<std::string>{"Le DCE exige des personnes habilitées B2V (CCTP p. 8) : le profil n'en déclare "
                                     "aucune " +
                                     DECLARER});
}

}  // namespace
}  // namespace orvalin::kernel::redaction::section_bibliotheque_essais
