#pragma once
// `create_image`: one image made by the hub's image routes from a description,
// or from images of the workstation, saved as a PNG in the documents folder's
// `Images` subfolder. Each image costs credits of the signed-in account; the
// runtime holds no key of the image provider.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::video::adapters {

inline constexpr std::string_view NOM_DE_L_OUTIL_IMAGE = "create_image";
inline constexpr std::string_view ROUTE_DES_IMAGES_DU_HUB = "/api/images/generate";
inline constexpr std::string_view ROUTE_DES_RETOUCHES_DU_HUB = "/api/images/edit";
// Each wait for the hub (the connection, then each silence between its
// keep-alive lines): an image takes a minute or more to make.
inline constexpr std::chrono::seconds ATTENTE_DU_HUB_D_IMAGES{240};
// The most of an answer read: four images of the largest size fit in it.
inline constexpr std::size_t OCTETS_MAX_DES_IMAGES = 64u * 1024 * 1024;

// `ArgsImage`, the tool's strict arguments.
const kernel::Modele& args_image();

// The file name of an image: the first six words of `texte` (decomposed, ASCII
// only, lower case) joined by "-", else "image", then "-", the local date and
// time ("20260314-091502") and ".png".
std::string nom_de_fichier(std::string_view texte, const std::tm& quand);

// The default sender: the POST to `url` with the bearer token, each wait
// bounded by ATTENTE_DU_HUB_D_IMAGES, the body read until the hub closes;
// blank lines (the hub's keep-alives) dropped, the last line parsed. With no
// line left, an answer whose `error` is "réponse vide du hub". Raises
// tools::web::StatutDuHub or tools::web::HubInjoignable (a last line that is not JSON
// among them).
commun::Json envoyer_au_hub_d_images(const std::string& url, const std::string& corps, const std::string& jeton);

// The answer of the hub's stream: its last non-blank line parsed (a byte
// outside UTF-8 read as U+FFFD); nothing when every line is blank. Raises
// tools::web::HubInjoignable "JSONDecodeError" when that line is not JSON.
// `lisibles`: the bytes readable from `texte.data()` (a string's capacity),
// with which the line is read in place.
std::optional<commun::Json> derniere_ligne_du_hub(std::string_view texte, std::size_t lisibles = 0);

class CreerImage final : public kernel::OutilGenerique {
 public:
  // The signed-in account's access token; none when signed out; may throw.
  using Jeton = std::function<std::optional<std::string>()>;
  using Envoi = std::function<commun::Json(const std::string& url, const std::string& corps, const std::string& jeton)>;
  // The local date and time.
  using Maintenant = std::function<std::tm()>;

  // `dossier`: the documents folder; `url`: the hub's base address followed
  // by ROUTE_DES_IMAGES_DU_HUB.
  CreerImage(std::filesystem::path dossier, Jeton jeton, std::string url, Envoi envoyer = envoyer_au_hub_d_images,
             Maintenant maintenant = {});

  const std::filesystem::path& dossier_des_images() const { return images_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::filesystem::path images_;
  Jeton jeton_;
  std::string url_;
  Envoi envoyer_;
  Maintenant maintenant_;
};

}  // namespace orvalin::video::adapters
