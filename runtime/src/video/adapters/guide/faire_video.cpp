/*
 * Implements the video tool as a shell around a step-run tool: assembler builds an interpreter
 * from a step run and a domain, and spec, cibles and executer forward to the result. The class
 * itself adds the check on the path, the approval reason for a folder with its own video project,
 * and the passing on of a run's end. Beside it, depart_de_la_video turns a request into the
 * arguments of the imposed call, named through nom_du_sujet, and DEPARTS publishes it under a key.
 */
#include "video/adapters/guide/faire_video.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "agents/agents.hpp"
#include "tools/tools.hpp"
#include "video/adapters/guide/matiere_du_guide.hpp"
#include "video/adapters/projet/outils_du_projet.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::adapters::guide {

namespace fs = std::filesystem;
using commun::Json;

namespace {

bool dans_un_mot(UChar32 c) { return u_isalpha(c) || u_isdigit(c) || c == '_' || c == '\'' || c == U'\u2019' || c == '-'; }

bool capitale(UChar32 c) { return u_isupper(c) || u_istitle(c); }

std::string utf8(const icu::UnicodeString& texte) {
  std::string sortie;
  texte.toUTF8String(sortie);
  return sortie;
}

// Either exists, even as a dangling link: neither may be written over.
bool pris(const fs::path& chemin) {
  std::error_code code;
  // symlink_status examines the link itself; status would follow it and report a dangling one as
  // not found.
  return fs::symlink_status(chemin, code).type() != fs::file_type::not_found;
}

std::string en_minuscules(std::string texte) {
  std::transform(texte.begin(), texte.end(), texte.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texte;
}

bool finit_par_mp4(const std::string& chemin) {
  // The length test comes first because size() - 4 would wrap on a shorter path and make substr
  // throw.
  return chemin.size() >= 4 && en_minuscules(chemin.substr(chemin.size() - 4)) == ".mp4";
}

}  // namespace

// For "Une vidéo sur Étretat et Lyon", "Une" opens the sentence and is skipped, the lowercase
// words are dropped, and the two names give "etretat-lyon".
std::string nom_du_sujet(std::string_view demande) {
  const icu::UnicodeString texte = icu::UnicodeString::fromUTF8(icu::StringPiece(demande.data(), static_cast<int32_t>(demande.size())));
  std::vector<std::string> propres;
  bool debut_de_phrase = true;
  for (int32_t i = 0; i < texte.length();) {
    const UChar32 c = texte.char32At(i);
    if (!u_isalpha(c)) {
      // Spaces, commas and digits leave the flag as it is, so it stays set until the next word is
      // read.
      if (c == '.' || c == '!' || c == '?') debut_de_phrase = true;
      i = texte.moveIndex32(i, 1);
      continue;
    }
    // A word starts on a letter but may go on with digits, hyphens and apostrophes, so
    // "Saint-Malo" stays whole.
    int32_t fin = texte.moveIndex32(i, 1);
    while (fin < texte.length() && dans_un_mot(texte.char32At(fin))) fin = texte.moveIndex32(fin, 1);
    if (capitale(c) && !debut_de_phrase) {
      std::string mot = domain::sans_accents(utf8(texte.tempSubStringBetween(i, fin)));
      if (std::find(propres.begin(), propres.end(), mot) == propres.end()) propres.push_back(std::move(mot));
    }
    debut_de_phrase = false;
    i = fin;
  }
  std::string joints;
  for (const auto& mot : propres) joints += (joints.empty() ? "" : "-") + mot;
  icu::UnicodeString nom = icu::UnicodeString::fromUTF8(joints);
  // Counts and cuts by code point, so a surrogate pair is never split.
  if (nom.countChar32() > static_cast<int32_t>(NOM_DU_SUJET_MAX))
    nom.truncate(nom.moveIndex32(0, static_cast<int32_t>(NOM_DU_SUJET_MAX)));
  // Trimmed after the cut, which can fall just behind a joining "-".
  int32_t debut = 0;
  int32_t fin = nom.length();
  while (debut < fin && nom.charAt(debut) == '-') ++debut;
  while (fin > debut && nom.charAt(fin - 1) == '-') --fin;
  icu::UnicodeString sur;
  for (int32_t i = debut; i < fin; i = nom.moveIndex32(i, 1)) {
    const UChar32 c = nom.char32At(i);
    // One character replaces one, so the name keeps its length; an apostrophe still inside a word
    // becomes "-".
    sur.append(u_isalpha(c) || u_isdigit(c) || c == '-' ? c : UChar32('-'));
  }
  return sur.isEmpty() ? std::string("video") : utf8(sur);
}

Json depart_de_la_video(const std::string& dossier, const std::vector<std::string>& fichiers,
                        const std::string& demande) {
  const std::string sujet = nom_du_sujet(demande);
  std::string nom = sujet;
  // Each try restarts from the bare subject, so suffixes do not pile up: with etretat.mp4 and
  // etretat-2.json present, the name becomes etretat-3.
  for (int rang = 2; pris(fs::path(dossier) / (nom + ".mp4")) || pris(fs::path(dossier) / (nom + ".json")); ++rang)
    nom = sujet + "-" + std::to_string(rang);
  Json photos = Json::array();
  for (const auto& fichier : fichiers) {
    // The cap counts the images kept, not the files looked at.
    if (photos.size() == PHOTOS_MAX) break;
    const std::string extension = en_minuscules(fs::path(fichier).extension().string());
    if (std::find(tools::IMAGES_VISIBLES.begin(), tools::IMAGES_VISIBLES.end(), extension) !=
        tools::IMAGES_VISIBLES.end())
      photos.push_back(fichier);
  }
  return Json{{"path", (fs::path(dossier) / (nom + ".mp4")).string()}, {"photos", std::move(photos)}};
}

// capacites_video copies each entry into its domain, so a start added here needs no change there.
const std::map<std::string, kernel::FonctionDeDepart, std::less<>> DEPARTS{{"video.depart", depart_de_la_video}};

kernel::Deroule deroule_du_motion_designer() {
  const agents::FichePartagee fiche = agents::fiche(MOTION_DESIGNER);
  auto lu = kernel::deroule_depuis(fiche->deroule_outil, fiche->deroule);
  if (!lu.ok()) throw std::runtime_error(lu.erreur().message);
  // A successful read can still hold no step run, which is a separate case from a read error.
  if (!lu.valeur()) throw std::runtime_error(std::string(SANS_DEROULE));
  return std::move(*lu.valeur());
}

FaireVideo::FaireVideo(std::shared_ptr<kernel::PortLLM> llm, kernel::Deroule deroule, kernel::Domaine capacites,
                       const OptionsDeFaireVideo& options) {
  assembler(std::move(llm), std::move(deroule), std::move(capacites), options);
}

void FaireVideo::assembler(std::shared_ptr<kernel::PortLLM> llm, kernel::Deroule deroule, kernel::Domaine capacites,
                           const OptionsDeFaireVideo& options) {
  // A driver set before this call wins over the one in the options.
  if (!projet_) projet_ = options.projet;
  inventaire_ = options.inventaire;
  kernel::OptionsDInterprete o;
  // The flow is written for the local model: its profile at every call, with
  // the run's vision as it stands at that call.
  o.capacites = [voit = options.voit] {
    kernel::Capacites c = kernel::CAPACITES_LOCALES;
    c.vision = voit && voit();
    return c;
  };
  o.savoir_faire = [](const std::string& nom) { return agents::savoir_faire(MOTION_DESIGNER, nom); };
  o.demandes = options.demandes;
  o.profil = options.profil;
  o.instructions = options.instructions;
  auto interprete =
      std::make_shared<const kernel::Interprete>(std::move(deroule), std::move(capacites), std::move(llm), std::move(o));
  // The same model validates the arguments and supplies the schema shown to the caller, so the two
  // cannot drift apart.
  outil_ = std::make_shared<kernel::OutilDeDeroule>(std::move(interprete), ArgsFaire(),
                                                    kernel::sans_titres(ArgsFaire().schema()));
}

kernel::SpecOutil FaireVideo::spec() const { return outil_->spec(); }

std::optional<std::string> FaireVideo::valider(const Json& arguments) const {
  // Must come first: at and get_ref below throw when path is absent or is not text.
  if (auto erreurs = ArgsFaire().valider(arguments)) return erreurs;
  const std::string& chemin = arguments.at("path").get_ref<const std::string&>();
  if (!fs::path(chemin).is_absolute() || !finit_par_mp4(chemin)) return std::string(CHEMIN_MP4_ATTENDU);
  return std::nullopt;
}

std::vector<kernel::Cible> FaireVideo::cibles(const Json& arguments) const { return outil_->cibles(arguments); }

std::optional<std::string> FaireVideo::raison_d_accord(const Json& arguments,
                                                       const kernel::ContexteOutil& contexte) const {
  // Arguments may arrive here unvalidated; anything but an object yields end(), which skips the
  // project test and leaves the answer to the wrapped tool.
  const auto chemin = arguments.is_object() ? arguments.find("path") : arguments.end();
  if (chemin != arguments.end() && chemin->is_string() && !chemin->get_ref<const std::string&>().empty() &&
      inventaire_ &&
      projet::ProjetDuDossier::trouver(inventaire_(fs::path(chemin->get<std::string>()).parent_path())))
    return std::string(projet::AVERTISSEMENT);
  return outil_->raison_d_accord(arguments, contexte);
}

kernel::ResultatOutil FaireVideo::executer(const Json& arguments, const kernel::ContexteOutil& contexte) {
  return outil_->executer(arguments, contexte);
}

void FaireVideo::fin_de_run(const std::string& run_id) {
  // Either pointer may be null, and each one present gets the run's end independently of the
  // other.
  if (rendu_) rendu_->fin_de_run(run_id);
  if (projet_) projet_->fin_de_run(run_id);
}

}  // namespace orvalin::video::adapters::guide
