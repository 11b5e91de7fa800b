// The preview of a produced document served by the run assembly: its pages
// as PNG, the boxes of its traceability record, a PDF deleted since rendered
// again from the stored composition, and the workshop's ports the assembly sets.

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "api/service/acces_et_contexte.hpp"
#include "api/service/fichiers_et_conversations.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/refus_de_commande.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using soutien::refus_de;
using ::testing::StartsWith;

const std::string SIGNATURE_PNG("\x89PNG\r\n\x1a\n", 8);

std::string decoder_base64(const std::string& texte) {
  std::string octets(texte.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(octets.data()),
                                reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
  if (n < 0) return {};
  std::size_t remplissage = 0;
  for (auto it = texte.rbegin(); it != texte.rend() && *it == '='; ++it) ++remplissage;
  octets.resize(static_cast<std::size_t>(n) - remplissage);
  return octets;
}

// The width written in a PNG's header.
std::uint32_t largeur_du_png(const std::string& png) {
  std::uint32_t l = 0;
  for (int i = 16; i < 20; ++i) l = (l << 8) | static_cast<unsigned char>(png[static_cast<std::size_t>(i)]);
  return l;
}

std::shared_ptr<kernel::Outil> outil(const Assemblage& a, const std::string& nom) {
  for (const auto& o : a.outils)
    if (o->spec().nom == nom) return o;
  ADD_FAILURE() << "aucun outil " << nom;
  return nullptr;
}

// A section per page, pages separated by breaks.
Json blocs_sur(int pages) {
  Json blocs = Json::array();
  for (int i = 1; i <= pages; ++i) {
    if (i > 1) blocs.push_back({{"type", "page_break"}});
    blocs.push_back({{"type", "heading"}, {"text", "Étape " + std::to_string(i)}});
    blocs.push_back({{"type", "paragraph"}, {"text", "Les travaux de cette étape suivent le planning du chantier."}});
  }
  return blocs;
}

kernel::ResultatOutil creer(const Assemblage& a, const fs::path& chemin, const Json& blocs,
                            kernel::ContexteOutil contexte = soutien::contexte_d_outil("conv-1", "run-1")) {
  return outil(a, "create_document")
      ->executer(Json{{"path", chemin.string()}, {"title", "Compte rendu de chantier"}, {"blocks", blocs}}, contexte);
}

// The folder where the workshop keeps a document's state.
fs::path etat_de(const Assemblage& a, const fs::path& chemin) {
  return a.atelier->donnees() / documents::cle_de(documents::chemin_normalise(chemin));
}

void verifier_au_contrat(const Champs& apercu) {
  Champs evenement = apercu;
  evenement["type"] = "document";
  evenement["command_id"] = "c-1";
  const auto ecrit = ecrire_evenement(evenement, 0);
  EXPECT_TRUE(ecrit.ok()) << (ecrit.ok() ? "" : ecrit.erreur().texte());
}

// The system's temporary folder pointed elsewhere for as long as it lives.
class TemporairesDans {
 public:
  explicit TemporairesDans(const fs::path& dossier) {
    if (const char* v = std::getenv("TMPDIR")) avant_ = v;
    fs::create_directories(dossier);
    ::setenv("TMPDIR", dossier.c_str(), 1);
  }
  ~TemporairesDans() {
    if (avant_)
      ::setenv("TMPDIR", avant_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TemporairesDans(const TemporairesDans&) = delete;
  TemporairesDans& operator=(const TemporairesDans&) = delete;

 private:
  std::optional<std::string> avant_;
};

class Apercu : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto produit = creer(*a, pdf, blocs_sur(2));
    ASSERT_TRUE(produit.ok) << produit.contenu;
    ASSERT_TRUE(fs::is_regular_file(pdf));
  }

  void ecrire_l_enregistrement(const std::string& texte) const {
    tests::ecrire_fichier(etat_de(*a, pdf) / "tracabilite.json", texte);
  }

  tests::DossierTemporaire d;
  fs::path racine = fs::canonical(d.chemin());
  std::shared_ptr<Assemblage> a = assembler(racine);
  fs::path pdf = racine / "Orvalin" / "Compte rendu.pdf";
};

TEST_F(Apercu, un_document_produit_montre_chacune_de_ses_pages_en_png) {
  const Champs vu = a->apercu(pdf.string());
  EXPECT_EQ(vu["path"], pdf.string());
  // The settings it was rendered with, the renderer's defaults here.
  EXPECT_EQ(vu["layout"]["densite"], "standard");
  EXPECT_EQ(vu["layout"]["marge_haut"], 2.6);
  EXPECT_EQ(vu["layout"]["marge_bas"], 2.3);
  EXPECT_EQ(vu["zones"], Json::array());
  ASSERT_EQ(vu["pages"].size(), 2U);
  EXPECT_EQ(knowledge::nombre_de_pages(pdf), 2);
  for (const auto& page : vu["pages"]) {
    EXPECT_NEAR(page["width"].get<double>(), tests::A4_LARGEUR, 0.5);
    EXPECT_NEAR(page["height"].get<double>(), tests::A4_HAUTEUR, 0.5);
  }
  const std::string png = decoder_base64(vu["pages"][1]["png"].get<std::string>());
  ASSERT_GT(png.size(), 24U);
  EXPECT_EQ(png.substr(0, 8), SIGNATURE_PNG);
  // 110 dots per inch.
  EXPECT_NEAR(largeur_du_png(png), tests::A4_LARGEUR * 110 / 72, 1.0);
  verifier_au_contrat(vu);

  // Its Word twin opens the PDF it goes with.
  EXPECT_EQ(a->apercu(fs::path(pdf).replace_extension(".docx").string())["path"], pdf.string());
}

TEST_F(Apercu, les_boites_de_l_enregistrement_passent_telles_qu_au_contrat) {
  documents::Tracabilite t;
  t.document = pdf.string();
  t.pages = 2;
  t.zones.push_back(documents::Zone{.page = 2, .l = 12.5, .t = 40.25, .w = 8, .h = 1.75, .valeur = "12 500 €",
                                    .genre = "montant", .etat = "source", .encadre = "bleu", .motif = "",
                                    .source = provenance::SourceRouverte{"Devis Martin.pdf", 3, "total 12 500 €",
                                                                         "a1b2c3"}});
  t.zones.push_back(documents::Zone{.page = 1, .l = 1, .t = 2, .w = 3, .h = 4, .valeur = "contact@martin.fr",
                                    .genre = "email", .etat = "absent", .encadre = "orange",
                                    .motif = "aucune pièce ne le cite", .source = std::nullopt});
  t.zones.push_back(documents::Zone{.page = 1, .l = 5, .t = 6, .w = 7, .h = 8, .valeur = "3 mars 2026",
                                    .genre = "date", .etat = "web", .encadre = "orange", .motif = "page web",
                                    .source = provenance::SourceRouverte{"https://exemple.fr", std::nullopt,
                                                                         "le 3 mars 2026", "d4e5"}});
  ecrire_l_enregistrement(documents::vers_json(t));

  const Champs vu = a->apercu(pdf.string());
  EXPECT_EQ(vu["path"], pdf.string());
  ASSERT_EQ(vu["zones"].size(), 3U);
  EXPECT_EQ(vu["zones"][0], (Json{{"page", 2},
                                  {"left", 12.5},
                                  {"top", 40.25},
                                  {"width", 8.0},
                                  {"height", 1.75},
                                  {"value", "12 500 €"},
                                  {"kind", "montant"},
                                  {"state", "bleu"},
                                  {"reason", ""},
                                  {"source",
                                   {{"piece", "Devis Martin.pdf"},
                                    {"page", 3},
                                    {"excerpt", "total 12 500 €"},
                                    {"fingerprint", "a1b2c3"}}}}));
  EXPECT_EQ(vu["zones"][1]["state"], "orange");
  EXPECT_EQ(vu["zones"][1]["reason"], "aucune pièce ne le cite");
  EXPECT_TRUE(vu["zones"][1]["source"].is_null());
  EXPECT_TRUE(vu["zones"][2]["source"]["page"].is_null());
  EXPECT_EQ(vu["pages"].size(), 2U);
  verifier_au_contrat(vu);
}

TEST_F(Apercu, un_enregistrement_illisible_est_absent) {
  documents::Tracabilite t;
  t.document = pdf.string();
  t.pages = 2;
  t.zones.push_back(documents::Zone{.page = 1, .valeur = "12 €", .genre = "montant", .etat = "source",
                                    .encadre = "bleu"});
  const std::string bon = documents::vers_json(t);
  const auto remplace = [&](const std::string& quoi, const std::string& par) {
    std::string texte = bon;
    const auto ou = texte.find(quoi);
    EXPECT_NE(ou, std::string::npos) << quoi;
    if (ou != std::string::npos) texte.replace(ou, quoi.size(), par);
    return texte;
  };
  struct Cas {
    const char* quoi;
    std::string texte;
  };
  const std::vector<Cas> cas{
      {"coupé", bon.substr(0, bon.size() / 2)},
      {"vide", ""},
      {"pas un objet", "[1, 2]"},
      {"zone sans page", remplace("\"page\": 1,", "")},
      {"page hors du contrat", remplace("\"page\": 1,", "\"page\": 0,")},
      {"encadré inconnu", remplace("\"bleu\"", "\"vert\"")},
      {"document qui n'est pas un texte", remplace("\"document\": \"" + pdf.string() + "\"", "\"document\": 7")},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    ecrire_l_enregistrement(c.texte);
    const Champs vu = a->apercu(pdf.string());
    EXPECT_EQ(vu["path"], pdf.string());
    EXPECT_EQ(vu["zones"], Json::array());
    EXPECT_EQ(vu["pages"].size(), 2U);
  }
  // A folder in the record's place.
  fs::remove(etat_de(*a, pdf) / "tracabilite.json");
  fs::create_directories(etat_de(*a, pdf) / "tracabilite.json");
  EXPECT_EQ(a->apercu(pdf.string())["zones"], Json::array());
  // The good one for comparison.
  fs::remove(etat_de(*a, pdf) / "tracabilite.json");
  ecrire_l_enregistrement(bon);
  EXPECT_EQ(a->apercu(pdf.string())["zones"].size(), 1U);
}

TEST_F(Apercu, un_pdf_efface_se_rend_a_nouveau_dans_un_dossier_temporaire_qui_s_en_va) {
  const fs::path temporaires = racine / "tmp";
  const TemporairesDans ici(temporaires);
  fs::remove(pdf);

  const Champs vu = a->apercu(pdf.string());
  EXPECT_EQ(vu["path"], pdf.string());
  ASSERT_EQ(vu["pages"].size(), 2U);
  EXPECT_EQ(decoder_base64(vu["pages"][0]["png"].get<std::string>()).substr(0, 8), SIGNATURE_PNG);
  EXPECT_TRUE(fs::is_empty(temporaires));
  // The user's folder is left as the user left it.
  EXPECT_FALSE(fs::exists(pdf));

  // A record naming a PDF gone too: the stored composition again.
  documents::Tracabilite t;
  t.document = (racine / "ailleurs.pdf").string();
  t.pages = 2;
  ecrire_l_enregistrement(documents::vers_json(t));
  const Champs selon_l_enregistrement = a->apercu(pdf.string());
  EXPECT_EQ(selon_l_enregistrement["path"], t.document);
  EXPECT_EQ(selon_l_enregistrement["pages"].size(), 2U);
  EXPECT_TRUE(fs::is_empty(temporaires));

  // A stored composition that no longer reads: refused, and the folder goes all the same.
  auto etat = commun::lire_json(tests::lire_fichier(etat_de(*a, pdf) / "composition.json"));
  ASSERT_TRUE(etat.ok());
  (*etat)["composition"] = Json{{"title", 5}};
  tests::ecrire_fichier(etat_de(*a, pdf) / "composition.json", etat->dump());
  const auto refus = refus_de([&] { (void)a->apercu(pdf.string()); });
  EXPECT_EQ(refus.code, CodeErreur::not_found);
  EXPECT_THAT(refus.message, StartsWith("aperçu impossible : le PDF n'est plus là et sa composition ne se rend pas ("));
  EXPECT_TRUE(fs::is_empty(temporaires));
}

TEST_F(Apercu, un_chemin_inconnu_ou_un_pdf_illisible_est_refuse_par_le_service) {
  DependancesDuService dependances;
  dependances.consultation = a;
  AccesEtContexte acces{dependances};
  FichiersEtConversations service{dependances, acces};

  const auto inconnu = refus_de([&] { (void)service.apercu((racine / "Orvalin" / "Autre.pdf").string()); });
  EXPECT_EQ(inconnu.code, CodeErreur::not_found);
  EXPECT_EQ(inconnu.message, "aucun document produit à ce chemin (fichier)");

  tests::ecrire_fichier(pdf, "ce n'est pas un PDF");
  const auto illisible = refus_de([&] { (void)service.apercu(pdf.string()); });
  EXPECT_EQ(illisible.code, CodeErreur::not_found);
  EXPECT_THAT(illisible.message, StartsWith("aperçu impossible : les pages de Compte rendu.pdf ne se lisent pas ("));
}

TEST_F(Apercu, soixante_pages_au_plus) {
  const fs::path long_pdf = racine / "Orvalin" / "Long.pdf";
  tests::ecrire_fichier(long_pdf, tests::pdf_d_essai(std::vector<tests::PageDEssai>(61)));
  documents::Tracabilite t;
  t.document = long_pdf.string();
  t.pages = 61;
  ecrire_l_enregistrement(documents::vers_json(t));
  const Champs vu = a->apercu(pdf.string());
  EXPECT_EQ(vu["path"], long_pdf.string());
  EXPECT_EQ(vu["pages"].size(), 60U);
}

// --- The settings of one document ----------------------------------------------------

TEST_F(Apercu, regler_un_document_le_rend_a_nouveau_et_sa_source_garde_le_reglage) {
  const auto pdf_avant = tests::lire_fichier(pdf);
  const Champs vu = a->regler_document(pdf.string(), Json{{"marge_haut", 3.4}, {"densite", "compacte"}});
  EXPECT_EQ(vu["path"], pdf.string());
  EXPECT_FALSE(vu["pages"].empty());
  verifier_au_contrat(vu);
  const auto style = a->atelier->style_de(pdf);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->marge_haut, std::optional<double>(3.4));
  EXPECT_EQ(style->densite, std::optional<std::string>("compacte"));
  EXPECT_EQ(vu["layout"]["marge_haut"], 3.4);
  EXPECT_EQ(vu["layout"]["densite"], "compacte");
  EXPECT_NE(tests::lire_fichier(pdf), pdf_avant);
  // The Word twin is the same document.
  const Champs par_le_word =
      a->regler_document(fs::path(pdf).replace_extension(".docx").string(), Json{{"marge_bas", 2.0}});
  EXPECT_EQ(par_le_word["path"], pdf.string());
  EXPECT_EQ(a->atelier->style_de(pdf)->marge_bas, std::optional<double>(2.0));
  EXPECT_EQ(a->atelier->style_de(pdf)->marge_haut, std::optional<double>(3.4));
}

TEST_F(Apercu, regler_un_document_hors_des_bornes_ou_inconnu_est_refuse_et_ne_change_rien) {
  const auto pdf_avant = tests::lire_fichier(pdf);
  struct Cas {
    fs::path chemin;
    Json reglage;
  };
  for (const Cas& cas : {Cas{pdf, Json{{"marge_haut", 99}}}, Cas{pdf, Json{{"densite", "serree"}}},
                         Cas{racine / "Orvalin" / "Autre.pdf", Json{{"marge_haut", 3.0}}}}) {
    SCOPED_TRACE(cas.reglage.dump() + " " + cas.chemin.string());
    const auto refus = refus_de([&] { (void)a->regler_document(cas.chemin.string(), cas.reglage); });
    EXPECT_EQ(refus.code, CodeErreur::invalid_command);
    EXPECT_FALSE(refus.message.empty());
    EXPECT_LE(commun::longueur_utf8(refus.message), 500U);
  }
  EXPECT_EQ(tests::lire_fichier(pdf), pdf_avant);
  EXPECT_FALSE(a->atelier->style_de(pdf)->marge_haut);
  EXPECT_FALSE(fs::exists(racine / "Orvalin" / "Autre.pdf"));
}

// --- The workshop's ports set by the assembly --------------------------------------

TEST(AssemblageDeLAtelier, le_plan_de_figures_la_grille_et_les_images_decrites_atteignent_l_atelier) {
  tests::DossierTemporaire d;
  const fs::path racine = fs::canonical(d.chemin());
  const auto a = assembler(racine);
  const auto& options = a->atelier->options();
  ASSERT_NE(options.figures, nullptr);

  // The figure plan shows in the report of a report whose thread computed a series.
  auto contexte = soutien::contexte_d_outil("conv-1", "run-1");
  contexte.fil = [] {
    return kernel::Fil{{false, "code de sortie 0 (dossier : /tmp/essai)\nNord: 1\nSud: 2\nEst: 3"}};
  };
  const auto produit = creer(*a, racine / "Orvalin" / "Bilan.pdf", blocs_sur(1), contexte);
  ASSERT_TRUE(produit.ok) << produit.contenu;
  EXPECT_THAT(produit.contenu, ::testing::HasSubstr("\nPlan de figures (tiré par le code de tes calculs"));
  EXPECT_THAT(produit.contenu, ::testing::HasSubstr("- la sortie de script « Nord … Est » : chart bar"));

  // The grid the requirements tool keeps for the conversation, and no other's.
  const fs::path cctp = racine / "CCTP.txt";
  tests::ecrire_fichier(cctp, "Article 4 : les menuiseries extérieures sont en aluminium à rupture de pont thermique.");
  const auto ajoute = outil(*a, "requirements")
                          ->executer(Json{{"action", "add"},
                                          {"items",
                                           {{{"text", "Menuiseries en aluminium"},
                                             {"file", cctp.string()},
                                             {"page", 1},
                                             {"quote", "les menuiseries extérieures sont en aluminium"},
                                             {"criterion", "technique"},
                                             {"weight", "40 %"},
                                             {"kind", "content"}}}}},
                                     soutien::contexte_d_outil("conv-1", "run-1"));
  ASSERT_TRUE(ajoute.ok) << ajoute.contenu;
  const Json grille = options.grille("conv-1");
  ASSERT_EQ(grille.size(), 1U);
  EXPECT_EQ(grille[0]["text"], "Menuiseries en aluminium");
  EXPECT_EQ(grille[0]["file"], cctp.string());
  EXPECT_EQ(options.grille("conv-2"), Json::array());

  // The profile's images with the description they carry, read at each call.
  EXPECT_TRUE(options.images().empty());
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\x02\0\0\0", 29);
  tests::ecrire_fichier(racine / "sources" / "facade.png", png);
  (void)a->ajouter_pieces({(racine / "sources" / "facade.png").string()});
  Champs profil = a->lire_profil()["profile"];
  profil["descriptions"] = {{"facade.png", "Façade ravalée en 2024"}};
  (void)a->ecrire_profil(profil);
  const auto images = options.images();
  ASSERT_EQ(images.size(), 1U);
  EXPECT_EQ(fs::path(images[0].first).filename(), "facade.png");
  EXPECT_EQ(images[0].second, "Façade ravalée en 2024");
}

}  // namespace
}  // namespace orvalin::api
