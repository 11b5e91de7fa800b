#include "tools/adapters/page.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <libxml/entities.h>
#include <libxml/uri.h>
#include <libxml/xmlmemory.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "tools/adapters/images/vue.hpp"
#include "tools/adapters/serveur_de_page.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using kernel::ResultatOutil;

namespace {

constexpr std::string_view NON_RENDUE = "la page n'a pas été rendue (";
constexpr std::size_t FIN_DU_JOURNAL = 300;

// Groups: the scheme, the host, the port.
const commun::Motif& motif_local() {
  static const commun::Motif m("^(https?)://(localhost|127\\.0\\.0\\.1)(?::([0-9]+))?(?:/|$)");
  return m;
}

const commun::Motif& motif_console() {
  static const commun::Motif m(
      ":(?:INFO|WARNING|ERROR):CONSOLE[^\\]\\n]*\\] \"(.*)\", source: (\\S*) \\(([0-9]+)\\)");
  return m;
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

std::string echapper_html(std::string_view texte) {
  const std::string brut(texte);
  xmlChar* echappe = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(brut.c_str()));
  if (!echappe) throw std::bad_alloc();
  std::string s(reinterpret_cast<const char*>(echappe));
  xmlFree(echappe);
  // libxml leaves the apostrophe, which closes an attribute written between single quotes.
  std::string sortie;
  sortie.reserve(s.size());
  for (char c : s) {
    if (c == '\'') sortie += "&#39;";
    else sortie += c;
  }
  return sortie;
}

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

std::vector<std::string> navigateur_sans_reseau(const std::string& nav, const fs::path& profil,
                                                const ReseauDuNavigateur& reseau) {
  std::vector<std::string> arguments{nav,
                                     "--headless=new",
                                     "--disable-gpu",
                                     "--hide-scrollbars",
                                     "--no-first-run",
                                     "--disable-extensions",
                                     "--user-data-dir=" + profil.string()};
  // The browser refuses to start its sandbox as root.
  if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
  arguments.insert(arguments.end(),
                   {"--disable-background-networking", "--disable-component-update", "--disable-sync"});
  // A page's scripts and resources reach nothing: every request goes to a
  // proxy that refuses it, those for the loopback address (IP literals and
  // "localhost" included) too; no name resolves; WebRTC gets no path around
  // the proxy. Only the origins the render allows are reached directly.
  std::string contournements = "<-loopback>";
  std::string resolution = "MAP * ~NOTFOUND";
  for (const auto& origine : reseau.directs) {
    contournements += ";" + origine;
    // An IP literal too: the rule would otherwise make it unreachable.
    resolution += " , EXCLUDE " + origine.substr(0, origine.rfind(':'));
  }
  arguments.push_back("--proxy-server=" + reseau.proxy);
  arguments.push_back("--proxy-bypass-list=" + contournements);
  arguments.push_back("--host-resolver-rules=" + resolution);
  arguments.emplace_back("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  return arguments;
}

std::vector<std::string> ligne_du_navigateur(const std::string& nav, const std::string& adresse, int largeur,
                                             int hauteur, const fs::path& profil, const fs::path& capture,
                                             const ReseauDuNavigateur& reseau) {
  // The capture's own arguments follow the profile, before the network's.
  std::vector<std::string> arguments = navigateur_sans_reseau(nav, profil, reseau);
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
                 std::chrono::milliseconds delai, const ReseauDuNavigateur& reseau) {
  fs::create_directories(dossier);
  std::string cible = adresse;
  int fenetre = largeur;
  if (largeur < FENETRE_MIN) {
    // The page inside the frame sees its real width, as on a phone.
    const fs::path cadre = dossier / "cadre.html";
    std::ofstream(cadre, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"margin:0;overflow:hidden\"><iframe src=\""
        << echapper_html(adresse) << "\" style=\"border:0;display:block;width:" << largeur
        << "px;height:" << hauteur << "px\"></iframe></body></html>";
    cible = adresse_de_fichier(cadre);
    fenetre = FENETRE_MIN;
  }
  const fs::path capture = dossier / "capture.png";
  const platform::SortieCapturee sortie = platform::executer_avec_delai(
      ligne_du_navigateur(nav, cible, fenetre, hauteur, dossier / "profil", capture, reseau), delai);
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

// --- The render's own loopback server -----------------------------------------

// The content type of a file of a page's folder, by its extension.
std::string type_de(const fs::path& chemin) {
  static const std::map<std::string, std::string, std::less<>> TYPES{
      {".html", "text/html"},          {".htm", "text/html"},          {".css", "text/css"},
      {".js", "text/javascript"},      {".mjs", "text/javascript"},    {".json", "application/json"},
      {".svg", "image/svg+xml"},       {".png", "image/png"},          {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},         {".gif", "image/gif"},          {".webp", "image/webp"},
      {".avif", "image/avif"},         {".ico", "image/x-icon"},       {".woff", "font/woff"},
      {".woff2", "font/woff2"},        {".ttf", "font/ttf"},           {".otf", "font/otf"},
      {".txt", "text/plain"},          {".xml", "application/xml"},    {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},           {".webm", "video/webm"},        {".mp3", "audio/mpeg"},
      {".pdf", "application/pdf"},
  };
  const auto t = TYPES.find(kernel::minuscules(chemin.extension().string()));
  return t == TYPES.end() ? "application/octet-stream" : t->second;
}

// A page file's folder as the render serves it.
struct DossierServi {
  fs::path racine{};    // resolved
  fs::path page{};      // resolved: the file the call was approved for
  std::string prefixe;  // "/" + a random segment + "/": no other program of this computer guesses it
  std::function<bool(const std::string&)> lisible;
};

// The content of `demande` when the run may read it: what is judged is the
// file really opened, so a link made or swapped meanwhile opens nothing more.
std::optional<std::string> lire_si_lisible(const DossierServi& d, const fs::path& demande) {
  const int fd = ::open(demande.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<int, void (*)(int*)> fermeture(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  struct stat etat{};
  if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode) ||
      static_cast<std::uintmax_t>(etat.st_size) > OCTETS_MAX_PAR_FICHIER)
    return std::nullopt;
  std::error_code ec;
  const fs::path ouvert = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !kernel::contient(d.racine.string(), ouvert.string(), kernel::Dialecte::POSIX)) return std::nullopt;
  // The page itself was approved with the call; everything else of its folder
  // is what the run may read there, a secret never.
  if (ouvert != d.page && (!d.lisible(demande.string()) || !d.lisible(ouvert.string()))) return std::nullopt;
  std::string contenu(static_cast<std::size_t>(etat.st_size), '\0');
  std::size_t lu = 0;
  while (lu < contenu.size()) {
    const ssize_t n = ::read(fd, contenu.data() + lu, contenu.size() - lu);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  contenu.resize(lu);
  return contenu;
}

ReponseDePage servir(const DossierServi* d, const RequeteDePage& r) {
  // Addressed elsewhere (a whole address, or "host:port"): never served.
  if (!r.cible.starts_with("/")) return {.statut = 403};
  if (d == nullptr || !r.chemin.starts_with(d->prefixe)) return {.statut = 404};
  if (r.methode != "GET" && r.methode != "HEAD") return {.statut = 405};
  const fs::path demande = d->racine / fs::path(r.chemin.substr(d->prefixe.size())).relative_path();
  auto contenu = lire_si_lisible(*d, demande);
  if (!contenu) return {.statut = 404};
  return {.statut = 200, .corps = std::move(*contenu), .type = type_de(demande)};
}

// The server of a page file's folder for one render; a request addressed
// elsewhere is refused. Stops when destroyed.
class PassageDeLaPage {
 public:
  static commun::Resultat<std::unique_ptr<PassageDeLaPage>> ouvrir(std::shared_ptr<const DossierServi> dossier) {
    auto fabrique = platform::module<FabriqueDeServeursDePage>("page");
    if (!fabrique) return std::move(fabrique).erreur();
    auto serveur = (*fabrique)->demarrer([d = dossier](const RequeteDePage& r) { return servir(d.get(), r); });
    if (!serveur) return commun::Erreur::de("port", "aucun port libre sur l'adresse locale");
    return std::unique_ptr<PassageDeLaPage>(new PassageDeLaPage(std::move(dossier), std::move(serveur)));
  }

  std::string origine() const { return "127.0.0.1:" + std::to_string(serveur_->port()); }

  // The page file's address on this server.
  std::string adresse_de_la_page() const {
    const std::string relatif = dossier_->page.lexically_relative(dossier_->racine).generic_string();
    xmlChar* echappe = xmlURIEscapeStr(reinterpret_cast<const xmlChar*>(relatif.c_str()),
                                       reinterpret_cast<const xmlChar*>("/"));
    if (echappe == nullptr) throw std::bad_alloc();
    std::string adresse = "http://" + origine() + dossier_->prefixe + reinterpret_cast<const char*>(echappe);
    xmlFree(echappe);
    return adresse;
  }

 private:
  PassageDeLaPage(std::shared_ptr<const DossierServi> dossier, std::unique_ptr<ServeurDePage> serveur)
      : dossier_(std::move(dossier)), serveur_(std::move(serveur)) {}

  std::shared_ptr<const DossierServi> dossier_;
  std::unique_ptr<ServeurDePage> serveur_;
};

// A loopback port held but never listened on: a connection to it is refused
// at once, and no other program can take it while the render runs. The
// browser's proxy, so that what it may not reach fails as a network error.
class PortFerme {
 public:
  PortFerme() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
      const int e = errno;
      ::close(fd_);
      throw std::system_error(e, std::generic_category(), "bind");
    }
    port_ = ntohs(adresse.sin_port);
  }
  ~PortFerme() { ::close(fd_); }
  PortFerme(const PortFerme&) = delete;
  PortFerme& operator=(const PortFerme&) = delete;
  std::string origine() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// "host:port" of a loopback page's address, the scheme's port when none is written.
std::string origine_locale(const std::string& adresse) {
  const auto c = motif_local().premiere(adresse);
  const auto groupe = [&](std::size_t g) {
    return c->groupes[g] ? adresse.substr(c->groupes[g]->first, c->groupes[g]->second - c->groupes[g]->first)
                         : std::string();
  };
  std::string port = groupe(2);
  if (port.empty()) port = groupe(0) == "https" ? "443" : "80";
  return groupe(1) + ":" + port;
}

// The address up to its path: "http://localhost:5173".
std::string debut_de(const std::string& adresse) {
  const auto c = motif_local().premiere(adresse);
  const std::size_t fin = c->groupes[2] ? c->groupes[2]->second : c->groupes[1]->second;
  return adresse.substr(0, fin);
}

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

std::optional<std::string> VoirPage::raison_d_accord_avec(const kernel::Arguments& a,
                                                          const kernel::ContexteOutil& contexte) const {
  const std::string chemin = chemin_de(a.texte("path"));
  if (!est_page_locale(chemin)) return std::nullopt;
  // The user named this server (its address or any of its pages): seen without asking.
  const std::string debut = debut_de(chemin);
  if (options_.adresses) {
    for (const auto& connue : {chemin, debut, debut + "/"})
      if (options_.adresses->connue(contexte.conversation_id, connue)) return std::nullopt;
  }
  return "Cette page est servie par un programme de cet ordinateur (« " + origine_locale(chemin) +
         " ») que vous n'avez pas nommé : l'agent verrait ce que ce programme montre";
}

std::optional<std::string> VoirPage::accord_imperatif(const commun::Json& arguments,
                                                      const kernel::ContexteOutil& contexte) const {
  return raison_d_accord(arguments, contexte);
}

ResultatOutil VoirPage::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string chemin = chemin_de(a.texte("path"));
  if (!contexte.voit_les_images) return echec("le modèle de cette conversation ne voit pas les images.");
  const bool locale = est_page_locale(chemin);
  std::shared_ptr<DossierServi> dossier;
  if (!locale) {
    if (a_un_schema(chemin)) return echec("seules les pages du poste ou d'un serveur http://localhost se voient.");
    std::error_code ec;
    if (chemin.empty() || !fs::is_regular_file(chemin, ec)) return echec(chemin + " n'existe pas.");
    const fs::path page = fs::canonical(chemin, ec);
    if (ec) return echec(chemin + " n'existe pas.");
    dossier = std::make_shared<DossierServi>(DossierServi{.racine = page.parent_path(),
                                                          .page = page,
                                                          .prefixe = "/" + commun::hex_aleatoire(16) + "/",
                                                          .lisible = contexte.lisible});
  }
  const auto nav = options_.trouver_le_navigateur();
  if (!nav) return echec("ni Edge ni Chrome sur ce poste.");

  // A page file is reached on the render's own server, a loopback page at its
  // own address; nothing else is.
  const PortFerme ferme;
  ReseauDuNavigateur reseau{.proxy = ferme.origine()};
  std::unique_ptr<PassageDeLaPage> passage;
  std::string adresse;
  if (locale) {
    adresse = chemin;
    reseau.directs.push_back(origine_locale(chemin));
  } else {
    auto ouvert = PassageDeLaPage::ouvrir(dossier);
    if (!ouvert) return echec(std::string(NON_RENDUE) + ouvert.erreur().message + ").");
    passage = std::move(*ouvert);
    adresse = passage->adresse_de_la_page();
    reseau.directs.push_back(passage->origine());
  }

  DossierDeTravail travail("orvalin-page-");
  std::vector<kernel::ImageVue> images;
  std::string journal_du_bureau;
  for (std::size_t i = 0; i < FORMATS.size(); ++i) {
    const auto& format = FORMATS[i];
    const Capture capture = capturer(*nav, adresse, format.largeur, format.hauteur,
                                     travail.chemin() / std::string(format.nom), options_.delai, reseau);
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
