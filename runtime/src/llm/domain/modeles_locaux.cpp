/*
 * Builds one table of local models per process and hands out copies of its entries by id.
 * Whichever accessor runs first triggers construire, and they all share that same static map
 * afterwards. An entry can also turn its repository, revision and file name into a download
 * address. The map has no lock, so an insertion must not overlap a lookup.
 */
#include "llm/domain/modeles_locaux.hpp"

namespace orvalin::llm::domain {

// Trailing slashes of the hub are dropped first, so a hub given with or without them yields the
// same address. A non-empty fichier_distant takes the place of fichier: the vision entry is
// requested as mmproj-F16.gguf.
std::string ModeleLocal::url(std::string_view hub) const {
  while (hub.ends_with('/')) hub.remove_suffix(1);
  return std::string(hub) + "/" + depot_hf + "/resolve/" + revision + "/" +
         (fichier_distant.empty() ? fichier : fichier_distant);
}

namespace {

constexpr std::string_view REVISION_QWEN = "3885219b6810b007914f3a7950a8d1b469d598a5";

// The published digests of the two files at the pinned revision. Until they are
// filled in, no file can pass the digest check, so nothing unverified is loaded.
constexpr std::string_view SHA256_QWEN = "";
constexpr std::string_view SHA256_VISION_QWEN = "";

std::map<std::string, ModeleLocal, std::less<>> construire() {
  // Shared because the main model points to it through projecteur. The catalogue holds a separate
  // copy, so replacing the vision entry later does not change what projecteur points to.
  auto vision = std::make_shared<const ModeleLocal>(ModeleLocal{
      .id = "qwen3.5-9b-vision",
      .depot_hf = "unsloth/Qwen3.5-9B-GGUF",
      .fichier = "mmproj-Qwen3.5-9B-F16.gguf",
      .sha256 = std::string(SHA256_VISION_QWEN),
      .octets = 918166080ULL,
      .raisonnement_coupe = true,
      .nom = "Vision de Qwen 3.5 9B",
      .revision = std::string(REVISION_QWEN),
      .licence = "Apache-2.0",
      .vram_requise = 0,
      .ram_requise = 0,
      .projecteur = nullptr,
      .fichier_distant = "mmproj-F16.gguf",
  });
  ModeleLocal qwen{
      .id = "qwen3.5-9b",
      .depot_hf = "unsloth/Qwen3.5-9B-GGUF",
      .fichier = "Qwen3.5-9B-Q4_K_M.gguf",
      .sha256 = std::string(SHA256_QWEN),
      .octets = 5680522464ULL,
      .raisonnement_coupe = true,
      .nom = "Qwen 3.5 9B",
      .revision = std::string(REVISION_QWEN),
      .licence = "Apache-2.0",
      .vram_requise = 6 * GIO,
      .ram_requise = 6 * GIO,
      .projecteur = vision,
      .fichier_distant = "",
  };
  std::map<std::string, ModeleLocal, std::less<>> catalogue;
  catalogue.emplace(vision->id, *vision);
  // The pair copies its key from qwen.id before the value is moved from qwen.
  catalogue.emplace(qwen.id, std::move(qwen));
  return catalogue;
}

}  // namespace

namespace {
std::map<std::string, ModeleLocal, std::less<>>& catalogue_du_processus() {
  static auto catalogue = construire();
  return catalogue;
}
}  // namespace

const std::map<std::string, ModeleLocal, std::less<>>& CATALOGUE() { return catalogue_du_processus(); }

void inscrire_un_modele_d_essai(ModeleLocal modele) {
  // Copied out first, because the same call below moves modele away.
  std::string id = modele.id;
  catalogue_du_processus().insert_or_assign(std::move(id), std::move(modele));
}

std::optional<ModeleLocal> modele_du_catalogue(std::string_view id) {
  const auto& c = CATALOGUE();
  const auto it = c.find(id);
  if (it == c.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvalin::llm::domain
