// The buyer chapter: the synthesis of commitments read in the proposal against
// the requirement grid, the key figures read in the company profile, and the
// chapter they make ahead of the proposal. Every composition built here is read
// back through the schema, as the workshop's stored state is.

#include "documents/application/acheteur.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/traduction.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using domain::Bloc;
using domain::ChiffresCles;
using domain::Composition;
using domain::LigneDeSynthese;
using domain::Paire;
using domain::Paragraphe;
using domain::Synthese;
using domain::Titre;

// --- Reading back through the schema ------------------------------------------------

// The composition as the workshop stores it, read back whole and block by
// block; a failure names the first refusal.
void se_relit(const Composition& composition) {
  // Goes through text and back, not just through the dict, so that what is compared is what a
  // stored file would give.
  const Json dict = Json::parse(commun::ecrire_json(domain::composition_vers_dict(composition)));
  const auto lue = domain::composition_depuis(dict);
  ASSERT_TRUE(lue.ok()) << lue.erreur().texte;
  EXPECT_EQ(*lue, composition);
  // Blocks are also read singly through bloc_depuis, so a refusal is shown next to the JSON of the
  // block that caused it.
  for (const auto& bloc : dict.at("blocks")) {
    const auto lu = domain::bloc_depuis(bloc);
    EXPECT_TRUE(lu.ok()) << (lu.ok() ? "" : lu.erreur().texte) << "\n" << bloc.dump();
  }
}

// A Synthese or a ChiffresCles converts to Bloc, so the tests can pass either one directly; it is
// then checked as the sole block of a composition.
void se_relit(const Bloc& bloc) { se_relit(Composition{"Mémoire technique", {bloc}}); }

// --- A proposal and its grid ------------------------------------------------------------

Titre titre(std::string texte, std::vector<std::string> exigences, int niveau = 1) {
  return Titre{.texte = std::move(texte), .niveau = niveau, .exigences = std::move(exigences)};
}

Paragraphe paragraphe(std::string texte) { return Paragraphe{.texte = std::move(texte)}; }

// File and page are Json and not text and number, so that cases can put a null or a value of the
// wrong type there.
Json exigence(std::string id, std::string texte, Json fichier, Json page) {
  return Json{{"id", std::move(id)}, {"text", std::move(texte)}, {"file", std::move(fichier)}, {"page", std::move(page)}};
}

const std::string LEVAGE = "Le candidat doit présenter les moyens de levage.";
// The three sentences take up the words of their requirement and commit the company. They must
// come out as rows word for word, so changing one changes the expected rows too.
const std::string PHRASE_LEVAGE = "Nos moyens de levage comprennent deux grues, mobilisées dès le premier jour.";
const std::string PHRASE_PROTECTION = "Nous garantissons des mesures de protection collective sur chaque poste.";
const std::string PHRASE_DELAI = "Nous respectons un délai global de huit semaines d'exécution.";

Json grille_de_base() {
  return Json::array({
      exigence("E01", LEVAGE, "/pieces/03_CCTP_Lot2.pdf", 12),
      exigence("E02", "Le titulaire devra décrire les mesures de protection collective.", "/pieces/RC.pdf", 4),
      exigence("E03", "Le mémoire doit préciser le délai global d'exécution.", "/pieces/Planning.pdf", 3),
  });
}

// Cases below reach into these blocks by index: 1, 3 and 5 are the headings, and 2 is the lifting
// paragraph. Adding a block in the middle would shift them. The paragraphs also hold traps: a
// commitment before the first heading, neighbours around the sentence to pick, and a no-break
// space and a newline ahead of the last one.
Composition proposition_de_base() {
  return Composition{"Mémoire technique — Lot 2",
                     {paragraphe("Avant le premier titre : jamais lu. Nous mobilisons tout."),
                      titre("Moyens de levage", {"E01"}),
                      paragraphe("Le chantier est vaste. " + PHRASE_LEVAGE + " Le reste suit."),
                      titre("Sécurité", {"E02"}),
                      paragraphe(PHRASE_PROTECTION),
                      titre("Planning", {"E03"}),
                      paragraphe("Notre équipe\u00A0 s'organise par zones.\n" + PHRASE_DELAI)}};
}

LigneDeSynthese ligne(std::string exigence, std::string source, std::string engagement, std::string section) {
  return LigneDeSynthese{std::move(exigence), std::move(source), std::move(engagement), std::move(section)};
}

// A label is the requirement without its opening and its final full stop: "Le candidat doit
// présenter les moyens de levage." gives "Les moyens de levage". The section is the number of the
// heading that declares the requirement. This list copies the PHRASE_ constants when it is
// initialised, so it has to stay below them.
const std::vector<LigneDeSynthese> LIGNES_DE_BASE{
    ligne("Les moyens de levage", "CCTP p. 12", PHRASE_LEVAGE, "1"),
    ligne("Les mesures de protection collective", "RC p. 4", PHRASE_PROTECTION, "2"),
    ligne("Le délai global d'exécution", "Planning p. 3", PHRASE_DELAI, "3"),
};

// --- The synthesis ----------------------------------------------------------------------

struct CasDeSynthese {
  const char* nom;
  Json grille;
  Composition composition;
  std::optional<std::vector<LigneDeSynthese>> attendues;  // none: no synthesis
};

std::vector<CasDeSynthese> cas_de_synthese() {
  std::vector<CasDeSynthese> cas;
  cas.push_back({"trois_exigences_traitees", grille_de_base(), proposition_de_base(), LIGNES_DE_BASE});

  {  // Declared and answered, but no obligation: no row.
    Json grille = grille_de_base();
    grille.push_back(exigence("E04", "Le chantier se situe en site occupé", "/pieces/RC.pdf", 2));
    Composition c = proposition_de_base();
    // Declared by the Planning heading, and the paragraph added at the end falls under that same
    // heading, so the requirement is both treated and answered. What it lacks is a word such as
    // "doit" or "devra".
    std::get<Titre>(c.blocs[5]).exigences.push_back("E04");
    c.blocs.push_back(paragraphe("Nous intervenons en site occupé : la zone où se situe le chantier reste ouverte."));
    cas.push_back({"sans_marque_d_obligation", grille, c, LIGNES_DE_BASE});
  }
  {  // The subsection treats what its chapter declares too, and answers with its own sentences.
    Composition c = proposition_de_base();
    // The chapter's own paragraph loses its commitment, so the answer can be found only under the
    // subsection.
    c.blocs[2] = paragraphe("Les moyens sont présentés ci-dessous.");
    // Placed just before "Sécurité". The new heading is of level 2, so it is numbered 1.1 and the
    // next chapters keep 2 and 3.
    c.blocs.insert(c.blocs.begin() + 3, {titre("Grues", {"E01"}, 2), paragraphe(PHRASE_LEVAGE)});
    auto attendues = LIGNES_DE_BASE;
    attendues[0].section = "1.1";
    cas.push_back({"la_sous_section_l_emporte", grille_de_base(), c, attendues});
  }
  {  // Two requirements, one sentence: the second gives no row.
    Json grille = grille_de_base();
    grille.push_back(exigence("E05", "Le candidat doit présenter les moyens de levage disponibles", "/pieces/RC.pdf", 5));
    Composition c = proposition_de_base();
    // E05 is declared after E01 under the same heading, and PHRASE_LEVAGE is the one commitment
    // there. E01 takes it, and the same sentence is not shown twice.
    std::get<Titre>(c.blocs[1]).exigences.push_back("E05");
    cas.push_back({"une_phrase_pour_deux_exigences", grille, c, LIGNES_DE_BASE});
  }
  {  // A label over 160 code points after its preamble is never cut: no row.
    Json grille = grille_de_base();
    // Counts bytes: from 63, four additions of 40 give 223, or 222 code points. Without the 26 of
    // "Le candidat doit préciser ", the label still has 196, well over 160.
    std::string longue = "Le candidat doit préciser les mesures de protection collective";
    while (longue.size() < 220) longue += " et les mesures de protection collective";
    grille.push_back(exigence("E06", longue, "/pieces/RC.pdf", 6));
    Composition c = proposition_de_base();
    // Put ahead of E02, which is answered by the same sentence: the requirement that is dropped
    // must not use the sentence up, or E02 would lose its row.
    std::get<Titre>(c.blocs[3]).exigences.insert(std::get<Titre>(c.blocs[3]).exigences.begin(), "E06");
    cas.push_back({"exigence_trop_longue", grille, c, LIGNES_DE_BASE});
  }
  {  // Ids declared but missing, or not texts, in the grid; entries that are not mappings.
    Json grille = grille_de_base();
    // The number 7 in the grid does not match the "7" that the heading declares: ids are compared
    // as texts, without conversion.
    grille.push_back(Json{{"id", 7}, {"text", "Le candidat doit présenter les moyens de levage."}});
    grille.push_back("E99");
    grille.push_back(Json{{"id", "E08"}});
    Composition c = proposition_de_base();
    // The good id comes last, so the three bad ones must be skipped without stopping the search.
    std::get<Titre>(c.blocs[1]).exigences = {"7", "E99", "E08", "E01"};
    cas.push_back({"ids_absents_ou_mal_formes", grille, c, LIGNES_DE_BASE});
  }
  {  // Two rows only: no synthesis.
    Json grille = grille_de_base();
    // Takes E03 out, so the Planning heading declares an id the grid no longer has. Three rows
    // make a synthesis, as the first case shows; two do not.
    grille.erase(2);
    cas.push_back({"deux_lignes_seulement", grille, proposition_de_base(), std::nullopt});
  }
  {  // Five hundred entries, three of them declared.
    Json grille = grille_de_base();
    // The 497 entries added bear ids E100 to E596, which no heading declares. They repeat the
    // lifting requirement word for word, so a match by text instead of by id would show up in the
    // rows.
    for (int k = 0; grille.size() < 500; ++k)
      grille.push_back(exigence("E" + std::to_string(100 + k), LEVAGE, "/pieces/CCTP.pdf", k + 1));
    cas.push_back({"cinq_cents_entrees", grille, proposition_de_base(), LIGNES_DE_BASE});
  }
  // An object keyed by id, not an array: the result is no synthesis, not an exception.
  cas.push_back({"grille_qui_n_est_pas_une_liste", Json{{"E01", LEVAGE}}, proposition_de_base(), std::nullopt});
  {  // Sixteen rows at most, in the order of the sections.
    Json grille = Json::array();
    Composition c{"Mémoire", {}};
    std::vector<LigneDeSynthese> attendues;
    // A to R makes eighteen requirements, each with its own heading and answer, so the last two, Q
    // and R, are left out. The letter of the building keeps the sentences distinct; identical ones
    // would fall under the rule of one row per sentence.
    for (char k = 'A'; k <= 'R'; ++k) {
      const std::string id = std::string("E1") + k;
      const std::string batiment = std::string("bâtiment ") + k;
      grille.push_back(exigence(id, "Le candidat doit présenter la méthode de pose des menuiseries du " + batiment,
                                "/pieces/CCTP.pdf", 2));
      c.blocs.emplace_back(titre("Menuiseries " + std::string(1, k), {id}));
      const std::string phrase = "Nous réalisons la méthode de pose des menuiseries du " + batiment + " en trois jours.";
      c.blocs.emplace_back(paragraphe(phrase));
      // The size is read before the row is added, so the first gets section 1, and the numbers
      // follow the headings.
      if (attendues.size() < LIGNES_MAX)
        attendues.push_back(ligne("La méthode de pose des menuiseries du " + batiment, "CCTP p. 2", phrase,
                                  std::to_string(attendues.size() + 1)));
    }
    cas.push_back({"seize_lignes_au_plus", grille, c, attendues});
  }
  return cas;
}

TEST(SyntheseDesEngagements, une_ligne_par_exigence_obligatoire_traitee_et_engagee) {
  for (const auto& c : cas_de_synthese()) {
    SCOPED_TRACE(c.nom);
    const auto synthese = synthese_depuis(c.grille, c.composition);
    if (!c.attendues) {
      EXPECT_FALSE(synthese.has_value());
      // The checks after this one dereference the synthesis, which does not exist here.
      continue;
    }
    ASSERT_TRUE(synthese.has_value());
    EXPECT_EQ(synthese->lignes, *c.attendues);
    EXPECT_EQ(synthese->titre, TITRE_DE_SYNTHESE);
    EXPECT_TRUE(synthese->consultation);
    se_relit(*synthese);
  }
}

// --- Sources ------------------------------------------------------------------------------

struct CasDeSource {
  const char* nom;
  Json fichier;
  Json page;
  std::string attendue;
};

TEST(SyntheseDesEngagements, la_source_nomme_la_piece_en_court_et_sa_page) {
  const std::string long_nom =
      "Mémoire descriptif des installations de chantier et de la logistique d’approvisionnement du bâtiment "
      "principal de l’école élémentaire";
  // A known kind of document gives its short name, whatever number or words surround it:
  // 03_CCTP_Lot2.pdf gives CCTP. Spreadsheets get no page, and a page is kept only if it is a
  // number, so "12" as text is left out. Without a file the source is empty, even with a page. A
  // leading number is removed unless it is the whole name, as in 2024.pdf. In the last case the
  // cut takes the page away with the end of the name.
  const std::vector<CasDeSource> cas{
      {"numero_de_tete_retire", "/pieces/03_CCTP_Lot2.pdf", 12, "CCTP p. 12"},
      {"tableur_sans_page", "/pieces/DPGF.xlsx", 1, "DPGF"},
      {"nom_sans_nom_court", "/pieces/Planning.pdf", 3, "Planning p. 3"},
      {"chemin_windows", R"(C:\Marché\01.2 - Règlement de la consultation.pdf)", 2, "RC p. 2"},
      {"acte_d_engagement", "/p/Acte d’engagement.pdf", 1, "AE p. 1"},
      {"mot_ae_seul", "/p/2024-AE_signe.pdf", 1, "AE p. 1"},
      {"bordereau_en_tableur", "/p/bordereau des prix.ods", 2, "BPU"},
      {"detail_quantitatif", "/p/Détail quantitatif estimatif.pdf", 2, "DQE p. 2"},
      {"reglement_interieur", "/p/reglement interieur du site.pdf", 1, "Règlement intérieur p. 1"},
      {"classement_erp", "/p/Classement du bâtiment ERP.pdf", 4, "Classement ERP p. 4"},
      {"page_en_texte", "/p/CCAP.PDF", "12", "CCAP"},
      {"page_absente", "/p/ccap.pdf", nullptr, "CCAP"},
      {"fichier_absent", nullptr, 3, ""},
      {"seulement_un_numero", "/p/2024.pdf", 3, "2024 p. 3"},
      // Over the schema's 120: cut there, whole code points.
      {"nom_long_coupe", "/pieces/" + long_nom + ".pdf", 12,
       "Mémoire descriptif des installations de chantier et de la logistique d’approvisionnement du bâtiment "
       "principal de l’écol"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Json grille = grille_de_base();
    // Just the first requirement changes; the two others keep the synthesis at the three rows it
    // needs to exist.
    grille[0]["file"] = c.fichier;
    grille[0]["page"] = c.page;
    const auto synthese = synthese_depuis(grille, proposition_de_base());
    ASSERT_TRUE(synthese.has_value());
    EXPECT_EQ(synthese->lignes[0].source, c.attendue);
    EXPECT_LE(commun::longueur_utf8(synthese->lignes[0].source), SOURCE_MAX);
    se_relit(*synthese);
  }
}

// --- Key figures ------------------------------------------------------------------------------

Json profil_de_base() {
  // Yields four figures, in this order: the total, the painters read out of the text "dont 8
  // peintres", the public share and the turnover of 2025. The cases below alter one value and
  // expect the others to stay.
  return Json{{"effectifs", {{"total", 12}, {"detail", "dont 8 peintres"}}},
              {"chiffres",
               {{"part_marches_publics", "65 %"},
                {"chiffre_affaires", Json::array({{{"annee", "2025"}, {"montant", "2 730 000 € HT"}}})}}}};
}

struct CasDeChiffres {
  const char* nom;
  Json profil;
  std::vector<Paire> attendus;  // empty: no key figures
};

std::vector<CasDeChiffres> cas_de_chiffres() {
  const Paire collaborateurs{"12", "collaborateurs"};
  const Paire peintres{"8", "peintres"};
  const Paire part{"65 %", "en marchés publics"};
  const Paire ca{"2,73 M€", "CA 2025"};
  // Starts from a fresh profile on each call, so no case sees another's change. The pointer
  // replaces one value in place: /chiffres/chiffre_affaires/0/montant is the amount of the first
  // year.
  const auto avec = [](const char* pointeur, Json valeur) {
    Json p = profil_de_base();
    p[Json::json_pointer(pointeur)] = std::move(valeur);
    return p;
  };
  // A value that is missing, of the wrong type or not a real figure drops its own entry and leaves
  // the others; three are enough for a block, two are not. For the turnover, trailing entries that
  // are empty or not objects are passed over, so 2025 is still found. But a last year without an
  // amount gives no turnover at all: the one of 2024 is not used in its place.
  std::vector<CasDeChiffres> cas{
      {"profil_complet", profil_de_base(), {collaborateurs, peintres, part, ca}},
      {"part_de_zeros", avec("/chiffres/part_marches_publics", "000"), {collaborateurs, peintres, ca}},
      {"part_a_completer", avec("/chiffres/part_marches_publics", "à compléter"), {collaborateurs, peintres, ca}},
      {"valeur_de_plus_de_dix", avec("/chiffres/part_marches_publics", "65 % des marchés"),
       {collaborateurs, peintres, ca}},
      {"total_en_texte", avec("/effectifs/total", "12"), {peintres, part, ca}},
      {"total_non_renseigne", avec("/effectifs/total", nullptr), {peintres, part, ca}},
      {"chiffre_d_affaires_hors_liste", avec("/chiffres/chiffre_affaires", Json{{"annee", "2025"}}),
       {collaborateurs, peintres, part}},
      {"montant_a_points", avec("/chiffres/chiffre_affaires/0/montant", "1.234.567 €"),
       {collaborateurs, peintres, part}},
      {"montant_a_completer", avec("/chiffres/chiffre_affaires/0/montant", "à compléter"),
       {collaborateurs, peintres, part}},
      {"montant_en_nombre", avec("/chiffres/chiffre_affaires/0/montant", 2730000), {collaborateurs, peintres, part}},
      {"derniere_annee_remplie",
       avec("/chiffres/chiffre_affaires", Json::array({{{"annee", "2024"}, {"montant", "2 500 000 €"}},
                                                       {{"annee", "2025"}, {"montant", "2 730 000 €"}},
                                                       Json::object(),
                                                       "2026"})),
       {collaborateurs, peintres, part, ca}},
      {"derniere_annee_sans_montant",
       avec("/chiffres/chiffre_affaires",
            Json::array({{{"annee", "2024"}, {"montant", "2 500 000 €"}}, {{"annee", "2025"}}})),
       {collaborateurs, peintres, part}},
      {"sans_annee", avec("/chiffres/chiffre_affaires", Json::array({{{"montant", "850 000 €"}}})),
       {collaborateurs, peintres, part, {"850 k€", "chiffre d'affaires"}}},
      // Over the schema's 32: cut there, whole code points.
      {"annee_longue", avec("/chiffres/chiffre_affaires/0/annee", " 2025 (exercice clos le 31 décembre 2025) "),
       {collaborateurs, peintres, part, {"2,73 M€", "CA 2025 (exercice clos le 31 déc"}}},
      {"deux_seulement", Json{{"effectifs", {{"total", 12}}}, {"chiffres", {{"part_marches_publics", "65 %"}}}}, {}},
      {"profil_en_liste", Json::array({profil_de_base()}), {}},
      {"profil_nul", nullptr, {}},
      {"profil_vide", Json::object(), {}},
  };
  Json qualifie = profil_de_base();
  // Two of these five count: the match on "Qualibat" ignores case, RGE Eco Artisan is another
  // label, 6111 is not a text, and the bare "qualibat" is not an object with a title.
  qualifie["qualifications"] = Json::array({{{"intitule", "QUALIBAT 6111"}},
                                            {{"intitule", "Qualibat 1552 — peinture"}},
                                            {{"intitule", "RGE Eco Artisan"}},
                                            {{"intitule", 6111}},
                                            "qualibat"});
  // A list where an object is expected costs both staff figures and nothing else. The
  // qualification makes up the third figure the block needs, and its label stays plural for a
  // count of 1.
  Json effectifs_en_liste = avec("/effectifs", Json::array({12}));
  effectifs_en_liste["qualifications"] = Json::array({{{"intitule", "Qualibat 6111"}}});
  cas.push_back({"effectifs_en_liste", effectifs_en_liste, {part, ca, {"1", "qualifications Qualibat"}}});
  cas.push_back({"cinq_au_plus_avec_qualibat", qualifie,
                 {collaborateurs, peintres, part, ca, {"2", "qualifications Qualibat"}}});
  return cas;
}

TEST(ChiffresCles, un_chiffre_par_valeur_donnee_et_reelle_cinq_au_plus) {
  for (const auto& c : cas_de_chiffres()) {
    SCOPED_TRACE(c.nom);
    const auto chiffres = chiffres_cles_depuis(c.profil);
    // An empty list stands for "no block", so a block returned without figures would fail here.
    if (c.attendus.empty()) {
      EXPECT_FALSE(chiffres.has_value());
      continue;
    }
    ASSERT_TRUE(chiffres.has_value());
    EXPECT_EQ(chiffres->chiffres, c.attendus);
    // The block can carry more than figures; nothing in the profile may fill those other parts.
    EXPECT_TRUE(chiffres->comparaisons.empty() && chiffres->statuts.empty() && chiffres->sources.empty());
    se_relit(*chiffres);
  }
}

TEST(ChiffresCles, le_montant_court_arrondit_au_pair_et_garde_l_illisible) {
  // Halves go to the even neighbour: 2 500 gives 2 k€, 3 500 gives 4 k€, and 998,5 gives 998 €.
  // Millions keep two decimals at most, without trailing zeros, so 1 200 000,50 gives 1,2 M€.
  // Ordinary, no-break and narrow spaces may separate the digits, but points may not. Text that
  // cannot be read as an amount comes back trimmed and otherwise unchanged; so do 400 nines, more
  // than a double can hold.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"2 730 000 € HT", "2,73 M€"},
      {"1 200 000,50 €", "1,2 M€"},
      {"1 000 000", "1 M€"},
      {"850 000 €", "850 k€"},
      {"2 500 €", "2 k€"},
      {"3 500 €", "4 k€"},
      {"999,5", "1000 €"},
      {"998,5 €", "998 €"},
      {"1\u202F234\u00A0567,89\u00A0€", "1,23 M€"},
      {" 1,5 M€ ", "1,5 M€"},
      {"2 millions d'euros", "2 millions d'euros"},
      {"900 K €", "900 K €"},
      {"1.234.567 €", "1.234.567 €"},
      {"à compléter", "à compléter"},
      {"", ""},
      {std::string(400, '9') + " €", std::string(400, '9') + " €"},
  };
  for (const auto& [montant, attendu] : cas) EXPECT_EQ(montant_court(montant), attendu) << montant;
}

// --- The chapter ------------------------------------------------------------------------------

template <typename T>
bool est(const Bloc& bloc) {
  return std::holds_alternative<T>(bloc);
}

TEST(ChapitreAcheteur, le_chapitre_precede_la_proposition_selon_ce_qui_se_fait) {
  const Composition proposition = proposition_de_base();
  const Json sans_grille = Json::array();
  const Json sans_profil = Json::object();

  const auto complet = avec_blocs_pour_l_acheteur(proposition, grille_de_base(), profil_de_base());
  EXPECT_EQ(complet.titre, proposition.titre);
  // Three blocks more: the heading, the key figures and the synthesis.
  ASSERT_EQ(complet.blocs.size(), proposition.blocs.size() + 3);
  ASSERT_TRUE(est<Titre>(complet.blocs[0]));
  // Compares the whole heading, so it also proves that it declares no requirement.
  EXPECT_EQ(std::get<Titre>(complet.blocs[0]), (Titre{.texte = std::string(TITRE_DE_SYNTHESE), .niveau = 1}));
  EXPECT_TRUE(est<ChiffresCles>(complet.blocs[1]));
  ASSERT_TRUE(est<Synthese>(complet.blocs[2]));
  // The sections are still 1, 2 and 3: rows keep the numbers of the proposal's own headings, not
  // shifted by the heading added in front.
  EXPECT_EQ(std::get<Synthese>(complet.blocs[2]).lignes, LIGNES_DE_BASE);
  // The proposal follows untouched, block for block.
  EXPECT_EQ(std::vector<Bloc>(complet.blocs.begin() + 3, complet.blocs.end()), proposition.blocs);
  se_relit(complet);

  // Key figures alone come first, without a heading.
  Json deux = grille_de_base();
  // Two requirements left give no synthesis, and the heading goes with it.
  deux.erase(2);
  const auto chiffres_seuls = avec_blocs_pour_l_acheteur(proposition, deux, profil_de_base());
  ASSERT_EQ(chiffres_seuls.blocs.size(), proposition.blocs.size() + 1);
  EXPECT_TRUE(est<ChiffresCles>(chiffres_seuls.blocs[0]));
  se_relit(chiffres_seuls);

  const auto synthese_seule = avec_blocs_pour_l_acheteur(proposition, grille_de_base(), sans_profil);
  ASSERT_EQ(synthese_seule.blocs.size(), proposition.blocs.size() + 2);
  EXPECT_TRUE(est<Titre>(synthese_seule.blocs[0]));
  EXPECT_TRUE(est<Synthese>(synthese_seule.blocs[1]));
  se_relit(synthese_seule);

  // With nothing to show, the proposal comes back as it was, without an empty chapter in front.
  EXPECT_EQ(avec_blocs_pour_l_acheteur(proposition, sans_grille, sans_profil), proposition);
  // A text for a grid and a number for a profile count as empty ones; neither throws.
  EXPECT_EQ(avec_blocs_pour_l_acheteur(proposition, Json("grille"), Json(12)), proposition);
}

// --- Through the workshop's guarded production ------------------------------------------------

// A grid and a profile whose rows and labels exceed the schema's bounds as written.
Json grille_hors_bornes() {
  Json grille = grille_de_base();
  // Replaces the file of E01, whose row comes first. The name alone is longer than a source may
  // be, before any page is added.
  grille[0]["file"] =
      "/pieces/Mémoire descriptif des installations de chantier et de la logistique d’approvisionnement du "
      "bâtiment principal de l’école élémentaire.pdf";
  return grille;
}

Json profil_hors_bornes() {
  Json profil = profil_de_base();
  // With "CA " in front, the label is over the 32 characters allowed and is cut in the middle of
  // "décembre", after "déc".
  profil["chiffres"]["chiffre_affaires"][0]["annee"] = "2025 (exercice clos le 31 décembre 2025)";
  return profil;
}

TEST(ChapitreAcheteur, les_lignes_trop_longues_sont_coupees_aux_bornes_du_schema) {
  const auto chapitre = avec_blocs_pour_l_acheteur(proposition_de_base(), grille_hors_bornes(), profil_hors_bornes());
  ASSERT_TRUE(est<ChiffresCles>(chapitre.blocs[1]) && est<Synthese>(chapitre.blocs[2]));
  // The base profile gives four figures with the turnover last, hence index 3; row 0 is the one of
  // E01, whose file name is too long.
  const auto& libelle = std::get<ChiffresCles>(chapitre.blocs[1]).chiffres[3].second;
  const auto& source = std::get<Synthese>(chapitre.blocs[2]).lignes[0].source;
  // Equal to the limit, not merely under it: the text is cut exactly there and loses no more than
  // it must.
  EXPECT_EQ(commun::longueur_utf8(libelle), LIBELLE_DE_CHIFFRE_MAX);
  EXPECT_EQ(commun::longueur_utf8(source), SOURCE_MAX);
  // decoder_utf8 changes whatever is not well formed, so getting the same text back proves that
  // the cut did not split an accented letter.
  EXPECT_EQ(commun::decoder_utf8(libelle), libelle);
  EXPECT_EQ(commun::decoder_utf8(source), source);
  se_relit(chapitre);
}

// The buyer step is the one the guarded production takes, bound to a grid and a profile.
using EtapeDeLAcheteur = std::function<Composition(Composition)>;
// Fails at compile time if the function's parameters or result no longer fit the step below,
// before any test runs.
static_assert(std::is_invocable_r_v<Composition, decltype(&avec_blocs_pour_l_acheteur), Composition, const Json&,
                                    const Json&>);

TEST(ChapitreAcheteur, la_production_gardee_stocke_un_chapitre_qui_se_relit) {
  tests::DossierTemporaire dossier;
  const fs::path documents = dossier / "Documents";
  fs::create_directories(documents);
  OptionsDeLAtelier options;
  options.style_par_defaut = [] {
    domain::StyleDocument s;
    s.police = "Inter";
    s.police_titres = "Inter";
    s.genre = "report";
    return s;
  };
  Atelier atelier(dossier / "donnees", options);
  const Json grille = grille_hors_bornes();
  const Json profil = profil_hors_bornes();
  // The grid and the profile are copied into the step, so it stays valid wherever the workshop
  // calls it from.
  const EtapeDeLAcheteur pour_l_acheteur = [grille, profil](Composition c) {
    return avec_blocs_pour_l_acheteur(std::move(c), grille, profil);
  };
  // The workshop takes the blocks as JSON and not as typed values, so the proposal is first
  // written out in its stored form.
  const Json blocs =
      Json::parse(commun::ecrire_json(domain::composition_vers_dict(proposition_de_base()))).at("blocks");
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv-1";
  contexte.run_id = "run-1";
  const fs::path pdf = documents / "memoire.pdf";

  const auto r = atelier.produire_avec_garde(contexte, pdf, "Mémoire technique — Lot 2", blocs,
                                             Json{{"emetteur", "Atelier Martin"}}, pour_l_acheteur);
  // The content is printed on failure because that is where the reason for a refusal would be
  // read.
  ASSERT_TRUE(r.ok) << r.contenu;
  // Every later edit starts from the stored composition: it must read back.
  const auto stockee = atelier.composition_de(pdf);
  ASSERT_TRUE(stockee.ok());
  std::optional<Synthese> synthese;
  std::optional<ChiffresCles> chiffres;
  // Looks for the blocks by type and not by position, so the test does not depend on where the
  // production places them.
  for (const auto& bloc : stockee->blocs) {
    if (const auto* s = std::get_if<Synthese>(&bloc)) synthese = *s;
    if (const auto* c = std::get_if<ChiffresCles>(&bloc)) chiffres = *c;
  }
  ASSERT_TRUE(synthese && chiffres);
  // The row and the label come out of storage at the same limits as in the direct call above: the
  // stored state holds the cut texts, not the long ones.
  EXPECT_EQ(commun::longueur_utf8(synthese->lignes[0].source), SOURCE_MAX);
  EXPECT_EQ(chiffres->chiffres[3].second, "CA 2025 (exercice clos le 31 déc");
  se_relit(*stockee);
}

}  // namespace
}  // namespace orvalin::documents::application
