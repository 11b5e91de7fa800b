/*
 * Checks how pages are judged to impose an obligation, and how the obliged pages that no
 * requirement cites are listed. impose decides for one page by the binding patterns of the
 * language tables; pages_d_obligations_sans_exigence applies it to a whole document and removes
 * the cited page numbers. Most tests use the shipped tables, and the last one writes its own to
 * see what happens when a language has no pattern. The log is captured because a check that could
 * not be made must be reported there.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.hpp"
#include "support/processus_neuf.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::knowledge {
namespace {

using soutien::CaptureDuJournal;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The binding words are "doit" in the French page and "shall" in the English one; the two LIBRE
// pages have neither.
const std::string PAGE_FRANCAISE_OBLIGEE = "Le titulaire doit remettre le planning des travaux avant le démarrage.";
const std::string PAGE_FRANCAISE_LIBRE = "Le chantier se situe au rez-de-chaussée de la résidence des Lilas.";
const std::string PAGE_ANGLAISE_OBLIGEE = "The contractor shall provide the schedule of the works to the client.";
const std::string PAGE_ANGLAISE_LIBRE = "The site is on the ground floor of the building, next to the car park.";
// Mostly English, with one French clause that binds.
const std::string PAGE_ANGLAISE_CLAUSE_FRANCAISE =
    "The drawings of the ground floor and the list of the rooms are attached to this file. "
    "Le titulaire doit les signer.";

TEST(LirePagesObligations, juge_chaque_page_selon_sa_langue) {
  struct Cas {
    std::string texte;
    bool attendu;
  };
  const std::vector<Cas> cas{
      {PAGE_FRANCAISE_OBLIGEE, true},
      {"Les entreprises sont tenues de fournir une attestation d'assurance.", true},
      {PAGE_FRANCAISE_LIBRE, false},
      {PAGE_ANGLAISE_OBLIGEE, true},
      {PAGE_ANGLAISE_LIBRE, false},
      // The French pattern applies to every page, whatever its language.
      {PAGE_ANGLAISE_CLAUSE_FRANCAISE, true},
      // A French page is judged by the French pattern only: an English word does not bind it.
      {"Le titulaire fournit le planning des travaux pour la réunion (must).", false},
      {"", false},
  };
  CaptureDuJournal journal;
  for (const auto& c : cas) EXPECT_EQ(impose(c.texte), c.attendu) << c.texte;
  // Both shipped tables have the pattern: no check goes unverified.
  EXPECT_EQ(journal.combien_contiennent("contrôle"), 0u);
}

TEST(LirePagesObligations, donne_dans_l_ordre_les_pages_obligees_sans_exigence) {
  // Page numbers start at 1. The binding pages are 1, 3, 5 and 7: the empty fourth page keeps its
  // number, and page 5 counts through its French clause.
  const Pages pages({PAGE_FRANCAISE_OBLIGEE, PAGE_FRANCAISE_LIBRE, PAGE_ANGLAISE_OBLIGEE, "", PAGE_ANGLAISE_CLAUSE_FRANCAISE,
                     PAGE_ANGLAISE_LIBRE, PAGE_FRANCAISE_OBLIGEE});
  EXPECT_EQ(pages_d_obligations_sans_exigence(pages, {}), (std::vector<int>{1, 3, 5, 7}));
  // Cited pages drop out, whatever else the set holds (0, pages beyond the end).
  EXPECT_EQ(pages_d_obligations_sans_exigence(pages, {0, 3, 7, 42}), (std::vector<int>{1, 5}));
  EXPECT_TRUE(pages_d_obligations_sans_exigence(pages, {1, 3, 5, 7}).empty());
  EXPECT_TRUE(pages_d_obligations_sans_exigence(Pages{}, {}).empty());
}

TEST(LirePagesObligations, le_lecteur_du_poste_sert_de_lecteur_de_pieces) {
  DossierTemporaire d;
  const auto chemin = (d / "cctp.txt").string();
  ecrire_fichier(chemin, PAGE_FRANCAISE_OBLIGEE);
  LecteurDuPoste lecteur;
  // The call goes through the interface, so this also checks that LecteurDuPoste fulfils it with
  // the same pages as lire_pages.
  LecteurDePieces& port = lecteur;
  const Pages lues = port.pages(chemin);
  EXPECT_EQ(lues, lire_pages(chemin));
  EXPECT_EQ(lecteur.taille(), 1u);  // served through the port, kept in the cache
  EXPECT_EQ(pages_d_obligations_sans_exigence(lues, {}), (std::vector<int>{1}));
}

using tests::dans_un_processus_neuf;
using tests::verifier;

TEST(LirePagesObligations, une_langue_sans_motif_n_impose_rien_et_le_dit) {
  // The body sets an environment variable and needs its own language tables, so it is kept apart
  // from the other tests. Its bool is the verdict.
  dans_un_processus_neuf([] {
    DossierTemporaire dossier;
    // Set before the first call to impose, which must find the tables written below.
    setenv("ORVALIN_DONNEES", dossier.chemin().c_str(), 1);
    // The TOML single quotes keep backslashes as they are, so only the C++ escape is undone and
    // the pattern is read as (?i)\bdoit\b.
    ecrire_fichier(dossier / "langues" / "tables" / "fr.toml",
                   "[noms]\nfr = \"français\"\nen = \"anglais\"\n"
                   "[controles]\nnon_verifie = \"non vérifié en {langue}\"\n"
                   "[detection]\nmots_outils = [\"le\", \"la\", \"les\", \"des\", \"pour\"]\n"
                   "[pieces]\nobligation = '(?i)\\bdoit\\b'\n");
    ecrire_fichier(dossier / "langues" / "tables" / "en.toml",
                   "[noms]\nfr = \"French\"\nen = \"English\"\n"
                   "[controles]\nnon_verifie = \"not verified in {langue}\"\n"
                   "[detection]\nmots_outils = [\"the\", \"of\", \"to\", \"are\", \"this\"]\n"
                   "[pieces]\nobligation = ''\n");
    CaptureDuJournal journal;
    // The expected message comes from the French table: its non_verifie text with {langue}
    // replaced by its own name for en, "anglais".
    const auto non_verifies = [&] { return journal.combien_contiennent("contrôle non vérifié en anglais"); };
    // &= does not short-circuit, so the later checks still run and report after one has failed.
    bool ok = true;
    ok &= verifier(!impose(PAGE_ANGLAISE_OBLIGEE), "page anglaise comptée sans motif anglais");
    ok &= verifier(non_verifies() == 1, "non vérifié en anglais non journalisé");
    // The French clause decides before the page's language is looked at.
    ok &= verifier(impose(PAGE_ANGLAISE_CLAUSE_FRANCAISE), "clause française ignorée");
    ok &= verifier(!impose(PAGE_FRANCAISE_LIBRE), "page française libre comptée");
    // Still 1: neither the page settled by its French clause nor the French page needed the
    // English pattern.
    ok &= verifier(non_verifies() == 1, "journalisé sans page anglaise à juger");
    const Pages pages({PAGE_ANGLAISE_OBLIGEE, PAGE_FRANCAISE_OBLIGEE});
    // Page 1 is English and cannot be judged, so it is left out and logged once more; page 2 says
    // "doit" and is listed. The count going from 1 to 2 shows that the message is repeated for
    // each such page.
    ok &= verifier(pages_d_obligations_sans_exigence(pages, {}) == std::vector<int>{2}, "pages obligées");
    ok &= verifier(non_verifies() == 2, "non vérifié de la page anglaise non journalisé");
    return ok;
  });
}

}  // namespace
}  // namespace orvalin::knowledge
