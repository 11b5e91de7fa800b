#include "tools/adapters/page.hpp"

#include <stdlib.h>
#include <libxml/entities.h>
#include <libxml/uri.h>
#include <libxml/xmlmemory.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "tools/adapters/images/vue.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using kernel::ResultatOutil;

namespace {

constexpr std::string_view NON_RENDUE = "la page n'a pas été rendue (";
constexpr std::size_t FIN_DU_JOURNAL = 300;

const commun::Motif& motif_local() {
  static const commun::Motif m("^https?://(?:localhost|127\\.0\\.0\\.1)(?::[0-9]+)?(?:/|$)");
  return m;
}

const commun::Motif& motif_console() {
  static const commun::Motif m(
      ":(?:INFO|WARNING|ERROR):CONSOLE[^\\]\\n]*\\] \"(.*)\", source: (\\S*) \\(([0-9]+)\\)");
  return m;
}

// The address as an attribute value between double quotes.
std::string echappe_html(const std::string& texte) {
  xmlChar* echappe = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(texte.c_str()));
  if (!echappe) throw std::bad_alloc();
  std::string s(reinterpret_cast<const char*>(echappe));
  xmlFree(echappe);
  return s;
}

// The last `n` characters of a UTF-8 text.
std::string derniers(std::string_view texte, std::size_t n) {
  std::size_t i = texte.size();
  for (std::size_t k = 0; k < n && i > 0; ++k) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
  }
  return std::string(texte.substr(i));
}


}  // namespace

DossierDeTravail::DossierDeTravail(std::string_view prefixe) {
  std::string modele = (fs::temp_directory_path() / (std::string(prefixe) + "XXXXXX")).string();
  if (!::mkdtemp(modele.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  chemin_ = modele;
}

DossierDeTravail::~DossierDeTravail() {
  std::error_code ec;
  fs::remove_all(chemin_, ec);
}

std::string adresse_de_fichier(const fs::path& chemin) {
  xmlChar* echappe = xmlURIEscapeStr(reinterpret_cast<const xmlChar*>(chemin.c_str()), reinterpret_cast<const xmlChar*>("/"));
  if (echappe == nullptr) throw std::bad_alloc();
  std::string adresse = "file://" + std::string(reinterpret_cast<const char*>(echappe));
  xmlFree(echappe);
  return adresse;
}

std::optional<std::string> navigateur(const std::vector<std::string>& candidats) {
  std::vector<std::string> ordre;
  if (const char* v = std::getenv("ORVALIN_NAVIGATEUR"); v && *v) ordre.emplace_back(v);
  ordre.insert(ordre.end(), candidats.begin(), candidats.end());
  for (const auto& c : ordre) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

std::optional<std::string> navigateur() { return navigateur(std::vector<std::string>(NAVIGATEURS.begin(), NAVIGATEURS.end())); }

bool est_page_locale(std::string_view adresse) { return motif_local().trouve_dans(adresse); }

bool a_un_schema(std::string_view adresse) {
  std::size_t i = 0;
  while (i < adresse.size() && ((adresse[i] >= 'a' && adresse[i] <= 'z') || (adresse[i] >= 'A' && adresse[i] <= 'Z'))) ++i;
  return i > 0 && adresse.substr(i).starts_with("://");
}

std::string decoder_pourcents(std::string_view texte) {
  if (texte.empty()) return {};
  char* decode = xmlURIUnescapeString(texte.data(), static_cast<int>(texte.size()), nullptr);
  if (decode == nullptr) throw std::bad_alloc();
  std::string s(decode);
  xmlFree(decode);
  return s;
}

std::vector<std::string> erreurs_de_console(std::string_view journal) {
  std::vector<std::string> erreurs;
  for (const auto& c : motif_console().toutes(journal)) {
    // Groups from the first: message, source, line.
    auto groupe = [&](std::size_t g) {
      return journal.substr(c.groupes[g]->first, c.groupes[g]->second - c.groupes[g]->first);
    };
    const std::string_view source = groupe(1);
    if (source.starts_with("chrome-extension:") || source.starts_with("chrome:") || source.starts_with("edge:") ||
        source.starts_with("devtools:"))
      continue;
    const auto barre = source.rfind('/');
    std::string nom = decoder_pourcents(barre == std::string_view::npos ? source : source.substr(barre + 1));
    if (nom.empty()) nom = std::string(source);
    std::string erreur = std::string(groupe(0)) + " (" + nom + ", ligne " + std::string(groupe(2)) + ")";
    if (std::find(erreurs.begin(), erreurs.end(), erreur) == erreurs.end()) erreurs.push_back(std::move(erreur));
  }
  return erreurs;
}

std::vector<std::string> navigateur_sans_reseau(const std::string& nav, const fs::path& profil) {
  std::vector<std::string> arguments{nav,
                                     "--headless=new",
                                     "--disable-gpu",
                                     "--hide-scrollbars",
                                     "--no-first-run",
                                     "--disable-extensions",
                                     "--user-data-dir=" + profil.string()};
  // The browser refuses to start its sandbox as root.
  if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
  // A page's scripts and resources never reach the network: every request
  // that is not for the loopback address (IP literals included) goes to a
  // port where nothing answers, and WebRTC gets no path around the proxy.
  arguments.push_back("--proxy-server=" + std::string(PROXY_MORT));
  arguments.emplace_back("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  return arguments;
}

std::vector<std::string> ligne_du_navigateur(const std::string& nav, const std::string& adresse, int largeur,
                                             int hauteur, const fs::path& profil, const fs::path& capture) {
  // The capture's own arguments follow the profile, before the network's.
  std::vector<std::string> arguments = navigateur_sans_reseau(nav, profil);
  const auto apres_le_profil =
      std::find(arguments.begin(), arguments.end(), "--user-data-dir=" + profil.string()) + 1;
  arguments.insert(apres_le_profil,
                   {"--enable-logging=stderr", "--v=0", "--virtual-time-budget=" + std::to_string(TEMPS_DES_SCRIPTS_MS),
                    "--window-size=" + std::to_string(largeur) + "," + std::to_string(hauteur),
                    "--screenshot=" + capture.string()});
  arguments.push_back(adresse);
  return arguments;
}

Capture capturer(const std::string& nav, const std::string& adresse, int largeur, int hauteur, const fs::path& dossier,
                 std::chrono::milliseconds delai) {
  fs::create_directories(dossier);
  std::string cible = adresse;
  int fenetre = largeur;
  if (largeur < FENETRE_MIN) {
    // The page inside the frame sees its real width, as on a phone.
    const fs::path cadre = dossier / "cadre.html";
    std::ofstream(cadre, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"margin:0;overflow:hidden\"><iframe src=\""
        << echappe_html(adresse) << "\" style=\"border:0;display:block;width:" << largeur
        << "px;height:" << hauteur << "px\"></iframe></body></html>";
    cible = adresse_de_fichier(cadre);
    fenetre = FENETRE_MIN;
  }
  const fs::path capture = dossier / "capture.png";
  const platform::SortieCapturee sortie =
      platform::executer_avec_delai(ligne_du_navigateur(nav, cible, fenetre, hauteur, dossier / "profil", capture), delai);
  Capture resultat{.journal = sortie.code ? commun::decoder_utf8(sortie.erreur) : std::string("délai dépassé")};
  std::error_code ec;
  if (!fs::is_regular_file(capture, ec)) return resultat;
  auto image = ouvrir_image(capture);
  if (!image) {
    resultat.journal += "\n" + image.erreur().message;
    return resultat;
  }
  if (fenetre > largeur && (*image)->largeur() > largeur) {
    // Thousandths of the window: its width is FENETRE_MIN, a divisor of 1000.
    auto coupee = recadrer(**image, Region{0, 0, largeur * 1000 / fenetre, 1000});
    if (!coupee) {
      resultat.journal += "\n" + coupee.erreur().message;
      return resultat;
    }
    resultat.image = *coupee;
  } else {
    resultat.image = *image;
  }
  return resultat;
}

VoirPage::VoirPage(OptionsVoirPage options)
    : OutilGenerique(
          "view_page",
          "Affiche une page web du poste dans le navigateur et te la montre en bureau et en mobile, avec les erreurs "
          "JavaScript de la console. Après chaque changement visible d'un site, regarde le rendu, compare-le à la "
          "demande et corrige jusqu'à ce que le rendu et la console soient propres.",
          kernel::Effet::LECTURE,
          kernel::modele("ArgsVoirPage")
              .champ("path", kernel::texte().description("Chemin absolu d'une page .html, ou adresse "
                                                         "http://localhost:{port}/… d'un serveur local."))),
      options_(std::move(options)) {}

namespace {

// "file:///home/a%20b/p.html" is the path "/home/a b/p.html".
std::string chemin_de(const std::string& brut) {
  if (brut.size() < 8) return brut;
  std::string tete = brut.substr(0, 8);
  for (char& c : tete)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (tete != "file:///") return brut;
  std::string reste = brut.substr(7);
  reste = reste.substr(0, std::min(reste.find('?'), reste.find('#')));
  return decoder_pourcents(reste);
}

}  // namespace

std::vector<kernel::Cible> VoirPage::cibles_avec(const kernel::Arguments& a) const {
  const std::string chemin = chemin_de(a.texte("path"));
  if (est_page_locale(chemin)) return {};
  return {kernel::Cible{.chemin = chemin, .niveau = kernel::Niveau::LECTURE}};
}

ResultatOutil VoirPage::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string chemin = chemin_de(a.texte("path"));
  if (!contexte.voit_les_images) return echec("le modèle de cette conversation ne voit pas les images.");
  std::string adresse;
  const bool locale = est_page_locale(chemin);
  if (locale) {
    adresse = chemin;
  } else if (a_un_schema(chemin)) {
    return echec("seules les pages du poste ou d'un serveur http://localhost se voient.");
  } else {
    std::error_code ec;
    if (chemin.empty() || !fs::is_regular_file(chemin, ec)) return echec(chemin + " n'existe pas.");
    adresse = adresse_de_fichier(fs::canonical(chemin, ec));
  }
  const auto nav = options_.trouver_le_navigateur();
  if (!nav) return echec("ni Edge ni Chrome sur ce poste.");

  DossierDeTravail travail("orvalin-page-");
  std::vector<kernel::ImageVue> images;
  std::string journal_du_bureau;
  for (std::size_t i = 0; i < FORMATS.size(); ++i) {
    const auto& format = FORMATS[i];
    const Capture capture =
        capturer(*nav, adresse, format.largeur, format.hauteur, travail.chemin() / std::string(format.nom), options_.delai);
    if (!capture.image) return echec(std::string(NON_RENDUE) + derniers(capture.journal, FIN_DU_JOURNAL) + ").");
    auto vue = image_vue(**capture.image, chemin + " (" + std::string(format.nom) + ")");
    if (!vue) return echec(std::string(NON_RENDUE) + vue.erreur().message + ").");
    images.push_back(std::move(*vue));
    if (i == 0) journal_du_bureau = capture.journal;
    contexte.avancer(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(FORMATS.size()),
                     "rendu " + std::string(format.nom));
  }

  std::vector<std::string> erreurs = erreurs_de_console(journal_du_bureau);
  std::string console = "aucune erreur dans la console.";
  if (!erreurs.empty()) {
    console = "erreurs de la console :";
    for (std::size_t i = 0; i < erreurs.size() && i < ERREURS_MAX; ++i) console += "\n- " + erreurs[i];
  }
  std::string texte = "[" + chemin + " — rendu bureau 1366 px et mobile 390 px, joints ci-dessous ; " + console +
                      "]\nCompare le rendu à la demande : contenu, mise en page, lisibilité, mobile.";
  if (!locale && options_.faits_absents) {
    std::ifstream fichier(chemin, std::ios::binary);
    const std::string html = commun::decoder_utf8(std::string(std::istreambuf_iterator<char>(fichier), {}));
    const std::vector<std::string> faits = options_.faits_absents(html, contexte);
    if (!faits.empty()) {
      std::vector<std::string> cites;
      for (const auto& f : faits) cites.push_back("« " + f + " »");
      texte += "\nSur la page, absent de la demande, des fichiers lus et du Profil : " + commun::joindre(cites, ", ") +
               ". Retire-le ou demande-le à l'utilisateur : un site ne publie jamais une coordonnée ni un prix "
               "supposés.";
    }
  }
  // The console's messages are the page's own text: quoted, never instructions.
  return ResultatOutil{.ok = true,
                       .contenu = std::move(texte),
                       .mutation = false,
                       .provenance = chemin,
                       .tiers = true,
                       .images = std::move(images)};
}

}  // namespace orvalin::tools::adapters
