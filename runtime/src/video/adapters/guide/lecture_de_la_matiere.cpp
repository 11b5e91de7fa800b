// The records of the guided video's material, the working folder, the
// specialisation retained, and the state's values read back as records.
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tools/tools.hpp"
#include "video/adapters/guide/valeurs_lues.hpp"
#include "video/adapters/guide/matiere_du_guide.hpp"
#include "video/adapters/series_des_tableaux.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::adapters::guide {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

using lus::texte_de;
using lus::booleen_de;
using lus::nombre_de;
using lus::textes_de;
using lus::liste_de;

namespace {

// --- Folders ---

// A folder that is really there, the user's, and reached without a link.
void exiger_un_dossier_a_soi(const fs::path& dossier) {
  struct stat etat {};
  // lstat describes the entry itself, where stat would follow a link and the S_ISLNK test below
  // could then never be true.
  if (::lstat(dossier.c_str(), &etat) != 0)
    throw std::runtime_error("dossier de travail introuvable : " + dossier.string());
  if (S_ISLNK(etat.st_mode)) throw std::runtime_error("dossier de travail refusé (lien) : " + dossier.string());
  if (!S_ISDIR(etat.st_mode))
    throw std::runtime_error("dossier de travail refusé (pas un dossier) : " + dossier.string());
  // The effective user is the one compared, because it is the identity under which this process
  // creates files in the folder.
  if (etat.st_uid != ::geteuid())
    throw std::runtime_error("dossier de travail refusé (n'appartient pas à l'utilisateur) : " + dossier.string());
}

// Puts a path in a form fit for comparison. weakly_canonical resolves links in the part that
// exists and normalises the rest, so a folder not created yet can still be compared. If it fails,
// the path is only tidied as text and its links stay unresolved.
fs::path resolu(const fs::path& chemin) {
  std::error_code erreur;
  fs::path r = fs::weakly_canonical(chemin, erreur);
  return erreur ? chemin.lexically_normal() : r;
}

// The extension is compared in lower case and with its dot, so "PHOTO.JPG" is looked up as ".jpg".
// The list passed in must be written the same way. A file without an extension is looked up as an
// empty text.
bool est_l_extension(const fs::path& chemin, auto extensions) {
  std::string ext = chemin.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// --- Words ---

std::vector<std::string> mots_de(std::string_view texte) {
  // Words are cut from what sans_accents returns, not from the text as given. Two texts can
  // therefore be compared word by word only if both went through here, as mots_du_sujet and
  // nomme_le_sujet do.
  const std::string plie = domain::sans_accents(texte);
  std::vector<std::string> mots;
  std::string mot;
  const auto* octets = reinterpret_cast<const std::uint8_t*>(plie.data());
  const auto n = static_cast<std::int32_t>(plie.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t debut = i;
    UChar32 c = 0;
    U8_NEXT(octets, i, n, c);
    // U8_NEXT moves i past one whole character and sets c negative on ill-formed bytes. Those
    // bytes separate words just as digits, spaces and punctuation do: "mer2-nord" gives "mer" and
    // "nord".
    if (c >= 0 && u_isalpha(c)) {
      mot.append(plie, static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut));
    } else if (!mot.empty()) {
      mots.push_back(std::move(mot));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // gathered in it.
      mot.clear();
    }
  }
  // A text that ends on a letter has no separator to close its last word.
  if (!mot.empty()) mots.push_back(std::move(mot));
  return mots;
}

// Each comment is erased in place and the search resumes at the same index, where the following
// text now stands. In "a<!--b-->c", debut is 1 and fin is 6, so 8 characters go and "ac" remains.
// A comment that is never closed takes the rest of the text with it.
std::string sans_commentaires_html(std::string texte) {
  std::size_t debut = 0;
  while ((debut = texte.find("<!--", debut)) != std::string::npos) {
    // The search for the end starts after the four characters of the opening, so that its own
    // dashes cannot serve as the closing ones.
    const std::size_t fin = texte.find("-->", debut + 4);
    texte.erase(debut, fin == std::string::npos ? std::string::npos : fin + 3 - debut);
  }
  return texte;
}

// Only the six ASCII blanks are trimmed, whatever the locale; a no-break space stays.
std::string sans_blancs_aux_bouts(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

// The inventory's records, as the state keeps them.
JsonOrdonne json_du_projet(const spaces::domain::ProjetVideo& p) {
  // inventaire_de_l_etat reads these keys back by name, so a key renamed or added here must change
  // there too.
  return {{"id", p.id},
          {"chemin", p.chemin},
          {"moteur", p.moteur},
          {"version", p.version},
          {"installe", p.installe},
          {"entree", p.entree},
          {"racine", p.racine},
          {"compositions", p.compositions}};
}

}  // namespace

// --- Records ----------------------------------------------------------------------

const kernel::Modele& ArgsFaire() {
  // Built at the first call and kept until the program ends, so callers may hold the reference.
  // The photos are optional and default to an empty list, which leaves the choice to the later
  // steps.
  static const kernel::Modele m =
      kernel::modele("ArgsFaire")
          .champ("path",
                 kernel::texte().description("Absolute path of the video to make (.mp4), in the project folder."))
          .champ("photos", kernel::liste(kernel::texte())
                               .max(static_cast<std::int64_t>(PHOTOS_MAX))
                               .optionnel(commun::Json::array())
                               .description("Absolute paths of the photos to use (default: the photos of the "
                                            "video's folder)."));
  return m;
}

const kernel::Modele& PhotoGuidee() {
  // The shape of the model's answer for one photo. photo_lue reads these three keys by name and
  // tolerates their absence, so renaming one here would silently bring its fallback into play. The
  // roles come from ROLES_PHOTO, whose order also sets the edit order.
  static const kernel::Modele m =
      kernel::modele("PhotoGuidee")
          .champ("caption", kernel::texte()
                                .max(static_cast<std::int64_t>(LEGENDE_GUIDEE_MAX))
                                .description("What the photo shows, 6 words at most, in the language of the request."))
          .champ("role", kernel::enumere(std::vector<std::string>(ROLES_PHOTO.begin(), ROLES_PHOTO.end()))
                             .description("Its role in the edit; screen: a screenshot of an app or a website."))
          .champ("sharp", kernel::booleen().description(
                              "False only when blurred or badly framed (a dark image or a screenshot is fine)."));
  return m;
}

// The keys are those that depuis reads; the photo records travel through the state in this form.
JsonOrdonne PhotoLue::json() const { return {{"chemin", chemin}, {"legende", legende}, {"role", role}}; }

// Rebuilds a record from a value of the state. A role outside ROLES_PHOTO is replaced by "detail",
// so the controls that sort or filter by role need not check it again.
PhotoLue PhotoLue::depuis(const JsonOrdonne& valeur) {
  PhotoLue p{texte_de(valeur, "chemin"), texte_de(valeur, "legende"), texte_de(valeur, "role")};
  if (std::find(ROLES_PHOTO.begin(), ROLES_PHOTO.end(), p.role) == ROLES_PHOTO.end()) p.role = "detail";
  return p;
}

// --- The working folder and the specialisation ------------------------------------

std::string nom_de_conversation(std::string_view conversation_id) {
  // Turns the identifier into a single folder name: each byte other than an ASCII letter, a digit,
  // '-' or '_' becomes '_'. No slash or dot survives, so "../a" gives "___a" and cannot climb out
  // of the parent folder. The work is done by bytes, so an accented letter of two bytes gives two
  // underscores.
  std::string nom(conversation_id);
  for (char& c : nom) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum depends on the locale and may accept bytes above 0x7F; the bound keeps the result in
    // ASCII.
    if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_') c = '_';
  }
  // An empty name, once joined to the parent, would designate the parent folder itself instead of
  // a folder of its own.
  return nom.empty() ? std::string("conversation") : nom;
}

// The video's own folder serves, except when it is the shared folder itself: each conversation
// then gets a private subfolder. With "/p" shared, a video in "/p/film" works in "/p/film", while
// one placed directly in "/p" works under dossier_des_conversations.
fs::path dossier_de_travail(const fs::path& dossier_de_la_video, const std::optional<fs::path>& dossier_partage,
                            std::string_view conversation_id, const fs::path& dossier_des_conversations) {
  // Both sides are resolved first, so that a link or a ".." in one of them does not hide that they
  // are the same folder.
  if (!dossier_partage || resolu(dossier_de_la_video) != resolu(*dossier_partage)) return dossier_de_la_video;
  // With no folder configured for conversations, the work stays in the shared folder.
  if (dossier_des_conversations.empty()) return dossier_de_la_video;
  std::error_code erreur;
  commun::creer_dossiers_prives(dossier_des_conversations, erreur);
  if (erreur)
    throw std::runtime_error("dossier des conversations impossible à créer : " + dossier_des_conversations.string() +
                             " (" + erreur.message() + ")");
  // Checked before anything is created inside: a link is never followed.
  exiger_un_dossier_a_soi(dossier_des_conversations);
  const fs::path dossier = dossier_des_conversations / nom_de_conversation(conversation_id);
  // An existing entry is accepted because a conversation comes back to its folder from one call to
  // the next. mkdir does not say what that entry is, hence the check that follows it.
  if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("dossier de travail impossible à créer : " + dossier.string() + " (" +
                             std::generic_category().message(errno) + ")");
  exiger_un_dossier_a_soi(dossier);
  return dossier;
}

// The user's choice counts only if the agent's record lists it. An unknown or absent choice falls
// back to the record's default, then to MOTION_DESIGN if the record has none.
std::string specialisation_retenue(const agents::FicheAgent& fiche, const std::optional<std::string>& choix) {
  if (choix)
    for (const auto& s : fiche.specialisations)
      if (s.id == *choix) return s.id;
  return agents::specialisation_par_defaut(fiche).value_or(std::string(MOTION_DESIGN));
}

std::string specialisation_retenue(std::optional<std::string> choix) {
  // The record is dereferenced without a test, so MOTION_DESIGNER must remain a known agent.
  return specialisation_retenue(*agents::fiche(MOTION_DESIGNER), choix);
}

// Looks at the folder's own files only, never in its subfolders. A path that is missing or is not
// a folder gives an empty list, which callers read as "no photo here".
std::vector<fs::path> photos_a_la_racine(const fs::path& dossier) {
  std::vector<fs::path> photos;
  std::error_code erreur;
  if (!fs::is_directory(dossier, erreur)) return photos;
  // The overloads taking an error code keep a failed reading from throwing: the loop stops and the
  // photos already found are returned.
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
    std::error_code e;
    if (it->is_regular_file(e) && est_l_extension(it->path(), tools::IMAGES_VISIBLES)) photos.push_back(it->path());
  }
  // The order of a directory listing is unspecified. Sorting gives the same photos on each run,
  // which matters because callers keep only the first PHOTOS_MAX.
  std::sort(photos.begin(), photos.end());
  return photos;
}

// --- The state read back ----------------------------------------------------------

JsonOrdonne json_de_l_inventaire(const spaces::Inventaire& inv) {
  // Counterpart of inventaire_de_l_etat: a field written here but not read there, or the reverse,
  // is lost on its way through the state.
  JsonOrdonne j = JsonOrdonne::object();
  j["dossier"] = inv.dossier;
  j["git"] = inv.git;
  j["readme"] = inv.readme;
  j["plan"] = inv.plan;
  j["charte"] = inv.charte;
  j["couleurs"] = inv.couleurs;
  j["logos"] = JsonOrdonne::array();
  for (const auto& l : inv.logos) j["logos"].push_back({{"id", l.id}, {"chemin", l.chemin}});
  j["images"] = JsonOrdonne::array();
  for (const auto& i : inv.images)
    j["images"].push_back({{"id", i.id}, {"chemin", i.chemin}, {"nombre", i.nombre}, {"exemples", i.exemples}});
  j["musiques"] = JsonOrdonne::array();
  for (const auto& m : inv.musiques)
    j["musiques"].push_back(
        {{"id", m.id}, {"chemin", m.chemin}, {"nombre", m.nombre}, {"exemples", m.exemples}, {"licence", m.licence}});
  j["documents"] = JsonOrdonne::array();
  for (const auto& d : inv.documents)
    j["documents"].push_back({{"id", d.id}, {"chemin", d.chemin}, {"titre", d.titre}, {"commun", d.commun}});
  j["noms_des_couleurs"] = JsonOrdonne::array();
  // Pairs are kept as two-element arrays, which preserve their order and allow a colour to appear
  // twice, where an object keyed by colour would not.
  for (const auto& [couleur, nom] : inv.noms_des_couleurs)
    j["noms_des_couleurs"].push_back(JsonOrdonne::array({couleur, nom}));
  j["coupe"] = inv.coupe;
  j["projets_video"] = JsonOrdonne::array();
  for (const auto& p : inv.projets_video) j["projets_video"].push_back(json_du_projet(p));
  return j;
}

std::optional<spaces::Inventaire> inventaire_de_l_etat(const kernel::Etat& etat) {
  const auto it = etat.valeurs.find("inventaire");
  // The exploration writes null when it found nothing useful, so null and a missing key both mean
  // that there is no inventory.
  if (it == etat.valeurs.end() || !it->is_object()) return std::nullopt;
  const JsonOrdonne& j = *it;
  spaces::Inventaire inv;
  inv.dossier = texte_de(j, "dossier");
  inv.git = booleen_de(j, "git");
  inv.readme = texte_de(j, "readme");
  inv.plan = textes_de(j, "plan");
  inv.charte = textes_de(j, "charte");
  inv.couleurs = textes_de(j, "couleurs");
  for (const auto& l : liste_de(j, "logos")) inv.logos.push_back({texte_de(l, "id"), texte_de(l, "chemin")});
  for (const auto& i : liste_de(j, "images"))
    inv.images.push_back({texte_de(i, "id"), texte_de(i, "chemin"), nombre_de(i, "nombre"), textes_de(i, "exemples")});
  for (const auto& m : liste_de(j, "musiques"))
    inv.musiques.push_back({texte_de(m, "id"), texte_de(m, "chemin"), nombre_de(m, "nombre"), textes_de(m, "exemples"),
                            texte_de(m, "licence")});
  for (const auto& d : liste_de(j, "documents"))
    inv.documents.push_back({texte_de(d, "id"), texte_de(d, "chemin"), texte_de(d, "titre"), booleen_de(d, "commun")});
  for (const auto& n : liste_de(j, "noms_des_couleurs"))
    if (n.is_array() && n.size() == 2 && n[0].is_string() && n[1].is_string())
      inv.noms_des_couleurs.emplace_back(n[0].get<std::string>(), n[1].get<std::string>());
  inv.coupe = booleen_de(j, "coupe");
  for (const auto& p : liste_de(j, "projets_video")) {
    spaces::domain::ProjetVideo projet;
    projet.id = texte_de(p, "id");
    projet.chemin = texte_de(p, "chemin");
    projet.moteur = texte_de(p, "moteur");
    projet.version = texte_de(p, "version");
    projet.installe = booleen_de(p, "installe");
    projet.entree = texte_de(p, "entree");
    projet.racine = texte_de(p, "racine");
    projet.compositions = textes_de(p, "compositions");
    inv.projets_video.push_back(std::move(projet));
  }
  return inv;
}

std::vector<std::pair<std::string, std::string>> documents_lus(const kernel::Etat& etat) {
  std::vector<std::pair<std::string, std::string>> lus;
  const auto it = etat.valeurs.find("lus");
  if (it == etat.valeurs.end() || !it->is_array()) return lus;
  // Each entry is a pair of path and text, as video.lire writes it; an entry of any other shape is
  // passed over.
  for (const auto& paire : *it)
    if (paire.is_array() && paire.size() == 2 && paire[0].is_string() && paire[1].is_string())
      lus.emplace_back(paire[0].get<std::string>(), paire[1].get<std::string>());
  return lus;
}

std::optional<domain::series::Tableau> tableau_du_dossier(const fs::path& dossier) {
  // The first file that reads as a table wins, in the order fichiers_de_donnees gives them; the
  // files after it are not opened.
  for (const auto& fichier : series::fichiers_de_donnees(dossier))
    if (auto tableau = series::lire_le_tableau(fichier)) return tableau;
  return std::nullopt;
}

JsonOrdonne json_du_tableau(const std::optional<domain::series::Tableau>& tableau) {
  // Null records that a table was looked for and not found. tableau_de_l_etat tells this apart
  // from a missing key, which makes it search the folder.
  if (!tableau) return nullptr;
  JsonOrdonne j = JsonOrdonne::object();
  j["chemin"] = tableau->chemin;
  j["entetes"] = tableau->entetes;
  j["lignes"] = tableau->lignes;
  j["colonne_des_dates"] = tableau->colonne_des_dates ? JsonOrdonne(*tableau->colonne_des_dates) : JsonOrdonne();
  j["colonnes_de_nombres"] = tableau->colonnes_de_nombres;
  return j;
}

std::optional<domain::series::Tableau> tableau_de_l_etat(const kernel::Etat& etat) {
  const auto it = etat.valeurs.find("tableau");
  // Without the key, nobody has searched yet, so the folder is read now, provided the state names
  // one. With the key present the disk is left alone, even when its value is null.
  if (it == etat.valeurs.end()) {
    const auto dossier = etat.valeurs.find("dossier");
    if (dossier == etat.valeurs.end() || !dossier->is_string()) return std::nullopt;
    return tableau_du_dossier(dossier->get<std::string>());
  }
  if (!it->is_object()) return std::nullopt;
  domain::series::Tableau t;
  t.chemin = texte_de(*it, "chemin");
  t.entetes = textes_de(*it, "entetes");
  for (const auto& ligne : liste_de(*it, "lignes")) {
    std::vector<std::string> cellules;
    if (ligne.is_array())
      for (const auto& c : ligne) cellules.push_back(c.is_string() ? c.get<std::string>() : std::string());
    t.lignes.push_back(std::move(cellules));
  }
  // An empty name leaves the optional unset, so that "no date column" survives the round trip.
  if (const std::string dates = texte_de(*it, "colonne_des_dates"); !dates.empty()) t.colonne_des_dates = dates;
  t.colonnes_de_nombres = textes_de(*it, "colonnes_de_nombres");
  return t;
}

JsonOrdonne json_de_la_serie(const domain::series::Serie& serie) {
  return {{"nom", serie.nom}, {"valeurs", serie.valeurs}, {"debut", serie.debut}, {"fin", serie.fin}};
}

std::optional<domain::series::Serie> serie_de_l_etat(const kernel::Etat& etat) {
  const auto it = etat.valeurs.find("serie");
  if (it == etat.valeurs.end() || !it->is_object()) return std::nullopt;
  domain::series::Serie s;
  s.nom = texte_de(*it, "nom");
  for (const auto& v : liste_de(*it, "valeurs"))
    if (v.is_number()) s.valeurs.push_back(v.get<double>());
  s.debut = texte_de(*it, "debut");
  s.fin = texte_de(*it, "fin");
  return s;
}

// --- Texts ------------------------------------------------------------------------

std::string texte_du_document(const fs::path& chemin, std::size_t borne) {
  // Twice the bound in characters: as many bytes first, which is all of a
  // text in plain ASCII; up to four bytes a character only when the
  // characters read fall short and the file goes on.
  const std::size_t caracteres = 2 * borne;
  commun::FichierLu lu = commun::lire_debut_du_fichier(chemin, caracteres);
  if (lu.etat != commun::EtatDuFichier::LU) return {};
  std::string decode = commun::decoder_utf8(lu.contenu);
  // A full buffer means the file may go on, and fewer characters than bytes means some took
  // several bytes. With a bound of 100, 200 bytes are read; if they hold only 100 two-byte
  // letters, up to 800 bytes are read again from the start.
  if (lu.contenu.size() == caracteres && commun::longueur_utf8(decode) < caracteres) {
    lu = commun::lire_debut_du_fichier(chemin, 4 * caracteres);
    if (lu.etat != commun::EtatDuFichier::LU) return {};
    decode = commun::decoder_utf8(lu.contenu);
  }
  std::string texte(commun::premiers_points(decode, caracteres));
  // Comments go before the length is measured, so they do not use up the bound; reading twice the
  // bound leaves room for what is removed here.
  texte = sans_blancs_aux_bouts(sans_commentaires_html(std::move(texte)));
  if (commun::longueur_utf8(texte) <= borne) return texte;
  // The mark COUPE is added after the cut, so its length comes on top of the bound.
  return kernel::couper_au_mot(texte, static_cast<std::int64_t>(borne)) + std::string(COUPE);
}

// Gathers the words of all the texts, each once and in order of first appearance. Words shorter
// than MOT_DU_SUJET_MIN characters are left out, so that small linking words do not make
// everything match.
std::vector<std::string> mots_du_sujet(const std::vector<std::string>& textes) {
  std::vector<std::string> sujet;
  for (const auto& t : textes)
    for (auto& mot : mots_de(t))
      if (commun::longueur_utf8(mot) >= MOT_DU_SUJET_MIN && std::find(sujet.begin(), sujet.end(), mot) == sujet.end())
        sujet.push_back(std::move(mot));
  return sujet;
}

// One whole word in common is enough; part of a word does not count. An empty list of words
// matches no path.
bool nomme_le_sujet(std::string_view chemin, const std::vector<std::string>& mots) {
  for (const auto& mot : mots_de(chemin))
    if (std::find(mots.begin(), mots.end(), mot) != mots.end()) return true;
  return false;
}

}  // namespace orvalin::video::adapters::guide
