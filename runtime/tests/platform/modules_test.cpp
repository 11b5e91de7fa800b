// The loader of the heavy libraries' modules: one loading per module however
// many threads ask, and a sentence naming the module and the reason for each
// way a module file can be wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

// The first bytes of a 32-bit ELF file: a module built for another machine.
std::string entete_elf_32_bits() {
  std::string octets(64, '\0');
  octets[0] = 0x7f;
  octets[1] = 'E';
  octets[2] = 'L';
  octets[3] = 'F';
  octets[4] = 1;  // ELFCLASS32
  octets[5] = 1;  // little-endian
  octets[6] = 1;  // version
  return octets;
}

// A shared object of the system that lacks the module's entry point.
fs::path bibliotheque_sans_entree() {
  for (const char* candidat : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
    if (fs::exists(candidat)) return candidat;
  return {};
}

TEST(Modules, chaque_fichier_fautif_donne_le_nom_du_module_et_la_raison) {
  tests::DossierTemporaire dossier;
  tests::ecrire_fichier(dossier / "orvalin-etranger.so", entete_elf_32_bits());
  tests::ecrire_fichier(dossier / "orvalin-abime.so", std::string(200, 'x'));
  fs::create_directories(dossier / "orvalin-illisible.so");  // read() fails on a folder, even for root
  const fs::path sans_entree = bibliotheque_sans_entree();
  ASSERT_FALSE(sans_entree.empty());
  fs::copy_file(sans_entree, dossier / "orvalin-sans-entree.so");

  struct Cas {
    const char* module;
    const char* raison;
  };
  for (const Cas& cas : {Cas{"absent", "No such file"}, Cas{"etranger", "wrong ELF class"},
                         Cas{"abime", "invalid ELF header"}, Cas{"illisible", "orvalin-illisible.so"},
                         Cas{"sans-entree", "orvalin_module_sans-entree"}}) {
    const auto port = port_du_module(cas.module, dossier.chemin());
    ASSERT_FALSE(port.ok()) << cas.module;
    EXPECT_EQ(port.erreur().code, MODULE_INDISPONIBLE);
    EXPECT_THAT(port.erreur().message,
                AllOf(HasSubstr("module orvalin-" + std::string(cas.module) + ".so indisponible : "),
                      HasSubstr(cas.raison)));
  }
}

TEST(Modules, un_module_qui_manquait_se_charge_des_qu_il_est_la) {
  tests::DossierTemporaire dossier;
  ASSERT_FALSE(port_du_module("bureau", dossier.chemin()).ok());
  fs::copy_file(dossier_des_modules() / fichier_du_module("bureau"), dossier / fichier_du_module("bureau"));
  EXPECT_TRUE(port_du_module("bureau", dossier.chemin()).ok());
}

TEST(Modules, des_fils_qui_demandent_le_meme_module_a_la_fois_recoivent_le_meme_port) {
  constexpr int FILS = 8;
  std::vector<void*> ports(FILS, nullptr);
  std::vector<std::string> erreurs(FILS);
  std::latch depart(FILS);
  std::vector<std::thread> fils;
  for (int i = 0; i < FILS; ++i)
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      auto port = port_du_module("bureau");
      if (port)
        ports[i] = *port;
      else
        erreurs[i] = port.erreur().message;
    });
  for (auto& f : fils) f.join();
  for (int i = 0; i < FILS; ++i) {
    ASSERT_NE(ports[i], nullptr) << erreurs[i];
    EXPECT_EQ(ports[i], ports[0]);
  }
  EXPECT_EQ(*port_du_module("bureau"), ports[0]);
}

}  // namespace
}  // namespace orvalin::platform
