// The workshop's traced production: values judged against what the
// conversation was served, found again on the pages of the file written, the
// record kept beside the state and the citations that do not hold reported.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "documents/application/tracabilite.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/pose_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "provenance/provenance.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/lecteur_de_pieces_factice.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using domain::Composition;
using domain::Paragraphe;
using tests::DossierTemporaire;

// The same path is the key of the pages in the fake reader, the provenance noted in the registry
// and the file named by the citations. The three must stay equal for a cited value to be found at
// its source.
constexpr std::string_view DEVIS = "/dossier/devis.pdf";
// Must remain a verbatim piece of the second page that SetUp gives the devis, since cite() pairs
// it with page 2.
constexpr std::string_view EXTRAIT = "Gros œuvre : 12 500 € HT";
// Matched whole against a line of the report in one test and searched for to prove its absence in
// another, so a change of wording in the workshop must be carried here, or the absence check
// passes for nothing.
constexpr std::string_view CITATIONS = "Citations qui ne tiennent pas (corrige l'extrait ou la page si l'information vient de là) :";

// The page is fixed at 2 whatever the extract, so a caller who passes another extract must take it
// from that page for the citation to hold.
Paragraphe cite(std::string texte, std::string extrait = std::string(EXTRAIT)) {
  return Paragraphe{.texte = std::move(texte),
                    .sources = {domain::SourceCitee{.fichier = std::string(DEVIS), .extrait = std::move(extrait), .page = 2}}};
}

// The last piece is added even when empty: "a\nb" gives two lines, "a\n" gives "a" and an empty
// one, and an empty text gives one empty line, so front() is valid on the result.
std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1)
    lignes.push_back(texte.substr(debut, fin - debut));
  lignes.push_back(texte.substr(debut));
  return lignes;
}

// The text without blanks of any kind, as the PDF engine may give them.
std::string sans_blancs(std::string texte) {
  // The first three blanks take several bytes in UTF-8, hence the erase by the blank's own size.
  // The search restarts from the beginning after each removal and ends when none is left: "12 500
  // €" becomes "12500€".
  for (const std::string_view blanc : {"\u00A0", "\u202F", "\u2009", " ", "\n", "\t"})
    for (std::size_t pos; (pos = texte.find(blanc)) != std::string::npos;) texte.erase(pos, blanc.size());
  return texte;
}

// Every zone stands within its page, a line high, and the characters of `pdf`
// whose centre lies in its box hold its value.
void zones_sur_les_valeurs(const Tracabilite& t, const fs::path& pdf) {
  const auto pages = knowledge::caracteres_des_pages(pdf);
  // A failed ASSERT leaves this helper but not the test that called it. It stops here because the
  // pages are dereferenced just below.
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  ASSERT_EQ(static_cast<std::size_t>(t.pages), pages->size());
  for (const Zone& z : t.zones) {
    SCOPED_TRACE(z.valeur);
    // Pages are numbered from 1. Both bounds are fatal checks since the number, less one, indexes
    // the vector further down.
    ASSERT_GE(z.page, 1);
    ASSERT_LE(static_cast<std::size_t>(z.page), pages->size());
    // Zones are expressed in percent of the page, from 0 to 100 on both axes, so these limits do
    // not depend on the paper size.
    EXPECT_GE(z.l, 0.0);
    EXPECT_GE(z.t, 0.0);
    EXPECT_GT(z.w, 0.0);
    EXPECT_GT(z.h, 0.0);
    EXPECT_LE(z.l + z.w, 100.0);
    EXPECT_LE(z.t + z.h, 100.0);
    // Less than a twentieth of the page's height: a box that swallowed a whole paragraph would
    // hold the value too, and pass the text check below.
    EXPECT_LT(z.h, 5.0);
    const auto& page = (*pages)[static_cast<std::size_t>(z.page - 1)];
    const double gauche = z.l * page.largeur / 100, droite = (z.l + z.w) * page.largeur / 100;
    // The vertical axis is turned over: a zone's t goes down from the top of the page, while
    // character boxes are measured up from the bottom. On a page 800 high, t = 10 and h = 2 give
    // haut = 720 and bas = 704.
    const double haut = page.hauteur - z.t * page.hauteur / 100, bas = page.hauteur - (z.t + z.h) * page.hauteur / 100;
    std::string dedans;
    for (const auto& c : page.caracteres) {
      // Judging by the centre keeps a character whose box slightly overflows the zone, and leaves
      // out a neighbour that merely touches it.
      const double x = (c.boite.gauche + c.boite.droite) / 2, y = (c.boite.bas + c.boite.haut) / 2;
      if (x > gauche && x < droite && y > bas && y < haut) dedans += c.texte;
    }
    // Containment rather than equality, so a neighbouring character caught in the box is
    // tolerated. Blanks are removed on both sides because the engine may return them in another
    // form, or not at all.
    EXPECT_NE(sans_blancs(dedans).find(sans_blancs(z.valeur)), std::string::npos) << dedans;
  }
}

// A review that only says its instruction and keeps the file it was shown.
class RevueDEssai final : public RevueVisuelle {
 public:
  std::vector<fs::path> vus;
  Revue passe(const std::string&, const fs::path& pdf, const std::vector<int>&) override {
    vus.push_back(pdf);
    // No finding in the first member, just the text that the citations test expects as the last
    // line of the report.
    return Revue{{}, "Regarde les planches."};
  }
};

// A DOCX twin that keeps the heading pages it was given.
class DocxDEssai final : public ExportDocx {
 public:
  // One entry per export, so its size also tells how many times the twin was written.
  std::vector<std::map<std::string, std::vector<int>>> pages_recues;
  commun::Resultat<bool> exporter(const Composition&, const domain::StyleDocument&,
                                  const std::map<std::string, std::vector<int>>& pages_des_titres, langues::Langue,
                                  const fs::path& chemin) override {
    pages_recues.push_back(pages_des_titres);
    tests::ecrire_fichier(chemin, "docx");
    return true;
  }
};

// Gives each test its own folder, registry and fake reader, with one devis already read in
// "conv-1". Ateliers built by the same test share the state folder and the registry, so one can
// find or erase what another left.
class AtelierTrace : public ::testing::Test {
 protected:
  // Declared first because the paths below are initialised from it, in order of declaration.
  DossierTemporaire dossier;
  // SetUp leaves this folder uncreated: the refusal test relies on its absence to prove that no
  // state was written.
  fs::path donnees = dossier / "donnees";
  fs::path documents = dossier / "Documents";
  fs::path pdf = documents / "rapport.pdf";
  std::shared_ptr<provenance::RegistreDesSources> registre = std::make_shared<provenance::RegistreDesSources>();
  std::shared_ptr<soutien::LecteurDePiecesFactice> pieces = std::make_shared<soutien::LecteurDePiecesFactice>();
  kernel::ContexteOutil contexte = soutien::contexte_d_outil("conv-1", "run-1");

  void SetUp() override {
    fs::create_directories(documents);
    // The pages are given in order: the address is on page 1 and the amount on page 2, the page
    // that cite() names.
    pieces->poser(std::string(DEVIS),
                  {"Contact chantier : chantier@macon.fr", "Gros œuvre : 12 500 € HT pour le lot maçonnerie."});
    // The devis was read by a tool of the conversation.
    registre->apres(kernel::AppelOutil{},
                    kernel::ResultatOutil{.ok = true, .contenu = "devis", .provenance = std::string(DEVIS), .tiers = true},
                    contexte);
  }

  // Callers choose the review or the DOCX export through the options, but the style, tracing,
  // registry and reader set here replace whatever they passed.
  Atelier atelier(bool tracer = true, OptionsDeLAtelier options = {}) {
    options.style_par_defaut = [] { return tests::style_d_essai(""); };
    options.tracer = tracer;
    options.registre = registre;
    options.lecteur = pieces;
    return Atelier(donnees, std::move(options));
  }

  // The folder's key comes from the normalised path that was requested, even when the file was
  // written under another name.
  fs::path fichier_de_tracabilite(const fs::path& chemin) const {
    return donnees / cle_de(chemin_normalise(chemin)) / "tracabilite.json";
  }

  // A function that returns a value cannot use ASSERT, so an unreadable record is noted as a
  // failure and an empty one returned. Callers therefore check the number of zones before indexing
  // them.
  Tracabilite tracabilite(const fs::path& chemin) const {
    const auto lu = depuis_json(tests::lire_fichier(fichier_de_tracabilite(chemin)));
    EXPECT_TRUE(lu.ok()) << lu.erreur().message;
    return lu.ok() ? *lu : Tracabilite{};
  }
};

// Holds two traceable values, one cited amount and one uncited address. The leading lines carry
// none, so they move the zones down the page without changing their number.
Composition devis_cite(int avant = 0) {
  Composition c{"Mémoire technique", {}};
  for (int i = 0; i < avant; ++i) c.blocs.emplace_back(Paragraphe{.texte = "Une ligne qui pousse la suite plus bas."});
  c.blocs.emplace_back(cite("Le gros œuvre coûte 12 500 € selon le devis."));
  c.blocs.emplace_back(Paragraphe{.texte = "Pour la visite, écrire à chantier@macon.fr."});
  return c;
}

TEST_F(AtelierTrace, une_production_tracee_garde_son_record_dont_les_zones_tombent_sur_les_valeurs) {
  Atelier a = atelier();
  const auto r = a.produire(devis_cite(), pdf, std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{pdf.string()});
  const std::string fichier = tests::lire_fichier(fichier_de_tracabilite(pdf));
  const Tracabilite t = tracabilite(pdf);
  // The record is read, then serialised again: equality with the file shows that nothing is lost
  // either way.
  EXPECT_EQ(fichier, vers_json(t));  // written whole, as the record's own text
  EXPECT_EQ(t.document, pdf.string());
  ASSERT_EQ(t.zones.size(), 2U) << fichier;
  EXPECT_EQ(t.zones[0].valeur, "12 500 €");
  EXPECT_EQ(t.zones[0].encadre, "bleu");
  ASSERT_TRUE(t.zones[0].source);
  EXPECT_EQ(t.zones[0].source->piece, DEVIS);
  EXPECT_EQ(t.zones[0].source->page, 2);
  EXPECT_EQ(t.zones[1].valeur, "chantier@macon.fr");
  EXPECT_EQ(t.zones[1].genre, "email");
  EXPECT_EQ(t.zones[1].encadre, "bleu");  // served by the devis, though uncited
  EXPECT_TRUE(t.non_retrouvees.empty());
  EXPECT_TRUE(t.citations_non_verifiees.empty());
  zones_sur_les_valeurs(t, pdf);
  EXPECT_TRUE(lignes_de(r.contenu).front().starts_with("Document produit : " + pdf.string() + " (" +
                                                       std::to_string(t.pages) + " page(s), 2 blocs dont 0 titres)."))
      << r.contenu;
  EXPECT_EQ(r.contenu.find(CITATIONS), std::string::npos) << r.contenu;
  EXPECT_TRUE(a.composition_de(pdf).ok());
}

TEST_F(AtelierTrace, un_identifiant_jamais_lu_refuse_la_production_sans_rien_ecrire) {
  Atelier a = atelier();
  // Three mentions of two unknown addresses: the refusal names each once, alain before zoe though
  // zoe comes first in the text. The site's address, present in the devis, is not named.
  const Composition inconnus{"Contacts", {Paragraphe{.texte = "Écrire à zoe@ailleurs.fr, puis à alain@ailleurs.fr."},
                                          Paragraphe{.texte = "Relancer zoe@ailleurs.fr et chantier@macon.fr."}}};
  const std::string refus =
      "create_document refusé : identifiant ou adresse jamais lus dans une pièce, une page ou la demande : "
      "alain@ailleurs.fr, zoe@ailleurs.fr. Lis la pièce qui les porte, ou retire-les.";

  // A fresh path: no file, no state, no index.
  const auto r = a.produire(inconnus, pdf, std::nullopt, contexte);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, refus);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(donnees));

  // A document already produced keeps its file, its state and its record.
  ASSERT_TRUE(a.produire(devis_cite(), pdf, std::nullopt, contexte).ok);
  const std::string avant_pdf = tests::lire_fichier(pdf);
  const std::string avant_record = tests::lire_fichier(fichier_de_tracabilite(pdf));
  const auto refuse = a.produire(inconnus, pdf, std::nullopt, contexte);
  EXPECT_EQ(refuse.contenu, refus);
  EXPECT_EQ(tests::lire_fichier(pdf), avant_pdf);
  EXPECT_EQ(tests::lire_fichier(fichier_de_tracabilite(pdf)), avant_record);
  // The refused composition must not have replaced the one saved by the previous production.
  EXPECT_EQ(a.composition_de(pdf).valeur(), devis_cite());

  // Typed by the user in a request, they were read.
  registre->noter_demande("conv-1", "Mets Zoe@ailleurs.fr et alain@ailleurs.fr en copie.");
  const auto apres = a.produire(inconnus, pdf, std::nullopt, contexte);
  ASSERT_TRUE(apres.ok) << apres.contenu;
  // One zone per mention, not per value: zoe twice, alain and the site's address once.
  EXPECT_EQ(tracabilite(pdf).zones.size(), 4U);
}

TEST_F(AtelierTrace, les_citations_qui_ne_tiennent_pas_sont_rapportees_huit_au_plus_avant_la_revue) {
  auto revue = std::make_shared<RevueDEssai>();
  Atelier a = atelier(true, OptionsDeLAtelier{.revue = revue});
  Composition c{"Lots", {cite("Le gros œuvre coûte 12 500 € selon le devis.")}};
  // Lot 1 claims "1 001 €" and lot 9 "9 009 €", amounts missing from the cited extract, so nine
  // citations fail beside the one that holds.
  for (int lot = 1; lot <= 9; ++lot)
    c.blocs.emplace_back(cite("Le gros œuvre du lot " + std::to_string(lot) + " vaut " + std::to_string(lot) + " 00" +
                              std::to_string(lot) + " €."));
  contexte.voit_les_images = true;
  const auto r = a.produire(c, pdf, std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  const Tracabilite t = tracabilite(pdf);
  ASSERT_EQ(t.citations_non_verifiees.size(), 9U) << vers_json(t);
  std::vector<std::string> attendues{"Document produit", std::string(CITATIONS)};
  // The nine entries asserted above keep this index in range. They come in document order, so i =
  // 0 is lot 1 and "1 001 €".
  for (std::size_t i = 0; i < CITATIONS_RAPPORTEES; ++i) {
    const auto& [valeur, raison] = t.citations_non_verifiees[i];
    EXPECT_EQ(valeur, std::to_string(i + 1) + " 00" + std::to_string(i + 1) + " €");
    EXPECT_FALSE(raison.empty());
    // Built from the reason kept in the record, so the report and the record must give the same
    // one.
    attendues.push_back("- " + valeur + " : " + raison);
  }
  attendues.emplace_back("Regarde les planches.");
  auto lignes = lignes_de(r.contenu);
  ASSERT_FALSE(lignes.empty());
  EXPECT_TRUE(lignes.front().starts_with("Document produit : "));
  // The first line carries the path and the page count. It is checked by its prefix, then reduced
  // to a fixed text so that the rest can be compared line by line, order included.
  lignes.front() = "Document produit";
  EXPECT_EQ(lignes, attendues);
  // The ninth failure stays in the record but goes past the limit of the report.
  EXPECT_EQ(r.contenu.find("9 009 €"), std::string::npos);
  EXPECT_EQ(t.zones.front().encadre, "bleu");  // the one that holds is not listed
  EXPECT_EQ(revue->vus, std::vector<fs::path>{pdf});
}

TEST_F(AtelierTrace, une_production_non_tracee_n_ecrit_pas_de_record_et_efface_celui_d_avant) {
  const Composition inconnue{"Contact", {Paragraphe{.texte = "Écrire à zoe@ailleurs.fr."}}};
  Atelier sans = atelier(false);
  const auto r = sans.produire(inconnue, pdf, std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;  // no guard without tracing
  EXPECT_TRUE(fs::exists(donnees / cle_de(chemin_normalise(pdf)) / "composition.json"));
  EXPECT_FALSE(fs::exists(fichier_de_tracabilite(pdf)));

  // A record of a traced render does not outlive the next, untraced, one.
  ASSERT_TRUE(atelier().produire(devis_cite(), pdf, std::nullopt, contexte).ok);
  // Without this check, the absence asserted after the untraced render could simply mean that no
  // record had been written.
  ASSERT_TRUE(fs::exists(fichier_de_tracabilite(pdf)));
  ASSERT_TRUE(sans.produire(devis_cite(3), pdf, std::nullopt, contexte).ok);
  EXPECT_FALSE(fs::exists(fichier_de_tracabilite(pdf)));
}

TEST_F(AtelierTrace, a_cote_d_un_fichier_verrouille_la_copie_ecrite_est_tracee) {
  Atelier a = atelier();
  ASSERT_TRUE(a.produire(devis_cite(), pdf, std::nullopt, contexte).ok);
  const Tracabilite premiere = tracabilite(pdf);
  // Taking away the write permission makes the file count as locked, which sends the next
  // production to a numbered copy.
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const auto r = a.produire(devis_cite(6), pdf, std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path copie = documents / "rapport (2).pdf";
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{copie.string()});
  EXPECT_FALSE(fs::exists(fichier_de_tracabilite(copie).parent_path()));  // the state stays under the request
  const Tracabilite t = tracabilite(pdf);
  // The record sits in the folder of the requested path but names the copy, the file its zones
  // were measured on.
  EXPECT_EQ(t.document, copie.string());
  ASSERT_EQ(t.zones.size(), 2U) << vers_json(t);
  EXPECT_GT(t.zones[0].t, premiere.zones[0].t + premiere.zones[0].h);  // lower: six lines above it now
  zones_sur_les_valeurs(t, copie);
  fs::permissions(pdf, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(AtelierTrace, un_rapport_court_rendu_de_nouveau_est_trace_sur_le_rendu_final_sans_pages_de_titres) {
  auto docx = std::make_shared<DocxDEssai>();
  Atelier a = atelier(true, OptionsDeLAtelier{.docx = docx});
  domain::StyleDocument style = tests::style_d_essai("report");
  style.page_de_garde = true;
  style.sommaire = true;
  Composition c = devis_cite();
  // Gives the summary a heading to list, so the empty map received at the end does not come from a
  // document without headings.
  c.blocs.insert(c.blocs.begin(), domain::Titre{.texte = "Gros œuvre"});
  const auto r = a.produire(c, pdf, "docx", contexte, style);
  ASSERT_TRUE(r.ok) << r.contenu;
  // Proves that the layout did drop the cover and the summary. The single page and the page 1 zone
  // checked below depend on it.
  ASSERT_NE(r.contenu.find("Couverture et sommaire retiré(s) par la mise en page"), std::string::npos) << r.contenu;
  const Tracabilite t = tracabilite(pdf);
  EXPECT_EQ(t.pages, 1);
  ASSERT_EQ(t.zones.size(), 2U) << vers_json(t);
  EXPECT_EQ(t.zones[0].page, 1);
  zones_sur_les_valeurs(t, pdf);
  // A single export, although the PDF was laid out again: the twin is written once, with no
  // heading pages left from the first layout.
  ASSERT_EQ(docx->pages_recues.size(), 1U);
  EXPECT_TRUE(docx->pages_recues.front().empty());
}

}  // namespace
}  // namespace orvalin::documents::application
