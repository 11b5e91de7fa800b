#pragma once
// `view_page`: a web page of the workstation (an HTML file, or a page served on
// the loopback address) rendered by the headless browser at a desktop and a
// phone width, both captures shown to the model with the console's messages.
// The browser never reaches the network nor the files of the workstation: a
// page file is served, on the loopback address, by a server of the render's
// own that gives only the readable files of the page's folder; every other
// request, to the loopback address included, goes to a proxy port where
// nothing answers. A server of the loopback address the page names is
// reached only once the user has approved it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/domain/politique_web.hpp"
#include "tools/adapters/images/ouverture.hpp"

namespace orvalin::tools::adapters {

// Where the browser is looked for, in this order, after ORVALIN_NAVIGATEUR.
inline constexpr std::array<std::string_view, 3> NAVIGATEURS{"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                                             "/usr/bin/google-chrome"};
struct FormatDeCapture {
  std::string_view nom;
  int largeur;
  int hauteur;
};
inline constexpr std::array<FormatDeCapture, 2> FORMATS{{{"bureau", 1366, 3000}, {"mobile", 390, 2400}}};
// Narrowest browser window; a narrower capture goes through a frame.
inline constexpr int FENETRE_MIN = 500;
// Virtual time given to the page's scripts before the capture.
inline constexpr int TEMPS_DES_SCRIPTS_MS = 3000;
inline constexpr std::chrono::seconds DELAI_S{60};
inline constexpr std::size_t ERREURS_MAX = 20;
// Nothing listens on the discard port: a request sent there fails at once.
inline constexpr std::string_view PROXY_MORT = "127.0.0.1:9";
// The largest file of a page's folder given to the browser.
inline constexpr std::uintmax_t OCTETS_MAX_PAR_FICHIER = 64ull * 1024 * 1024;

// The first existing regular file among ORVALIN_NAVIGATEUR (when set and not
// empty) and `candidats`; nothing when none is.
std::optional<std::string> navigateur(const std::vector<std::string>& candidats);
std::optional<std::string> navigateur();

// "http://" or "https://", "localhost" or "127.0.0.1", maybe a port, then "/"
// or the end; case-sensitive.
bool est_page_locale(std::string_view adresse);
// ASCII letters then "://".
bool a_un_schema(std::string_view adresse);
// A fresh private folder (mkdtemp) in the system's temporary folder, its
// name `prefixe` and six random characters, removed with all it holds on
// every way out. Throws std::system_error when it cannot be made.
class DossierDeTravail {
 public:
  explicit DossierDeTravail(std::string_view prefixe);
  ~DossierDeTravail();
  DossierDeTravail(const DossierDeTravail&) = delete;
  DossierDeTravail& operator=(const DossierDeTravail&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// "%41" and the like decoded; a malformed escape stays as written.
std::string decoder_pourcents(std::string_view texte);
// The "file:" address of an absolute path, its reserved bytes escaped.
std::string adresse_de_fichier(const std::filesystem::path& chemin);
// A text for HTML, as content or as an attribute value between either quotes:
// &, <, >, " and ' written as references.
std::string echapper_html(std::string_view texte);

// The console lines of a browser log, each once, as "{message} ({name}, ligne
// {line})"; the browser's own pages are left out.
std::vector<std::string> erreurs_de_console(std::string_view journal);

// Where a headless browser's requests go. Every request goes to `proxy`, a
// port that refuses it, the loopback address and names included, and the
// browser resolves no name itself; only the origins of `directs` ("host:port",
// a loopback server the user approved, or the render's own server) are
// reached directly.
struct ReseauDuNavigateur {
  std::string proxy = std::string(PROXY_MORT);
  std::vector<std::string> directs{};
};

// The browser with the arguments every headless run of it takes: no GPU, no
// scroll bars, no first-run pages, no extensions, no background requests of
// its own, the profile folder given, no sandbox when run as root (it refuses
// to start one), and its requests sent as `reseau` says, WebRTC included.
std::vector<std::string> navigateur_sans_reseau(const std::string& navigateur, const std::filesystem::path& profil,
                                                const ReseauDuNavigateur& reseau = {});

// The browser's arguments for one capture.
std::vector<std::string> ligne_du_navigateur(const std::string& navigateur, const std::string& adresse, int largeur,
                                             int hauteur, const std::filesystem::path& profil,
                                             const std::filesystem::path& capture,
                                             const ReseauDuNavigateur& reseau = {});

struct Capture {
  std::optional<ImageDecodee> image{};  // null when nothing was rendered
  std::string journal{};                // the browser's standard error, or "délai dépassé"
};

// Renders `adresse` W × H pixels wide and high in `dossier` (created when
// missing): a capture narrower than FENETRE_MIN goes through a frame page in a
// window of that width and is cut to W.
Capture capturer(const std::string& navigateur, const std::string& adresse, int largeur, int hauteur,
                 const std::filesystem::path& dossier, std::chrono::milliseconds delai = DELAI_S,
                 const ReseauDuNavigateur& reseau = {});

// The page's facts that no source gave: its text (UTF-8) and the call's
// context in, the facts out.
using FaitsAbsentsDeLaPage =
    std::function<std::vector<std::string>(const std::string& html, const kernel::ContexteOutil& contexte)>;

struct OptionsVoirPage {
  std::function<std::optional<std::string>()> trouver_le_navigateur = [] { return navigateur(); };
  std::chrono::milliseconds delai = DELAI_S;
  // Without it, no note on absent facts is added.
  FaitsAbsentsDeLaPage faits_absents{};
  // The addresses the conversation gave (the user's): a loopback server among
  // them is seen without asking. Without them, every one asks.
  std::shared_ptr<domain::AdressesConnues> adresses{};
};

class VoirPage final : public kernel::OutilGenerique {
 public:
  explicit VoirPage(OptionsVoirPage options = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
  // A loopback server that the conversation did not name: the page would show
  // the agent what a program of this computer serves.
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;

 public:
  // Asked even in autopilot, as a web page of an unknown address is.
  std::optional<std::string> accord_imperatif(const commun::Json& arguments,
                                              const kernel::ContexteOutil& contexte) const override;

 private:
  OptionsVoirPage options_;
};

}  // namespace orvalin::tools::adapters
