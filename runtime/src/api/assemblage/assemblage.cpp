#include "api/assemblage/assemblage.hpp"

#include <algorithm>
#include <system_error>

#include "api/contrat/contrat_v1.hpp"
#include "api/service/service_agent_du_poste.hpp"
#include "billing/billing.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "tenders/tenders.hpp"
#include "video/video.hpp"

namespace orvalin::api {

namespace fs = std::filesystem;

void AiguillageDuCarnet::brancher(Choix choisir) {
  std::lock_guard garde(verrou_);
  choisir_ = std::move(choisir);
}

std::shared_ptr<memory::Carnet> AiguillageDuCarnet::operator()(const std::string& conversation_id) const {
  Choix choisir;
  {
    std::lock_guard garde(verrou_);
    choisir = choisir_;
  }
  if (choisir)
    if (auto choisi = choisir(conversation_id)) return choisi;
  return carnet_;
}

namespace {

template <typename F>
auto sur_le_carnet(F&& operation) {
  try {
    return operation();
  } catch (const memory::IdentifiantDeCarnetInvalide& e) {
    throw ErreurDeCommande::commande_invalide(e.what());
  } catch (const memory::CarnetIllisible& e) {
    throw ErreurDeCommande::de(CodeErreur::unavailable, e.what());
  }
}

Champs note_publique(const memory::EntreeMemoire& e) {
  return Champs{{"id", e.id},
                {"date", e.date},
                {"text", e.texte},
                {"key", e.cle ? Champs(*e.cle) : Champs(nullptr)},
                {"third_party", e.apres_contenu_tiers},
                {"sources", e.sources}};
}

[[noreturn]] void sans_etat(const std::string& chemin) {
  throw fs::filesystem_error("aucun état stocké pour ce document", fs::path(chemin),
                             std::make_error_code(std::errc::no_such_file_or_directory));
}

[[noreturn]] void apercu_impossible(const std::string& raison) {
  throw ErreurDeCommande::de(CodeErreur::not_found, "aperçu impossible : " + raison);
}

// A record the contract can carry: every box on a page from 1, framed blue or orange.
bool zones_montrables(const documents::Tracabilite& tracabilite) {
  return std::all_of(tracabilite.zones.begin(), tracabilite.zones.end(), [](const documents::Zone& z) {
    return z.page >= 1 && (z.encadre == "bleu" || z.encadre == "orange");
  });
}

Champs zone_de_l_apercu(const documents::Zone& z) {
  Champs source = nullptr;
  if (z.source)
    source = Champs{{"piece", z.source->piece},
                    {"page", z.source->page ? Champs(*z.source->page) : Champs(nullptr)},
                    {"excerpt", z.source->extrait},
                    {"fingerprint", z.source->empreinte}};
  return Champs{{"page", z.page},     {"left", z.l},        {"top", z.t},       {"width", z.w},
                {"height", z.h},      {"value", z.valeur},  {"kind", z.genre},  {"state", z.encadre},
                {"reason", z.motif},  {"source", std::move(source)}};
}

}  // namespace

std::shared_ptr<memory::Carnet> Assemblage::carnet_de(const std::optional<std::string>& membre) const {
  if (!carnets) return carnet;
  return sur_le_carnet([&] { return membre ? carnets->de(membre) : carnet; });
}

std::vector<kernel::Message> Assemblage::contexte_de_depart(const std::string& demande) const {
  auto messages = contexte_du_profil();
  for (auto& m : memory::contexte_de_depart(*carnet, demande)) messages.push_back(std::move(m));
  return messages;
}

Champs Assemblage::apercu(const std::string& chemin) {
  const fs::path document = atelier->chemin_du_document(chemin);
  // Without a stored state the document was not produced here.
  const auto style = atelier->style_de(document);
  if (!style) sans_etat(chemin);
  // A record that does not read, or that the contract cannot carry, is left out.
  std::optional<documents::Tracabilite> tracabilite;
  if (auto lue = atelier->tracabilite_de(document); lue && zones_montrables(*lue)) tracabilite = std::move(*lue);
  const fs::path pdf = tracabilite ? fs::path(tracabilite->document) : fs::path(document).replace_extension(".pdf");

  // A PDF the user deleted is rendered again from the stored composition, in
  // a private folder that goes with everything in it on every way out.
  std::optional<tools::DossierDeTravail> temporaire;
  fs::path a_montrer = pdf;
  std::error_code ec;
  if (!fs::is_regular_file(pdf, ec)) {
    try {
      temporaire.emplace("orvalin-apercu-");
    } catch (const std::system_error& e) {
      apercu_impossible(std::string("aucun dossier temporaire pour rendre le document (") + e.what() + ")");
    }
    a_montrer = temporaire->chemin() / "apercu.pdf";
    if (auto rendu = atelier->rendre_a_nouveau(document, a_montrer); !rendu)
      apercu_impossible("le PDF n'est plus là et sa composition ne se rend pas (" + rendu.erreur().message + ")");
  }
  auto images = knowledge::images_des_pages(a_montrer, knowledge::DPI_DES_APERCUS, knowledge::PAGES_D_APERCU_MAX);
  if (!images) apercu_impossible("les pages de " + pdf.filename().string() + " ne se lisent pas (" +
                                 images.erreur().message + ")");

  Champs pages = Champs::array();
  for (const auto& image : *images)
    pages.push_back(Champs{{"width", image.largeur}, {"height", image.hauteur}, {"png", commun::base64(image.png)}});
  Champs zones = Champs::array();
  if (tracabilite)
    for (const auto& z : tracabilite->zones) zones.push_back(zone_de_l_apercu(z));
  return Champs{{"path", tracabilite ? tracabilite->document : document.string()},
                {"layout", Champs(documents::reglages_en_vigueur(*style))},
                {"pages", std::move(pages)},
                {"zones", std::move(zones)}};
}

Champs Assemblage::regler_document(const std::string& chemin, const Champs& mise_en_page) {
  const fs::path document = atelier->chemin_du_document(chemin);
  // The agent's own tool does the change, so the user meets the same bounds
  // and refusals and the document's source keeps the new settings.
  documents::EditerDocument outil(atelier);
  const commun::Json arguments{{"path", document.string()}, {"action", "set_style"}, {"style", mise_en_page}};
  if (auto refus = outil.valider(arguments)) throw ErreurDeCommande::commande_invalide(*refus);
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "mise-en-page";
  contexte.run_id = "mise-en-page";
  const kernel::ResultatOutil resultat = outil.executer(arguments, contexte);
  if (!resultat.ok) throw ErreurDeCommande::commande_invalide(commun::tronquer_utf8(resultat.contenu, 500));
  return apercu(document.string());
}

Champs Assemblage::memoire(const std::optional<std::string>& membre) {
  const auto notebook = carnet_de(membre);
  return sur_le_carnet([&] {
    Champs notes = Champs::array();
    for (const auto& e : notebook->entrees()) notes.push_back(note_publique(e));
    return notes;
  });
}

bool Assemblage::effacer_memoire(const std::string& note, const std::optional<std::string>& membre) {
  const auto notebook = carnet_de(membre);
  return sur_le_carnet([&] { return notebook->effacer(note); });
}

Champs Assemblage::carnets_du_poste() {
  return sur_le_carnet([&] {
    Champs liste = Champs::array();
    if (!carnets) return liste;
    for (const auto& c : carnets->lister())
      if (!c.projet) liste.push_back(Champs{{"agent_id", c.agent ? Champs(*c.agent) : Champs(nullptr)}, {"count", c.notes}});
    return liste;
  });
}

std::shared_ptr<Assemblage> assembler(const std::variant<commun::Emplacements, fs::path>& racine,
                                      OptionsDAssemblage options) {
  const commun::Emplacements emplacements =
      std::holds_alternative<commun::Emplacements>(racine)
          ? std::get<commun::Emplacements>(racine)
          : commun::Emplacements::sous(std::get<fs::path>(racine), std::get<fs::path>(racine) / "Orvalin");
  auto a = std::make_shared<Assemblage>();
  // 1. The source register, the one hook of every run.
  a->registre = std::make_shared<provenance::RegistreDesSources>();
  a->crochets = {a->registre};
  // 3. The company profile store; its pieces are its own files and the common
  // files (with the top-level files of common folders), and its images are
  // captioned in the background when a caption service is given.
  a->fichiers_communs = std::make_shared<spaces::DepotFichiersCommuns>(emplacements.fichiers_communs());
  a->profil = std::make_shared<spaces::DepotProfil>(
      emplacements.profil(), spaces::OCTETS_MAX_PAR_PIECE,
      [communs = a->fichiers_communs] { return spaces::fichiers_du_profil(communs->presentes()); });
  a->distant = std::make_shared<ProfilDistant>();
  if (options.legender)
    a->legendes = std::make_shared<spaces::FilDeLegendes>(passe_de_legendes(a->profil, std::move(options.legender)));
  // 5. The notebooks, the single one as default, and the router on it.
  a->carnets = std::make_shared<memory::Carnets>(emplacements.memoire());
  a->carnet = a->carnets->commun();
  a->aiguillage = std::make_shared<AiguillageDuCarnet>(a->carnet);
  a->decrire_images = options.decrire_images;

  // 7. The shared tools: the workstation's generic tools, then the tools
  // that follow them in this order as each is built — create_document,
  // create_visual, edit_document, save_note, create_quote, billing_ledger,
  // search_tenders, manage_layouts.
  tools::OptionsDuPoste du_poste;
  du_poste.web = options.web;
  du_poste.adresses = options.adresses;
  du_poste.pages = options.pages;
  du_poste.moteur = options.moteur;
  du_poste.index = emplacements.index();
  du_poste.decrire_images = options.decrire_images;
  // The requirement grids, one file per conversation beside the executions
  // folder: the `requirements` tool writes them, the workshop reads them.
  const auto grilles =
      std::make_shared<tools::GrilleDExigences>(emplacements.executions().parent_path() / "exigences");
  du_poste.exigences = grilles->dossier;
  // The video tools: the engine is reached through its module, loaded at the
  // first frame drawn; the render's processes belong to their runs.
  du_poste.video.push_back(std::make_shared<video::ComposerVideo>());
  du_poste.video.push_back(std::make_shared<video::RendreVideo>());
  du_poste.video.push_back(std::make_shared<video::ImageDeVideo>());
  // The spoken audio of the workstation's voice over the bank's music.
  du_poste.audio.push_back(std::make_shared<video::FaireAudio>());
  // The user's own Remotion project: described, its stills and its render,
  // each tool with a launcher of its own.
  du_poste.audio.push_back(std::make_shared<video::ProjetVideoOutil>());
  du_poste.audio.push_back(std::make_shared<video::StillDuProjetVideo>());
  du_poste.audio.push_back(std::make_shared<video::RenduDuProjetVideo>());
  a->outils = tools::outils_du_poste(emplacements.executions(), du_poste);
  // The document workshop: its state under the application's data, the DOCX
  // twin asked by default, the user's layout and language read at each
  // production.
  documents::OptionsDeLAtelier atelier;
  if (options.style_par_defaut)
    atelier.style_par_defaut = [style = options.style_par_defaut] {
      return documents::StyleDocument::depuis(commun::JsonOrdonne(style()));
    };
  atelier.export_par_defaut = "docx";
  atelier.docx = documents::docx_du_moteur();
  if (options.langue_de_sortie) atelier.langue_de_sortie = options.langue_de_sortie;
  atelier.dossier_des_documents = emplacements.documents();
  atelier.dossier_des_logos = emplacements.local() / "logos";
  atelier.verification = std::make_shared<documents::FiguresVerifiees>();
  // Traced only when asked: values judged against what the register saw
  // served, cited files re-read through the workstation's cached reader.
  atelier.tracer = options.tracabilite;
  atelier.registre = a->registre;
  if (options.tracabilite) atelier.lecteur = std::make_shared<knowledge::LecteurDuPoste>();
  atelier.controle = std::make_shared<documents::ControleDesDocuments>();
  atelier.revue = std::make_shared<documents::Regard>();
  // The figure plan; the conversation's grid and the profile's described
  // images, read at each production.
  atelier.figures = std::make_shared<documents::FiguresDuPlan>();
  atelier.grille = [grilles](const std::string& conversation) {
    return commun::Json(grilles->lire_grille(conversation));
  };
  atelier.images = [profil = a->profil] { return spaces::images_decrites(*profil); };
  a->atelier = std::make_shared<documents::Atelier>(emplacements.tracabilite(), std::move(atelier));
  // The active profile, read at each call, as the visuals, the quote and the
  // ledger take it.
  const auto lire_le_profil = [profil = a->profil] { return commun::Json::parse(profil->lire().dump()); };
  a->outils.push_back(std::make_shared<documents::CreerDocument>(a->atelier));
  // Posters, flyers and cards in the documents folder's `Visuels`, checked
  // against the profile's facts.
  a->outils.push_back(std::make_shared<video::CreerVisuel>(emplacements.documents(), lire_le_profil));
  a->outils.push_back(std::make_shared<documents::EditerDocument>(a->atelier));
  a->outils.push_back(std::make_shared<memory::Noter>(
      a->carnet, [registre = a->registre](const std::string& run) { return registre->tiers_lus(run); },
      [aiguillage = a->aiguillage](const std::string& conversation) { return (*aiguillage)(conversation); }));
  // The profile's pieces, as the quote and the ledger take them.
  const auto pieces_du_profil = [profil = a->profil] {
    commun::Json fichiers = commun::Json::array();
    for (const auto& piece : profil->pieces()) fichiers.push_back({{"name", piece.name}, {"path", piece.path}});
    return fichiers;
  };
  // Quotes priced from a bill of quantities with the profile's price grid,
  // written in the documents folder.
  a->outils.push_back(
      std::make_shared<tenders::CreerDevis>(lire_le_profil, pieces_du_profil, emplacements.documents()));
  // The invoicing ledger of the active workspace's profile, its documents
  // laid out under the documents folder.
  a->outils.push_back(std::make_shared<billing::SuiviDeFacturation>(
      lire_le_profil, pieces_du_profil,
      [profil = a->profil] { return profil->dossier() / "facturation"; }, emplacements.documents()));
  // The tender watch of the active workspace, read through a reader that the
  // runtime binds once it has built the watch service.
  a->lecteur_de_veille = std::make_shared<tenders::LecteurDeVeille>();
  a->outils.push_back(std::make_shared<tenders::ChercherAvis>(a->lecteur_de_veille));
  // The saved layouts, managed over the one store of the process and laid
  // out by the workshop.
  if (options.mises_en_page) {
    a->mises_en_page = options.mises_en_page;
    a->outils.push_back(std::make_shared<documents::GererLesMisesEnPage>(a->mises_en_page, a->atelier));
  }
  // 8. A card keeps only the tools it lists.
  if (options.outils_de_la_fiche) {
    const auto& garder = *options.outils_de_la_fiche;
    std::erase_if(a->outils, [&](const std::shared_ptr<kernel::Outil>& o) {
      return std::find(garder.begin(), garder.end(), o->spec().nom) == garder.end();
    });
  }
  return a;
}

namespace {

// The member's notebook; the single one when there is no team to name it.
std::shared_ptr<memory::Carnet> carnet_du_membre(ServiceAgentDuPoste& service, Assemblage& assemblage,
                                                 const std::optional<std::string>& membre) {
  if (!service.dependances().equipe || !membre) return assemblage.carnet;
  return assemblage.carnets->de(membre);
}

}  // namespace

void brancher_les_carnets(const std::shared_ptr<ServiceAgentDuPoste>& service,
                          const std::shared_ptr<Assemblage>& assemblage) {
  // Weakly: the router lives in the assembly, which the service holds.
  const std::weak_ptr<ServiceAgentDuPoste> faible = service;
  const std::weak_ptr<Assemblage> assemblage_faible = assemblage;
  assemblage->aiguillage->brancher(
      [faible, assemblage_faible](const std::string& conversation) -> std::shared_ptr<memory::Carnet> {
        auto s = faible.lock();
        auto a = assemblage_faible.lock();
        if (!s || !a) return nullptr;
        return carnet_du_membre(*s, *a, s->fichiers().carnet_de_la_conversation(conversation));
      });
  service->dependances().contexte_du_membre = [faible, assemblage](const std::optional<std::string>& membre,
                                                                   const std::string& demande) {
    auto s = faible.lock();
    if (!s) return std::vector<kernel::Message>{};
    auto messages = assemblage->contexte_du_profil();
    try {
      for (auto& m : memory::contexte_de_depart(*carnet_du_membre(*s, *assemblage, membre), demande))
        messages.push_back(std::move(m));
    } catch (const memory::IdentifiantDeCarnetInvalide& e) {
      commun::journal("orvalin.memory")->warn("notes non servies : {}", e.what());
    }
    return messages;
  };
}

}  // namespace orvalin::api
