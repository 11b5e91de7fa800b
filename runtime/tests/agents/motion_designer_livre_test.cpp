// The shipped motion-designer card: the guided video flow it declares, step by
// step in the order its capabilities need, and the know-how its steps serve.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/agents.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using orvalin::agents::Catalogue;
using orvalin::agents::FicheInvalide;
using orvalin::kernel::Deroule;
using orvalin::kernel::Pas;
using orvalin::kernel::TypeDePas;

constexpr const char* VIDEASTE = "motion-designer";

// One step as the flow needs it: its kind, the capability, schema or list it
// plays, the condition it stands under and where its answer goes.
struct PasAttendu {
  // Compared with the text that code_de_type gives for the step's type.
  std::string type;
  // Which field of the step this is compared with depends on the type; cle_jouee makes that
  // choice. Empty for a "matiere" step.
  std::string cle;
  // Empty means the step must stand under no condition.
  std::string si;
  // Empty means the answer's key is not checked, not that the step has none.
  std::string sortie;
};

// What each capability reads was written by a step before it: a control
// after its extraction, the project branch after the reading, the photos
// retained before the brief, the grid after the composition.
const std::vector<PasAttendu> PAS_DU_FLUX{
    {"controler", "video.arguments", "", ""},
    {"matiere", "", "", "depart"},
    {"controler", "video.explorer", "video.a_explorer", ""},
    {"extraire", "video.lecture", "video.a_des_documents", "lecture"},
    {"controler", "video.lire", "video.a_explore", ""},
    {"extraire", "video.choix", "video.a_explore", "choix"},
    {"controler", "video.choisis", "video.a_explore", ""},
    {"controler", "video.matiere", "video.a_explore", ""},
    {"controler", "video.etalonner", "video.a_un_projet", ""},
    {"par_element", "video.documents_a_noter", "video.projet_pret", "notes"},
    {"extraire", "video.carte", "video.a_des_notes", "carte"},
    {"extraire", "video.scenes_du_projet", "video.projet_pret", "scenes_du_projet"},
    {"controler", "video.assembler", "video.projet_pret", ""},
    {"corriger", "video.scenes_du_projet", "video.projet_pret", "scenes_du_projet"},
    {"extraire", "video.scenes_du_projet", "video.projet_regarde", "regard"},
    {"controler", "video.reassembler", "video.projet_regarde", ""},
    {"produire", "video.rendre_le_projet", "video.projet_pret", ""},
    {"par_element", "video.photos", "", "photos"},
    {"controler", "video.retenues", "", ""},
    {"extraire", "video.colonne", "video.a_des_donnees", "colonne"},
    {"controler", "video.donnees", "video.a_des_donnees", ""},
    {"extraire", "video.intention", "", "intention"},
    {"extraire", "video.faits", "", "faits"},
    {"extraire", "video.faits", "", "oublis"},
    {"extraire", "video.messages", "video.motion_design", "messages"},
    {"controler", "video.sujet", "video.motion_design", ""},
    {"controler", "video.brief", "", ""},
    {"controler", "video.composer", "", ""},
    {"corriger", "video.brief", "", "brief"},
    {"controler", "video.exigences", "", ""},
    {"corriger", "video.messages", "", "messages"},
    {"controler", "video.scenes_a_raconter", "", ""},
    {"rediger", "video.narration", "video.des_scenes_muettes", "narration"},
    {"controler", "video.poser_la_narration", "video.des_scenes_muettes", ""},
    {"produire", "video.rendre", "", ""},
};

// Compared with both the names the steps use and the files on disk, so adding or removing a
// know-how text means changing this set, the card and the folder together.
const std::set<std::string> SAVOIRS{"brief", "motion", "narration", "photo"};

// Picks the field that identifies a step according to its type: the capability for controls and
// productions, the list for a step played per element, nothing for matter. The default covers the
// steps that fill a schema, such as extraire, corriger and rediger.
std::string cle_jouee(const Pas& p) {
  switch (p.type) {
    case TypeDePas::CONTROLER:
    case TypeDePas::PRODUIRE: return p.capacite;
    case TypeDePas::PAR_ELEMENT: return p.sur;
    case TypeDePas::MATIERE: return "";
    default: return p.schema;
  }
}

// Reduces a step's optional condition to a comparable string. No condition gives an empty string
// and a named one gives its name. Any other form gives "(table)", which matches no entry of the
// expected flow and so fails the comparison.
std::string condition(const Pas& p) {
  if (!p.si) return "";
  const auto* nom = std::get_if<std::string>(&*p.si);
  return nom ? *nom : "(table)";
}

// The steps played by the interpreter and the sub-steps of their lists.
std::vector<const Pas*> tous_les_pas(const Deroule& d) {
  // Holds pointers into the given flow, which must outlive the result: callers keep it in a local
  // variable rather than passing a temporary. Each sub-step comes right after its parent, and only
  // one level is followed.
  std::vector<const Pas*> tous;
  for (const Pas& p : d.pas) {
    tous.push_back(&p);
    if (p.sous_pas) tous.push_back(p.sous_pas.get());
  }
  return tous;
}

// Gives each test the shipped catalogue on a fixed date and a way to read the card's flow as the
// kernel parses it.
class MotionDesignerLivre : public ::testing::Test {
 protected:
  // Parses the flow afresh at each call and returns a copy. A parse error and a card without a
  // playable flow are separate outcomes; both throw, so a test stops with a message instead of
  // dereferencing an empty value.
  Deroule deroule() const {
    const auto f = catalogue.fiche(VIDEASTE);
    auto lu = orvalin::kernel::deroule_depuis(f->deroule_outil, f->deroule);
    if (!lu) throw std::runtime_error(lu.erreur().message);
    if (!lu.valeur()) throw std::runtime_error("la fiche ne déclare pas de déroulé jouable");
    return *lu.valeur();
  }

  // Declared before catalogue, which is initialised from it.
  const fs::path donnees = orvalin::platform::dossier_des_donnees();
  const Catalogue catalogue{donnees, [] { return 2026y / March / 2; }};
};

TEST_F(MotionDesignerLivre, declare_make_video_demarre_par_le_code_et_rendu_par_un_pas_outils) {
  const auto f = catalogue.fiche(VIDEASTE);
  EXPECT_NE(std::find(f->outils.begin(), f->outils.end(), "compose_video"), f->outils.end());

  const Deroule d = deroule();
  EXPECT_EQ(d.outil, "make_video");
  EXPECT_EQ(d.depart, "video.depart");
  EXPECT_EQ(d.arguments, "video.faire");
  EXPECT_FALSE(d.description.empty());
  EXPECT_FALSE(d.systeme.empty());

  // The flow ends in a turn with tools, and an empty tool list would leave that turn nothing to
  // call.
  EXPECT_EQ(d.fin.type, TypeDePas::OUTILS);
  EXPECT_FALSE(d.fin.outils.empty());
  // The report turn runs with the member's tools: each one left to it must be one of them.
  for (const auto& o : d.fin.outils) EXPECT_NE(std::find(f->outils.begin(), f->outils.end(), o), f->outils.end()) << o;
  // The closing turn may neither start the guided flow again nor launch a render itself, so both
  // tools must be absent from its list.
  EXPECT_EQ(std::find(d.fin.outils.begin(), d.fin.outils.end(), "make_video"), d.fin.outils.end());
  EXPECT_EQ(std::find(d.fin.outils.begin(), d.fin.outils.end(), "render_video"), d.fin.outils.end());
  EXPECT_NE(d.fin.consigne.find("never"), std::string::npos) << d.fin.consigne;
}

TEST_F(MotionDesignerLivre, joue_les_pas_dans_l_ordre_que_les_capacites_demandent) {
  const Deroule d = deroule();
  // An assertion, because the loop indexes the card's steps with the table's size and would read
  // past the end of a shorter flow.
  ASSERT_EQ(d.pas.size(), PAS_DU_FLUX.size());
  for (std::size_t i = 0; i < PAS_DU_FLUX.size(); ++i) {
    const Pas& p = d.pas[i];
    // The trace counts from 1 while the vector counts from 0, so a failure shown as "pas 10"
    // concerns d.pas[9].
    SCOPED_TRACE("pas " + std::to_string(i + 1) + " " + p.nom);
    EXPECT_EQ(std::string(orvalin::kernel::code_de_type(p.type)), PAS_DU_FLUX[i].type);
    EXPECT_EQ(cle_jouee(p), PAS_DU_FLUX[i].cle);
    EXPECT_EQ(condition(p), PAS_DU_FLUX[i].si);
    if (!PAS_DU_FLUX[i].sortie.empty()) {
      EXPECT_EQ(p.cle(), PAS_DU_FLUX[i].sortie);
    }
  }
  // The request's matter holds what the card adds to it.
  EXPECT_EQ(d.pas[1].matiere, (std::vector<std::string>{"demande", "profil", "instructions"}));

  // This index and those below are positions in PAS_DU_FLUX: 9 is the documents to note, 17 the
  // photos, 11 and 14 the first two extractions of the project's scenes, 32 the narration.
  // Inserting a step earlier in the flow shifts them all.
  const Pas& notes = d.pas[9];
  // The sub-step is a pointer, so it must be present before its fields are read.
  ASSERT_TRUE(notes.sous_pas);
  EXPECT_EQ(notes.sous_pas->schema, "video.note");
  EXPECT_EQ(notes.sous_pas->lecture, "video.notee");
  const Pas& photos = d.pas[17];
  ASSERT_TRUE(photos.sous_pas);
  EXPECT_EQ(photos.sous_pas->schema, "video.photo");
  EXPECT_EQ(photos.sous_pas->lecture, "video.photo_lue");
  EXPECT_EQ(photos.sinon, "video.photo_sans_vue");
  // The braces are still in place at this stage; the card carries the pattern, not a finished
  // message.
  EXPECT_EQ(photos.avancement, "Photo {n} sur {total}…");
  EXPECT_EQ(d.pas[11].vues, "video.planche_des_blocs");
  EXPECT_EQ(d.pas[14].vues, "video.stills_du_projet");
  // The narration step must receive the scenes among its matter, whatever else it is given and in
  // whatever order.
  EXPECT_NE(std::find(d.pas[32].matiere.begin(), d.pas[32].matiere.end(), "scenes"), d.pas[32].matiere.end());
}

TEST_F(MotionDesignerLivre, chaque_correction_suit_son_controle_et_reste_dans_le_plafond_local) {
  const Deroule d = deroule();
  std::set<std::string> noms;
  // insert reports false for a name already seen. Names must be unique across steps and sub-steps
  // because a correction designates its control by name.
  for (const Pas* p : tous_les_pas(d)) EXPECT_TRUE(noms.insert(p->nom).second) << "nom répété : " << p->nom;

  int corrections = 0;
  for (std::size_t i = 0; i < d.pas.size(); ++i) {
    const Pas& p = d.pas[i];
    SCOPED_TRACE(p.nom);
    // These bounds hold for every step; the checks after the type test concern corrections alone.
    EXPECT_GE(p.fois, 1);
    EXPECT_LE(p.fois, orvalin::kernel::domain::CORRECTIONS_LOCALES);
    if (p.type != TypeDePas::CORRIGER) continue;
    ++corrections;
    // The control the correction takes up plays just before it, under the same condition,
    // so that a refusal is never left without its correction.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(d.pas[i - 1].type, TypeDePas::CONTROLER);
    // The link is by step name, not by the key played: the correction at index 28 fills
    // video.brief, while the control before it plays video.composer.
    EXPECT_EQ(p.controle, d.pas[i - 1].nom);
    EXPECT_EQ(condition(p), condition(d.pas[i - 1]));
    // The refusal text needs this slot, or the reason for the refusal would have no place in it.
    EXPECT_NE(p.refus.find("{motif}"), std::string::npos);
  }
  // The three are the project's scenes, the brief and the messages. The exact count keeps the
  // checks above from passing on a flow that has lost a correction.
  EXPECT_EQ(corrections, 3);
}

TEST_F(MotionDesignerLivre, chaque_savoir_faire_nomme_a_son_texte_et_chaque_texte_sert) {
  const Deroule d = deroule();
  std::set<std::string> servis;
  for (const Pas* p : tous_les_pas(d)) {
    if (p->savoir_faire.empty()) continue;
    std::string noms = p->savoir_faire;
    // One step may name several texts joined by '+'. With "brief+motion", the first pass finds '+'
    // at 5 and keeps "brief", then restarts at 6, finds no other and keeps "motion". A stray '+'
    // would add an empty name, which the comparison below rejects.
    for (std::size_t debut = 0;;) {
      const auto fin = noms.find('+', debut);
      servis.insert(noms.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
  }
  EXPECT_EQ(servis, SAVOIRS);
  for (const auto& nom : servis) {
    SCOPED_TRACE(nom);
    const std::string texte = catalogue.savoir_faire(VIDEASTE, nom);
    // A floor in bytes that rules out an empty or stub text.
    EXPECT_GT(texte.size(), 200u);
    // A brace pair would read as a slot of the step's material.
    EXPECT_EQ(texte.find("{{"), std::string::npos);
  }
  const fs::path dossier = donnees / "agents" / "references" / orvalin::agents::dossier_de_references(VIDEASTE) /
                           "savoir_faire";
  // Completes the check from the disk side: a file that no step names would make the sets differ.
  std::set<std::string> fichiers;
  for (const auto& entree : fs::directory_iterator(dossier)) fichiers.insert(entree.path().stem().string());
  EXPECT_EQ(fichiers, SAVOIRS);
}

TEST_F(MotionDesignerLivre, retient_le_motion_design_par_defaut) {
  const auto f = catalogue.fiche(VIDEASTE);
  EXPECT_EQ(orvalin::agents::specialisation_par_defaut(*f), "motion_design");
  // Passing no id applies a specialisation only when one is marked as default, so finding its
  // title below shows that the card marks it and does not merely list it first.
  const auto choisie = orvalin::agents::avec_specialisation(f, std::nullopt);
  EXPECT_NE(choisie->consignes.find("## Spécialité : Motion design"), std::string::npos);
}

TEST(MotionDesignerCopie, une_copie_au_deroule_malforme_est_refusee_au_chargement) {
  const fs::path livree = orvalin::platform::dossier_des_donnees() / "agents" / "fiches" / "motion_designer.toml";
  std::string carte = orvalin::tests::lire_fichier(livree);
  const std::string fois = "fois = 2";
  // Finds the first occurrence, so the step named in the expected message must be the first in the
  // card to carry this setting. Reordering the card's steps may change that name.
  const auto ou = carte.find(fois);
  ASSERT_NE(ou, std::string::npos);
  // The result is still valid TOML, but with a string where an integer is due, so the refusal
  // comes from the check of the flow and not from the file's syntax.
  carte.replace(ou, fois.size(), "fois = \"deux\"");

  // Declared before the catalogue so that the directory outlives it.
  orvalin::tests::DossierTemporaire dossier;
  orvalin::tests::ecrire_fichier(dossier / "agents" / "fiches" / "motion_designer.toml", carte);
  // Built outside the try block: the refusal is expected from asking for the card, not from
  // creating the catalogue.
  const Catalogue copie(dossier.chemin(), [] { return 2026y / March / 2; });
  try {
    (void)copie.fiche(VIDEASTE);
    // Reached when no exception is thrown; without it, an accepted card would let the test pass.
    FAIL() << "carte acceptée";
  } catch (const FicheInvalide& e) {
    // The whole message is compared, so a refusal for some other reason does not count. It must
    // name the card, the step, the setting and the expected type, which is what someone editing a
    // copy needs to find the mistake.
    EXPECT_EQ(std::string(e.what()), "déroulé de motion-designer : pas corriger_les_scenes : 'fois' attend un entier");
  }
}

}  // namespace
