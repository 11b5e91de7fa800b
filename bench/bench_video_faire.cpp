// A whole make_video call over the motion-designer card as shipped: a folder
// of 8 phone photos of 12 Mpx (4000×3000 JPEG) in the company's sub-folder, a
// README, a CSV table and two documents; a model port that answers every step
// at once by the fields its schema asks; the local compose_video and the
// engine's layout real, the render a stand-in that answers at once. What the
// code costs per play: a model that sees (each photo opened and prepared for
// it), aim 0.6 s; a model that does not, aim 50 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video_commun.hpp"

namespace {

namespace fs = std::filesystem;
namespace kernel = orvalin::kernel;
namespace guide = orvalin::video::adapters::guide;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using namespace orvalin::bench_video;

constexpr const char* DEMANDE = "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.";
constexpr int PHOTOS = 8;
constexpr int LARGEUR = 4000;
constexpr int HAUTEUR = 3000;

// A document of a few hundred words.
std::string document(const std::string& titre, int paragraphes) {
  static const char* const phrases[] = {
      "La Maçonnerie Martin intervient sur les façades des maisons et des immeubles de Rennes et de sa métropole.",
      "Chaque chantier commence par un diagnostic de l'enduit, des fissures et de l'humidité des murs.",
      "Le ravalement comprend le nettoyage, le traitement des fissures et la pose d'un enduit à la chaux.",
      "L'isolation par l'extérieur réduit les pertes de chaleur et supprime les ponts thermiques.",
      "Les échafaudages sont montés par l'équipe, qui protège les abords et les jardins des clients.",
      "Un compte rendu de fin de chantier remet au client les photos avant et après les travaux."};
  std::string texte = "# " + titre + "\n\n";
  for (int p = 0; p < paragraphes; ++p) {
    for (int k = 0; k < 6; ++k) texte += std::string(phrases[(p + k) % 6]) + " ";
    texte += "\n\n";
  }
  return texte;
}

bool demande(const kernel::RequeteLLM& r, const char* champ) {
  return r.format_json && (*r.format_json).contains("properties") && (*r.format_json)["properties"].contains(champ);
}

// The answer to a guided step, chosen by the fields its schema asks.
std::string reponse_du_pas(const kernel::RequeteLLM& r) {
  if (demande(r, "read")) return R"({"reason": "The README and the documents say what the company does.",
                                     "read": ["D1", "D2", "D3"]})";
  if (demande(r, "images"))
    return R"({"reason": "Site photos.", "images": "I1", "logo": "", "music": "", "brand_color": ""})";
  if (demande(r, "caption")) return R"({"caption": "Façade ravalée", "role": "after", "sharp": true})";
  if (demande(r, "column")) return R"({"column": "chantiers", "measures": "chantiers par mois"})";
  if (demande(r, "kind_words"))
    return R"({"reason": "A company video.", "kind": "company", "kind_words": "vidéo de présentation",
               "destination": null, "destination_words": "", "voiceover": false, "voiceover_words": "",
               "captions": false, "captions_words": "", "language": "fr", "style": "warm",
               "title_font": null, "title_look": null, "backdrop": null})";
  if (demande(r, "hook"))
    return R"({"reason": "The README.", "hook": "Maçonnerie Martin, vos façades",
               "messages": ["Ravalement de façades", "Isolation par l'extérieur"], "motifs": ["none", "none"],
               "places": ["Rennes"]})";
  if (demande(r, "company"))
    return R"({"company": "Maçonnerie Martin", "city": "Rennes", "contact": "", "since": null, "title": "",
               "slogan": "", "points": [], "figures": [], "call_to_action": ""})";
  if (demande(r, "lines")) {
    const auto n = (*r.format_json)["properties"]["lines"].value("maxItems", 0);
    JsonOrdonne lignes = JsonOrdonne::array();
    for (int i = 0; i < n; ++i) lignes.push_back("La Maçonnerie Martin refait vos façades à Rennes.");
    return JsonOrdonne{{"lines", lignes}}.dump();
  }
  return "{}";
}

// A model with no latency that keeps nothing: each play costs the same.
class ModeleImmediat final : public kernel::PortLLM {
 public:
  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret&,
                               const kernel::SurTexte& sur_texte, const kernel::SurEffacement&) override {
    kernel::ReponseLLM reponse{.texte = reponse_du_pas(requete)};
    if (sur_texte) sur_texte(reponse.texte);
    return reponse;
  }
};

// The folder, made once for every benchmark of the program: the photos are
// named as a phone names them, each a little brighter than the last.
struct Matiere {
  DossierTemporaire dossier;
  Matiere() {
    un_seul_coeur();
    ecrire_fichier(dossier / "README.md",
                   "# Maçonnerie Martin\n\nRavalement de façades et isolation par l'extérieur à Rennes depuis "
                   "1998.\nLes photos des chantiers sont dans chantiers-martin, le suivi dans chantiers.csv.\n");
    std::string csv = "mois,chantiers\n";
    for (int m = 1; m <= 12; ++m)
      csv += "2025-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "," + std::to_string(4 + (m * 7) % 9) + "\n";
    ecrire_fichier(dossier / "chantiers.csv", csv);
    ecrire_fichier(dossier / "presentation.md", document("Présentation de l'entreprise", 4));
    ecrire_fichier(dossier / "methode.md", document("Notre méthode de ravalement", 5));
    fs::create_directories(dossier / "chantiers-martin");
    for (int i = 0; i < PHOTOS; ++i)
      ecrire_une_photo((dossier / "chantiers-martin" / ("IMG_2025031" + std::to_string(i) + ".jpg")).string(),
                       LARGEUR, HAUTEUR, 80.0 + 10 * i);
  }
};

const DossierTemporaire& dossier() {
  static const Matiere m;
  return m.dossier;
}

guide::OptionsDeFaireVideo options(bool voit) {
  guide::OptionsDeFaireVideo o;
  o.demandes = [](const std::string&) { return std::vector<std::string>{DEMANDE}; };
  o.voit = [voit] { return voit; };
  o.inventaire = [](const fs::path& d) {
    return std::optional<orvalin::spaces::Inventaire>(orvalin::spaces::inventorier(d));
  };
  o.rendre = [](const Json&, const kernel::ContexteOutil&) {
    return kernel::ResultatOutil{.ok = true, .contenu = "Vidéo rendue."};
  };
  return o;
}

// One play per iteration into a new video path; what the play wrote (its
// composition, the series memory) is removed outside the measure, so every
// play starts from the same folder.
void jouer(benchmark::State& etat, bool voit) {
  const DossierTemporaire& d = dossier();
  guide::FaireVideo outil(std::make_shared<ModeleImmediat>(), options(voit));
  int n = 0;
  for (auto _ : etat) {
    const fs::path video = d / ("film-" + std::to_string(++n) + ".mp4");
    const kernel::ResultatOutil r =
        outil.executer(Json{{"path", video.string()}}, kernel::ContexteOutil{.conversation_id = "c1"});
    etat.PauseTiming();
    if (!r.ok) {
      etat.SkipWithError(r.contenu.c_str());
      break;
    }
    fs::remove(fs::path(video).replace_extension(".json"));
    fs::remove(video);
    fs::remove(d / guide::SERIE);
    etat.ResumeTiming();
  }
}

void BM_faire_video_modele_qui_voit(benchmark::State& etat) { jouer(etat, true); }
void BM_faire_video_modele_aveugle(benchmark::State& etat) { jouer(etat, false); }

}  // namespace

BENCHMARK(BM_faire_video_modele_qui_voit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_faire_video_modele_aveugle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
