#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "agents/agents.hpp"
#include "api/api.hpp"
#include "bootstrap/bootstrap.hpp"
#include "documents/documents.hpp"
#include "tools/tools.hpp"

namespace orvalin::bootstrap {
namespace fs = std::filesystem;

namespace {

// Standard streams as UTF-8 bytes with "\n" line ends: nothing is translated
// on Linux; output and error are written through at once.
void rouvrir_les_flux() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::cout.setf(std::ios::unitbuf);
  std::cerr.setf(std::ios::unitbuf);
}

// Each root must exist or be creatable before anything is written under it.
// The roots hold the firm's conversations, settings and logs: they are the
// user's alone, those made by an older version included.
commun::Resultat<void> preparer(const Emplacements& e) {
  for (const fs::path& racine : {e.itinerant(), e.local()}) {
    std::error_code ec;
    commun::creer_dossiers_prives(racine, ec);
    if (!ec) commun::restreindre_au_proprietaire(racine, ec);
    if (ec || !fs::is_directory(racine))
      return commun::Erreur::de("emplacement_impossible", "dossier " + racine.string() +
                                                              " impossible à créer : " +
                                                              (ec ? ec.message() : "pas un dossier"));
    if (::access(racine.c_str(), W_OK | X_OK) != 0)
      return commun::Erreur::de("emplacement_impossible", "dossier " + racine.string() + " non accessible en écriture");
  }
  return {};
}

// The session on the standard streams, served by the composed runtime; the
// composition's own background work stops once the last command is answered.
int servir_la_session(const Emplacements& emplacements) {
  OptionsDeComposition options;
  options.emplacements = emplacements;
  options.fiche_de_depart = "assistant";
  Composition composition = composer(std::move(options));
  const int statut = api::servir_les_flux_standard(composition.service.get());
  // The session's end already started the one shutdown deadline: what is left
  // of it is the local model's.
  composition.arreter(composition.service->echeance_de_fermeture().value_or(std::chrono::steady_clock::now() +
                                                                           api::DELAI_DE_FERMETURE));
  return statut;
}

}  // namespace

int principal(int argc, char** argv) {
  // 1. Script mode comes first and touches nothing else of the start-up.
  if (const auto statut = tools::mode_script(argc, argv)) return *statut;

  // Each thread's allocation arena is made writable a few pages at a time,
  // and each step is an mprotect that stops every core running the process
  // to flush its address cache: the contract's reading alone took some 300
  // of them before the handshake, and every run thread its own. Arenas start
  // with 8 MB of address space instead (untouched pages cost no memory).
  ::mallopt(M_TOP_PAD, 8 << 20);

  try {
    // The handshake is the first line checked against the contract, whose
    // description takes longer to read than the steps below: read it
    // meanwhile on a second core (asking for the served commands reads it
    // whole). A faulty description fails again, and is reported, where the
    // session first needs it.
    std::jthread contrat([] {
      try {
        (void)api::types_de_commandes_servies();
      } catch (const std::exception&) {
      }
    });
    // The composition reads the agent cards and the document templates, then
    // builds the document tools' argument models from the templates: both are
    // read meanwhile, each on a core of its own, and the composition, arriving
    // first, waits for that reading rather than doing it twice. A broken card or
    // template is read again, and reported, where the composition needs it.
    // The document tools' offered schemas, the largest of all, are made after
    // their models, for the first run rather than for the handshake.
    std::jthread fiches([] {
      try {
        (void)agents::fiches();
      } catch (const std::exception&) {
      }
    });
    std::jthread modeles([] {
      try {
        if (documents::precharger_les_modeles()) {
          // Both models first: the composition may be waiting for either.
          (void)documents::args_creer();
          (void)documents::args_editer();
          (void)documents::args_creer().schema_offert();
          (void)documents::args_editer().schema_offert();
        }
      } catch (const std::exception&) {
      }
    });
    // 2. Streams.
    rouvrir_les_flux();
    // 3. Locations.
    const Emplacements emplacements = emplacements_du_poste();
    if (auto r = preparer(emplacements); !r) {
      std::cerr << "orvalin-runtime : démarrage impossible : " << r.erreur().message << "\n";
      return 1;
    }
    // 4. Logging.
    auto journal = configurer_journal(emplacements.journaux() / "runtime.log", &std::cerr);
    if (!journal) {
      std::cerr << "orvalin-runtime : démarrage impossible : " << journal.erreur().message << "\n";
      return 1;
    }
    // 5. Legacy folder.
    migrer_l_ancien_dossier(ancien_dossier(), emplacements);
    (*journal)->info("orvalin-runtime {} démarré", VERSION_DU_RUNTIME);
    // 6-8. Composition root and session.
    return servir_la_session(emplacements);
  } catch (const std::exception& e) {
    std::cerr << "orvalin-runtime : échec au démarrage : " << masquer(commun::texte_d_exception(e)) << "\n";
    return 1;
  }
}

}  // namespace orvalin::bootstrap
