#pragma once
// `view_page`: a web page of the workstation (an HTML file, or a page served on
// the loopback address) rendered by the headless browser at a desktop and a
// phone width, both captures shown to the model with the console's messages.
// The browser never reaches the network: every request that is not for the
// loopback address goes to a dead proxy.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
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

// The console lines of a browser log, each once, as "{message} ({name}, ligne
// {line})"; the browser's own pages are left out.
std::vector<std::string> erreurs_de_console(std::string_view journal);

// The browser with the arguments every headless run of it takes: no GPU, no
// scroll bars, no first-run pages, no extensions, the profile folder given,
// no sandbox when run as root (it refuses to start one), and every request
// not for the loopback address sent to PROXY_MORT, WebRTC included.
std::vector<std::string> navigateur_sans_reseau(const std::string& navigateur, const std::filesystem::path& profil);

// The browser's arguments for one capture.
std::vector<std::string> ligne_du_navigateur(const std::string& navigateur, const std::string& adresse, int largeur,
                                             int hauteur, const std::filesystem::path& profil,
                                             const std::filesystem::path& capture);

struct Capture {
  std::optional<ImageDecodee> image{};  // null when nothing was rendered
  std::string journal{};                // the browser's standard error, or "délai dépassé"
};

// Renders `adresse` W × H pixels wide and high in `dossier` (created when
// missing): a capture narrower than FENETRE_MIN goes through a frame page in a
// window of that width and is cut to W.
Capture capturer(const std::string& navigateur, const std::string& adresse, int largeur, int hauteur,
                 const std::filesystem::path& dossier, std::chrono::milliseconds delai = DELAI_S);

// The page's facts that no source gave: its text (UTF-8) and the call's
// context in, the facts out.
using FaitsAbsentsDeLaPage =
    std::function<std::vector<std::string>(const std::string& html, const kernel::ContexteOutil& contexte)>;

struct OptionsVoirPage {
  std::function<std::optional<std::string>()> trouver_le_navigateur = [] { return navigateur(); };
  std::chrono::milliseconds delai = DELAI_S;
  // Without it, no note on absent facts is added.
  FaitsAbsentsDeLaPage faits_absents{};
};

class VoirPage final : public kernel::OutilGenerique {
 public:
  explicit VoirPage(OptionsVoirPage options = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  OptionsVoirPage options_;
};

}  // namespace orvalin::tools::adapters
