/*
 * Checks how a PC is judged fit to run a local model, and the sentences shown to the user. A
 * Releve holds the memory, graphics cards and free disk; verdict_du_pc turns it into a level and a
 * reason, capacite_a_l_instant says whether the model fits right now, and corriger_verdict revises
 * the level after a measured speed. Those tests use invented readings, so their figures are fixed.
 * The later ones check the sources of the readings: the process list, the server's device listing,
 * /proc and the running of outside programs with a time limit. Sentences are compared whole, so a
 * change of wording or rounding shows here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "llm/llm.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::llm {
namespace {

using domain::Niveau;
constexpr std::uint64_t MIB = 1048576ULL;

ModeleLocal modele_de_6_go() { return *modele_du_catalogue("qwen3.5-9b"); }

// Total and free memory both get ram_go, so a test about missing memory has to lower ram_libre
// afterwards. By default there is no card and plenty of disk, which leaves one thing at a time to
// decide the verdict.
Releve releve(double ram_go, std::vector<Gpu> gpus = {}, std::uint64_t disque = 100 * GIO) {
  return Releve{static_cast<std::uint64_t>(ram_go * static_cast<double>(GIO)),
                static_cast<std::uint64_t>(ram_go * static_cast<double>(GIO)), std::move(gpus), disque};
}

TEST(VerdictDuPc, suit_la_premiere_regle_qui_s_applique) {
  struct Cas {
    const char* nom;
    Releve releve;
    bool deja_telecharge;
    Verdict attendu;
  };
  // Memory and disk are judged before the card: the first two rows have no card either, yet come
  // out INSUFFISANTE, not LENTE. The disk needs the file plus one GIO (6,3 Go), unless the model
  // is already there. A card needs 7 Go, one more than the entry's vram_requise of 6 GIO. An
  // integrated card is passed over even with 16 Go.
  const std::vector<Cas> cas{
      {"13,9 Go de mémoire", releve(13.9), false,
       {Niveau::INSUFFISANTE, "Ce PC a 14 Go de mémoire, il en faut 16."}},
      {"disque trop petit", releve(16, {}, 2 * GIO), false,
       {Niveau::INSUFFISANTE,
        "Il faut 6,3 Go libres sur le disque pour le modèle, il en reste 2 Go."}},
      {"disque petit mais modèle déjà là", releve(16, {}, 2 * GIO), true,
       {Niveau::LENTE, "Pas de carte graphique dédiée : l'IA locale tourne sur le processeur, plus lentement."}},
      {"carte dédiée de 8 Go", releve(14, {Gpu{"NVIDIA GeForce RTX 4060", 8 * GIO, 7 * GIO, false}}), false,
       {Niveau::CONFORTABLE, "La carte graphique NVIDIA GeForce RTX 4060 (8 Go) fait tourner l'IA locale à bonne vitesse."}},
      {"carte dédiée de 6 Go", releve(32, {Gpu{"AMD Radeon RX 7600", 6 * GIO, 5 * GIO, false}}), false,
       {Niveau::LENTE,
        "La carte graphique AMD Radeon RX 7600 a 6 Go, il en faut 7 : une partie tourne sur le processeur, plus lentement."}},
      {"seulement une carte intégrée", releve(16, {Gpu{"Intel(R) UHD Graphics", 16 * GIO, 16 * GIO, true}}), false,
       {Niveau::LENTE, "Pas de carte graphique dédiée : l'IA locale tourne sur le processeur, plus lentement."}},
  };
  for (const auto& c : cas) EXPECT_EQ(verdict_du_pc(c.releve, modele_de_6_go(), c.deja_telecharge), c.attendu) << c.nom;
}

TEST(VerdictDuPc, quatorze_go_exactement_passent_la_premiere_regle) {
  // The sentence asks for 16 Go, but the cut is at 14, and 14 itself passes. At 13.9 the PC is
  // refused, although the rounded figure in the message also reads 14.
  EXPECT_NE(verdict_du_pc(releve(14), modele_de_6_go()).niveau, Niveau::INSUFFISANTE);
}

TEST(VerdictCapacite, dit_ce_qui_manque_maintenant) {
  const auto m = modele_de_6_go();
  const std::vector<Programme> gros{{"firefox", 3 * GIO}};
  // On the processor the need is the file plus 2 GiB (7,3 Go).
  Releve sans_carte = releve(16);
  // Only the free memory is lowered. The total stays at 16, so the refusal comes from what is
  // available now and not from the size of the PC.
  sans_carte.ram_libre = 4 * GIO;
  const auto c1 = capacite_a_l_instant(sans_carte, m, gros);
  EXPECT_FALSE(c1.possible);
  EXPECT_FALSE(c1.sur_gpu);
  EXPECT_EQ(c1.raison, "Il manque de la mémoire libre : 4 Go libres, il en faut 7,3 Go. Fermez des programmes, puis revérifiez.");
  EXPECT_EQ(c1.a_fermer, gros);

  // The card is large enough but has 3 Go free out of the 7 needed. The 32 Go of free memory do
  // not rescue it: a PC with a suitable card is judged on that card, without falling back to the
  // processor.
  Releve carte_occupee = releve(32, {Gpu{"RTX", 12 * GIO, 3 * GIO, false}});
  const auto c2 = capacite_a_l_instant(carte_occupee, m, gros);
  EXPECT_FALSE(c2.possible);
  EXPECT_TRUE(c2.sur_gpu);
  EXPECT_EQ(c2.raison, "La carte graphique est occupée : 3 Go libres, il en faut 7 Go. Fermez les jeux, vidéos ou "
                       "logiciels de dessin, puis revérifiez.");

  Releve libre = releve(32, {Gpu{"RTX", 12 * GIO, 10 * GIO, false}});
  const auto c3 = capacite_a_l_instant(libre, m, gros);
  EXPECT_TRUE(c3.possible);
  EXPECT_EQ(c3.raison, "La mémoire libre suffit.");
  // The programs to close are given with a refusal; when the model fits, the list passed in is
  // dropped.
  EXPECT_TRUE(c3.a_fermer.empty());
}

TEST(VerdictCorrection, ecrit_la_vitesse_et_corrige_le_niveau) {
  const Verdict lent{Niveau::LENTE, "Pas de carte graphique dédiée : l'IA locale tourne sur le processeur, plus lentement."};
  struct Cas {
    double vitesse;
    Verdict attendu;
  };
  // A slow measurement replaces the reason, a middling one is added after it, and a fast one
  // replaces it and raises the level. The slow limit lies between 7.96 and 9. Figures show one
  // decimal at most: 7.96 prints as 8, 48.6 as 49, and 9.25, an exact tie, goes to the even digit
  // and prints as 9,2.
  const std::vector<Cas> cas{
      {7.96, {Niveau::LENTE, "Mesuré sur ce PC : 8 jetons par seconde, l'IA locale sera lente."}},
      {12.0, {Niveau::LENTE, lent.raison + " Mesuré sur ce PC : 12 jetons par seconde."}},
      {9.0, {Niveau::LENTE, lent.raison + " Mesuré sur ce PC : 9 jetons par seconde."}},
      {9.25, {Niveau::LENTE, lent.raison + " Mesuré sur ce PC : 9,2 jetons par seconde."}},
      {48.6, {Niveau::CONFORTABLE, "Mesuré sur ce PC : 49 jetons par seconde, à bonne vitesse."}},
  };
  for (const auto& c : cas) EXPECT_EQ(corriger_verdict(lent, c.vitesse), c.attendu) << c.vitesse;
  const Verdict insuffisant{Niveau::INSUFFISANTE, "Ce PC a 8 Go de mémoire, il en faut 16."};
  // A good speed does not lift an INSUFFISANTE verdict: level and sentence come back unchanged.
  EXPECT_EQ(corriger_verdict(insuffisant, 50), insuffisant);
}

TEST(VerdictGo, ecrit_des_gigaoctets_a_une_decimale) {
  EXPECT_EQ(go(16 * GIO), "16 Go");
  // 1.25 is exact in binary and so a true tie, rounded to the even digit: 1,2 and not 1,3. A zero
  // decimal is dropped, hence 16 Go and not 16,0 Go.
  EXPECT_EQ(go(GIO + GIO / 4), "1,2 Go");
  EXPECT_EQ(go(static_cast<std::uint64_t>(7.1 * static_cast<double>(GIO))), "7,1 Go");
  EXPECT_EQ(go(0), "0 Go");
}

// The same rules in English, for an interface in English: each sentence, its
// figures with a decimal point and in GB.
TEST(VerdictEnAnglais, chaque_phrase_suit_la_langue_de_l_interface) {
  const auto m = modele_de_6_go();
  const auto en = langues::Langue::EN;
  struct Cas {
    const char* nom;
    std::string obtenu;
    std::string attendu;
  };
  Releve sans_carte = releve(16);
  sans_carte.ram_libre = 4 * GIO;
  // Built in English because corriger_verdict keeps the reason it is given and adds its own
  // sentence; a French verdict here would give a text in two languages.
  const Verdict lent = verdict_du_pc(releve(16), m, false, en);
  const std::vector<Cas> cas{
      {"mémoire", verdict_du_pc(releve(13.9), m, false, en).raison, "This PC has 14 GB of memory; it needs 16."},
      {"disque", verdict_du_pc(releve(16, {}, 2 * GIO), m, false, en).raison,
       "The model needs 6.3 GB free on the disk; 2 GB are left."},
      {"carte qui tient", verdict_du_pc(releve(14, {Gpu{"NVIDIA GeForce RTX 4060", 8 * GIO, 7 * GIO, false}}), m, false, en).raison,
       "The graphics card NVIDIA GeForce RTX 4060 (8 GB) runs the local AI at a good speed."},
      {"carte trop petite", verdict_du_pc(releve(32, {Gpu{"AMD Radeon RX 7600", 6 * GIO, 5 * GIO, false}}), m, false, en).raison,
       "The graphics card AMD Radeon RX 7600 has 6 GB and needs 7: part of it runs on the processor, more slowly."},
      {"sans carte", lent.raison, "No dedicated graphics card: the local AI runs on the processor, more slowly."},
      {"mémoire libre", capacite_a_l_instant(sans_carte, m, {}, en).raison,
       "Not enough free memory: 4 GB free, 7.3 GB needed. Close some programs, then check again."},
      {"carte occupée", capacite_a_l_instant(releve(32, {Gpu{"RTX", 12 * GIO, 3 * GIO, false}}), m, {}, en).raison,
       "The graphics card is busy: 3 GB free, 7 GB needed. Close games, videos or drawing software, then check again."},
      {"assez", capacite_a_l_instant(releve(32, {Gpu{"RTX", 12 * GIO, 10 * GIO, false}}), m, {}, en).raison,
       "There is enough free memory."},
      {"lente mesurée", corriger_verdict(lent, 7.96, en).raison,
       "Measured on this PC: 8 tokens per second; the local AI will be slow."},
      {"mesure ajoutée", corriger_verdict(lent, 9.25, en).raison, lent.raison + " Measured on this PC: 9.2 tokens per second."},
      {"rapide mesurée", corriger_verdict(lent, 18.4, en).raison, lent.raison + " Measured on this PC: 18 tokens per second."},
      {"confortable", corriger_verdict(lent, 48.6, en).raison, "Measured on this PC: 49 tokens per second, at a good speed."},
      {"gigaoctets", go(GIO + GIO / 4, en), "1.2 GB"},
  };
  for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu) << c.nom;
  // French stays the default, for the callers that do not know the reader.
  EXPECT_EQ(verdict_du_pc(releve(16), m).raison, verdict_du_pc(releve(16), m, false, langues::Langue::FR).raison);
}

TEST(VerdictProgrammes, additionne_par_nom_et_tait_le_systeme) {
  // chrome appears twice and adds up to 400 MiB, level with gimp and listed before it. systemd and
  // Xorg are the largest entries but are left out, as the user should not close them. Five names
  // are returned, so a (350) and petit (100) drop off the end.
  const std::vector<std::pair<std::string, std::uint64_t>> processus{
      {"chrome", 200 * MIB}, {"systemd", 2 * GIO}, {"code", 500 * MIB}, {"chrome", 200 * MIB},
      {"petit", 100 * MIB},  {"Xorg", 3 * GIO},    {"gimp", 400 * MIB}, {"a", 350 * MIB},
      {"b", 360 * MIB},      {"c", 370 * MIB}};
  const auto gros = plus_gros_programmes(processus);
  const std::vector<Programme> attendus{
      {"code", 500 * MIB}, {"chrome", 400 * MIB}, {"gimp", 400 * MIB}, {"c", 370 * MIB}, {"b", 360 * MIB}};
  EXPECT_EQ(gros, attendus);
}

TEST(VerdictMoteurs, compte_les_autres_serveurs_locaux) {
  const std::vector<std::pair<std::string, std::uint64_t>> processus{
      {"llama-server", GIO}, {"LLAMA-SERVER", GIO}, {"bash", MIB}};
  EXPECT_EQ(autres_moteurs(processus, 1), 1);
  // The second argument is the number of servers to leave out of the count. Two match here
  // whatever their case, so leaving out three would give -1; the result stops at 0. The default
  // leaves none out.
  EXPECT_EQ(autres_moteurs(processus, 3), 0);
  // The Windows program name, in any case, counts too.
  EXPECT_EQ(autres_moteurs({{"Llama-Server.EXE", GIO}, {"llama-server", GIO}, {"llama-server.exe.bak", GIO}}), 2);
}

TEST(VerdictPeripheriques, lit_les_cartes_et_leur_integration) {
  // Four cards, with three ways to learn that one is integrated. Vulkan0 has uma: 1 in the log
  // lines above the list, Vulkan2 and Vulkan3 have no such line. The first name contains
  // parentheses, so only the last group may be read as the sizes, and some lines end in \r\n.
  const std::string liste =
      "ggml_vulkan: Found 3 Vulkan devices:\n"
      "ggml_vulkan: 0 = AMD Radeon 780M (RADV PHOENIX) (radv) | uma: 1 | fp16: 1 | warp size: 64 |\n"
      "ggml_vulkan: 1 = NVIDIA GeForce RTX 4070 (NVIDIA) | uma: 0 | fp16: 1 | warp size: 32 |\n"
      "Available devices:\r\n"
      "  Vulkan0: AMD Radeon 780M (RADV PHOENIX) (16384 MiB, 15000 MiB free)\r\n"
      "  Vulkan1: NVIDIA GeForce RTX 4070 (12282 MiB, 11000 MiB free)\n"
      "  Vulkan2: Intel(R) UHD Graphics 770 (8000 MiB, 7000 MiB free)\n"
      "  Vulkan3: Carte Inconnue (4096 MiB, 4096 MiB free)\n";
  const auto gpus = lire_peripheriques(liste, {{"Carte Inconnue", true}});
  ASSERT_EQ(gpus.size(), 4U);
  EXPECT_EQ(gpus[0], (Gpu{"AMD Radeon 780M (RADV PHOENIX)", 16384 * MIB, 15000 * MIB, true}));
  EXPECT_EQ(gpus[1], (Gpu{"NVIDIA GeForce RTX 4070", 12282 * MIB, 11000 * MIB, false}));
  EXPECT_TRUE(gpus[2].integre);  // by its name
  EXPECT_TRUE(gpus[3].integre);  // by the Vulkan probe
  EXPECT_TRUE(lire_peripheriques("Available devices:\n  (none)\n").empty());
  // The name test must not stop at a prefix: Graphicsx resembles an integrated Intel card but is
  // not taken for one. The line is also read without the heading that precedes it in the full
  // listing.
  EXPECT_FALSE(lire_peripheriques("  Vulkan0: Intel(R) Graphicsx (100 MiB, 50 MiB free)\n").at(0).integre);
}

TEST(VerdictReleve, lit_la_memoire_les_cartes_du_serveur_et_le_disque) {
  tests::DossierTemporaire d;
  std::filesystem::create_directories(d / "bin");
  // The link places the fake server in the same folder as its scenario.json, and the card expected
  // below is the one written in that scenario.
  std::filesystem::create_symlink(::orvalin::tests::chemin_d_essai("ORVALIN_FAUX_LLAMA_SERVER"),
                                  d / "bin" / "llama-server");
  tests::ecrire_fichier(d / "bin" / "scenario.json",
                        R"({"peripheriques": "Available devices:\n  Vulkan0: NVIDIA RTX A2000 (6144 MiB, 6000 MiB free)\n"})");
  // None of the models folder exists yet, as before a first download. The free space must still be
  // found, though asking the file system about a missing path fails.
  const auto r = relever(d / "bin" / "llama-server", d / "pas" / "encore" / "de" / "modeles");
  EXPECT_GT(r.ram_totale, 0U);
  EXPECT_LE(r.ram_libre, r.ram_totale);
  EXPECT_GT(r.disque_libre, 0U);
  ASSERT_EQ(r.gpus.size(), 1U);
  EXPECT_EQ(r.gpus[0].nom, "NVIDIA RTX A2000");
  EXPECT_EQ(r.gpus[0].vram_totale, 6144 * MIB);

  // No server program: no card, never an error.
  EXPECT_TRUE(relever(d / "absent", d.chemin()).gpus.empty());
}

TEST(VerdictReleve, le_releve_du_poste_lit_la_memoire_de_proc) {
  std::ifstream meminfo("/proc/meminfo");
  std::string cle;
  std::uint64_t ko = 0;
  std::string unite;
  // Reads name, value and unit until MemTotal: is found or the reading fails; the ASSERT below
  // then tells the two apart. The kernel gives the value in units of 1024 bytes, hence the
  // multiplication further down.
  while (meminfo >> cle >> ko >> unite && cle != "MemTotal:") {
  }
  ASSERT_EQ(cle, "MemTotal:");
  tests::DossierTemporaire d;
  const auto r = relever_le_poste(d / "modeles");
  EXPECT_EQ(r.ram_totale, ko * 1024);
  EXPECT_GT(r.ram_libre, 0U);
  EXPECT_LE(r.ram_libre, r.ram_totale);
}

TEST(VerdictReleve, lit_la_memoire_d_un_processus_et_la_liste) {
  const auto [ensemble, privee] = memoire_du_processus(::getpid());
  EXPECT_GT(ensemble, 0U);
  EXPECT_GT(privee, 0U);
  // Linux process numbers do not go this high, so the process cannot exist and the error path is
  // certain to be taken.
  EXPECT_THROW(memoire_du_processus(999999999), std::system_error);
  const auto liste = processus_lisibles();
  // Looks for this very test program in the list, so the executable has to keep the name
  // tests_llm.
  EXPECT_TRUE(std::any_of(liste.begin(), liste.end(), [](const auto& p) { return p.first == "tests_llm"; }));
}

TEST(VerdictReleve, un_programme_qui_ne_repond_pas_est_tue_au_delai) {
  const auto debut = std::chrono::steady_clock::now();
  // sleep would last 30 s. Returning within 5 s with no exit code shows that the limit of 200 ms
  // ended the wait; the gap between the two figures leaves room for a slow machine.
  const auto s = platform::executer_avec_delai({"/bin/sleep", "30"}, std::chrono::milliseconds(200));
  EXPECT_FALSE(s.code.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
  // A non-zero exit is a result and not an exception, and the two output streams are kept apart.
  // Only a program that cannot be started throws, as the last line checks.
  const auto ok = platform::executer_avec_delai({"/bin/sh", "-c", "echo sortie; echo erreur >&2; exit 3"},
                                                std::chrono::seconds(10));
  EXPECT_EQ(ok.code, 3);
  EXPECT_EQ(ok.sortie, "sortie\n");
  EXPECT_EQ(ok.erreur, "erreur\n");
  EXPECT_THROW(platform::executer_avec_delai({"/pas/de/programme"}, std::chrono::seconds(1)), std::system_error);
}

}  // namespace
}  // namespace orvalin::llm
