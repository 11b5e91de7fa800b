// The report of a video made in the user's Remotion project: where, with
// which of its components scene by scene, the proof card, the checks and what
// of the folder served.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/adapters/projet/compte_rendu_du_projet.hpp"

// Named, and names brought in one by one: this file may share a unity unit
// with other video tests that bring whole namespaces in.
namespace essais_du_compte_rendu_du_projet {

using orvalin::commun::Json;
using orvalin::video::adapters::projet::A_VERIFIER;
using orvalin::video::adapters::projet::Assemblage;
using orvalin::video::adapters::projet::Bloc;
using orvalin::video::adapters::projet::Carte;
using orvalin::video::adapters::projet::compte_rendu_du_projet;
using orvalin::video::adapters::projet::Etalonnage;
using orvalin::video::adapters::projet::LigneDeCarte;
using orvalin::video::adapters::projet::Mesure;
using orvalin::video::adapters::projet::SOURCEE;

// Holds the blocks that scenes_du_compte_rendu refers to. Just the name, JSX, file and nature are
// set; the frame, coverage and luminance keep their defaults, because the expected reports show
// none of them.
Etalonnage etalonnage_du_compte_rendu() {
  Etalonnage e;
  // Puts a block and its measure under the same id in both maps, so that each id has both. emplace
  // keeps the first entry: a repeated id would be dropped silently instead of replacing the
  // earlier one.
  const auto ajouter = [&e](const std::string& id, const std::string& nom, const char* nature,
                            const std::string& fichier = "") {
    Bloc bloc;
    bloc.nom = nom;
    bloc.jsx = "<" + nom + " />";
    bloc.fichier = fichier;
    e.blocs.emplace(id, std::move(bloc));
    Mesure mesure;
    mesure.nature = nature;
    e.mesures.emplace(id, std::move(mesure));
  };
  ajouter("B1", "Ciel", "fond");
  ajouter("B2", "Sol", "couche");
  ajouter("B3", "Brume", "couche");
  ajouter("B4", "Robot", "element");
  // B6 and B7 share the name Img, so the name can't tell them apart. The expected reports show
  // them by file, with public/ in front, as in public/captures/appli.png.
  ajouter("B6", "Img", "capture", "captures/appli.png");
  ajouter("B7", "Img", "capture", "captures/site.png");
  ajouter("B10", "Degrade", "fond");
  return e;
}

// The scenes as validated: the second one, where a card would stand, keeps its
// chosen screenshot and subtitle; the third names an element that is no block.
std::vector<Json> scenes_du_compte_rendu() {
  // B1, B2 and B4 each serve in two scenes, so the closing list has repeats to merge. The third
  // scene's aucun matches no id and must leave no trace in that scene's line.
  return Json::parse(R"([
    {"fond": "B1", "couches": ["B2"], "element": "B4", "geste": "marche", "capture": "", "titre": "Toitures",
     "sous_titre": "Refaites en deux semaines", "animation": "monte"},
    {"fond": "B10", "couches": [], "element": "B4", "geste": "marche", "capture": "B6", "titre": "Nos chiffres",
     "sous_titre": "Vérifiés", "animation": "machine"},
    {"fond": "B1", "couches": ["B2", "B3"], "element": "aucun", "geste": "", "capture": "B7",
     "titre": "Appelez-nous", "sous_titre": "Devis gratuit", "animation": "apparait"}])")
      .get<std::vector<Json>>();
}

// Ends without a line feed, so each expected text adds one before its Used line.
const std::string CONTROLES =
    "Checks: written by the system with the project's components only; compiled and rendered by the project's own "
    "Remotion; one still per scene looked at before rendering.";

TEST(CompteRenduDuProjet, sans_carte_ni_documents) {
  const Assemblage assemblage{.nom = "Raradedi1",
                              .fichier = "/home/u/Chantiers/videos/site/src/Raradedi1.tsx",
                              .stills = {}};
  // The folder is given with a slash at its end here and without one in the next test. The project
  // lies below it, so its path is expected shortened to videos/site.
  const std::string texte =
      compte_rendu_du_projet("/home/u/Chantiers/videos/site", "/home/u/Chantiers/", assemblage,
                             scenes_du_compte_rendu(), etalonnage_du_compte_rendu(), {}, std::nullopt);
  // 18 s is 540 frames at 30 per second, the length of three scenes. The Used list follows the
  // order of first use and names each item once: Degrade comes after Robot because scene 2 brings
  // it in. With no card and no document, the proof card line and the documents part are absent.
  EXPECT_EQ(texte,
            "Video made in the folder's Remotion project videos/site, with its own components: new composition "
            "Raradedi1 (src/Raradedi1.tsx, registered in its root; nothing existing was changed), 18 s, 1920x1080, "
            "3 scenes:\n"
            "- scene 1: « Toitures » — Refaites en deux semaines (Ciel, Sol, Robot)\n"
            "- scene 2: « Nos chiffres » — Vérifiés (Degrade, Robot, public/captures/appli.png)\n"
            "- scene 3: « Appelez-nous » — Devis gratuit (Ciel, Sol, Brume, public/captures/site.png)\n" +
                CONTROLES +
                "\nUsed: the Remotion project videos/site (Ciel, Sol, Robot, Degrade, public/captures/appli.png, "
                "Brume, public/captures/site.png).");
}

TEST(CompteRenduDuProjet, avec_carte_et_documents_hors_du_dossier) {
  // This project isn't under the folder passed below, so its absolute path is expected in full.
  // The composition's own file is still given relative to the project, as src/Raradedi2.tsx.
  const Assemblage assemblage{.nom = "Raradedi2", .fichier = "/srv/projets/site/src/Raradedi2.tsx", .stills = {}};
  Carte carte;
  carte.titre = "Nos chiffres";
  carte.mention = "à confirmer";
  // One line of each kind, since they are reported differently: the sourced figure names its
  // source, as in "from bilan.pdf", while the one to check shows the card's mention and leaves
  // avis.txt out.
  carte.lignes = {LigneDeCarte{"Chantiers livrés", "120", std::string(SOURCEE), "bilan.pdf"},
                  LigneDeCarte{"Note clients", "4,8/5", std::string(A_VERIFIER), "avis.txt"}};
  // Just the paths are expected in the report, in this order; the text of the documents must not
  // show up in it.
  const std::vector<std::pair<std::string, std::string>> documents{{"docs/bilan.pdf", "Bilan 2025 : 120 chantiers."},
                                                                   {"avis.txt", "Note moyenne 4,8/5."}};
  const std::string texte = compte_rendu_du_projet("/srv/projets/site", "/home/u/Chantiers", assemblage,
                                                   scenes_du_compte_rendu(), etalonnage_du_compte_rendu(), documents,
                                                   carte);
  // The card gets its own line after the scenes, yet scene 2 keeps its subtitle and screenshot in
  // its line, and the Used list still counts appli.png.
  EXPECT_EQ(texte,
            "Video made in the folder's Remotion project /srv/projets/site, with its own components: new "
            "composition Raradedi2 (src/Raradedi2.tsx, registered in its root; nothing existing was changed), 18 s, "
            "1920x1080, 3 scenes:\n"
            "- scene 1: « Toitures » — Refaites en deux semaines (Ciel, Sol, Robot)\n"
            "- scene 2: « Nos chiffres » — Vérifiés (Degrade, Robot, public/captures/appli.png)\n"
            "- scene 3: « Appelez-nous » — Devis gratuit (Ciel, Sol, Brume, public/captures/site.png)\n"
            "- proof card in scene 2: « Nos chiffres » (Chantiers livrés: 120, from bilan.pdf; Note clients: 4,8/5, "
            "à confirmer)\n" +
                CONTROLES +
                "\nUsed: the Remotion project /srv/projets/site (Ciel, Sol, Robot, Degrade, "
                "public/captures/appli.png, Brume, public/captures/site.png); documents read: docs/bilan.pdf, "
                "avis.txt.");
}

}  // namespace essais_du_compte_rendu_du_projet
