// Entry of `Orvalin`: the update check of the command line, or the window
// with the runtime, the update task and the event loop.

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "configuration_generee.hpp"
#include "coeur.hpp"
#include "gtk/fenetre.hpp"
#include "gtk/pont.hpp"
#include "maj/maj.hpp"

namespace coquille = orvalin::coquille;

int main(int argc, char** argv) {
  const auto options = coquille::lib::lire_ligne_de_commande(argc, argv);
  const coquille::maj::FabriqueProgramme fabrique = [] {
    return coquille::maj::ProgrammeMaj::creer(coquille::maj::ConfigurationMaj::generee());
  };
  const std::string version(coquille::configuration::VERSION);
  if (options.mode_verification())
    return coquille::maj::verifier_en_ligne_de_commande(options, fabrique, version);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "[coquille] échec du démarrage de l'app : pas d'affichage\n");
    return 1;
  }
  auto pont = coquille::gtk::Pont::creer();
  // The update task and the reserve live as long as the process: the task
  // never ends on its own and dies with the program.
  auto* reserve = new coquille::maj::ReserveMaj();
  coquille::lib::Parametres parametres;
  parametres.installateur = std::make_shared<coquille::maj::InstallateurMaj>(*reserve, fabrique);
  auto coeur = coquille::lib::Coquille::creer(pont, std::move(parametres));
  pont->attacher_coquille(coeur);

  coeur->demarrer_lanceur();
  auto* tache = new coquille::maj::TacheMaj(
      coquille::maj::ContexteMaj{coeur->etat_maj(), *reserve, fabrique, coquille::maj::emettre_par(*pont)});
  tache->demarrer();

  auto fenetre = coquille::gtk::FenetrePrincipale::creer(pont);
  if (!fenetre.ok()) {
    std::fprintf(stderr, "[coquille] échec du démarrage de l'app : %s\n", fenetre.erreur().c_str());
    return 1;
  }
  // Closing the last window ends the loop; the runtime is then stopped.
  g_signal_connect(fenetre.valeur()->fenetre(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  coeur->arreter_runtime();
  return 0;
}
