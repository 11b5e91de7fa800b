// The drafting tool over a material written by the test (it serves a grid and
// a profile and records what it is asked to produce) and the scripted model
// answering each pass by rule: the steps before the sections, the progress and
// cap of a section, the single means table, the tool's face and whole calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/redaction/rediger.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace rediger_test {
namespace {

using commun::Json;
using commun::JsonOrdonne;

// These titles are shared by the plan, the scripted model and the assertions, which recognise a
// section by finding its title in a request. No title may therefore be contained in another.
const std::string MOYENS = "Moyens humains et matériels";
const std::string METHODE = "Méthodologie d'exécution";
const std::string QUALITE = "Qualité et environnement";
const std::string CLAUSES = "Clauses administratives";

// Builds one record of the grid with the keys the tool reads. The section is null and the
// criterion filled, so the requirement's index has to come from the criterion alone, and the file
// is a full path so that its reduction to a base name can be checked.
JsonOrdonne releve(std::string id, std::string texte, std::string citation = {}) {
  return {{"id", std::move(id)}, {"text", std::move(texte)}, {"quote", std::move(citation)},
          {"file", "/dce/Lot_05-CCTP.pdf"}, {"page", 2}, {"section", nullptr}, {"criterion", "Valeur technique"}};
}

// A copy of what one call to produire received, so a test can read the document once the run is
// over.
struct Production {
  std::string chemin;
  std::string titre;
  Blocs blocs;
  JsonOrdonne couverture;
};

// The material of the test: a grid and a profile it serves as given, and the
// productions it is asked for, each answered with the paths it would write.
class MatiereDEssai final : public MatiereDeRedaction {
 public:
  // Held as plain JSON rather than as a typed list, because some tests put something other than a
  // list here to see how the tool takes it.
  JsonOrdonne releves = JsonOrdonne::array();
  std::vector<std::string> faits_du_profil{"Entreprise de plomberie fondée en 1998.", "Quatre plombiers qualifiés."};
  std::vector<Photo> photos_du_profil{};
  bool refuser = false;
  // Both records are mutable because the interface's methods are const and the recording happens
  // inside them.
  mutable std::vector<Production> productions;
  mutable std::vector<std::string> conversations;

  // Noting the id at each call lets a test check both that the right conversation was asked for
  // and that the grid was read only once in the run.
  JsonOrdonne grille(const std::string& conversation_id) const override {
    conversations.push_back(conversation_id);
    return releves;
  }
  std::vector<std::string> faits() const override { return faits_du_profil; }
  RolesDuProfil roles() const override {
    return {.texte = "Marc Roy : conducteur de travaux", .exclusifs = {{.nom = "Marc Roy", .fonction = "conducteur de travaux"}}};
  }
  std::vector<Photo> photos() const override { return photos_du_profil; }
  std::string emetteur() const override { return "Plomberie Roy"; }
  Registre emplacements(const std::string&, std::string_view, const std::vector<std::string>&,
                        std::string_view) const override {
    // The same slot is returned whatever the arguments, so no test here can depend on which
    // emplacements the tool asks for.
    return {{"conducteur", "Marc Roy"}};
  }
  // The role reads "Pose des réseaux", whereas the scripted model writes only "Pose" in its own
  // table. That difference tells a means table built by code from one written by the model.
  std::vector<LigneDeMoyens> moyens() const override { return {{"Plombiers", "4", "Pose des réseaux"}}; }
  application::ResultatOutil produire(const application::ContexteOutil&, const std::filesystem::path& chemin,
                                      const std::string& titre, const Blocs& blocs,
                                      const JsonOrdonne& couverture) const override {
    // The record is made before the refusal is looked at, so a refused production is still visible
    // to a test. Nothing is written to disk: the result only names the paths, the DOCX being the
    // PDF path with its extension replaced, as /docs/m.pdf gives /docs/m.docx.
    productions.push_back({chemin.string(), titre, blocs, couverture});
    const std::string docx = std::filesystem::path(chemin).replace_extension(".docx").string();
    if (refuser) return {.ok = false, .contenu = "Production refusée : un bloc sort du schéma."};
    return {.ok = true,
            .contenu = "Produit : " + chemin.string() + " et " + docx + " (3 pages).",
            .mutation = true,
            .fichiers_produits = {chemin.string(), docx}};
  }
};

// The instructions set here open with a bracketed tag, which is how the scripted model knows which
// pass is asking. Changing a tag, or the "Photos :" line that premiere_photo looks for, breaks the
// replies. The choice and free-writing instructions stay empty, and the tests that need them set
// them.
Consignes consignes_du_plan() {
  Consignes c;
  c.systeme = "Tu rédiges un mémoire technique.";
  c.points = "[a-points] {titre}\n{exigences}";
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.paragraphes = "[b-paragraphes] {titre} | {point} | {attendu} | {roles}\n{exigences}\n{profil}\n{deja_dit}";
  c.preuves = "[c-preuves] {titre} | figure {figure}\n{profil}\nPhotos :\n{photos}";
  c.relecture = "[d-relecture] {titre}\n{exigences}\n{texte}";
  return c;
}

// The frames built here write into the METHODE section and attract requirements holding "dechet",
// which is how E03 leaves the quality heading in the runs that have a frame. With automatique
// false, the lot's words cannot select the frame, but an explicit trade still can.
Trame trame(std::string id, std::string nom, std::vector<std::string> mots_du_lot, bool automatique = true) {
  Trame t;
  t.id = std::move(id);
  t.nom = std::move(nom);
  t.section = METHODE;
  t.mots_du_lot = std::move(mots_du_lot);
  t.points = {{.titre = "Réseaux", .attendu = "tubes et raccords"}, {.titre = "Essais", .attendu = "essais de pression"}};
  t.attire = {"dechet"};
  t.choix_automatique = automatique;
  return t;
}

// The plan is handed back as a shared, non-const object so that a test can edit its instructions
// or its library before it builds the tool. The climate frame is not automatic, which leaves
// plumbing as the only frame a subtitle can select.
std::shared_ptr<PlanDeRedaction> plan_d_essai() {
  auto plan = std::make_shared<PlanDeRedaction>();
  plan->consignes = consignes_du_plan();
  plan->rubriques = {{.titre = MOYENS, .mots = {"moyen", "effectif"}},
                     {.titre = METHODE, .mots = {"method", "reseau"}},
                     {.titre = QUALITE, .mots = {"dechet", "qualit"}},
                     {.titre = CLAUSES, .mots = {"penalit", "factur", "devis"}, .ecartee = true}};
  plan->trames = {trame("plomberie", "Plomberie sanitaire", {"plomberie", "sanitaire"}),
                  trame("cvc", "Génie climatique", {"chauffage"}, false)};
  return plan;
}

// E06 repeats E02, E07 is blank, E05 ties a discarded heading with a written one.
JsonOrdonne grille_d_essai() {
  JsonOrdonne g = JsonOrdonne::array();
  g.push_back(releve("E01", "Moyens humains affectés au chantier"));
  g.push_back(releve("E02", "Méthodologie de pose des réseaux"));
  g.push_back(releve("E03", "Gestion des déchets de chantier"));
  g.push_back(releve("E04", "Pénalités de retard applicables"));
  g.push_back(releve("E05", "Devis des moyens supplémentaires"));
  g.push_back(releve("E06", "Méthodologie de pose des réseaux d'eau"));
  g.push_back(releve("E07", "   "));
  return g;
}

// n words, six to a sentence, none of four letters or more: never a repeat, never a number.
std::string remplissage(int n) {
  static const std::vector<std::string> mots{"Un", "mur", "sec", "tel", "que", "vu."};
  std::string texte;
  // The words are taken in turn, so a count that is a multiple of six ends on "vu." and closes its
  // sentence: 222 words make 37 full sentences and 120 make 20. Another count would leave the last
  // sentence open, and text appended after it would run on.
  for (int i = 0; i < n; ++i) texte += (i > 0 ? " " : "") + mots[static_cast<std::size_t>(i % 6)];
  return texte;
}

// Reads the tag that opens the last message: for "[b-choix] ..." the bracket closes at index 8 and
// the 7 characters from index 1 give "b-choix". A request without messages, with an empty text or
// without a tag gives "", which callers treat as a pass with no name.
std::string nom_de_la_passe(const RequeteLLM& requete) {
  if (requete.messages.empty()) return {};
  const std::string& t = requete.messages.back().texte;
  if (t.empty() || t[0] != '[') return {};
  return t.substr(1, t.find(']') - 1);
}

bool contient(std::string_view texte, std::string_view morceau) { return texte.find(morceau) != std::string::npos; }

// The first photo the request offers, "" when it offers none.
std::string premiere_photo(const std::string& demande) {
  // The marker covers both the heading line and the first dash, so an empty list of photos does
  // not match and gives "". The name then runs up to the " : " that separates it from the
  // description.
  const auto debut = demande.find("Photos :\n- ");
  if (debut == std::string::npos) return {};
  const auto nom = debut + std::string("Photos :\n- ").size();
  return demande.substr(nom, demande.find(" : ", nom) - nom);
}

// These three columns are the ones that mark a means table, so a table with this header counts as
// one when the document is reduced to a single table.
const std::string TABLEAU_DES_MOYENS =
    R"({"colonnes": ["Moyen", "Nombre ou expérience", "Rôle sur ce marché"], "lignes": [["Plombiers", "4", "Pose"]]})";

// The model of the test: every section ends with a model-written means table
// and a paragraph that points to it; a section other than the first places
// the first photo it is offered.
ReponseLLM modele_d_essai(const RequeteLLM& requete) {
  const std::string passe = nom_de_la_passe(requete);
  const std::string& demande = requete.messages.back().texte;
  // A sentence of prose, so the whole calls below also show that a run succeeds when the points
  // pass gets no usable list.
  if (passe == "a-points") return {.texte = "je ne sais pas"};
  // "1" keeps the requirement in the frame's section. Tests that want one sent out answer "0" for
  // it instead.
  if (passe == "a-affectation") return {.texte = "1"};
  // The added sentence names the "nacelle", a word found in the descriptions of both profile
  // photos, so the written text and the photos offered later have something in common. It carries
  // no figure, and the filler before it ends on a full stop.
  if (passe == "b-paragraphes" || passe == "d-complement")
    return {.texte = remplissage(222) + " Une nacelle élévatrice sert au chantier."};
  if (passe == "c-preuves") {
    // Two sentences in one paragraph: the first points to the table, the second only speaks of
    // "tableaux de bord". When the table is dropped, the test can see whether the whole paragraph
    // goes or just its first sentence.
    JsonOrdonne r = {{"paragraphe", "Le tableau ci-dessous présente nos moyens. Les tableaux de bord sont tenus."},
                     {"tableau", JsonOrdonne::parse(TABLEAU_DES_MOYENS)}};
    // The first section places no photo, so figure 1 falls in section 2 and the numbering can be
    // followed from one section to the next. When no photo is offered, the name sent back is
    // empty.
    if (!contient(demande, "[c-preuves] " + MOYENS)) {
      r["photo"] = premiere_photo(demande);
      r["legende"] = "Notre nacelle";
    }
    return {.texte = r.dump()};
  }
  // An empty list means every requirement is covered, so no completion is asked for. A test that
  // wants the completion line answers with an id here.
  if (passe == "d-relecture") return {.texte = R"({"non_couvertes": []})"};
  // An unknown pass fails the test without stopping it, and the empty reply lets the run go on, so
  // the other assertions still report.
  ADD_FAILURE() << "passe inattendue : " << demande;
  return {};
}

// The defaulted equality compares the three fields, which lets a test check a whole sequence of
// events with one vector comparison.
struct Avancee {
  std::int64_t etape;
  std::int64_t total;
  std::string libelle;
  bool operator==(const Avancee&) const = default;
};

// One tool over the test's plan, material and model, and the context of its run.
struct BancDeRediger {
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  std::shared_ptr<MatiereDEssai> matiere = std::make_shared<MatiereDEssai>();
  std::shared_ptr<PlanDeRedaction> plan = plan_d_essai();
  std::vector<Avancee> avancees;
  application::ContexteOutil contexte;

  // The progress callback captures this, so the bench has to stay where it was built: in a copy,
  // the callback would still write to the first object's list. The model and the grid set here are
  // defaults that a test may replace before it runs the tool.
  BancDeRediger() {
    llm->repondre_selon(modele_d_essai);
    matiere->releves = grille_d_essai();
    contexte.conversation_id = "conv-1";
    contexte.avancer = [this](std::int64_t etape, std::int64_t total, const std::string& libelle) {
      avancees.push_back({etape, total, libelle});
    };
  }

  // The tool shares the bench's model, plan and material, so what the run asks for and produces
  // can be read from the bench afterwards.
  Rediger outil(OptionsDeRediger options = {}) const { return Rediger(llm, plan, matiere, std::move(options)); }

  // The default subtitle holds no word of a frame, so a call without arguments runs with no frame.
  // An empty recipient leaves the key out altogether instead of sending an empty text.
  static Json arguments(std::string sous_titre = "Réfection des salles de classe du collège", std::string destinataire = {}) {
    Json a = {{"path", "/docs/Mémoire technique.pdf"}, {"title", "Mémoire technique"}, {"subtitle", sous_titre}};
    if (!destinataire.empty()) a["recipient"] = destinataire;
    return a;
  }

  // at() throws when nothing was produced, so a test that reads the blocks of a run without a
  // production fails with an error rather than reading past the end.
  const Blocs& blocs() const { return matiere->productions.at(0).blocs; }

  // The requests of a pass.
  std::vector<std::string> demandes(const std::string& passe) const {
    // Requests are kept in the order they were made. The sections being written one after the
    // other, the index in this list follows the section's rank for a pass made once per section.
    std::vector<std::string> faites;
    for (const auto& r : llm->requetes())
      if (nom_de_la_passe(r) == passe) faites.push_back(r.messages.back().texte);
    return faites;
  }
};

// Gives the headings of one level in document order, with the ids each declares. Level 1 is the
// sections and level 2 the points inside them. A heading without "requirements" makes at() throw,
// so those ids are a required part of the blocks read here.
std::vector<std::pair<std::string, std::vector<std::string>>> titres(const Blocs& blocs, int niveau) {
  std::vector<std::pair<std::string, std::vector<std::string>>> t;
  for (const auto& b : blocs)
    if (type_du_bloc(b) == "heading" && b.at("level").get<int>() == niveau)
      t.emplace_back(b.at("text").get<std::string>(), b.at("requirements").get<std::vector<std::string>>());
  return t;
}

std::size_t combien(const Blocs& blocs, std::string_view type) {
  return static_cast<std::size_t>(
      std::count_if(blocs.begin(), blocs.end(), [&](const Bloc& b) { return type_du_bloc(b) == type; }));
}

// Counts blocks, not occurrences: a paragraph that holds the text twice still counts once.
std::size_t paragraphes_contenant(const Blocs& blocs, std::string_view morceau) {
  return static_cast<std::size_t>(std::count_if(blocs.begin(), blocs.end(), [&](const Bloc& b) {
    return type_du_bloc(b) == "paragraph" && contient(b.at("text").get<std::string>(), morceau);
  }));
}

// --- Requirements from the grid ------------------------------------------------

TEST(ExigencesDeLaGrille, les_doublons_portent_les_deux_ids_et_un_texte_blanc_est_ignore) {
  // Seven records give five requirements: E06 is folded into E02 and the blank E07 is dropped.
  const std::vector<Exigence> exigences = exigences_de_la_grille(grille_d_essai());
  ASSERT_EQ(exigences.size(), 5u);
  EXPECT_EQ(exigences[1].id, "E02");
  // The requirement's own id comes first, followed by the ids of the duplicates it took in. The
  // headings declare this whole list, so a merged record stays traceable in the document.
  EXPECT_EQ(exigences[1].ids(), (std::vector<std::string>{"E02", "E06"}));
  for (const auto& e : exigences) EXPECT_NE(e.id, "E07");
  EXPECT_EQ(exigences[0].piece, "Lot_05-CCTP.pdf");
  EXPECT_EQ(exigences[0].indice, "Valeur technique");  // a null section and the criterion, trimmed
  EXPECT_EQ(exigences[0].page, 2);
}

// A page is taken only when it is a positive whole number: "3" as text, 0 and 2.5 all leave it
// unset, while 7 is kept. A numeric id is turned into text. The file is cut at backslashes as well
// as slashes, and an empty criterion leaves the section alone as the index.
TEST(ExigencesDeLaGrille, chaque_champ_du_releve_est_lu_comme_la_grille_l_ecrit) {
  struct Cas {
    const char* nom;
    JsonOrdonne releve;
    Exigence attendue;
  };
  const std::vector<Cas> cas = {
      {"page en texte", {{"id", "E1"}, {"text", " Essais "}, {"page", "3"}}, {.id = "E1", .texte = "Essais"}},
      {"page zéro", {{"id", "E1"}, {"text", "Essais"}, {"page", 0}}, {.id = "E1", .texte = "Essais"}},
      {"page décimale", {{"id", "E1"}, {"text", "Essais"}, {"page", 2.5}}, {.id = "E1", .texte = "Essais"}},
      {"page entière", {{"id", "E1"}, {"text", "Essais"}, {"page", 7}}, {.id = "E1", .texte = "Essais", .page = 7}},
      {"id nombre", {{"id", 12}, {"text", "Essais"}}, {.id = "12", .texte = "Essais"}},
      {"chemin windows", {{"id", "E1"}, {"text", "Essais"}, {"file", "C:\\dce\\RC.pdf"}},
       {.id = "E1", .texte = "Essais", .piece = "RC.pdf"}},
      {"indice", {{"id", "E1"}, {"text", "Essais"}, {"quote", "Les essais."}, {"section", "3.2 Essais"}, {"criterion", ""}},
       {.id = "E1", .texte = "Essais", .citation = "Les essais.", .indice = "3.2 Essais"}},
  };
  for (const auto& c : cas) {
    const auto exigences = exigences_de_la_grille(JsonOrdonne::array({c.releve}));
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(exigences.size(), 1u) << c.nom;
    EXPECT_EQ(exigences[0], c.attendue) << c.nom;
  }
  // What is no grid, or no record, gives nothing.
  EXPECT_TRUE(exigences_de_la_grille(JsonOrdonne::object()).empty());
  // Four entries that are no record are skipped without an error: a number, a bare text, a record
  // whose text is a number and one with no text. A numeric text is thus refused although a numeric
  // id is accepted.
  EXPECT_TRUE(exigences_de_la_grille(JsonOrdonne::parse(R"([3, "E1", {"id": "E2", "text": 5}, {"id": "E3"}])")).empty());
}

TEST(ExigencesDeLaGrille, cent_cinquante_quasi_doublons_font_une_exigence_qui_les_porte_tous) {
  JsonOrdonne g = JsonOrdonne::array();
  // Odd ranks end in "neufs" and even ones do not, so the records are close without being
  // identical. They must still fold into the first one.
  for (int i = 1; i <= 150; ++i)
    g.push_back(releve("E" + std::to_string(i), "Protection des réseaux existants pendant les travaux " +
                                                     std::string(i % 2 ? "neufs" : "")));
  const auto exigences = exigences_de_la_grille(g);
  ASSERT_EQ(exigences.size(), 1u);
  // No id may be lost however many duplicates there are, and the last id in the list shows that
  // they keep the order of the grid.
  EXPECT_EQ(exigences[0].ids().size(), 150u);
  EXPECT_EQ(exigences[0].ids().back(), "E150");
}

// --- Frame, headings, attraction -----------------------------------------------

TEST(ChoixDeTrame, les_mots_du_lot_pesent_leur_longueur_et_la_premiere_trame_gagne_l_egalite) {
  // On "Isolation thermique des façades" the phrase "isolation thermique" has 19 characters
  // against 9 for "thermique" alone, so the later frame wins over the first. On "Plomberie
  // sanitaire" the plumbing frame matches two words of 9 letters, and the "sanitaire" frame just
  // one of them.
  const std::vector<Trame> trames = {trame("thermique", "Thermique", {"thermique"}),
                                     trame("isolation", "Isolation", {"isolation thermique"}),
                                     trame("plomberie", "Plomberie", {"plomberie", "sanitaire"}),
                                     trame("sanitaire", "Sanitaire", {"plomberie"}),
                                     trame("manuelle", "Manuelle", {"peinture"}, false)};
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Lot 05 : Plomberie sanitaire", "plomberie"},
      {"Lot 03 : Isolation thermique des façades", "isolation"},
      {"Lot 04 : thermique", "thermique"},
      {"Lot 06 : Plomberie", "plomberie"},  // a tie: the first declared
      {"Lot 08 : Peinture", ""},            // not an automatic frame
      {"Lot 09 : Serrurerie", ""},
      {"", ""},
  };
  for (const auto& [lot, attendue] : cas) {
    // No matching frame is a null pointer, not an error. It is turned into an empty id here so
    // that both outcomes fit the same table.
    const Trame* t = choisir_trame(lot, trames);
    EXPECT_EQ(t ? t->id : std::string(), attendue) << lot;
  }
}

TEST(AffectationAuxRubriques, chaque_exigence_va_a_une_rubrique_et_l_ecartee_gagne_l_egalite) {
  const std::vector<Exigence> exigences = exigences_de_la_grille(grille_d_essai());
  // E05 holds "devis" and "moyens", one word for each heading, and the tie goes to the discarded
  // one. A clause on administrative matters is therefore listed for the user rather than written
  // into a section.
  const PlanDuDocument plan = affecter(exigences, plan_d_essai()->rubriques);
  std::vector<std::pair<std::string, std::vector<std::string>>> ids;
  // The plan keeps the order of the headings and includes the discarded ones, which is why the
  // checks below can address a heading by its index.
  for (const auto& [titre, siennes] : plan) {
    std::vector<std::string> l;
    for (const auto& e : siennes) l.push_back(e.id);
    ids.emplace_back(titre, l);
  }
  EXPECT_EQ(ids, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                     {MOYENS, {"E01"}}, {METHODE, {"E02"}}, {QUALITE, {"E03"}}, {CLAUSES, {"E04", "E05"}}}));

  // No word: the fallback heading, else the first heading.
  const std::vector<Exigence> sans_mot = {{.id = "E9", .texte = "Visite du site obligatoire"}};
  std::vector<Rubrique> rubriques = plan_d_essai()->rubriques;
  // Without a matching word or a fallback the first heading takes the requirement. Once heading 2
  // is marked as the fallback, the same requirement goes there and heading 0 stays empty, so
  // nothing is dropped in either case.
  EXPECT_EQ(affecter(sans_mot, rubriques)[0].second.size(), 1u);
  rubriques[2].repli = true;
  const PlanDuDocument avec_repli = affecter(sans_mot, rubriques);
  EXPECT_TRUE(avec_repli[0].second.empty());
  ASSERT_EQ(avec_repli[2].second.size(), 1u);
  EXPECT_EQ(avec_repli[2].second[0].id, "E9");
  // The quotation and the index count as the text does.
  const std::vector<Exigence> par_la_citation = {{.id = "E8", .texte = "Visite", .indice = "Article 4 : pénalités"}};
  // "pénalités" stands only in the index, and heading 3 still receives the requirement even though
  // heading 2 is now the fallback: a matched word comes before the fallback.
  EXPECT_EQ(affecter(par_la_citation, rubriques)[3].second.size(), 1u);
}

TEST(AffectationAuxRubriques, la_section_de_la_trame_attire_les_exigences_des_rubriques_ecrites) {
  std::vector<Exigence> exigences = exigences_de_la_grille(grille_d_essai());
  // "Factures" and "déchets" tie a discarded heading with a written one, so E10 is assigned to the
  // discarded heading. It holds the attracted word, yet attirer must leave it there.
  exigences.push_back({.id = "E10", .texte = "Factures des déchets"});  // discarded: stays
  const std::vector<Rubrique> rubriques = plan_d_essai()->rubriques;
  const Trame plomberie = trame("plomberie", "Plomberie", {"plomberie"});
  // E03 is added after the section's own E02. The quality heading it left stays in the plan with
  // an empty list, so the indexes of the headings do not move.
  const PlanDuDocument plan = attirer(affecter(exigences, rubriques), rubriques, &plomberie);
  ASSERT_EQ(plan[1].second.size(), 2u);
  EXPECT_EQ(plan[1].second[1].id, "E03");
  EXPECT_TRUE(plan[2].second.empty());
  EXPECT_EQ(plan[3].second.back().id, "E10");
  // No frame, no attracting words, or a section the plan lacks: unchanged.
  Trame ailleurs = plomberie;
  ailleurs.section = "Autre";
  Trame sans_attire = plomberie;
  sans_attire.attire.clear();
  const PlanDuDocument affecte = affecter(exigences, rubriques);
  // The null pointer covers the run without a frame. In all three cases the plan must come back
  // equal to the one given, empty headings included.
  for (const Trame* t : std::vector<const Trame*>{nullptr, &ailleurs, &sans_attire})
    EXPECT_EQ(attirer(affecte, rubriques, t), affecte);
}

// --- Single means table --------------------------------------------------------

Bloc tableau_des_moyens(std::string moyen) {
  // The moyen argument marks the row, so the expected blocks show exactly which of several tables
  // with the same header survived.
  return bloc_tableau({"Moyen", "Nombre ou expérience", "Rôle sur ce marché"}, {{std::move(moyen), "1", "Pose"}});
}

TEST(UnSeulTableauDesMoyens, trois_tableaux_du_modele_n_en_font_qu_un) {
  // Upper case checks that the mention is found whatever its case. The paragraph on "tableaux de
  // bord" below uses the plural and must not count as pointing to a table.
  const Bloc renvoi = bloc_paragraphe("Le TABLEAU suivant liste nos moyens.");
  const Bloc tableaux = bloc_paragraphe("Les tableaux de bord sont tenus.");
  const Bloc autre = bloc_tableau({"Moyen", "Nombre"}, {{"Camion", "2"}});
  const std::vector<SectionDuDocument> sections = {
      {.blocs = {bloc_titre("A", 1), renvoi, tableau_des_moyens("a1"), tableau_des_moyens("a2")}},
      {.blocs = {bloc_titre("B", 1), renvoi, tableaux, tableau_des_moyens("b"), autre}},
      {.blocs = {bloc_titre("C", 1), renvoi}},
      {.blocs = {bloc_titre("D", 1), tableau_des_moyens("d"), renvoi}},
  };
  // Section A keeps its first table and loses a2, but its paragraph stays because a table is still
  // there. B and D lose their table and the paragraph naming it, whether that comes before or
  // after. C lost no table, so its paragraph is untouched, and the table with other columns stays
  // in B.
  EXPECT_EQ(un_seul_tableau_des_moyens(sections),
            (Blocs{bloc_titre("A", 1), renvoi, tableau_des_moyens("a1"), bloc_titre("B", 1), tableaux, autre,
                   bloc_titre("C", 1), renvoi, bloc_titre("D", 1)}));
}

TEST(UnSeulTableauDesMoyens, la_section_de_la_trame_garde_ses_tableaux_entiers) {
  const std::vector<SectionDuDocument> sections = {
      {.blocs = {bloc_titre("A", 1), tableau_des_moyens("a")}},
      {.blocs = {bloc_titre("B", 1), tableau_des_moyens("b"), tableau_des_moyens("annexe")}, .de_la_trame = true},
  };
  // The frame's section takes priority over document order: the earlier table "a" goes, while both
  // tables of the frame's section stay, so the result may hold more than one means table.
  EXPECT_EQ(un_seul_tableau_des_moyens(sections),
            (Blocs{bloc_titre("A", 1), bloc_titre("B", 1), tableau_des_moyens("b"), tableau_des_moyens("annexe")}));
  EXPECT_TRUE(un_seul_tableau_des_moyens({}).empty());
}

// --- Section tracker -----------------------------------------------------------

TEST(SuiviDeSection, une_annonce_par_changement_de_phase_et_la_borne_arrete_la_section) {
  std::vector<Avancee> avancees;
  application::ContexteOutil contexte;
  contexte.avancer = [&](std::int64_t e, std::int64_t t, const std::string& l) { avancees.push_back({e, t, l}); };
  // Section 2 of 3, with the usual cap. The tracker announces phases through the context's
  // progress callback and counts passes against the cap.
  SuiviDeSection suivi(contexte, 2, 3, "Méthodologie", PASSES_MAX_PAR_SECTION);
  suivi.annoncer("rédaction");
  const SurPasse sur_passe = suivi.sur_passe();
  // The first two passes belong to the writing phase already announced, so they add no event.
  // "d-relecture" opens the checking phase, "d-couverture" stays in it, and "e-forme" goes back to
  // writing: five passes, but three events with the opening one.
  for (const char* nom : {"a-points", "b-paragraphes", "d-relecture", "d-couverture", "e-forme"}) sur_passe({.nom = nom});
  EXPECT_EQ(avancees, (std::vector<Avancee>{{2, 3, "Section 2 sur 3 : Méthodologie — rédaction"},
                                            {2, 3, "Section 2 sur 3 : Méthodologie — vérification"},
                                            {2, 3, "Section 2 sur 3 : Méthodologie — rédaction"}}));
  // Starts from the passes already counted, 5 here, and stops at 399, one short of the cap. The
  // next pass is the 400th and the one that raises the section's stop.
  for (std::int64_t i = suivi.passes(); i < PASSES_MAX_PAR_SECTION - 1; ++i) sur_passe({.nom = "b-paragraphes"});
  EXPECT_FALSE(suivi.bornee());
  EXPECT_FALSE(suivi.arret().est_leve());
  sur_passe({.nom = "b-paragraphes"});
  EXPECT_EQ(suivi.passes(), 400);
  EXPECT_TRUE(suivi.bornee());
  EXPECT_TRUE(suivi.arret().est_leve());
  EXPECT_FALSE(contexte.arret.est_leve());  // the run goes on
}

TEST(SuiviDeSection, l_arret_du_deroule_arrete_la_section_sans_la_borner) {
  application::ContexteOutil contexte;
  SuiviDeSection suivi(contexte, 1, 1, "Moyens", 2);
  EXPECT_FALSE(suivi.arret().est_leve());
  contexte.arret.lever();
  // The section's stop signal follows the run's: once the run is stopped, the section is too,
  // without any pass being counted.
  EXPECT_TRUE(suivi.arret().est_leve());
  suivi.passe({.nom = "a-points"});
  suivi.passe({.nom = "b-paragraphes"});
  // The two passes reach the cap of 2, but the run was already stopped. The section must not be
  // called capped, or the result would blame the limit for a stop that was asked for.
  EXPECT_FALSE(suivi.bornee());
}

// --- The tool's face -----------------------------------------------------------

TEST(Rediger, la_spec_les_cibles_et_les_textes_de_valider) {
  const BancDeRediger banc;
  const Rediger outil = banc.outil();
  const application::SpecOutil spec = outil.spec();
  EXPECT_EQ(spec.nom, "rediger");
  EXPECT_EQ(spec.effet, domain::Effet::ECRITURE);
  // Only the two ends of the description are fixed, so its middle can change without breaking this
  // test. The parameters are compared whole.
  EXPECT_TRUE(spec.description.starts_with("Rédige et produit le livrable de ta fiche (PDF et DOCX) selon son plan"));
  EXPECT_TRUE(spec.description.ends_with("le nombre de pages et ce qui reste à relire."));
  EXPECT_EQ(spec.parametres, JsonOrdonne::parse(R"({"type": "object", "properties": {
      "path": {"type": "string", "description": "Chemin absolu du PDF à produire (.pdf), dans le dossier des documents."},
      "title": {"type": "string", "description": "Titre du document (ex. « Mémoire technique »)."},
      "subtitle": {"type": "string", "description": "Objet du marché et lot, tels que le RC les nomme."},
      "recipient": {"type": "string", "description": "L'acheteur, destinataire du document."}},
      "required": ["path", "title", "subtitle"], "additionalProperties": false})"));
  EXPECT_FALSE(outil.raison_d_accord(BancDeRediger::arguments(), banc.contexte).has_value());

  // One message covers every fault of the path: relative, another extension, not a text, missing,
  // or arguments that are not an object.
  const std::string chemin_attendu = "path : un chemin absolu qui finit par .pdf est attendu";
  // The extension is accepted in upper case. The recipient is never a reason to refuse, even as a
  // number. A blank title is refused as a missing one is, and an unknown property is named in its
  // own message.
  const std::vector<std::pair<Json, std::optional<std::string>>> cas = {
      {BancDeRediger::arguments(), std::nullopt},
      {{{"path", "/d/m.PDF"}, {"title", "T"}, {"subtitle", "S"}}, std::nullopt},
      {{{"path", "/d/m.pdf"}, {"title", "T"}, {"subtitle", "S"}, {"recipient", ""}}, std::nullopt},
      {{{"path", "/d/m.pdf"}, {"title", "T"}, {"subtitle", "S"}, {"recipient", 3}}, std::nullopt},
      {{{"path", "docs/m.pdf"}, {"title", "T"}, {"subtitle", "S"}}, chemin_attendu},
      {{{"path", "/d/m.docx"}, {"title", "T"}, {"subtitle", "S"}}, chemin_attendu},
      {{{"path", 5}, {"title", "T"}, {"subtitle", "S"}}, chemin_attendu},
      {{{"title", "T"}, {"subtitle", "S"}}, chemin_attendu},
      {Json::array(), chemin_attendu},
      {{{"path", "/d/m.pdf"}, {"title", "  "}, {"subtitle", "S"}}, "title : un texte est attendu"},
      {{{"path", "/d/m.pdf"}, {"subtitle", "S"}}, "title : un texte est attendu"},
      {{{"path", "/d/m.pdf"}, {"title", "T"}, {"subtitle", 5}}, "subtitle : un texte est attendu"},
      {{{"path", "/d/m.pdf"}, {"title", "T"}, {"subtitle", "S"}, {"format", "a4"}}, "format : propriété inconnue"},
  };
  for (const auto& [arguments, attendu] : cas) EXPECT_EQ(outil.valider(arguments), attendu) << arguments.dump();

  // Both files the call writes are declared as write targets, the DOCX being derived from the PDF
  // path. A path that is no text gives no target instead of an error.
  const auto cibles = outil.cibles(BancDeRediger::arguments());
  ASSERT_EQ(cibles.size(), 2u);
  EXPECT_EQ(cibles[0].chemin, "/docs/Mémoire technique.pdf");
  EXPECT_EQ(cibles[1].chemin, "/docs/Mémoire technique.docx");
  EXPECT_EQ(cibles[0].niveau, domain::Niveau::ECRITURE);
  EXPECT_EQ(cibles[1].niveau, domain::Niveau::ECRITURE);
  EXPECT_TRUE(outil.cibles(Json{{"path", 5}}).empty());
}

// --- Whole calls ---------------------------------------------------------------

TEST(Rediger, sans_trame_chaque_section_prend_les_passes_guidees_et_le_document_garde_un_tableau_des_moyens) {
  BancDeRediger banc;
  // Both descriptions mention the "nacelle", so either photo could serve section 2. That makes the
  // choice in section 3 show whether a photo already placed is held back.
  banc.matiere->photos_du_profil = {{.chemin = "/profil/nacelle.jpg", .description = "Nacelle élévatrice"},
                                    {.chemin = "/profil/grue.jpg", .description = "Grue et nacelle"}};
  Rediger outil = banc.outil();
  const application::ResultatOutil r = outil.executer(BancDeRediger::arguments(), banc.contexte);

  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, std::optional<bool>(true));
  // The produced paths are passed on from the material's answer as they are, PDF first.
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{"/docs/Mémoire technique.pdf", "/docs/Mémoire technique.docx"}));
  // No frame word in the subtitle: no frame line; the discarded heading's requirements are listed.
  EXPECT_EQ(r.contenu,
            "Produit : /docs/Mémoire technique.pdf et /docs/Mémoire technique.docx (3 pages).\n"
            "Clauses administratives sans section (à vérifier par l'utilisateur) : E04, E05.");
  // One entry only: the grid is read once for the whole run, not once per section.
  EXPECT_EQ(banc.matiere->conversations, std::vector<std::string>{"conv-1"});
  ASSERT_EQ(banc.matiere->productions.size(), 1u);
  const Production& p = banc.matiere->productions[0];
  EXPECT_EQ(p.chemin, "/docs/Mémoire technique.pdf");
  EXPECT_EQ(p.titre, "Mémoire technique");
  // No recipient was given, so the cover must not hold the key at all. An empty value would fail
  // this comparison.
  EXPECT_EQ(p.couverture, JsonOrdonne::parse(R"({"emetteur": "Plomberie Roy",
                                                 "sous_titre": "Réfection des salles de classe du collège"})"));

  // One section per written heading, the duplicate's id declared with its requirement's.
  EXPECT_EQ(titres(p.blocs, 1), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                    {MOYENS, {"E01"}}, {METHODE, {"E02", "E06"}}, {QUALITE, {"E03"}}}));
  // Without a frame, no section is served frame points.
  EXPECT_TRUE(banc.demandes("a-affectation").empty());
  for (const auto& titre : {MOYENS, METHODE, QUALITE}) {
    const auto points = banc.demandes("a-points");
    EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                            [&](const std::string& d) { return d.starts_with("[a-points] " + titre); }))
        << titre;
  }
  // Three model tables: only the first stays, and the paragraphs naming a table go with the others.
  EXPECT_EQ(combien(p.blocs, "table"), 1u);
  EXPECT_EQ(paragraphes_contenant(p.blocs, "Le tableau ci-dessous"), 1u);
  // The whole paragraph goes, with the sentence that names no table.
  EXPECT_EQ(paragraphes_contenant(p.blocs, "Les tableaux de bord"), 1u);

  // The photo placed in section 2 is not offered to section 3, whose figure comes after it.
  const auto preuves = banc.demandes("c-preuves");
  // One evidence request per written section, in order. The indexes below rely on it: 1 is section
  // 2 and 2 is section 3.
  ASSERT_EQ(preuves.size(), 3u);
  EXPECT_TRUE(contient(preuves[1], "figure 1"));
  EXPECT_TRUE(contient(preuves[1], "nacelle.jpg"));
  EXPECT_TRUE(contient(preuves[2], "figure 2"));
  EXPECT_FALSE(contient(preuves[2], "nacelle.jpg"));
  std::vector<std::string> images;
  for (const auto& b : p.blocs)
    if (type_du_bloc(b) == "image") images.push_back(b.at("path").get<std::string>());
  // The order of the images proves that the second photo was placed by section 3, after the one of
  // section 2, and that neither was used twice.
  EXPECT_EQ(images, (std::vector<std::string>{"/profil/nacelle.jpg", "/profil/grue.jpg"}));

  // Progress: each section opens on « rédaction », one event per change of phase.
  ASSERT_FALSE(banc.avancees.empty());
  EXPECT_EQ(banc.avancees.front(), (Avancee{1, 3, "Section 1 sur 3 : " + MOYENS + " — rédaction"}));
  // Two equal events in a row would mean that a pass announced a phase already running.
  for (std::size_t i = 1; i < banc.avancees.size(); ++i)
    EXPECT_NE(banc.avancees[i], banc.avancees[i - 1]);
  // The two phases are looked up for each section without fixing how many times a section goes
  // back from checking to writing.
  for (std::int64_t rang = 1; rang <= 3; ++rang) {
    const std::string titre = rang == 1 ? MOYENS : rang == 2 ? METHODE : QUALITE;
    const std::string debut = "Section " + std::to_string(rang) + " sur 3 : " + titre + " — ";
    EXPECT_NE(std::find(banc.avancees.begin(), banc.avancees.end(), Avancee{rang, 3, debut + "rédaction"}),
              banc.avancees.end());
    EXPECT_NE(std::find(banc.avancees.begin(), banc.avancees.end(), Avancee{rang, 3, debut + "vérification"}),
              banc.avancees.end());
  }
  // The total counts the three written headings. The discarded one is not a section and must not
  // appear in the progress.
  for (const auto& a : banc.avancees) EXPECT_EQ(a.total, 3);
}

TEST(Rediger, la_trame_vient_du_corps_choisi_sinon_du_sous_titre) {
  struct Cas {
    const char* nom;
    std::optional<std::string> corps;
    std::string sous_titre;
    std::string ligne;  // the frame line, "" when none
  };
  // The chosen trade comes first, even for a frame that is not automatic: "cvc" beats a subtitle
  // about plumbing. An unknown trade such as "charpente" falls back to the subtitle's words, and
  // when these match nothing the run goes on without a frame.
  const std::vector<Cas> cas = {
      {"sous-titre", std::nullopt, "Lot 05 : Plomberie sanitaire", "Trame de méthode : Plomberie sanitaire."},
      {"corps inconnu", "charpente", "Lot 05 : Plomberie sanitaire", "Trame de méthode : Plomberie sanitaire."},
      {"corps hors choix automatique", "cvc", "Lot 05 : Plomberie sanitaire", "Trame de méthode : Génie climatique."},
      {"aucun mot", "charpente", "Lot 07 : Menuiserie", ""},
  };
  for (const auto& c : cas) {
    BancDeRediger banc;
    Rediger outil = banc.outil({.corps = [&] { return c.corps; }});
    const auto r = outil.executer(BancDeRediger::arguments(c.sous_titre, "Ville de Lyon"), banc.contexte);
    ASSERT_TRUE(r.ok) << c.nom << " : " << r.contenu;
    EXPECT_EQ(contient(r.contenu, "Trame de méthode"), !c.ligne.empty()) << c.nom;
    if (!c.ligne.empty()) {
      // The line breaks on both sides check that the frame has a line of its own, after the
      // production message and before the list of discarded requirements.
      EXPECT_TRUE(contient(r.contenu, "\n" + c.ligne + "\n")) << c.nom << " : " << r.contenu;
    }
    EXPECT_EQ(banc.matiere->productions.at(0).couverture.value("destinataire", ""), "Ville de Lyon") << c.nom;
    const auto sections = titres(banc.blocs(), 1);
    if (c.ligne.empty()) {
      // Without a frame E03 stays under the quality heading, so three sections are written. With
      // one, E03 moves to the method section and the emptied heading gets no section, which leaves
      // two.
      EXPECT_EQ(sections.size(), 3u) << c.nom;
      EXPECT_TRUE(banc.demandes("a-affectation").empty()) << c.nom;
    } else {
      // The frame's section takes the waste clause it attracts, and is served the frame's points.
      EXPECT_EQ(sections, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                              {MOYENS, {"E01"}}, {METHODE, {"E02", "E06", "E03"}}}))
          << c.nom;
      EXPECT_FALSE(banc.demandes("a-affectation").empty()) << c.nom;
      const auto points = titres(banc.blocs(), 2);
      ASSERT_FALSE(points.empty()) << c.nom;
    }
  }
}

TEST(Rediger, les_lignes_des_exigences_completees_et_renvoyees_suivent_les_sections) {
  BancDeRediger banc;
  // E08 mentions method twice and invoicing once. It has to reach the method heading, not the
  // discarded one, or the assignment pass would never see it and could not send it out.
  banc.matiere->releves.push_back(releve("E08", "Méthode et méthodologie de facturation"));
  // Two replies are changed and the rest goes to the usual model: the check of the first section
  // reports E01 as not covered, and the assignment answers "0" for the invoicing clause.
  banc.llm->repondre_selon([](const RequeteLLM& requete) {
    const std::string& demande = requete.messages.back().texte;
    if (nom_de_la_passe(requete) == "d-relecture" && contient(demande, MOYENS))
      return ReponseLLM{.texte = R"({"non_couvertes": ["E01"]})"};
    if (nom_de_la_passe(requete) == "a-affectation" && contient(demande, "facturation")) return ReponseLLM{.texte = "0"};
    return modele_d_essai(requete);
  });
  Rediger outil = banc.outil();
  const auto r = outil.executer(BancDeRediger::arguments("Lot 05 : Plomberie"), banc.contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  // The whole text is compared because the order of the lines is part of the result: production,
  // frame, discarded, completed, then sent out. Only the production message ends in a full
  // sentence that the material wrote.
  EXPECT_EQ(r.contenu,
            "Produit : /docs/Mémoire technique.pdf et /docs/Mémoire technique.docx (3 pages).\n"
            "Trame de méthode : Plomberie sanitaire.\n"
            "Clauses administratives sans section (à vérifier par l'utilisateur) : E04, E05.\n"
            "Complétées après vérification : E01.\n"
            "Renvoyées hors de leur section : E08.");
}

TEST(Rediger, la_section_de_la_trame_se_construit_depuis_la_bibliotheque_du_metier) {
  BancDeRediger banc;
  banc.plan->consignes.choisir = "[b-choix] {exigence}\n{sens}";
  // The library is filled through the same reader as the plan, under the trade whose id is the
  // frame's. The paragraph is marked "socle".
  banc.plan->bibliotheque["plomberie"] = bibliotheque_depuis(
      {{"plomberie 1", JsonOrdonne::parse(R"({"corps": "plomberie", "point": "Réseaux", "paragraphes": [
          {"id": "reperage", "socle": true, "texte": "Les réseaux existants sont repérés avant toute dépose."}]})")}});
  banc.llm->repondre_selon([](const RequeteLLM& requete) {
    const std::string passe = nom_de_la_passe(requete);
    // Choice requests and requests without a tag get "non", so a paragraph that appears in the
    // document does not owe its place to a yes from the model.
    if (passe.empty() || passe == "b-choix") return ReponseLLM{.texte = "non"};
    return modele_d_essai(requete);
  });
  Rediger outil = banc.outil();
  const auto r = outil.executer(BancDeRediger::arguments("Lot 05 : Plomberie"), banc.contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(titres(banc.blocs(), 1), (std::vector<std::pair<std::string, std::vector<std::string>>>{
                                         {MOYENS, {"E01"}}, {METHODE, {"E02", "E06", "E03"}}}));
  // The "socle" paragraph is there word for word and once, although every choice was answered
  // "non".
  EXPECT_EQ(paragraphes_contenant(banc.blocs(), "Les réseaux existants sont repérés avant toute dépose."), 1u);
  // The guided passes wrote only the other heading.
  for (const char* passe : {"a-points", "b-paragraphes", "c-preuves"})
    for (const auto& demande : banc.demandes(passe)) EXPECT_FALSE(contient(demande, METHODE)) << passe;
  // The frame's code-built means table is the one kept: the model's table of the other section goes.
  std::size_t tableaux = 0;
  // The three columns single out the means tables. Their rows must hold "Pose des réseaux", which
  // comes from the material's moyens(), while the model's row says only "Pose".
  for (const auto& b : banc.blocs())
    if (type_du_bloc(b) == "table" && b.at("columns") == JsonOrdonne::parse(R"(["Moyen", "Nombre ou expérience", "Rôle sur ce marché"])")) {
      ++tableaux;
      EXPECT_NE(b.at("rows").dump().find("Pose des réseaux"), std::string::npos) << b.dump();
    }
  // At least one rather than exactly one, because the frame's section keeps all of its own tables.
  EXPECT_GE(tableaux, 1u);
  // The other section's table was dropped, so its paragraph pointing to "Le tableau ci-dessous"
  // has to go with it.
  EXPECT_EQ(paragraphes_contenant(banc.blocs(), "Le tableau ci-dessous"), 0u);
}

TEST(Rediger, la_redaction_libre_ne_s_ouvre_qu_au_grand_modele_du_hub_avec_son_gabarit) {
  struct Cas {
    const char* nom;
    domain::Capacites capacites;
    std::string gabarit;
    bool libre;
  };
  // Each refused case departs from the first in a single condition: a context of 99,999 tokens, a
  // local model, or no template. Any one of them is enough to bring back the guided passes.
  const std::vector<Cas> cas = {
      {"hub de 200 000 jetons", {.contexte = 200000, .local = false}, "[libre]", true},
      {"hub de 99 999 jetons", {.contexte = 99999, .local = false}, "[libre]", false},
      {"modèle local", {.contexte = 200000, .local = true}, "[libre]", false},
      {"sans gabarit", {.contexte = 200000, .local = false}, "", false},
  };
  for (const auto& c : cas) {
    BancDeRediger banc;
    banc.plan->consignes.rediger_libre = c.gabarit;
    banc.matiere->releves.push_back(releve("E08", "Méthode et méthodologie de facturation"));
    banc.llm->repondre_selon([](const RequeteLLM& requete) {
      const std::string passe = nom_de_la_passe(requete);
      if (passe == "a-affectation" && contient(requete.messages.back().texte, "facturation"))
        return ReponseLLM{.texte = "0"};
      // The free writing of a point, however its request opens.
      for (const char* guidee : {"a-points", "a-affectation", "b-paragraphes", "d-complement", "c-preuves", "d-relecture"})
        if (passe == guidee) return modele_d_essai(requete);
      // Any request that is not one of the guided passes is answered with plain text, 120 words in
      // 20 full sentences.
      return ReponseLLM{.texte = remplissage(120)};
    });
    Rediger outil = banc.outil({.capacites = [&] { return c.capacites; }});
    const auto r = outil.executer(BancDeRediger::arguments("Lot 05 : Plomberie"), banc.contexte);
    ASSERT_TRUE(r.ok) << c.nom << " : " << r.contenu;
    // The frame's section is written freely, or by the guided passes.
    const auto paragraphes = banc.demandes("b-paragraphes");
    // Equality with the flag checks both directions: in free writing no paragraph request names
    // the method section, and in the guided case at least one does.
    EXPECT_EQ(std::none_of(paragraphes.begin(), paragraphes.end(),
                           [](const std::string& d) { return contient(d, "[b-paragraphes] " + METHODE); }),
              c.libre)
        << c.nom;
    // Either way the clause the assignment sends out is listed.
    EXPECT_TRUE(contient(r.contenu, "\nRenvoyées hors de leur section : E08.")) << c.nom << " : " << r.contenu;
  }
}

TEST(Rediger, une_grille_vide_ou_rien_que_des_ecartees_ne_produit_rien) {
  struct Cas {
    const char* nom;
    JsonOrdonne grille;
    std::string texte;
  };
  // This text tells the caller what to do next, so it is kept apart from the one for a grid that
  // holds only discarded requirements. A grid that is no list and one with blank texts count as
  // empty.
  const std::string vide = "rediger : la grille d'exigences est vide ; relève-la d'abord (requirements), puis rappelle.";
  const std::vector<Cas> cas = {
      {"absente", JsonOrdonne::array(), vide},
      {"pas une liste", JsonOrdonne::object(), vide},
      {"textes blancs", JsonOrdonne::array({releve("E1", " "), releve("E2", "")}), vide},
      {"rien que des écartées", JsonOrdonne::array({releve("E1", "Pénalités de retard")}),
       "rediger : aucune section à écrire (rien que des écartées)."},
  };
  for (const auto& c : cas) {
    BancDeRediger banc;
    banc.matiere->releves = c.grille;
    Rediger outil = banc.outil();
    const auto r = outil.executer(BancDeRediger::arguments(), banc.contexte);
    EXPECT_FALSE(r.ok) << c.nom;
    EXPECT_EQ(r.contenu, c.texte) << c.nom;
    // The refusal has to come before the material is asked to produce, so no empty document is
    // ever written.
    EXPECT_TRUE(banc.matiere->productions.empty()) << c.nom;
    EXPECT_TRUE(r.fichiers_produits.empty()) << c.nom;
  }
}

TEST(Rediger, un_arret_pendant_la_premiere_section_produit_ce_qui_est_ecrit) {
  BancDeRediger banc;
  banc.llm->repondre_selon([&](const RequeteLLM& requete) {
    // The stop is raised while the first section is being written, through the context the tool is
    // running with. That section must still end and be produced.
    if (nom_de_la_passe(requete) == "b-paragraphes") banc.contexte.arret.lever();
    return modele_d_essai(requete);
  });
  Rediger outil = banc.outil();
  const auto r = outil.executer(BancDeRediger::arguments(), banc.contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(titres(banc.blocs(), 1).size(), 1u);
  EXPECT_EQ(titres(banc.blocs(), 1)[0].first, MOYENS);
  // No request may name the later sections: the run stops between sections and does not start the
  // next one.
  for (const auto& requete : banc.llm->requetes()) {
    EXPECT_FALSE(contient(requete.messages.back().texte, METHODE));
    EXPECT_FALSE(contient(requete.messages.back().texte, QUALITE));
  }
  for (const auto& a : banc.avancees) EXPECT_EQ(a.etape, 1);
  // A stop asked for by the run is not a cap, so the result must not speak of one.
  EXPECT_FALSE(contient(r.contenu, "borne"));

  // Stopped before the first section: nothing to produce.
  BancDeRediger arrete;
  arrete.contexte.arret.lever();
  Rediger autre = arrete.outil();
  const auto rien = autre.executer(BancDeRediger::arguments(), arrete.contexte);
  EXPECT_FALSE(rien.ok);
  // With nothing written the result uses the same text as a grid of discarded requirements, even
  // though this grid has sections to write. The model must not have been called at all.
  EXPECT_EQ(rien.contenu, "rediger : aucune section à écrire (rien que des écartées).");
  EXPECT_TRUE(arrete.llm->requetes().empty());
}

TEST(Rediger, une_erreur_du_modele_sort_de_l_appel) {
  BancDeRediger banc;
  banc.llm->echouer("le serveur a fermé la connexion");
  Rediger outil = banc.outil();
  // A failing model is not turned into a result: the exception goes through the tool to its
  // caller, and nothing is produced from a half-written document.
  EXPECT_THROW(outil.executer(BancDeRediger::arguments(), banc.contexte), std::runtime_error);
  EXPECT_TRUE(banc.matiere->productions.empty());
}

TEST(Rediger, une_section_bornee_finit_sur_ses_replis_et_la_ligne_de_resultat_la_nomme) {
  BancDeRediger banc;
  // Two passes are too few for a section in these runs, so each one meets its cap. The count
  // starts again with every section, and therefore all three are named below.
  Rediger outil = banc.outil({.passes_max = 2});
  const auto r = outil.executer(BancDeRediger::arguments(), banc.contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  for (const auto& titre : {MOYENS, METHODE, QUALITE})
    EXPECT_TRUE(contient(r.contenu, "\nSection « " + titre +
                                        " » : borne de 2 passes atteinte, section arrêtée là (à relire et compléter)."))
        << r.contenu;
  // Each section was cut, not the run: all three are produced.
  EXPECT_EQ(titres(banc.blocs(), 1).size(), 3u);
  EXPECT_FALSE(banc.contexte.arret.est_leve());
}

TEST(Rediger, des_reponses_illisibles_ou_toujours_non_donnent_les_replis_du_code) {
  // One unreadable reply, one constant "non" and one empty reply, given to every request. The tool
  // has to build the document from its own fallbacks in each case.
  for (const char* reponse : {"???", "non", ""}) {
    BancDeRediger banc;
    banc.llm->repondre_selon([&](const RequeteLLM&) { return ReponseLLM{.texte = reponse}; });
    Rediger outil = banc.outil();
    const auto r = outil.executer(BancDeRediger::arguments("Lot 05 : Plomberie"), banc.contexte);
    ASSERT_TRUE(r.ok) << reponse << " : " << r.contenu;
    // Two sections, as in other runs with the plumbing frame: E03 joins the method section and the
    // quality heading has nothing left to write.
    EXPECT_EQ(titres(banc.blocs(), 1).size(), 2u) << reponse;
  }
}

TEST(Rediger, la_ligne_de_langue_suit_le_systeme_et_le_rappel_la_derniere_demande) {
  BancDeRediger banc;
  // The spaces and the line break around the language line are there to be trimmed. The comparison
  // below expects the system prompt, one blank line, then the bare line.
  Rediger outil = banc.outil({.ligne_de_langue = "  Write the document in English.\n", .rappel_de_langue = "Answer in English."});
  ASSERT_TRUE(outil.executer(BancDeRediger::arguments(), banc.contexte).ok);
  ASSERT_FALSE(banc.llm->requetes().empty());
  for (const auto& requete : banc.llm->requetes()) {
    EXPECT_EQ(requete.systeme, "Tu rédiges un mémoire technique.\n\nWrite the document in English.");
    // The reminder closes the last message of every request, not just the first, so it stays the
    // last thing the model reads before it answers.
    EXPECT_TRUE(requete.messages.back().texte.ends_with("\n\nAnswer in English."));
  }
  // Blank: the card's prompt and the request as they stand.
  BancDeRediger francais;
  // Blank options must leave no trace, not even the blank line that would separate them from the
  // prompt.
  Rediger autre = francais.outil({.ligne_de_langue = " \n", .rappel_de_langue = "  "});
  ASSERT_TRUE(autre.executer(BancDeRediger::arguments(), francais.contexte).ok);
  for (const auto& requete : francais.llm->requetes()) {
    EXPECT_EQ(requete.systeme, "Tu rédiges un mémoire technique.");
    EXPECT_FALSE(contient(requete.messages.back().texte, "English"));
  }
}

TEST(Rediger, une_production_refusee_rend_son_message_et_les_memes_lignes) {
  BancDeRediger banc;
  banc.matiere->refuser = true;
  Rediger outil = banc.outil();
  const auto r = outil.executer(BancDeRediger::arguments("Lot 05 : Plomberie"), banc.contexte);
  EXPECT_FALSE(r.ok);
  // The refusal takes the place of the production message, and the lines on the frame and the
  // discarded requirements follow as they do after a success, so the caller still learns what
  // needs checking.
  EXPECT_EQ(r.contenu,
            "Production refusée : un bloc sort du schéma.\nTrame de méthode : Plomberie sanitaire.\n"
            "Clauses administratives sans section (à vérifier par l'utilisateur) : E04, E05.");
  EXPECT_TRUE(r.fichiers_produits.empty());
}

}  // namespace
}  // namespace rediger_test
}  // namespace orvalin::kernel::redaction
