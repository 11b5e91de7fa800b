// The contract between the motion-designer card and the video capabilities:
// every key the card's steps name, by family, is one the capability domain
// declares, and the card names every one of them.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/agents.hpp"
#include "kernel/kernel.hpp"

namespace {
using orvalin::kernel::Deroule;
using orvalin::kernel::Domaine;
using orvalin::kernel::Pas;
using orvalin::kernel::TypeDePas;
using Famille = Domaine::Famille;
using NomsParFamille = std::map<Famille, std::set<std::string>>;

// The matter parts the interpreter builds itself.
const std::set<std::string> PARTS_DU_MOTEUR{"demande", "profil", "instructions"};
// State keys a control writes and a later step's matter reads.
const std::set<std::string> ECRITES_PAR_LES_CONTROLES{"scenes"};

// The keys of the flow's capability domain, by family.
const NomsParFamille CLES_DES_CAPACITES{
    {Famille::SOURCES,
     {"video.photos_du_montage", "video.episodes", "video.trouve", "video.lus", "video.tableau", "video.donnees_lues",
      "video.blocs", "video.scenes_choisies", "video.notes", "video.carte_choisie"}},
    {Famille::LISTES, {"video.photos", "video.documents_a_noter"}},
    {Famille::SCHEMAS,
     {"video.faire", "video.photo", "video.intention", "video.faits", "video.brief", "video.narration", "video.choix",
      "video.lecture", "video.colonne", "video.messages", "video.scenes_du_projet", "video.note", "video.carte"}},
    {Famille::CONTROLES,
     {"video.arguments", "video.explorer", "video.lire", "video.donnees", "video.choisis", "video.matiere",
      "video.sujet", "video.retenues", "video.brief", "video.composer", "video.exigences", "video.scenes_a_raconter",
      "video.poser_la_narration", "video.etalonner", "video.assembler", "video.reassembler"}},
    {Famille::LECTURES, {"video.photo_lue", "video.photo_sans_vue", "video.notee"}},
    {Famille::CONDITIONS,
     {"video.motion_design", "video.a_explorer", "video.a_explore", "video.a_des_documents",
      "video.des_scenes_muettes", "video.a_un_projet", "video.a_des_donnees", "video.projet_pret",
      "video.a_des_notes", "video.projet_regarde"}},
    {Famille::PRODUCTEURS, {"video.rendre", "video.rendre_le_projet"}},
    {Famille::VUES, {"video.planche_des_blocs", "video.stills_du_projet"}},
    {Famille::DEPART, {"video.depart"}},
};

// The capability names a sequence calls, by family; `inconnues` gets the
// matter parts that are neither the engine's, a key written before the step,
// nor a capability's (every capability key begins with "video.").
NomsParFamille noms_du_deroule(const Deroule& d, std::vector<std::string>& inconnues) {
  NomsParFamille noms;
  std::set<std::string> ecrites = ECRITES_PAR_LES_CONTROLES;
  const auto ajouter = [&](Famille f, const std::string& nom) {
    if (!nom.empty()) noms[f].insert(nom);
  };
  const auto lire = [&](const Pas& p) {
    if (p.si)
      if (const auto* nom = std::get_if<std::string>(&*p.si)) ajouter(Famille::CONDITIONS, *nom);
    for (const auto& part : p.matiere) {
      if (part.starts_with("video.")) ajouter(Famille::SOURCES, part);
      else if (!PARTS_DU_MOTEUR.count(part) && !ecrites.count(part)) inconnues.push_back(p.nom + " : " + part);
    }
    ajouter(Famille::VUES, p.vues);
    ajouter(Famille::LECTURES, p.lecture);
    ajouter(Famille::LECTURES, p.sinon);
    switch (p.type) {
      case TypeDePas::CONTROLER: ajouter(Famille::CONTROLES, p.capacite); break;
      case TypeDePas::PRODUIRE: ajouter(Famille::PRODUCTEURS, p.capacite); break;
      case TypeDePas::PAR_ELEMENT: ajouter(Famille::LISTES, p.sur); break;
      default: ajouter(Famille::SCHEMAS, p.schema); break;
    }
  };
  ajouter(Famille::SCHEMAS, d.arguments);
  ajouter(Famille::DEPART, d.depart);
  for (const Pas& p : d.pas) {
    lire(p);
    if (p.sous_pas) lire(*p.sous_pas);
    ecrites.insert(p.cle());
  }
  return noms;
}

TEST(FicheDuGuide, le_deroule_du_videaste_nomme_exactement_les_capacites_du_flux) {
  const auto f = orvalin::agents::fiche("motion-designer");
  auto lu = orvalin::kernel::deroule_depuis(f->deroule_outil, f->deroule);
  ASSERT_TRUE(lu) << lu.erreur().message;
  ASSERT_TRUE(lu.valeur().has_value());

  std::vector<std::string> inconnues;
  const NomsParFamille noms = noms_du_deroule(*lu.valeur(), inconnues);
  EXPECT_TRUE(inconnues.empty()) << ::testing::PrintToString(inconnues);
  for (const auto& [famille, attendues] : CLES_DES_CAPACITES) {
    SCOPED_TRACE(std::string(Domaine::nom_de_famille(famille)));
    const auto trouvees = noms.find(famille);
    EXPECT_EQ(trouvees == noms.end() ? std::set<std::string>{} : trouvees->second, attendues);
  }
  EXPECT_EQ(noms.size(), CLES_DES_CAPACITES.size());
}

}  // namespace
