/*
 * Checks, from tables of cases, how a document's title block is handled for each genre. One suite
 * covers champs_manquants, which lists the fields a genre still needs; the other covers
 * avec_le_cartouche, which returns the composition with the title block set in place and the texts
 * it took out. Title blocks are parsed from JSON as the agent would give them, and results are
 * compared by value, order included. No file is written or rendered.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/domain/cartouche_par_genre.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/traduction.hpp"

namespace {

using namespace orvalin::documents::domain;
using orvalin::commun::ecrire_json;
using orvalin::commun::FormeJson;
using orvalin::commun::JsonOrdonne;

// The conversion to JSON takes a whole composition, so the blocks are wrapped in one without a
// title. The text serves failure messages.
std::string en_clair(const std::vector<Bloc>& blocs) {
  return ecrire_json(composition_vers_dict(Composition{"", blocs}), FormeJson::lisible());
}

// The French labels as the workshop hands them: the title-block section and the essential callout's title.
LibellesDuCartouche libelles() {
  LibellesDuCartouche l = textes_du_livrable().cartouche;
  // This must equal the title of ESSENTIEL below, because a letter recognises the callout it may
  // keep by comparing titles.
  l["essentiel"] = "L'essentiel";
  return l;
}

// A title block as the agent gives it, under the schema's names.
Cartouche cartouche(const char* valeurs) { return Cartouche::depuis(JsonOrdonne::parse(valeurs)); }

// --- Missing fields --------------------------------------------------------------

struct CasManquants {
  // Becomes the name of the test, so it must be unique within its suite and made of letters,
  // digits and underscores.
  const char* nom;
  std::string genre;
  Cartouche cartouche;
  // Compared as a vector: the right names in another order fail.
  std::vector<std::string> manquants;
};

class ChampsManquants : public ::testing::TestWithParam<CasManquants> {};

TEST_P(ChampsManquants, donne_les_noms_du_schema_dans_l_ordre_attendu) {
  EXPECT_EQ(champs_manquants(GetParam().genre, GetParam().cartouche), GetParam().manquants);
}

// Three of a letter's seven fields are filled, so the four others are expected, still in the order
// of the empty letter.
const Cartouche LETTRE_PARTIELLE =
    cartouche(R"({"sender": "Atelier Dupont", "date": "3 mai 2026", "closing": "Cordialement"})");
const Cartouche NOTE_COMPLETE =
    cartouche(R"({"recipient": "Équipe", "sender": "Direction", "date": "3 mai", "subject": "Congés"})");
// Serves two genres: a procedure still lacks its date, author and approver, while a dashboard
// lacks just its date.
const Cartouche VERSION_SEULE = cartouche(R"({"version": "2", "period": "T1"})");
// A contract needs two signatories: with none or one the field is reported missing, with two it is
// complete. A report, a sheet, an empty genre and an unknown one ask for nothing, so an unexpected
// genre is no error.
INSTANTIATE_TEST_SUITE_P(
    Cas, ChampsManquants,
    ::testing::Values(
        CasManquants{"lettre_vide", "letter", {},
                     {"sender", "recipient", "date", "subject", "salutation", "closing", "signature"}},
        CasManquants{"lettre_partielle", "letter", LETTRE_PARTIELLE, {"recipient", "subject", "salutation", "signature"}},
        CasManquants{"note_complete", "note", NOTE_COMPLETE, {}},
        CasManquants{"note_vide", "note", {}, {"recipient", "sender", "date", "subject"}},
        CasManquants{"procedure", "procedure", VERSION_SEULE, {"date", "author", "approver"}},
        CasManquants{"contrat_sans_signataire", "contract", {}, {"signatories"}},
        CasManquants{"contrat_a_un_signataire", "contract", cartouche(R"({"signatories": ["L'entreprise"]})"),
                     {"signatories"}},
        CasManquants{"contrat_a_deux_signataires", "contract",
                     cartouche(R"({"signatories": ["Le client", "L'entreprise"]})"), {}},
        CasManquants{"tableau_de_bord", "dashboard", VERSION_SEULE, {"date"}},
        CasManquants{"rapport", "report", {}, {}},
        CasManquants{"fiche", "sheet", {}, {}},
        CasManquants{"sans_genre", "", {}, {}},
        CasManquants{"genre_inconnu", "poeme", {}, {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// --- Placement -------------------------------------------------------------------

struct CasDePlacement {
  const char* nom;
  std::string genre;
  Cartouche cartouche;
  std::vector<Bloc> blocs;
  // The full list of blocks after placement, so a block added, lost or moved fails the case.
  std::vector<Bloc> attendus;
  // Texts of the headings and callouts taken out, in document order. A callout is listed by its
  // title, or by its text when it has none.
  std::vector<std::string> retires;
};

class AvecLeCartouche : public ::testing::TestWithParam<CasDePlacement> {};

TEST_P(AvecLeCartouche, place_le_cartouche_selon_le_genre) {
  const auto& cas = GetParam();
  const Composition composition{"Titre du document", cas.blocs};
  // The document's title must pass through unchanged whatever the genre; the title block acts on
  // the blocks alone.
  const auto [rendue, retires] = avec_le_cartouche(composition, cas.genre, cas.cartouche, libelles());
  EXPECT_EQ(rendue.titre, "Titre du document");
  EXPECT_EQ(rendue.blocs, cas.attendus) << en_clair(rendue.blocs);
  EXPECT_EQ(retires, cas.retires);
}

const Paragraphe CORPS{"Corps du texte"};
// The last list holds the statuses. The twin below differs by that list alone, so a case shows
// whether a genre keeps them: the dashboard does, while the letter, the report and the sheet drop
// them.
const ChiffresCles CHIFFRES{{{"12", "chantiers"}, {"3", "retards"}}, {}, {}, {"ok", "alert"}};
const ChiffresCles CHIFFRES_SANS_STATUT{{{"12", "chantiers"}, {"3", "retards"}}, {}, {}, {}};
// The text comes first, then the title.
const Encadre ESSENTIEL{"Ce qu'il faut retenir", "L'essentiel"};

// "[à compléter]" marks a value still to be supplied. Such entries vanish from the lists: the
// three references come out as "D-14 ; M-2026-3" and the three enclosures as "Devis" and "Plan".
const Cartouche LETTRE_COMPLETE = cartouche(
    R"({"sender": "Atelier Dupont", "recipient": "Mairie de Lyon", "place": "Lyon", "date": "3 mai 2026",)"
    R"( "subject": "Devis de toiture", "references": ["D-14", "[à compléter]", "M-2026-3"],)"
    R"( "send_mode": "Lettre recommandée", "salutation": "Madame, Monsieur,",)"
    R"( "closing": "Veuillez agréer nos salutations.", "signature": "Jean Dupont",)"
    R"( "enclosures": ["Devis", "[à compléter]", "Plan"]})");
// With the date still to be supplied, the dateline is reduced to "Lyon", without the ", le" that
// would introduce a date.
const Cartouche LETTRE_SANS_DATE = cartouche(R"({"place": "Lyon", "date": "[à compléter]", "closing": "Cordialement."})");
// The opposite case: without a place the date stands alone, "3 mai 2026", again without "le".
const Cartouche DATE_SEULE = cartouche(R"({"date": "3 mai 2026"})");
// A note has no row for the version, so this value must not appear in the expected fields.
const Cartouche NOTE_A_DIFFUSER = cartouche(
    R"({"recipient": "Équipe", "sender": "Direction", "date": "3 mai", "subject": "Congés",)"
    R"( "references": ["N-1", "N-2"], "distribution": "Chefs de chantier", "version": "hors de la note"})");
// The approver still to be named gets no row, and the subject is labelled "Objet du document"
// here, where a note says "Objet".
const Cartouche PROCEDURE = cartouche(
    R"({"subject": "Pose des menuiseries", "version": "2", "approver": "[à compléter]", "review_date": "mai 2027"})");
// A report's title block becomes one paragraph whose parts are joined by " · ". The recipient
// still to be named leaves no part and no stray separator.
const Cartouche RAPPORT = cartouche(
    R"({"sender": "Atelier Dupont", "period": "T1 2026", "date": "31 mars 2026", "recipient": "[à compléter]"})");
const Cartouche TABLEAU_DE_BORD =
    cartouche(R"({"scope": "Chantier A", "date": "31 mars 2026", "recipient": "Direction"})");
// A contract signed by the owner and a signatory still to be named.
Cartouche contrat(const char* lieu_date_exemplaires) {
  auto valeurs = JsonOrdonne::parse(lieu_date_exemplaires);
  // Unlike a reference or an enclosure, a signatory still to be named is not dropped: it becomes
  // an empty name in Signatures, so the contract keeps a place for the second party.
  valeurs["signatories"] = {"Le maître d'ouvrage", "[à compléter]"};
  return Cartouche::depuis(valeurs);
}

// A letter is framed on both sides: head and salutation before the body, then closing with
// signature, then enclosures. Its heading and other callouts are removed. A contract gets its
// additions after the body, and its sentence is built from what is known: "Fait à Lyon, le 3 mai
// 2026, en deux exemplaires." loses the place, the date or the copies when they are lacking. The
// copies may be a word or a number. An empty title block leaves a note, a report or a contract as
// it was, and a sheet ignores even a full one.
INSTANTIATE_TEST_SUITE_P(
    Cas, AvecLeCartouche,
    ::testing::Values(
        CasDePlacement{"lettre_complete",
                       "letter",
                       LETTRE_COMPLETE,
                       {Titre{"Objet de la demande"}, CORPS, Encadre{"À voir", "Points à vérifier"}, ESSENTIEL,
                        Encadre{"Encadré sans titre"}, CHIFFRES},
                       {TeteDeLettre{"Atelier Dupont",
                                     "Mairie de Lyon",
                                     "Lyon, le 3 mai 2026",
                                     {{"Lettre recommandée", ""}, {"Réf.", "D-14 ; M-2026-3"}, {"Objet", "Devis de toiture"}}},
                        Paragraphe{"Madame, Monsieur,"}, CORPS, ESSENTIEL, CHIFFRES_SANS_STATUT,
                        Signatures{{"Jean Dupont"}, "Veuillez agréer nos salutations."},
                        Paragraphe{"Pièces jointes :"}, Liste{{"Devis", "Plan"}}},
                       {"Objet de la demande", "Points à vérifier", "Encadré sans titre"}},
        CasDePlacement{"lettre_a_date_a_completer",
                       "letter",
                       LETTRE_SANS_DATE,
                       {CORPS},
                       {TeteDeLettre{"", "", "Lyon", {}}, CORPS, Signatures{{}, "Cordialement."}},
                       {}},
        CasDePlacement{"lettre_datee_sans_lieu", "letter", DATE_SEULE, {CORPS},
                       {TeteDeLettre{"", "", "3 mai 2026", {}}, CORPS, Signatures{}}, {}},
        CasDePlacement{"note_vide_telle_quelle", "note", {}, {Titre{"Contexte"}, CORPS}, {Titre{"Contexte"}, CORPS}, {}},
        CasDePlacement{"note",
                       "note",
                       NOTE_A_DIFFUSER,
                       {CORPS},
                       {Champs{{{"Destinataire", "Équipe"},
                                {"Émetteur", "Direction"},
                                {"Date", "3 mai"},
                                {"Objet", "Congés"},
                                {"Réf.", "N-1 ; N-2"},
                                {"Diffusion", "Chefs de chantier"}}},
                        CORPS},
                       {}},
        CasDePlacement{"procedure",
                       "procedure",
                       PROCEDURE,
                       {CORPS},
                       {Champs{{{"Objet du document", "Pose des menuiseries"},
                                {"Version", "2"},
                                {"Prochaine révision", "mai 2027"}}},
                        CORPS},
                       {}},
        CasDePlacement{"rapport", "report", RAPPORT, {CORPS, CHIFFRES},
                       {Paragraphe{"Atelier Dupont · T1 2026 · 31 mars 2026"}, CORPS, CHIFFRES_SANS_STATUT}, {}},
        CasDePlacement{"tableau_de_bord_garde_les_statuts", "dashboard", TABLEAU_DE_BORD, {CHIFFRES},
                       {Paragraphe{"Chantier A · Arrêté au 31 mars 2026 · Destinataire : Direction"}, CHIFFRES}, {}},
        CasDePlacement{"rapport_sans_cartouche", "report", {}, {CORPS}, {CORPS}, {}},
        CasDePlacement{"contrat_complet", "contract", contrat(R"({"place": "Lyon", "date": "3 mai 2026", "copies": "deux"})"), {CORPS},
                       {CORPS, Paragraphe{"Fait à Lyon, le 3 mai 2026, en deux exemplaires."},
                        Signatures{{"Le maître d'ouvrage", ""}, ""}},
                       {}},
        CasDePlacement{"contrat_sans_lieu", "contract", contrat(R"({"date": "3 mai 2026"})"), {CORPS},
                       {CORPS, Paragraphe{"Fait le 3 mai 2026."}, Signatures{{"Le maître d'ouvrage", ""}, ""}}, {}},
        CasDePlacement{"contrat_au_lieu_seul", "contract", contrat(R"({"place": "Lyon", "date": "[à compléter]", "copies": 2})"), {CORPS},
                       {CORPS, Paragraphe{"Fait à Lyon, en 2 exemplaires."}, Signatures{{"Le maître d'ouvrage", ""}, ""}},
                       {}},
        CasDePlacement{"contrat_sans_cartouche", "contract", {}, {CORPS}, {CORPS}, {}},
        CasDePlacement{"fiche_perd_les_statuts", "sheet", LETTRE_COMPLETE, {Titre{"Fiche"}, CHIFFRES},
                       {Titre{"Fiche"}, CHIFFRES_SANS_STATUT}, {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// Without the essential label, a letter keeps no callout at all.
TEST(AvecLeCartouche, une_lettre_sans_libelle_de_l_essentiel_retire_tous_les_encadres) {
  LibellesDuCartouche sans = libelles();
  // With the label gone, no callout title can match, so even ESSENTIEL is taken out and listed by
  // its title.
  sans.erase("essentiel");
  const auto [rendue, retires] = avec_le_cartouche(Composition{"L", {ESSENTIEL, CORPS}}, "letter", {}, sans);
  EXPECT_EQ(retires, std::vector<std::string>{"L'essentiel"});
  // An empty title block still gives a letter its head and its signatures, both empty, around the
  // body.
  EXPECT_EQ(rendue.blocs, (std::vector<Bloc>{TeteDeLettre{}, CORPS, Signatures{}})) << en_clair(rendue.blocs);
}

}  // namespace
