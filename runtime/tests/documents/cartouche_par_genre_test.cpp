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

std::string en_clair(const std::vector<Bloc>& blocs) {
  return ecrire_json(composition_vers_dict(Composition{"", blocs}), FormeJson::lisible());
}

// The French labels as the workshop hands them: the title-block section and the essential callout's title.
LibellesDuCartouche libelles() {
  LibellesDuCartouche l = textes_du_livrable().cartouche;
  l["essentiel"] = "L'essentiel";
  return l;
}

// --- Missing fields --------------------------------------------------------------

struct CasManquants {
  const char* nom;
  std::string genre;
  Cartouche cartouche;
  std::vector<std::string> manquants;
};

class ChampsManquants : public ::testing::TestWithParam<CasManquants> {};

TEST_P(ChampsManquants, donne_les_noms_du_schema_dans_l_ordre_attendu) {
  EXPECT_EQ(champs_manquants(GetParam().genre, GetParam().cartouche), GetParam().manquants);
}

Cartouche lettre_partielle() {
  Cartouche c;
  c.expediteur = "Atelier Dupont";
  c.date = "3 mai 2026";
  c.politesse = "Cordialement";
  return c;
}

Cartouche avec_signataires(std::vector<std::string> signataires) {
  Cartouche c;
  c.signataires = std::move(signataires);
  return c;
}

Cartouche note_complete() {
  Cartouche c;
  c.destinataire = "Équipe";
  c.expediteur = "Direction";
  c.date = "3 mai";
  c.objet = "Congés";
  return c;
}

Cartouche version_seule() {
  Cartouche c;
  c.version = "2";
  c.periode = "T1";
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ChampsManquants,
    ::testing::Values(
        CasManquants{"lettre_vide", "letter", {},
                     {"sender", "recipient", "date", "subject", "salutation", "closing", "signature"}},
        CasManquants{"lettre_partielle", "letter", lettre_partielle(), {"recipient", "subject", "salutation", "signature"}},
        CasManquants{"note_complete", "note", note_complete(), {}},
        CasManquants{"note_vide", "note", {}, {"recipient", "sender", "date", "subject"}},
        CasManquants{"procedure", "procedure", version_seule(), {"date", "author", "approver"}},
        CasManquants{"contrat_sans_signataire", "contract", {}, {"signatories"}},
        CasManquants{"contrat_a_un_signataire", "contract", avec_signataires({"L'entreprise"}), {"signatories"}},
        CasManquants{"contrat_a_deux_signataires", "contract", avec_signataires({"Le client", "L'entreprise"}), {}},
        CasManquants{"tableau_de_bord", "dashboard", version_seule(), {"date"}},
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
  std::vector<Bloc> attendus;
  std::vector<std::string> retires;
};

class AvecLeCartouche : public ::testing::TestWithParam<CasDePlacement> {};

TEST_P(AvecLeCartouche, place_le_cartouche_selon_le_genre) {
  const auto& cas = GetParam();
  const Composition composition{"Titre du document", cas.blocs};
  const auto [rendue, retires] = avec_le_cartouche(composition, cas.genre, cas.cartouche, libelles());
  EXPECT_EQ(rendue.titre, "Titre du document");
  EXPECT_EQ(rendue.blocs, cas.attendus) << en_clair(rendue.blocs);
  EXPECT_EQ(retires, cas.retires);
}

const Paragraphe CORPS{"Corps du texte"};
const ChiffresCles CHIFFRES{{{"12", "chantiers"}, {"3", "retards"}}, {}, {}, {"ok", "alert"}};
const ChiffresCles CHIFFRES_SANS_STATUT{{{"12", "chantiers"}, {"3", "retards"}}, {}, {}, {}};
const Encadre ESSENTIEL{"Ce qu'il faut retenir", "L'essentiel"};

Cartouche lettre_complete() {
  Cartouche c;
  c.expediteur = "Atelier Dupont";
  c.destinataire = "Mairie de Lyon";
  c.lieu = "Lyon";
  c.date = "3 mai 2026";
  c.objet = "Devis de toiture";
  c.references = {"D-14", "[à compléter]", "M-2026-3"};
  c.envoi = "Lettre recommandée";
  c.appel = "Madame, Monsieur,";
  c.politesse = "Veuillez agréer nos salutations.";
  c.signature = "Jean Dupont";
  c.pieces = {"Devis", "[à compléter]", "Plan"};
  return c;
}

Cartouche lettre_sans_date() {
  Cartouche c;
  c.lieu = "Lyon";
  c.date = "[à compléter]";
  c.politesse = "Cordialement.";
  return c;
}

Cartouche date_seule() {
  Cartouche c;
  c.date = "3 mai 2026";
  return c;
}

Cartouche note_a_diffuser() {
  Cartouche c = note_complete();
  c.references = {"N-1", "N-2"};
  c.diffusion = "Chefs de chantier";
  c.version = "hors de la note";
  return c;
}

Cartouche procedure() {
  Cartouche c;
  c.objet = "Pose des menuiseries";
  c.version = "2";
  c.approbateur = "[à compléter]";
  c.revision = "mai 2027";
  return c;
}

Cartouche rapport() {
  Cartouche c;
  c.expediteur = "Atelier Dupont";
  c.periode = "T1 2026";
  c.date = "31 mars 2026";
  c.destinataire = "[à compléter]";
  return c;
}

Cartouche tableau_de_bord() {
  Cartouche c;
  c.perimetre = "Chantier A";
  c.date = "31 mars 2026";
  c.destinataire = "Direction";
  return c;
}

Cartouche contrat(std::string lieu, std::string date, std::string exemplaires) {
  Cartouche c;
  c.lieu = std::move(lieu);
  c.date = std::move(date);
  c.exemplaires = std::move(exemplaires);
  c.signataires = {"Le maître d'ouvrage", "[à compléter]"};
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, AvecLeCartouche,
    ::testing::Values(
        CasDePlacement{"lettre_complete",
                       "letter",
                       lettre_complete(),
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
                       lettre_sans_date(),
                       {CORPS},
                       {TeteDeLettre{"", "", "Lyon", {}}, CORPS, Signatures{{}, "Cordialement."}},
                       {}},
        CasDePlacement{"lettre_datee_sans_lieu", "letter", date_seule(), {CORPS},
                       {TeteDeLettre{"", "", "3 mai 2026", {}}, CORPS, Signatures{}}, {}},
        CasDePlacement{"note_vide_telle_quelle", "note", {}, {Titre{"Contexte"}, CORPS}, {Titre{"Contexte"}, CORPS}, {}},
        CasDePlacement{"note",
                       "note",
                       note_a_diffuser(),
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
                       procedure(),
                       {CORPS},
                       {Champs{{{"Objet du document", "Pose des menuiseries"},
                                {"Version", "2"},
                                {"Prochaine révision", "mai 2027"}}},
                        CORPS},
                       {}},
        CasDePlacement{"rapport", "report", rapport(), {CORPS, CHIFFRES},
                       {Paragraphe{"Atelier Dupont · T1 2026 · 31 mars 2026"}, CORPS, CHIFFRES_SANS_STATUT}, {}},
        CasDePlacement{"tableau_de_bord_garde_les_statuts", "dashboard", tableau_de_bord(), {CHIFFRES},
                       {Paragraphe{"Chantier A · Arrêté au 31 mars 2026 · Destinataire : Direction"}, CHIFFRES}, {}},
        CasDePlacement{"rapport_sans_cartouche", "report", {}, {CORPS}, {CORPS}, {}},
        CasDePlacement{"contrat_complet", "contract", contrat("Lyon", "3 mai 2026", "deux"), {CORPS},
                       {CORPS, Paragraphe{"Fait à Lyon, le 3 mai 2026, en deux exemplaires."},
                        Signatures{{"Le maître d'ouvrage", ""}, ""}},
                       {}},
        CasDePlacement{"contrat_sans_lieu", "contract", contrat("", "3 mai 2026", ""), {CORPS},
                       {CORPS, Paragraphe{"Fait le 3 mai 2026."}, Signatures{{"Le maître d'ouvrage", ""}, ""}}, {}},
        CasDePlacement{"contrat_au_lieu_seul", "contract", contrat("Lyon", "[à compléter]", "2"), {CORPS},
                       {CORPS, Paragraphe{"Fait à Lyon, en 2 exemplaires."}, Signatures{{"Le maître d'ouvrage", ""}, ""}},
                       {}},
        CasDePlacement{"contrat_sans_cartouche", "contract", {}, {CORPS}, {CORPS}, {}},
        CasDePlacement{"fiche_perd_les_statuts", "sheet", lettre_complete(), {Titre{"Fiche"}, CHIFFRES},
                       {Titre{"Fiche"}, CHIFFRES_SANS_STATUT}, {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// Without the essential label, a letter keeps no callout at all.
TEST(AvecLeCartouche, une_lettre_sans_libelle_de_l_essentiel_retire_tous_les_encadres) {
  LibellesDuCartouche sans = libelles();
  sans.erase("essentiel");
  const auto [rendue, retires] = avec_le_cartouche(Composition{"L", {ESSENTIEL, CORPS}}, "letter", {}, sans);
  EXPECT_EQ(retires, std::vector<std::string>{"L'essentiel"});
  EXPECT_EQ(rendue.blocs, (std::vector<Bloc>{TeteDeLettre{}, CORPS, Signatures{}})) << en_clair(rendue.blocs);
}

}  // namespace
