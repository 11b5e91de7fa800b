// orvalin-verifier-plateformes TABLE [SORTIE]
// A maintainer's check of the buyer-platform table: every platform that is not
// banned has its feed read once over the watch's transport, restricted to the
// table's own hosts, and its `verification` written back (into SORTIE, else
// into TABLE). One line per platform on standard output. The watch's test seam
// (ORVALIN_VEILLE_D_ESSAI) applies, which is how the tests run it against
// stand-ins on 127.0.0.1 only.
// Exit status: 0 written; 1 the table has faults (listed); 2 bad use, a seam
// that does not read, or the table could not be read or written.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "commun/commun.hpp"
#include "tenders/tenders.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin;

int principal(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage : orvalin-verifier-plateformes TABLE [SORTIE]\n");
    return 2;
  }
  const fs::path table = argv[1];
  const fs::path sortie = argc == 3 ? fs::path(argv[2]) : table;
  const auto fichier = commun::lire_fichier_entier(table, 8u << 20);
  if (fichier.etat != commun::EtatDuFichier::LU) {
    std::fprintf(stderr, "table des plateformes illisible : %s\n", table.c_str());
    return 2;
  }
  const auto defauts = tenders::defauts_des_plateformes(fichier.contenu, table.filename().string());
  if (!defauts.empty()) {
    for (const auto& d : defauts) std::fprintf(stderr, "%s\n", d.c_str());
    return 1;
  }
  const auto lue = tenders::TableDesPlateformes::depuis_json(fichier.contenu);
  if (!lue) {
    std::fprintf(stderr, "%s\n", lue.erreur().message.c_str());
    return 2;
  }
  tenders::ReglagesHttp reglages;
  reglages.permis = tenders::permissions_de_la_table(*lue);
  reglages.essai = tenders::veille_d_essai();
  const tenders::TransportHttp transport(reglages);
  const std::string date = commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now());
  auto verifiee = tenders::table_verifiee(fichier.contenu, transport, date);
  if (!verifiee) {
    std::fprintf(stderr, "%s\n", verifiee.erreur().message.c_str());
    return 2;
  }
  const auto relue = tenders::TableDesPlateformes::depuis_json(*verifiee);
  if (relue)
    for (const auto& p : relue->plateformes())
      std::printf("%s %s : %s (%s)\n", p.famille.c_str(), p.hote.c_str(),
                  p.verification ? p.verification->statut.c_str() : "non vérifiée",
                  p.verification ? p.verification->detail.c_str() : "");
  if (auto ecrit = commun::ecrire_atomiquement(sortie, *verifiee); !ecrit) {
    std::fprintf(stderr, "%s\n", ecrit.erreur().message.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return principal(argc, argv);
  } catch (const std::exception& e) {
    // A seam that does not read, or that maps a host off the loopback.
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
